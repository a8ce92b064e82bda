// Spell checking speed on the shipped Brazilian Portuguese pair: 1 M words of a Portuguese-looking text
// (about 3% misspelt) checked in the page's batches of 4096 from one caller, the batch split across cores
// beside one pass per batch on a single thread (and beside the `nuspell` command line when it is installed),
// in interleaved rounds; then suggestion latency over 1,000 distinct misspellings, the lists the page gets
// (5 words) beside the checker's own full search, with the length of both lists.
// Run from a release build: build/bench/spell_bench
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "bench_rounds.hpp"
#include "vusk/spell/checks.hpp"
#include "vusk/spell/dictionary.hpp"

namespace {

namespace fs = std::filesystem;

// The stems of the word list, in file order.
std::vector<std::string> dictionary_words(const fs::path& dic) {
  std::ifstream in(dic);
  std::string line;
  // The first line of a Hunspell .dic file is its word count, not a word, so it is skipped.
  std::getline(in, line);
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    auto slash = line.find('/');
    // Everything from the first '/' on is the affix flags; a line without '/' is kept whole.
    std::string w = line.substr(0, slash);
    // The size is in bytes, so an accented letter counts twice toward the "more than 2" rule.
    if (w.size() > 2 && w.find_first_of("0123456789 \t") == std::string::npos) words.push_back(w);
  }
  return words;
}

