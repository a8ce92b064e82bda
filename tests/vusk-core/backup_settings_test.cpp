/*
 * Checks the JSON form of the backup settings and its file handling. decode_backup_settings
 * accepts each workspace either as an object with destinations and history or as a two-element
 * array, ignores unknown keys, keeps the last of a repeated workspace key, and reports malformed
 * input with the reader's message. encode_backup_settings writes compact JSON with workspaces in
 * key order and fields in a fixed order, and decoding that output gives back the same value.
 * parse_backup_settings and save_backup_settings go through a file under backup_settings_path: a
 * missing file reads as empty, and a save replaces the whole file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "backup_test_support.hpp"
#include "vusk/backup/settings.hpp"

namespace fs = std::filesystem;
using namespace vusk::backup;
using vusk::test::read_text;
using vusk::test::ScratchDir;
using vusk::test::write_file;

TEST(BackupSettingsFile, reads_both_forms_and_tolerates_what_older_writers_left) {
  // A result may omit path and error, or give them as null; both read back as empty optionals.
  const BackupResult failed{"/mnt/usb", std::nullopt, "Escolha uma pasta fora do workspace."};
  const BackupResult bare{"Cloudflare R2", std::nullopt, std::nullopt};
  struct Case {
    const char* text;
    BackupSettingsFile expected;
  } cases[] = {
      {" { } ", {}},
      {R"({"/w":{"destinations":["/b"],"history":[]}})", {{"/w", {{"/b"}, {}}}}},
      {R"({"/w":[["/b"],[]]})", {{"/w", {{"/b"}, {}}}}},
      {R"({"/w":{"extra":1,"history":[],"destinations":[]}})", {{"/w", {}}}},
      {R"({"/w":{"destinations":["/a"],"history":[]},"/w":{"destinations":["/b"],"history":[]}})",
       {{"/w", {{"/b"}, {}}}}},
      {R"({"/w":{"destinations":[],"history":[{"time":7,"results":[{"destination":"Cloudflare R2"}]}]}})",
       {{"/w", {{}, {{7, {bare}}}}}}},
      {R"({"/w":{"destinations":[],"history":[{"time":7,"results":[{"destination":"/mnt/usb","path":null,)"
       R"("error":"Escolha uma pasta fora do workspace."}]}]}})",
       {{"/w", {{}, {{7, {failed}}}}}}},
  };
  // Every case must decode and compare equal as a whole value, including the history entries.
  for (const auto& c : cases) {
    auto parsed = decode_backup_settings(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

// Each case's error must contain the given fragment: missing or duplicate fields, wrong types
// (negative or fractional time), a one-element array form, trailing text, or an empty input.
TEST(BackupSettingsFile, refuses_malformed_files_with_the_reader_text) {
  struct Case {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"", "parse error"},
      {"[]", "invalid type"},
      {R"({"/w":{"destinations":[]}})", "missing field `history`"},
      {R"({"/w":{"destinations":[],"destinations":[],"history":[]}})", "duplicate field `destinations`"},
      {R"({"/w":[["/b"]]})", "invalid length 1"},
      {R"({"/w":{"destinations":[1],"history":[]}})", "invalid type"},
      {R"({"/w":{"destinations":[],"history":[{"time":-1,"results":[]}]}})", "invalid type"},
      {R"({"/w":{"destinations":[],"history":[{"time":1.5,"results":[]}]}})", "invalid type"},
      {R"({"/w":{"destinations":[],"history":[{"results":[]}]}})", "missing field `time`"},
      {R"({"/w":{"destinations":[],"history":[{"time":1,"results":[{"path":"/x"}]}]}})",
       "missing field `destination`"},
      {R"({} x)", "parse error"},
  };
  for (const auto& c : cases) {
    auto parsed = decode_backup_settings(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_NE(parsed.error().find(c.mentions), std::string::npos) << c.text << ": " << parsed.error();
  }
}

// Workspace keys are ordered by their bytes, so "Área", whose first byte is above ASCII, sorts
// after "Zeta"; destinations keep their insertion order, not sorted order.
TEST(BackupSettingsFile, writes_compactly_with_sorted_workspaces_and_fixed_key_order) {
  BackupSettingsFile file;
  file["/home/ana/Área"] = {{"/mnt/b", "/mnt/a"},
                            {{1700000000,
                              {{"/mnt/b", "/mnt/b/brask-backup-1-00.zip", std::nullopt},
                               {"Cloudflare R2", std::nullopt, "O R2 recusou o upload. \"x\""}}}}};
  file["/home/ana/Brask Loft"] = {};
  file["/home/ana/Zeta"] = {};
  // Fields always come out as destinations then history, and destination, path, error within a
  // result, with a null written for each empty optional.
  const std::string expected =
      R"({"/home/ana/Brask Loft":{"destinations":[],"history":[]},)"
      R"("/home/ana/Zeta":{"destinations":[],"history":[]},)"
      R"("/home/ana/Área":{"destinations":["/mnt/b","/mnt/a"],"history":[{"time":1700000000,"results":[)"
      R"({"destination":"/mnt/b","path":"/mnt/b/brask-backup-1-00.zip","error":null},)"
      R"({"destination":"Cloudflare R2","path":null,"error":"O R2 recusou o upload. \"x\""}]}]}})";
  // Encoding, then decoding the expected text, must both match, which proves the format
  // round-trips.
  EXPECT_EQ(encode_backup_settings(file), expected);
  auto back = decode_backup_settings(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, file);
}

TEST(BackupSettingsFile, a_missing_file_is_empty_and_saving_creates_the_folder_and_replaces_whole) {
  ScratchDir dir;
  // The settings folder under this path does not exist yet, and reading it must still succeed with
  // an empty map.
  fs::path path = backup_settings_path(dir.path() / "dev.vusk.app");
  auto empty = parse_backup_settings(path);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  BackupSettingsFile file{{"/w", {{"/b"}, {}}}};
  // Saving creates the missing folder before writing.
  ASSERT_TRUE(save_backup_settings(path, file).has_value());
  EXPECT_EQ(read_text(path), R"({"/w":{"destinations":["/b"],"history":[]}})");
  file["/w"].destinations.push_back("/c");
  ASSERT_TRUE(save_backup_settings(path, file).has_value());
  EXPECT_EQ(*parse_backup_settings(path), file);
  // Only backup.json is left: the temporary sibling was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(BackupSettingsFile, an_invalid_file_is_reported_and_never_treated_as_empty) {
  ScratchDir dir;
  fs::path path = dir.path() / "backup.json";
  // A truncated object makes the file invalid, and reading it must report an error rather than
  // fall back to empty settings.
  write_file(path, "{\"/w\":");
  auto parsed = parse_backup_settings(path);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().find("line 1"), std::string::npos) << parsed.error();
  // A bare relative name with no parent folder is refused with the generic message.
  auto no_folder = save_backup_settings("backup.json", {});
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error(), "Configuração inválida.");
}
