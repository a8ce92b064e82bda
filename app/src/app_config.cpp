/*
 * Builds the fixed startup description from literals and the header's policy constant, and checks
 * an address against the opener prefixes it lists.
 */
#include "app_config.hpp"

namespace vusk {

AppConfig build_app_config() {
  return AppConfig{
      .identity = {"Brask Loft", "0.7.0-test.28", "dev.vusk.app",
                   "Brask Loft — canvas infinito local-first, tudo salvo em arquivos .md"},
      .window = {"main", "index.html", "Brask Loft", 1280, 800, 640, 420},
      .content_security_policy = std::string(kContentSecurityPolicy),
      .opener_prefixes = {"mailto:", "tel:", "http://", "https://"},
  };
}

bool opener_allows(const AppConfig& config, std::string_view address) {
  // Scheme comparison is case-insensitive, the rest of the address is not looked at.
  auto lower_starts = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    return true;
  };
  for (const auto& p : config.opener_prefixes)
    if (lower_starts(p)) return true;
  return false;
}

}  // namespace vusk
