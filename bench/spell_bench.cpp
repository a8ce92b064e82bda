// Spell checking speed: words checked per second on a 100,000-word Portuguese text and the 99th-percentile
// suggestion latency over 1,000 misspellings, beside the `hunspell -l` command on the same text.
// Run from a release build: build/bench/spell_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vusk/spell/checks.hpp"
#include "vusk/spell/dictionary.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The stems of the word list, in file order.
std::vector<std::string> dictionary_words(const fs::path& dic) {
  std::ifstream in(dic);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    auto slash = line.find('/');
    std::string w = line.substr(0, slash);
    if (w.size() > 2 && w.find_first_of("0123456789 \t") == std::string::npos) words.push_back(w);
  }
  return words;
}

// A text of common-looking words with about 3% misspelt by a swapped pair of letters.
std::vector<std::string> make_text(const std::vector<std::string>& stems, std::size_t n, std::mt19937& rng,
                                   std::vector<std::string>& misspelt) {
  std::vector<std::string> text;
  std::uniform_int_distribution<std::size_t> pick(0, std::min<std::size_t>(stems.size(), 40000) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  while (text.size() < n) {
    std::string w = stems[pick(rng)];
    if (percent(rng) < 3 && w.size() > 4 && static_cast<unsigned char>(w[1]) < 0x80 &&
        static_cast<unsigned char>(w[2]) < 0x80) {
      std::swap(w[1], w[2]);
      misspelt.push_back(w);
    }
    text.push_back(std::move(w));
  }
  return text;
}

double hunspell_seconds(const fs::path& dict_base, const fs::path& text_file) {
  std::string cmd = "hunspell -d " + dict_base.string() + " -l < " + text_file.string() + " > /dev/null";
  auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(t);
}

}  // namespace

int main() {
  const fs::path system_dir = "/usr/share/hunspell";
  auto work = fs::temp_directory_path() / "vusk-spell-bench";
  fs::create_directories(work / "pt-BR");
  fs::copy_file(system_dir / "pt_BR.aff", work / "pt-BR" / "pt-BR.aff", fs::copy_options::overwrite_existing);
  fs::copy_file(system_dir / "pt_BR.dic", work / "pt-BR" / "pt-BR.dic", fs::copy_options::overwrite_existing);

  auto load_start = Clock::now();
  auto dictionary = vusk::spell::read_dictionary_pair(work / "pt-BR", "pt-BR");
  if (!dictionary) return std::fprintf(stderr, "load failed\n"), 1;
  double load = seconds_since(load_start);
  vusk::spell::EngineData engine;
  engine.dictionaries.push_back({"pt-BR", std::move(*dictionary)});

  std::mt19937 rng(20240501);
  std::vector<std::string> misspelt;
  auto text = make_text(dictionary_words(system_dir / "pt_BR.dic"), 100000, rng, misspelt);
  {
    std::ofstream out(work / "text.txt");
    for (const auto& w : text) out << w << '\n';
  }

  // One thread walking the whole text in batches of 4096, as one call per batch would.
  auto t = Clock::now();
  std::size_t rejected = 0;
  for (std::size_t i = 0; i < text.size(); i += vusk::spell::kMaxCheckBatch) {
    std::vector<std::string> batch(text.begin() + i, text.begin() + std::min(text.size(), i + vusk::spell::kMaxCheckBatch));
    std::size_t pos = 0;
    while (vusk::spell::next_misspelt_word(engine, batch, pos)) ++rejected;
  }
  double one_thread = seconds_since(t);

  // The checker alone, without the rules in front of it.
  t = Clock::now();
  std::size_t raw_rejected = 0;
  for (const auto& w : text) raw_rejected += !engine.dictionaries[0].dictionary.spell(w);
  double checker_alone = seconds_since(t);

  // The page's batches of one scan run in parallel.
  unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  t = Clock::now();
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k)
    pool.emplace_back([&, k] {
      for (std::size_t i = k; i < text.size(); i += threads) (void)vusk::spell::is_word_correct(engine, text[i]);
    });
  for (auto& th : pool) th.join();
  double parallel = seconds_since(t);

  fs::path base = work / "pt-BR" / "pt-BR";
  double peer = hunspell_seconds(base, work / "text.txt");
  { std::ofstream(work / "empty.txt"); }
  double peer_load = hunspell_seconds(base, work / "empty.txt");

  std::vector<double> latencies;
  misspelt.resize(std::min<std::size_t>(misspelt.size(), 1000));
  std::vector<std::string> found;
  for (const auto& w : misspelt) {
    auto s = Clock::now();
    found.clear();
    engine.dictionaries[0].dictionary.suggest(w, found);
    latencies.push_back(seconds_since(s) * 1000);
  }
  std::sort(latencies.begin(), latencies.end());
  double p99 = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];

  std::printf("dictionary load: %.2f s\n", load);
  std::printf("checked %zu words (%zu misspelt)\n", text.size(), rejected);
  std::printf("one thread:      %.2f M words/s\n", text.size() / one_thread / 1e6);
  std::printf("checker alone:   %.2f M words/s (%zu rejected)\n", text.size() / checker_alone / 1e6, raw_rejected);
  std::printf("%u threads:       %.2f M words/s\n", threads, text.size() / parallel / 1e6);
  if (peer >= 0)
    std::printf("hunspell -l:     %.2f M words/s (%.2f s with %.2f s of loading); ratio one thread / hunspell %.1fx\n",
                text.size() / std::max(1e-9, peer - peer_load) / 1e6, peer, peer_load,
                (peer - peer_load) / one_thread);
  std::printf("suggest p99 over %zu misspellings: %.1f ms (median %.1f ms)\n", latencies.size(), p99,
              latencies.empty() ? 0 : latencies[latencies.size() / 2]);
  fs::remove_all(work);
  return 0;
}
