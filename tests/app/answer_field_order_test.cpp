// The records the page receives list their keys in their fixed order, not sorted: read from the answer's text.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

using nlohmann::json;
using Keys = std::vector<std::string>;

// The keys of the object at `pointer` in the answer's text, in the order the text gives them.
Keys keys_at(const std::string& text, const std::string& pointer) {
  // Parsing as ordered_json keeps the keys in the order the text gives them; a plain json value
  // would sort them and hide the order under test. The empty pointer names the whole answer, and
  // "/0" names its first element.
  const auto value = nlohmann::ordered_json::parse(text).at(nlohmann::ordered_json::json_pointer(pointer));
  Keys keys;
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  return keys;
}

class AnswerFieldOrder : public testing::RouterWorkspace {};

TEST_F(AnswerFieldOrder, every_record_keeps_the_order_of_its_fields) {
  // The folder dialog answers with this folder, so backup_add_destination below has a destination
  // to add.
  handle_->next_folder = home_ / "copias";
  std::filesystem::create_directories(*handle_->next_folder);
  open_root();
  // Each file gives one record something to report: the card gives fs_search a hit with a cardId,
  // and the media and trash files give the storage totals entries to count.
  put("workspace.md", "---\nvusk: 1\n---\n");
  put("board.md", "::: card id=c1 type=note context=true\numa nota\n:::\n");
  put(".vusk/media/a.png", "png");
  put(".trash/x.md", "x");
  // A dictionary package under the app config folder. Its pacote.json lists the keys in exactly
  // the reverse of the expected order (licenca first, id last), so spell_installed must write them
  // in its own order rather than echo the file's.
  const std::filesystem::path pack = handle_->app_config_dir() / "dicionarios" / "xx";
  std::filesystem::create_directories(pack);
  for (const char* file : {"xx.aff", "xx.dic"}) std::ofstream(pack / file) << "";
  std::ofstream(pack / "pacote.json") << R"({"licenca":"L","tamanho":1,"sha256":"00","url":"https://p.example/xx.zip",)"
                                      << R"("versao":"1","nome":"X","id":"xx"})";
  // One destination and one run before the cases, so backup_run has a result at "/0" and
  // backup_settings has a history entry at "/history/0".
  ASSERT_EQ(error_of("backup_add_destination", json::object()), "");
  ASSERT_EQ(error_of("backup_run", {{"local", true}, {"cloud", nullptr}}), "");

  struct Case {
    const char* record;
    std::string command;
    json args;
    std::string pointer;
    Keys keys;
  };
  // Each case names the record, the command that answers it, the pointer to one instance of it in
  // the answer, and its keys in the expected order.
  const Case cases[] = {
      {"FileStat", "fs_stat", {{"path", "board.md"}}, "", {"is_dir", "size", "mtime"}},
      {"ListEntry", "fs_list", {{"path", ""}}, "/0", {"name", "is_dir", "size", "mtime"}},
      {"StorageStats",
       "workspace_storage",
       json::object(),
       "",
       {"bytes", "files", "folders", "spaces", "media_bytes", "trash_bytes", "skipped"}},
      {"SearchHit",
       "fs_search",
       {{"query", "nota"}, {"limit", 10}, {"options", {{"contextual", true}}}},
       "/0",
       {"path", "line", "text", "cardId"}},
      {"BackupResult",
       "backup_run",
       {{"local", true}, {"cloud", nullptr}},
       "/0",
       {"destination", "path", "error"}},
      {"BackupSettings", "backup_settings", json::object(), "", {"destinations", "history"}},
      {"BackupRecord", "backup_settings", json::object(), "/history/0", {"time", "results"}},
      {"SpellStatus", "spell_status", json::object(), "", {"workspace", "loading", "active", "error"}},
      {"InstalledPackages", "spell_installed", json::object(), "", {"packages", "active"}},
      {"InstalledPackage", "spell_installed", json::object(), "/packages/0", {"id", "pacote"}},
      {"Pack",
       "spell_installed",
       json::object(),
       "/packages/0/pacote",
       {"id", "nome", "versao", "url", "sha256", "tamanho", "licenca"}},
      // Last: it opens another folder.
      {"WorkspaceInfo",
       "ws_open",
       {{"path", (home_ / "Documentos" / "Brask Loft").string()}},
       "",
       {"root", "name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const Answer a = call(c.command, c.args);
    ASSERT_EQ(a.kind, Answer::Kind::Json) << c.record << ": " << a.error;
    // Keys are read from json_wire_text, the text the page receives, since the parsed value in
    // a.json would have lost their order.
    EXPECT_EQ(keys_at(a.json_wire_text(), c.pointer), c.keys) << c.record << ": " << a.json_wire_text();
  }
}

}  // namespace
}  // namespace vusk
