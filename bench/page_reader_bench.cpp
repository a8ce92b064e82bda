// The native page reader on a generated 10 MiB page of 20,000 cards, in MB/s, beside `wc -l` on the same
// file as the memory-bandwidth floor. The page's reader is measured on the same file by
// page_reader.bench.mjs. Usage: build/bench/page_reader_bench [page.md]  (writes the page when missing)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "vusk/board_source.hpp"

namespace {

// Builds the page in memory: a front-matter header, then 20,000 cards, each an opening "::: card"
// line, four text lines with accented letters and a ":::" closing line. Positions lay the cards
// out 100 to a row, so card 250 gets x = 50 * 300 = 15000 and y = 2 * 200 = 400.
std::string generated_page() {
  std::string page = "---\nvusk: 1\nkind: board\nid: b_bench000\ntitle: Bench\n---\n\n# Bench\n\nIntro.\n\n";
  std::string body;
  for (int i = 0; i < 20000; ++i) {
    page += "::: card id=c_" + std::to_string(i) + " type=note x=" + std::to_string(i % 100 * 300) + " y=" +
            std::to_string(i / 100 * 200) + " w=260 h=160 color=\"azul claro\"\n";
    for (int line = 0; line < 4; ++line) {
      page += "Linha " + std::to_string(line) + " do cartão " + std::to_string(i) +
              ": texto de exemplo com acentuação, [[links]] e #tags para encher a página.\n";
    }
    page += ":::\n\n";
  }
  return page;
}

template <class F>
double best_seconds(F&& run) {
  double best = 1e9;
  // Keeps the fastest of 7 runs, not the mean, so a run slowed by other work on the machine does
  // not count.
  for (int i = 0; i < 7; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/tmp/vusk-bench-page.md";
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file leaves `text` empty, which selects the generated page below.
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (text.empty()) {
    text = generated_page();
    // The page is written back to `path` so later runs, and the other reader benchmark, measure
    // the same bytes.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::size_t cards = 0;
  const double reader = best_seconds([&] {
    // Normalizing is inside the timed run, so the reported speed covers normalize plus parse, not
    // the parse alone.
    const auto normalized = vusk::normalize_page_text(text);
    cards = vusk::parse_board_source(normalized.view()).cards.size();
  });
  const std::string wc = "wc -l < '" + path + "' > /dev/null";
  const double floor = best_seconds([&] {
    // Any nonzero status from the shell ends the whole benchmark with exit code 1 rather than
    // reporting a wrong floor.
    if (std::system(wc.c_str()) != 0) std::exit(1);
  });
  // MB here means 10^6 bytes; a ratio above 1 means the reader is slower than wc.
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("page: %.1f MB, %zu cards\n", mb, cards);
  std::printf("native reader: %.1f ms, %.0f MB/s\n", reader * 1e3, mb / reader);
  std::printf("wc -l (incl. process start): %.1f ms, %.0f MB/s\n", floor * 1e3, mb / floor);
  std::printf("ratio native/wc: %.2f\n", reader / floor);
  return 0;
}
