// Block search on a generated workspace of 10,000 pages (about 200 MiB of Markdown): a word found once, a
// phrase found once, a word on about 1% of the lines (every hit, and stopping at the command's cap) and the
// rare word as a contextual block search, each beside `rg -i -F -c` over the same folder as the floor, in
// interleaved rounds. Usage: build/bench/block_search_bench [folder]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_rounds.hpp"
#include "vusk/block_search.hpp"

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& root) {
  std::string line_pool[100];
  for (int i = 0; i < 100; ++i) {
    line_pool[i] = "Linha de exemplo número " + std::to_string(i) +
                   " com acentuação, Ações e reuniões da semana, [[Outra página]] e #tag" +
                   (i == 37 ? " frequente" : "") + "\n";
  }
  for (int p = 0; p < 10000; ++p) {
    const fs::path dir = root / ("area-" + std::to_string(p / 100)) / ("pagina-" + std::to_string(p));
    fs::create_directories(dir);
    std::string page = "---\nvusk: 1\nkind: board\nid: b_" + std::to_string(p) + "\ntitle: Página " +
                       std::to_string(p) + "\n---\n\n# Página " + std::to_string(p) + "\n\n";
    for (int c = 0; page.size() < 20000; ++c) {
      page += "::: card id=c_" + std::to_string(c) + " type=note x=0 y=" + std::to_string(c * 200) +
              " w=260 h=160" + (c % 4 == 0 ? " groupId=g" + std::to_string(c / 8) : "") + "\n";
      for (int l = 0; l < 8; ++l) page += line_pool[(p * 7 + c * 8 + l) % 100];
      page += ":::\n\n";
    }
    if (p == 9999) page += "::: card id=c_rare type=note\numa palavra raríssima aqui\n:::\n";
    std::ofstream(dir / "board.md", std::ios::binary) << page;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vusk-bench-workspace";
  if (!fs::exists(root / "area-99")) generate(root);
  struct Run {
    const char* name;
    const char* query;
    std::size_t limit;
    vusk::SearchOptions options;
  } runs[] = {
      {"search: rare word", "RARÍSSIMA", vusk::kSearchHitCap, {}},
      {"search: rare phrase", "palavra raríssima", vusk::kSearchHitCap, {}},
      {"search: word on ~1% of lines, every hit", "FREQUENTE", vusk::kNoSearchLimit, {}},
      {"search: word on ~1% of lines, the command's cap", "FREQUENTE", vusk::kSearchHitCap, {}},
      {"search: rare word, contextual blocks", "raríssima", vusk::kSearchHitCap, {.contextual = true}},
  };
  for (const auto& run : runs) {
    std::size_t hits = 0;
    const std::string rg = std::string("rg -i -F -c '") + run.query + "' '" + root.string() + "' > /dev/null";
    const auto times = bench::interleave(
        5, [&] { return 1000 * bench::seconds_of([&] { hits = vusk::search_workspace(root, run.query, run.limit, run.options, false)->size(); }); },
        [&] { return 1000 * bench::seconds_of([&] { (void)std::system(rg.c_str()); }); });
    std::printf("%zu hits\n", hits);
    bench::report(run.name, times.ours, "rg -i -F -c", times.floor, "ms", times.ours / times.floor);
  }
  return 0;
}
