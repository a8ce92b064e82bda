#pragma once
// The page files compiled into the program, Brotli-compressed, found by exact path ("/index.html").
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vusk {

struct PageFile {
  std::string_view path;
  std::string_view compressed;
  std::size_t size;  // decompressed size
};

std::span<const PageFile> page_files();
// One "'sha256-…'" source per script file, sorted by text.
std::span<const std::string_view> script_hash_sources();

// The decompressed file, or none for a path that is not in the table.
std::optional<std::string> find_page_file(std::string_view path);

// Decompresses the page's markup, styles and scripts on a thread of its own, for the window's start: each
// copy is handed out once by take_page_file, which decompresses anything it does not hold (yet).
void prefetch_page_files();
std::optional<std::string> take_page_file(std::string_view path);
// The Content-Type a page file is served with.
std::string_view page_content_type(std::string_view path);

}  // namespace vusk
