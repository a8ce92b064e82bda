/*
 * Tests the two rules applied without a dictionary: which tokens count as correct with no lookup,
 * and which texts make up a single word, trimmed.
 */
#include <gtest/gtest.h>

#include "vusk/spell/words.hpp"

namespace {

using vusk::spell::is_correct_without_dictionary;
using vusk::spell::is_single_word;

TEST(SpellWords, tokens_that_never_reach_a_dictionary) {
  // Hex colours of 3, 4, 6 or 8 digits pass with or without '#', while 5 or 7 do not. All-caps
  // passes but mixed caps does not. Digits, links and addresses pass.
  struct Case {
    const char* token;
    bool correct;
  } cases[] = {
      {"", true},          {"a", true},           {"é", true},          {"7", true},
      {"http://x.y", true}, {"WWW.exemplo", true}, {"eu@x", true},       {"2024", true},
      {"casa2", true},     {"x²", true},          {"½", true},          {"#fff", true},
      {"#FFFF", true},     {"abcdef", true},      {"DEADBEEF", true},   {"#a1b2c3", true},
      {"#abcde", false},   {"abcdefa", false},    {"ONU", true},        {"ÇÃO", true},
      {"OnU", false},      {"palavra", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_correct_without_dictionary(c.token), c.correct) << c.token;
  // 361 bytes skip the dictionary as correct, while 360 still reach it.
  EXPECT_TRUE(is_correct_without_dictionary(std::string(361, 'x')));
  EXPECT_FALSE(is_correct_without_dictionary(std::string(360, 'x')));
}

TEST(SpellWords, single_word_rule) {
  // Apostrophes and inner hyphens are part of a word. Edge hyphens, digits, inner spaces and
  // punctuation are refused, and surrounding spaces are trimmed.
  struct Case {
    const char* text;
    const char* word;  // null: not a single word
  } cases[] = {
      {" Paraná ", "Paraná"}, {"d'água", "d'água"}, {"bem-vindo", "bem-vindo"}, {"caixa’s", "caixa’s"},
      {"-casa", nullptr},     {"casa-", nullptr},   {"duas palavras", nullptr}, {"r2d2", nullptr},
      {"", nullptr},          {"   ", nullptr},     {"casa.", nullptr},
  };
  for (const auto& c : cases) {
    auto got = is_single_word(c.text);
    if (c.word) EXPECT_EQ(got, std::optional<std::string>(c.word)) << c.text;
    else EXPECT_FALSE(got) << c.text;
  }
  // 360 bytes is the longest single word, matching the token length limit above.
  EXPECT_TRUE(is_single_word(std::string(360, 'a')));
  EXPECT_FALSE(is_single_word(std::string(361, 'a')));
}

}  // namespace
