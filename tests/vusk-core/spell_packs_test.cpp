/*
 * Tests the manifest text format and the listing of installed packs. pack_manifest_text must
 * produce exact pretty-printed JSON, with keys in record order and quotes escaped, and
 * parse_pack_manifest must read it back even with trailing whitespace. The listing test fills a
 * store with sound, broken and non-pack entries. It expects list_installed_packs to return only
 * real pack folders, sorted, with a manifest attached only to the folder whose manifest is sound
 * and names that same pack.
 */
#include <gtest/gtest.h>

#include "spell_fixture.hpp"
#include "vusk/spell/packs.hpp"

namespace {

using namespace spell_test;
using vusk::spell::InstalledPackage;
using vusk::spell::list_installed_packs;
using vusk::spell::Pack;

// The quotes inside the name exercise escaping in the written JSON.
const Pack kPack{"pt-BR", "Português \"BR\"", "7.5", "https://example.org/pt.zip", "AB12", 42, "LGPL"};

TEST(SpellPacks, manifest_is_written_pretty_in_record_order_and_read_back) {
  const std::string text = vusk::spell::pack_manifest_text(kPack);
  EXPECT_EQ(text,
            "{\n  \"id\": \"pt-BR\",\n  \"nome\": \"Português \\\"BR\\\"\",\n  \"versao\": \"7.5\",\n"
            "  \"url\": \"https://example.org/pt.zip\",\n  \"sha256\": \"AB12\",\n  \"tamanho\": 42,\n"
            "  \"licenca\": \"LGPL\"\n}");
  EXPECT_EQ(vusk::spell::parse_pack_manifest(text), kPack);
  EXPECT_EQ(vusk::spell::parse_pack_manifest(text + " \n\t"), kPack);
}

TEST(SpellPacks, listing_keeps_real_pack_folders_sorted_and_reads_only_sound_manifests) {
  TempDir dir;
  auto store = dir.path() / "dicionarios";
  // A store that does not exist lists as empty rather than failing.
  EXPECT_EQ(list_installed_packs(store), std::vector<InstalledPackage>{});  // no store: nothing

  std::string good = vusk::spell::pack_manifest_text(kPack);
  std::string no_licence = good;
  // Cuts from the comma before "licenca" to the end and closes the object, so the JSON stays
  // well-formed but lacks one key.
  no_licence.replace(no_licence.find(",\n  \"licenca\""), std::string::npos, "\n}");
  std::string repeated = good;
  // Offset 2 is just past "{\n", so the id key appears twice.
  repeated.insert(2, "  \"id\": \"pt-BR\",\n");
  // Each folder and the manifest written in it. Every id except pt-BR is expected to list with no
  // manifest.
  const std::pair<std::string, std::optional<std::string>> manifests[] = {
      {"pt-BR", good},
      {"EN", std::nullopt},                                       // no manifest
      {"en", "\xEF\xBB\xBF" + good},                              // byte-order mark
      {"en-US", good},                                            // names another pack
      {"es", std::string(20000, ' ') + good},                     // object ends past the first 16 KiB
      {"fr", no_licence},
      {"de", repeated},
      {"it", good.substr(0, 30)},
  };
  for (const auto& [id, manifest] : manifests) {
    write_pack(store, id);
    if (manifest) write_file(store / id / "pacote.json", *manifest);
  }
  // None of the entries made from here on may be listed: an underscore id, a 33-character id, a
  // folder with no word list, a plain file, a symlink to a real pack and a dot-prefixed folder.
  write_pack(store, "pt_BR");
  write_pack(store, std::string(33, 'a'));
  write_file(store / "ru" / "ru.aff", "SET UTF-8\n");  // no word list
  write_file(store / "ja", "file");
  fs::create_directory_symlink(store / "pt-BR", store / "gl");
  fs::create_directories(store / ".tmpAbC123" / "novo");

  auto listed = list_installed_packs(store);
  ASSERT_TRUE(listed) << listed.error();
  // "EN" comes first because the sort is by bytes and uppercase letters come before lowercase
  // ones.
  std::vector<InstalledPackage> expected = {{"EN", std::nullopt}, {"de", std::nullopt},  {"en", std::nullopt},
                                            {"en-US", std::nullopt}, {"es", std::nullopt}, {"fr", std::nullopt},
                                            {"it", std::nullopt}, {"pt-BR", kPack}};
  EXPECT_EQ(*listed, expected);
}

TEST(SpellPacks, pack_folder_must_be_a_real_folder) {
  TempDir dir;
  // A missing path answers false and a real folder true. A file, or a symlink even to a real
  // folder, answers an error.
  EXPECT_EQ(vusk::spell::pack_dir_exists(dir.path() / "none"), false);
  fs::create_directories(dir.path() / "pt-BR");
  EXPECT_EQ(vusk::spell::pack_dir_exists(dir.path() / "pt-BR"), true);
  write_file(dir.path() / "file", "x");
  fs::create_directory_symlink(dir.path() / "pt-BR", dir.path() / "link");
  EXPECT_EQ(vusk::spell::pack_dir_exists(dir.path() / "file").error(), "Caminho do pacote inválido.");
  EXPECT_EQ(vusk::spell::pack_dir_exists(dir.path() / "link").error(), "Caminho do pacote inválido.");
}

}  // namespace
