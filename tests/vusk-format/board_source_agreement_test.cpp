// The native reader and the page's reader must give the same record for the same text. Texts are built
// from the pieces that steer the reader (fences, `card`, front-matter delimiters, headings, line breaks
// of every kind, Unicode spaces) by a fixed-seed generator, and both readers are run on all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "board_source_json.hpp"

namespace {

std::vector<std::string> generated_pages() {
  // U+FEFF and U+0085 are left out: the two readers differ on them by design.
  const std::vector<std::string> pieces = {
      ":::", "::::", "::", " ", "card", "cards", " card ", "\n", "\r", "\r\n", "\t", "---", "---\n", "\n---",
      "#", "# ", "x=1", "type=note", "id=c_1", "\"", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\xA0", "\xE3\x80\x80",
      "é", "日本", "a", "\xE2\x80\x83", "\xF0\x9F\x8C\x8D", "=",
  };
  std::mt19937 random(20240501);
  std::vector<std::string> pages = {"", "\n", "---\n---\n", "---\n\n---", "::: card", "::: card \n"};
  for (int i = 0; i < 400; ++i) {
    std::string page = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";  // a byte order mark only where it is one
    if (random() % 3 == 0) page += "---\n";
    const int count = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < count; ++k) page += pieces[random() % pieces.size()];
    pages.push_back(page);
  }
  return pages;
}

TEST(BoardSourceAgreement, native_and_page_readers_give_the_same_record) {
  const auto pages = generated_pages();
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / ("vusk-pages-" + std::to_string(::getpid()) + ".json");
  std::ofstream(input) << nlohmann::json(pages).dump();
  const std::string script = std::string(VUSK_SOURCE_DIR) + "/tests/vusk-format/page_reader_dump.mjs";
  const std::string command = "node '" + script + "' '" + input.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, n);
  pipe.reset();
  std::filesystem::remove(input);
  const auto page_records = nlohmann::json::parse(output);
  ASSERT_EQ(page_records.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(board_source_json(pages[i], false), page_records[i]) << "page text: " << nlohmann::json(pages[i]).dump();
  }
}

}  // namespace
