#pragma once
// The fixed description of the program handed to the shell at start: identity, window, security policy.
#include <string>
#include <string_view>
#include <vector>

namespace vusk {

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width, height;
  int min_width, min_height;
};

struct AppConfig {
  AppIdentity identity;
  WindowConfig window;
  std::string content_security_policy;
  // Schemes the opener may hand to the system ("mailto:", "tel:", "http://", "https://").
  std::vector<std::string> opener_prefixes;
};

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; object-src 'none'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost";

AppConfig build_app_config();

// True when the opener may hand this address to the system.
bool opener_allows(const AppConfig& config, std::string_view address);

}  // namespace vusk
