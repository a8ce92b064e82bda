// libFuzzer target: any bytes as a fetched page, with and without a response charset.
#include <cstdint>
#include <string_view>

#include "vusk/bookmark/page_metadata.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto page = vusk::scan_page(bytes, "text/html", size % 2 == 1);
  (void)vusk::scan_page(bytes, "text/html; charset=shift_jis", false);
  vusk::BookmarkPreview preview;
  vusk::first_metadata_value(page, preview, vusk::SiteKind{});
  (void)vusk::scan_page_text(bytes, "p", {"blockquote"});
  return 0;
}
