/*
 * Checks the native board reader in several ways. It tests it against recorded fixture pages,
 * checks that its results are views into the input text and that a joined intro survives a move
 * and a copy, covers the normaliser's BOM and CR handling, and feeds it malformed byte sequences.
 */
#include "vusk/board_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path kPages = std::filesystem::path(VUSK_SOURCE_DIR) / "tests/fixtures/pages";

// Each fixture page has its expected record beside it; the page reader's tests check the same files.
TEST(BoardSource, every_fixture_page_reads_as_its_recorded_source) {
  // Counting the pages read keeps an empty or missing fixture directory from passing without
  // checking anything.
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kPages)) {
    if (entry.path().extension() != ".md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string raw = read_file(entry.path());
    // Each expected record is the .json file with the same stem as the page.
    const auto expected = nlohmann::json::parse(read_file(std::filesystem::path(entry.path()).replace_extension(".json")));
    const vusk::NormalizedText text = vusk::normalize_page_text(raw);
    const vusk::BoardSource source = vusk::parse_board_source(text.view());
    EXPECT_EQ(source.frontmatter, expected["frontmatter"].get<std::string>());
    EXPECT_EQ(source.intro, expected["intro"].get<std::string>());
    EXPECT_EQ(source.preamble, expected["preamble"].get<std::string>());
    ASSERT_EQ(source.cards.size(), expected["cards"].size());
    for (std::size_t i = 0; i < source.cards.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& card = source.cards[i];
      const auto& want = expected["cards"][i];
      EXPECT_EQ(card.attrs, want["attrs"].get<std::string>());
      EXPECT_EQ(card.body, want["body"].get<std::string>());
      EXPECT_EQ(card.firstLine, want["firstLine"].get<std::size_t>());
      EXPECT_EQ(card.lastLine, want["lastLine"].get<std::size_t>());
      EXPECT_EQ(card.unclosedEmpty, want["unclosedEmpty"].get<bool>());
    }
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "no fixture pages found";
}

// An empty view counts as inside regardless of where its data pointer points, since it refers to
// no bytes.
bool within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

TEST(BoardSource, results_borrow_from_the_text_instead_of_copying) {
  const std::string text =
      "---\ntitle: T\n---\n\n# T\n\nintro\n\n::: card id=c_1 type=note\nbody\n:::\n::: card id=c_2\nopen\n";
  const vusk::NormalizedText normalized = vusk::normalize_page_text(text);
  // The text has no BOM or CR, so the normaliser returns a view of the original bytes instead of a
  // copy. The pointer check below confirms this.
  EXPECT_FALSE(normalized.changed());
  EXPECT_EQ(normalized.view().data(), text.data());
  const vusk::BoardSource source = vusk::parse_board_source(normalized.view());
  EXPECT_TRUE(within(source.frontmatter, text));
  EXPECT_TRUE(within(source.intro, text));
  EXPECT_TRUE(within(source.preamble, text));
  // The intro here can be served from the original text, so no owned joined copy is made.
  EXPECT_EQ(source.joined_intro, nullptr);
  ASSERT_EQ(source.cards.size(), 2u);
  for (const auto& card : source.cards) {
    EXPECT_TRUE(within(card.attrs, text));
    EXPECT_TRUE(within(card.body, text));
  }
}

TEST(BoardSource, joined_intro_survives_moving_the_result) {
  const std::string text = "before\n# Heading\nafter\n";
  // Dropping the heading line leaves "before" and "after" non-adjacent, so the intro must live in
  // owned storage. Checking it after a move and then a copy shows the view follows that storage
  // rather than dangling.
  vusk::BoardSource moved = [&] { return vusk::parse_board_source(text); }();
  vusk::BoardSource copy = moved;
  EXPECT_EQ(copy.intro, "before\nafter");
  EXPECT_NE(copy.joined_intro, nullptr);
}

TEST(BoardSource, normaliser_drops_bom_and_turns_every_cr_into_lf) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"\xEF\xBB\xBF" "a\r\nb\rc\n", "a\nb\nc\n"},
      {"\r\r\n\n", "\n\n\n"},
      {"\xEF\xBB\xBF" "x", "x"},
      {"a\n\xEF\xBB\xBF", "a\n\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vusk::normalize_page_text(c.input).view(), c.expected);
  }
}

TEST(BoardSource, any_byte_sequence_reads_without_failing) {
  // Explicit lengths keep the embedded NULs and truncated UTF-8 sequences. The reader is given
  // these raw bytes without normalising them first.
  const std::string inputs[] = {
      std::string("::: card \xE2\x80", 11), std::string("\xE2", 1), "---\n", "---\n---", "::: card\n", "#",
      std::string("#\xC2", 2), std::string("::: card x\xFF\n:::", 15), std::string("\0::: card\0\n", 11),
  };
  for (const auto& input : inputs) {
    const vusk::BoardSource source = vusk::parse_board_source(input);
    for (const auto& card : source.cards) {
      EXPECT_LE(card.firstLine, card.lastLine);
      EXPECT_TRUE(within(card.body, input));
    }
  }
}

}  // namespace
