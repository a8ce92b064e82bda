/*
 * Checks the text rules of the config file: its front matter between --- lines, where spell_active
 * is read and rewritten, the recent-workspace list below it, and the naming rules for workspace
 * folders. Every case is a plain string in and a string out.
 */
#include <gtest/gtest.h>

#include "vusk/storage/config_file.hpp"
#include "vusk/storage/workspace_location.hpp"

namespace vusk {
namespace {

// The value is read only between an opening --- line and its closing ---, with spaces around the
// colon and CRLF endings allowed; a key after the closing line, text without front matter, or an
// unclosed block gives nullopt.
TEST(ConfigText, spell_list_is_read_from_the_front_matter_only) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"---\nvusk: 1\nspell_active :  [\"pt-BR\"] \n---\n", "[\"pt-BR\"]"},
      {"---\r\nspell_active: [\"x\"]\r\n---\r\n", "[\"x\"]"},
      {"---\nvusk: 1\n---\nspell_active: [\"depois\"]\n", std::nullopt},
      {"vusk: 1\nspell_active: [\"x\"]\n", std::nullopt},
      {"---\nsem dois pontos\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(front_matter_value(c.text), c.value) << c.text;
}

// The old spell_active line is dropped and the new one appended last in the block, written with LF
// endings. Without front matter a new block with vusk and kind lines is put in front; a ---- line
// does not close a block, so that text counts as having none.
TEST(ConfigText, setting_the_spell_list_replaces_it_as_the_last_front_matter_line) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"---\nspell_active: [\"a\"]\nvusk: 1\n---\n\n- /w\n",
       "---\nvusk: 1\nspell_active: [\"b\"]\n---\n\n- /w\n"},
      {"", "---\nvusk: 1\nkind: config\nspell_active: [\"b\"]\n---\n"},
      {"# texto\r\n", "---\nvusk: 1\nkind: config\nspell_active: [\"b\"]\n---\n# texto\n"},
      // A front matter that ends the file, or that is empty, is still the one the line goes into.
      {"---\nvusk: 1\n---", "---\nvusk: 1\nspell_active: [\"b\"]\n---\n"},
      {"---\r\nspell_active: []\r\n---", "---\nspell_active: [\"b\"]\n---\n"},
      {"---\n---\n- /w\n", "---\nspell_active: [\"b\"]\n---\n- /w\n"},
      {"---\nvusk: 1\n----\n",
       "---\nvusk: 1\nkind: config\nspell_active: [\"b\"]\n---\n---\nvusk: 1\n----\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(upsert_config_key(c.text, "[\"b\"]"), c.written) << c.text;
}

// The last value is escaped as a JSON string, quotes, backslash and tab included, while the list
// entry keeps the raw path.
TEST(ConfigText, the_last_path_is_a_json_string) {
  const std::string text = remember_workspace_text("", "/tmp/a \"b\"\\c\td");
  EXPECT_EQ(
      text,
      "---\nvusk: 1\nkind: config\nlast: \"/tmp/a \\\"b\\\"\\\\c\\td\"\n---\n\n# Workspaces recentes\n\n"
      "- /tmp/a \"b\"\\c\td\n");
}

// Paths match after trailing and doubled slashes are normalised, case-sensitively and only after a
// dash and a space; a file without front matter has no recent list.
TEST(ConfigText, recent_lines_match_name_by_name) {
  EXPECT_TRUE(is_recent_workspace_line("- /a/b/", "/a/b"));
  EXPECT_TRUE(is_recent_workspace_line("- /a//b", "/a/b"));
  EXPECT_FALSE(is_recent_workspace_line("- /a/B", "/a/b"));
  EXPECT_FALSE(is_recent_workspace_line("-/a/b", "/a/b"));
  EXPECT_FALSE(config_names_recent_workspace("- /a/b\n", "/a/b")) << "no front matter, no recent list";
}

// A 120-character name ending in a non-ASCII letter passes; leading or trailing spaces, a trailing
// dot, reserved punctuation and control characters, C1 ones included, are refused. workspace_name
// takes the last path segment, or workspace for the root.
TEST(WorkspaceNames, the_rule_for_new_folders) {
  EXPECT_TRUE(is_valid_workspace_name("Meu workspace"));
  EXPECT_TRUE(is_valid_workspace_name(std::string(119, 'a') + "é"));
  for (std::string bad :
       {"", " a", "a ", "a\u00a0", "a.", "a<b", "a|b", "a?", "a*", "a\"b", "a\x7f", "a\u0085b"})
    EXPECT_FALSE(is_valid_workspace_name(bad)) << bad;
  EXPECT_EQ(workspace_name("/home/ana/Notas"), "Notas");
  EXPECT_EQ(workspace_name("/"), "workspace");
}

}  // namespace
}  // namespace vusk
