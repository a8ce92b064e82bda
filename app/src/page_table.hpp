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
// The Content-Type a page file is served with.
std::string_view page_content_type(std::string_view path);

}  // namespace vusk
