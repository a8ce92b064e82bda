/*
 * Tests install_pack_zip, which takes a store folder, a catalogue Pack record and archive bytes
 * built in memory by make_zip. Each test uses a fresh TempDir, runs the install, and compares a
 * sorted listing of the whole tree with what it expects, so both the files written and any
 * leftovers are checked. Accepted archives may hold the pack's files at the root or inside one
 * folder named after the pack id, and the manifest written is the catalogue's text. Refused
 * archives must return an exact error string and leave an existing copy untouched.
 */
#include <gtest/gtest.h>

#include "spell_zip_fixture.hpp"
#include "vusk/spell/pack_install.hpp"
#include "vusk/spell/packs.hpp"

namespace {

using namespace spell_test;
using vusk::spell::install_pack_zip;
using vusk::spell::Pack;

// The catalogue record given to the installer. The id defaults to pt-BR so it matches the file
// names in good_items; another id lets a test reach the id check.
Pack catalogue_pack(const std::string& id = "pt-BR") {
  return Pack{id, "Português (Brasil)", "1.0", "https://example.org/p.zip", "ab", 10, "LGPL-3.0"};
}

// The smallest content the installer accepts: the Hunspell pair plus LICENSE. The prefix puts them
// in a folder, so "pt-BR/" gives "pt-BR/pt-BR.aff".
std::vector<ZipItem> good_items(const std::string& prefix = "") {
  return {{prefix + "pt-BR.aff", std::string(kTinyAff)},
          {prefix + "pt-BR.dic", std::string(kTinyDic)},
          {prefix + "LICENSE", "licença"}};
}

// Every name in the store (recursively) and next to it.
std::vector<std::string> tree(const fs::path& base) {
  // Sorting makes the comparison independent of directory iteration order, and relative names let
  // listings from different temporary roots compare equal.
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(base)) names.push_back(fs::relative(e.path(), base).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SpellPackInstall, archives_in_either_layout_install_with_the_catalogue_manifest) {
  std::vector<ZipItem> folder_with_entry = good_items("pt-BR/");
  // A separate entry for the folder itself, placed before its files, as some zip tools write one.
  folder_with_entry.insert(folder_with_entry.begin(), {"pt-BR/", ""});
  std::vector<ZipItem> with_own_manifest = good_items();
  // The archive carries its own pacote.json with another id. The expected tree and manifest text
  // show it is neither refused as unexpected nor used.
  with_own_manifest.push_back({"pacote.json", R"({"id":"outro"})"});
  const std::pair<const char*, std::vector<ZipItem>> cases[] = {
      {"root", good_items()},
      {"folder", good_items("pt-BR/")},
      {"folder_with_its_entry", folder_with_entry},
      {"archive_manifest_ignored", with_own_manifest},
  };
  for (const auto& [name, items] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    auto store = dir.path() / "dicionarios";
    ASSERT_TRUE(install_pack_zip(store, catalogue_pack(), make_zip(items)));
    // The listing starts at dir rather than store, so it also proves nothing is written beside the
    // store. Every layout must flatten to one pack folder with four files.
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"dicionarios", "dicionarios/pt-BR",
                                                          "dicionarios/pt-BR/LICENSE", "dicionarios/pt-BR/pacote.json",
                                                          "dicionarios/pt-BR/pt-BR.aff", "dicionarios/pt-BR/pt-BR.dic"}));
    // The manifest must equal the catalogue record's text, even in the case whose archive shipped
    // its own.
    EXPECT_EQ(read_file(store / "pt-BR" / "pacote.json"), vusk::spell::pack_manifest_text(catalogue_pack()));
    EXPECT_EQ(read_file(store / "pt-BR" / "LICENSE"), "licença");
  }
}