// A text of common-looking words with about 3% misspelt by a swapped pair of letters.
std::vector<std::string> make_text(const std::vector<std::string>& stems, std::size_t n, std::mt19937& rng,
                                   std::vector<std::string>& misspelt) {
  std::vector<std::string> text;
  // Draws only from the first 40,000 stems, or from all of them when the list is shorter.
  std::uniform_int_distribution<std::size_t> pick(0, std::min<std::size_t>(stems.size(), 40000) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::set<std::string> seen;
  while (text.size() < n) {
    std::string w = stems[pick(rng)];
    // Bytes 1 and 2 must both be ASCII so the swap never splits a multi-byte UTF-8 letter; for
    // example "livro" becomes "lviro".
    if (percent(rng) < 3 && w.size() > 4 && static_cast<unsigned char>(w[1]) < 0x80 &&
        static_cast<unsigned char>(w[2]) < 0x80) {
      std::swap(w[1], w[2]);
      // `misspelt` gets each swapped word once, in first-seen order, while the text keeps every
      // repeat.
      if (seen.insert(w).second) misspelt.push_back(w);
    }
    text.push_back(std::move(w));
  }
  return text;
}

bool has_command(const char* name) {
  // `command -v` exits 0 only when the shell finds the program.
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main() {
  const fs::path system_dir = "/usr/share/hunspell";
  auto work = fs::temp_directory_path() / "vusk-spell-bench";
  fs::create_directories(work / "pt-BR");
  // The pair is copied under the hyphenated name, the name passed to read_dictionary_pair below.
  fs::copy_file(system_dir / "pt_BR.aff", work / "pt-BR" / "pt-BR.aff", fs::copy_options::overwrite_existing);
  fs::copy_file(system_dir / "pt_BR.dic", work / "pt-BR" / "pt-BR.dic", fs::copy_options::overwrite_existing);

  auto dictionary = vusk::spell::read_dictionary_pair(work / "pt-BR", "pt-BR");
  // A second, separate load: the first is moved into the engine, and this one serves the checker's
  // own full search later.
  auto untouched = vusk::spell::read_dictionary_pair(work / "pt-BR", "pt-BR");
  if (!dictionary || !untouched) return std::fprintf(stderr, "load failed\n"), 1;
  vusk::spell::EngineData engine;
  engine.dictionaries.emplace_back("pt-BR", std::move(*dictionary));

  // A fixed seed gives the same text and misspellings on every run.
  std::mt19937 rng(20240501);
  std::vector<std::string> misspelt;
  const auto text = make_text(dictionary_words(system_dir / "pt_BR.dic"), 1'000'000, rng, misspelt);
  std::vector<std::vector<std::string>> batches;
  // 1,000,000 words make 244 full batches of 4096 and a last batch of 576.
  for (std::size_t i = 0; i < text.size(); i += vusk::spell::kMaxCheckBatch) {
    batches.emplace_back(text.begin() + static_cast<std::ptrdiff_t>(i),
                         text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), i + vusk::spell::kMaxCheckBatch)));
  }

  // The program's blocking pool: twice the cores, at least 16 threads.
  asio::thread_pool pool(std::max(16u, 2 * std::thread::hardware_concurrency()));
  const vusk::PostJob post = [&](std::function<void()> job) { asio::post(pool, std::move(job)); };
  std::size_t rejected = 0, single_rejected = 0;
  const auto across_cores = [&] {
    return bench::seconds_of([&] {
      // The count is reset inside each timed run, so after the rounds it holds one run's count,
      // not their sum.
      rejected = 0;
      for (const auto& batch : batches) rejected += vusk::spell::misspelt_words(engine, batch, post).size();
    });
  };
  const auto single_pass = [&] {
    return bench::seconds_of([&] {
      single_rejected = 0;
      for (const auto& batch : batches) {
        // Each batch is scanned from position 0, counting every word the single-thread pass
        // reports.
        std::size_t pos = 0;
        while (vusk::spell::next_misspelt_word(engine, batch, pos)) ++single_rejected;
      }
    });
  };
  const double mwords = static_cast<double>(text.size()) / 1e6;
  // The first callable lands in `.ours` and the second in `.floor`; with seconds, a ratio below 1
  // means the split across cores is faster.
  const auto checks = bench::interleave(5, across_cores, single_pass);
  std::printf("checked %zu words, %zu misspelt (single pass: %zu); %.2f M words/s across cores, %.2f M words/s in one pass\n",
              text.size(), rejected, single_rejected, mwords / checks.ours, mwords / checks.floor);
  bench::report("spell: 1 M words in batches of 4096, one caller", checks.ours, "one pass per batch", checks.floor,
                "s", checks.ours / checks.floor);

  if (has_command("nuspell")) {
    {
      std::ofstream out(work / "text.txt");
      for (const auto& w : text) out << w << '\n';
      std::ofstream(work / "empty.txt");
    }
    const std::string base = "nuspell -d " + (work / "pt-BR" / "pt-BR").string() + " -l < ";
    const auto cli = [&] {
      const double all = bench::seconds_of([&] { (void)std::system((base + (work / "text.txt").string() + " > /dev/null").c_str()); });
      const double load = bench::seconds_of([&] { (void)std::system((base + (work / "empty.txt").string() + " > /dev/null").c_str()); });
      // Subtracting an empty-input run leaves the checking time without the dictionary load; the 1
      // microsecond floor keeps the ratio finite and positive.
      return std::max(1e-6, all - load);
    };
    const auto vs_cli = bench::interleave(5, across_cores, cli);
    bench::report("spell: 1 M words, one caller", vs_cli.ours, "nuspell -l net of its load", vs_cli.floor, "s",
                  vs_cli.ours / vs_cli.floor);
  }

  // The checker's own full search, as the lists were made before: its candidates in order, repeats and
  // splits into non-words dropped, at most 5.
  const auto whole_list = [&](const std::string& w) {
    std::vector<std::string> found, out;
    untouched->suggest(w, found);
    for (const auto& s : found) {
      if (std::find(out.begin(), out.end(), s) != out.end()) continue;
      bool words = true;
      // Runs only for suggestions containing a space: each nonempty part between spaces must
      // itself be a word, for example "de mais" checks "de" and "mais".
      for (std::size_t start = 0; start <= s.size() && s.find(' ') != std::string::npos;) {
        const std::size_t end = std::min(s.find(' ', start), s.size());
        if (end > start && !untouched->spell(std::string_view(s).substr(start, end - start))) words = false;
        start = end + 1;
      }
      if (words) out.push_back(s);
      if (out.size() == vusk::spell::kDefaultSuggestions) break;
    }
    return out;
  };
  // Keeps at most the first 1,000 distinct misspellings.
  misspelt.resize(std::min<std::size_t>(misspelt.size(), 1000));
  std::vector<double> ours, theirs;
  std::size_t shorter = 0, longer = 0, listed = 0, listed_before = 0;
  for (const auto& w : misspelt) {
    std::vector<std::string> now, before;
    ours.push_back(1000 * bench::seconds_of([&] {
                     now = vusk::spell::suggestions(engine, w, vusk::spell::kDefaultSuggestions, post);
                   }));
    theirs.push_back(1000 * bench::seconds_of([&] { before = whole_list(w); }));
    // A swap can produce a real word; for such a word the full-search list is emptied before the
    // comparison.
    if (vusk::spell::is_word_correct(engine, w)) before.clear();
    // The comparison adds 0 or 1 to each count.
    shorter += now.size() < before.size();
    longer += now.size() > before.size();
    listed += now.size();
    listed_before += before.size();
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // With no misspellings the percentile lambdas would index an empty vector, so the report is
  // skipped.
  if (!ours.empty()) {
    const auto p50 = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    // With 1,000 samples this is index 990, the 991st fastest.
    const auto p99 = [](const std::vector<double>& v) { return v[v.size() * 99 / 100]; };
    std::printf(
        "suggestions over %zu distinct misspellings: p50 %.1f ms, p99 %.1f ms, slowest %.1f ms; the "
        "checker's "
        "full search p50 %.1f ms, p99 %.1f ms, slowest %.1f ms\n",
        ours.size(), p50(ours), p99(ours), ours.back(), p50(theirs), p99(theirs), theirs.back());
    std::printf("lists of at most 5: %zu words listed (full search: %zu), %zu lists shorter, %zu longer\n",
                listed, listed_before, shorter, longer);
    // Measured against a 100 ms goal: a ratio of 1 or less meets it.
    bench::report("spell: suggestion p99 over 1,000 misspellings", p99(ours), "goal", 100, "ms",
                  p99(ours) / 100);
    bench::report("spell: suggestion p99, the checker's full search", p99(ours), "full search", p99(theirs),
                  "ms", p99(ours) / p99(theirs));
  }
  fs::remove_all(work);
  return 0;
}
