// The bookmark preview's page reader on 1.5 MiB pages of different shapes (flat, nested 200,000 deep,
// long unclosed lists, entity-heavy), in MB/s, beside a bare memchr count of "<" over the same bytes as the
// floor. Usage: build/bench/page_metadata_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "vusk/bookmark/page_metadata.hpp"

namespace {

constexpr std::size_t kScanCap = 1536 * 1024;

std::string page_of(const std::string& repeated) {
  std::string html = "<html><head><title>Bench</title><meta property=\"og:image\" content=\"/a.png\"></head>"
                     "<body><main>";
  while (html.size() + repeated.size() < kScanCap) html += repeated;
  return html;
}

template <class F>
double best_seconds(F&& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  struct Shape {
    const char* name;
    std::string html;
  } shapes[] = {
      {"flat paragraphs", page_of("<p class=\"x\">Some text with a <a href=\"/l\">link</a>.</p>\n")},
      {"200,000-deep divs", page_of("<div>")},
      {"unclosed list items", page_of("<li>x")},
      {"references", page_of("&amp;&lt;&#x41;&copy &notit; ")},
      {"unclosed comment", page_of("<!-- -- - ")},
  };
  std::printf("%-22s %10s %10s %8s\n", "shape", "reader", "memchr", "ratio");
  for (auto& s : shapes) {
    // A poor head (no title) also sends the reader through the body.
    std::string poor = s.html;
    poor.replace(poor.find("<title>Bench</title>"), 20, "");
    std::size_t found = 0;
    const double reader = best_seconds([&] { found += vusk::scan_page(poor, "text/html", false).meta.size(); });
    const double floor = best_seconds([&] {
      const char* p = poor.data();
      const char* end = p + poor.size();
      while ((p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p))))) {
        ++found;
        ++p;
      }
    });
    const double mb = double(poor.size()) / 1e6;
    std::printf("%-22s %7.1f MB/s %7.1f MB/s %7.1fx  (%.3f s per page)\n", s.name, mb / reader, mb / floor,
                reader / floor, reader);
  }
  return 0;
}