TEST(SpellPackInstall, hostile_archives_are_refused_and_leave_nothing_behind) {
  // Both helpers take items by value, so every case gets its own copy; with appends one entry, and
  // without drops every entry with exactly that name.
  auto with = [](std::vector<ZipItem> items, ZipItem extra) {
    items.push_back(std::move(extra));
    return items;
  };
  auto without = [](std::vector<ZipItem> items, const std::string& name) {
    std::erase_if(items, [&](const ZipItem& i) { return i.name == name; });
    return items;
  };
  std::vector<ZipItem> thirteen;
  // Thirteen entries, none with a pack name. The expected "extras" error rather than "unexpected
  // file" shows the entry count is checked before the names.
  for (int i = 0; i < 13; ++i) thirteen.push_back({"f" + std::to_string(i), "x"});
  // One byte over the license cap. The larger_than_declared case pairs it with a declared size of
  // 10, so only the bytes actually read can exceed the cap.
  const std::string big_license(vusk::spell::kLicenseFileCap + 1, 'l');
  // Notable cases: case_differs shows names are matched case-sensitively; repeated_in_folder mixes
  // root and folder layouts so one file arrives twice; declared_above_cap keeps the tiny word list
  // but declares 33,554,433 bytes, so the declared size alone is refused; unknown_encoding gets
  // the dictionary reader's error, so the pair is read during install; link_entry is a symlink
  // entry aimed at an absolute path.
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::string error;
  } cases[] = {
      {"parent_piece", with(good_items(), {"../pt-BR.aff", "x"}), "Caminho inválido no ZIP."},
      {"absolute", with(good_items(), {"/pt-BR.aff", "x"}), "Caminho inválido no ZIP."},
      {"backslash", with(good_items(), {"pt-BR\\pt-BR.aff", "x"}), "Caminho inválido no ZIP."},
      {"drive_colon", with(good_items(), {"C:pt-BR.aff", "x"}), "Caminho inválido no ZIP."},
      {"link_entry", with(without(good_items(), "LICENSE"), {"LICENSE", "/etc/passwd", true}),
       "Caminho inválido no ZIP."},
      {"other_folder", good_items("en-US/"), "Layout inválido no ZIP."},
      {"nested_folder", good_items("pt-BR/dict/"), "Layout inválido no ZIP."},
      {"folder_entry", with(good_items(), {"docs/", ""}), "Layout inválido no ZIP."},
      {"unexpected_file", with(good_items(), {"README.md", "x"}), "Arquivo inesperado no ZIP."},
      {"case_differs", with(good_items(), {"pt-br.aff", "x"}), "Arquivo inesperado no ZIP."},
      {"repeated_in_folder", with(good_items(), {"pt-BR/pt-BR.aff", std::string(kTinyAff)}),
       "Arquivo repetido ou grande demais no ZIP."},
      {"declared_above_cap",
       with(without(good_items(), "pt-BR.dic"), {"pt-BR.dic", std::string(kTinyDic), false, 33'554'433}),
       "Arquivo repetido ou grande demais no ZIP."},
      {"larger_than_declared", with(without(good_items(), "LICENSE"), {"LICENSE", big_license, false, 10}),
       "Arquivo grande demais no ZIP."},
      {"thirteen_entries", thirteen, "O ZIP contém arquivos extras."},
      {"no_license", without(good_items(), "LICENSE"),
       "O pacote precisa incluir o par Hunspell e o arquivo LICENSE."},
      {"no_dic", without(good_items(), "pt-BR.dic"),
       "O pacote precisa incluir o par Hunspell e o arquivo LICENSE."},
      {"empty", {}, "O pacote precisa incluir o par Hunspell e o arquivo LICENSE."},
      {"unknown_encoding", with(without(good_items(), "pt-BR.aff"), {"pt-BR.aff", "SET NO-SUCH\n"}),
       "erro de E/S: Dicionário pt-BR: codificação desconhecida"},
      {"encrypted",
       with(without(good_items(), "LICENSE"), {"LICENSE", "segredo", false, std::nullopt, "senha"}),
       "Arquivo ZIP não suportado: o arquivo pede uma senha."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto store = dir.path() / "dicionarios";
    write_pack(store, "pt-BR", kTinyAff, "1\nantigo\n");  // an installed copy that must survive
    // The snapshot is taken after the old copy exists. An equal listing afterwards shows the
    // failed install neither removed nor renamed it and left no staging folder.
    auto before = tree(dir.path());
    auto result = install_pack_zip(store, catalogue_pack(), make_zip(c.items));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(tree(dir.path()), before);
    // tree compares names only, so the old word list's bytes are checked separately.
    EXPECT_EQ(read_file(store / "pt-BR" / "pt-BR.dic"), "1\nantigo\n");
  }
  // Bytes that are no archive at all.
  TempDir dir;
  const std::string junk = "isto não é um arquivo ZIP, só texto";
  // The store does not exist here and the bytes are no archive, so only the error text is checked.
  auto result = install_pack_zip(dir.path() / "dicionarios", catalogue_pack(),
                                 std::vector<std::uint8_t>(junk.begin(), junk.end()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Arquivo ZIP inválido: não foi possível ler a sua estrutura.");
}

TEST(SpellPackInstall, license_exactly_at_its_cap_installs_and_replaces_the_old_copy) {
  TempDir dir;
  auto store = dir.path() / "dicionarios";
  write_pack(store, "pt-BR", kTinyAff, "1\nantigo\n");
  auto items = good_items();
  // items[2] is LICENSE in good_items order. Exactly kLicenseFileCap bytes must pass, and together
  // with the refused cap + 1 above this pins the cap as inclusive.
  items[2].content = std::string(vusk::spell::kLicenseFileCap, 'l');
  ASSERT_TRUE(install_pack_zip(store, catalogue_pack(), make_zip(items)));
  // The word list now holds the archive's content, so a successful install replaces the old copy.
  EXPECT_EQ(read_file(store / "pt-BR" / "pt-BR.dic"), kTinyDic);
  EXPECT_EQ(tree(store).size(), 5u);  // the pack folder and its four files; no staging folder left
}

TEST(SpellPackInstall, a_file_or_bad_id_in_place_of_the_pack_is_refused) {
  TempDir dir;
  auto store = dir.path() / "dicionarios";
  // A regular file sits where the pack folder would go.
  write_file(store / "pt-BR", "file");
  // The install is refused instead of replacing the file.
  EXPECT_EQ(install_pack_zip(store, catalogue_pack(), make_zip(good_items())).error(), "Caminho do pacote inválido.");
  // An id with a parent piece fails the id check before any path under the store is used.
  EXPECT_EQ(install_pack_zip(store, catalogue_pack("../x"), make_zip(good_items())).error(),
            "Identificador de pacote inválido.");
  // Neither refusal touched the store: only the original file remains.
  EXPECT_EQ(tree(store), std::vector<std::string>{"pt-BR"});
}

}  // namespace
