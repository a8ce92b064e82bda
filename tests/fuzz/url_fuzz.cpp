// libFuzzer target: any bytes as an address, alone and against a base; serialisations must be stable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vusk/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = vusk::parse_url("https://user@example.com:8080/a/b/c?q#f");
  for (const vusk::Url* b : {static_cast<const vusk::Url*>(nullptr), &*base}) {
    auto url = vusk::parse_url(input, b);
    if (!url) continue;
    std::string href = url->href();
    auto again = vusk::parse_url(href);
    if (!again || again->href() != href) std::abort();
    (void)url->origin();
  }
  (void)vusk::parse_form_urlencoded(input);
  return 0;
}
