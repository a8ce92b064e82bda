/*
 * Decompresses the page files compiled into the program, found by binary search on their paths,
 * and keeps a one-time cache of the markup, styles and scripts. prefetch_page_files fills a
 * mutex-guarded map on a detached thread. take_page_file hands each cached copy out once, or
 * decompresses the file on demand if it is not cached. page_content_type picks a Content-Type from
 * the path's ending.
 */
#include "page_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace vusk {

std::optional<std::string> find_page_file(std::string_view path) {
  auto files = page_files();
  // Binary search: this relies on page_files() being sorted by path in ascending order.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const PageFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return std::nullopt;
  std::string out(it->size, '\0');
  size_t size = out.size();
  // A failed decompression, or one whose size differs from the recorded size, gives none rather
  // than a partial file.
  if (BrotliDecoderDecompress(it->compressed.size(), reinterpret_cast<const uint8_t*>(it->compressed.data()),
                              &size, reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != it->size)
    return std::nullopt;
  return out;
}

namespace {

struct Prefetched {
  std::mutex mutex;
  // Keys view the table's own paths; std::less<> lets find take a string_view directly.
  std::map<std::string_view, std::string, std::less<>> files;
};

// Never destroyed: the thread that fills it is detached and may outlive static destruction.
Prefetched& prefetched() {
  static Prefetched* state = new Prefetched;
  return *state;
}

}  // namespace

void prefetch_page_files() {
  std::thread([] {
    // Built without the lock and merged at the end, so take_page_file waits only for the merge,
    // never for decompression.
    std::map<std::string_view, std::string, std::less<>> files;
    for (const PageFile& f : page_files()) {
      if (!f.path.ends_with(".html") && !f.path.ends_with(".css") && !f.path.ends_with(".js")) continue;
      if (auto text = find_page_file(f.path)) files.emplace(f.path, std::move(*text));
    }
    std::lock_guard lock(prefetched().mutex);
    prefetched().files.merge(files);
  }).detach();
}

std::optional<std::string> take_page_file(std::string_view path) {
  {
    std::lock_guard lock(prefetched().mutex);
    auto& files = prefetched().files;
    if (auto it = files.find(path); it != files.end()) {
      // Moved out and erased, so a second request for the same path decompresses the file again.
      std::string text = std::move(it->second);
      files.erase(it);
      return text;
    }
  }
  return find_page_file(path);
}

std::string_view page_content_type(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},           {".png", "image/png"},
      {".svg", "image/svg+xml"},               {".woff2", "font/woff2"},
      {".woff", "font/woff"},                  {".ttf", "font/ttf"},
      {".otf", "font/otf"},                    {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"}, {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},           {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
  };
  // The first matching ending wins: "/a.mjs" already matches ".js", which gives the same type.
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

}  // namespace vusk
