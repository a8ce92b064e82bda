/*
 * Runs the router's file commands against an opened temporary workspace and checks their answers,
 * error sentences and effects on disk. FileCommands opens the workspace before each test and reads
 * the mutation generation file, so a test can tell which commands draw a new generation;
 * NoWorkspace skips the open. Every check goes through error_of or json_of, which wait for the
 * command's single answer, so each step's effect is finished before the next assertion.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FileCommands : public testing::RouterWorkspace {
 protected:
  void SetUp() override {
    RouterWorkspace::SetUp();
    open_root();
  }
  // slurp of a missing file gives an empty string, so this answers "" until some command has drawn
  // a generation.
  std::string generation() const { return slurp(root_ / ".vusk/mutation-generation"); }
};

// Leaves the workspace root unset, so every command must be refused before it touches the disk.
class NoWorkspace : public testing::RouterWorkspace {};

TEST_F(NoWorkspace, every_workspace_command_needs_an_open_workspace) {
  EXPECT_EQ(error_of("fs_read_text", {{"path", "a.md"}}), "nenhum workspace aberto");
  EXPECT_EQ(error_of("fs_mkdir", {{"path", "a"}}), "nenhum workspace aberto");
  EXPECT_EQ(error_of("fs_trash", {{"path", "a"}}), "nenhum workspace aberto");
}

TEST_F(FileCommands, write_text_guards_against_changes_on_disk) {
  put("p/board.md", "versão 1\r\n");
  // previous is compared byte for byte: the file ends in CRLF and previous in LF, so the write is
  // refused and the old text stays.
  const std::string conflict = "erro de E/S: O conteúdo mudou em disco. Sua edição continua aberta.";
  EXPECT_EQ(
      error_of("fs_write_text", {{"path", "p/board.md"}, {"content", "v2"}, {"previous", "versão 1\n"}}),
      conflict);
  EXPECT_EQ(get("p/board.md"), "versão 1\r\n");
  // The generation is drawn before the content check, which is why even this refusal leaves a
  // 16-byte generation file.
  const std::string before = generation();
  EXPECT_EQ(before.size(), 16u) << "a refused write still draws a generation";

  EXPECT_EQ(
      error_of("fs_write_text", {{"path", "p/board.md"}, {"content", "v2"}, {"previous", "versão 1\r\n"}}),
      "");
  EXPECT_EQ(get("p/board.md"), "v2");
  EXPECT_NE(generation(), before);

  fs::remove(root_ / "p/board.md");
  // With previous given, a vanished file is reported as not found and is not recreated.
  EXPECT_EQ(error_of("fs_write_text", {{"path", "p/board.md"}, {"content", "v3"}, {"previous", "v2"}}),
            "não encontrado: Arquivo ou pasta não encontrado (os error 2)");
  EXPECT_FALSE(fs::exists(root_ / "p/board.md"));

  // Without `previous`, or with it null, the file and its folders are made.
  EXPECT_EQ(error_of("fs_write_text", {{"path", "novo/fundo/board.md"}, {"content", "oi"}}), "");
  EXPECT_EQ(get("novo/fundo/board.md"), "oi");
  EXPECT_EQ(
      error_of("fs_write_text", {{"path", "novo/fundo/board.md"}, {"content", "olá"}, {"previous", nullptr}}),
      "");
  EXPECT_EQ(get("novo/fundo/board.md"), "olá");
}

TEST_F(FileCommands, unlocked_writes_leave_the_generation_alone) {
  // Whatever this first write leaves in the generation, possibly nothing, the five commands below
  // must not change it.
  ASSERT_EQ(error_of("fs_write_text", {{"path", "a.md"}, {"content", "a"}}), "");
  const std::string before = generation();
  EXPECT_EQ(error_of("fs_write_b64", {{"path", "b.bin"}, {"data", "AAE="}}), "");
  EXPECT_EQ(error_of("write_tab_session", {{"content", "{}"}}), "");
  EXPECT_EQ(error_of("fs_copy_file", {{"from", "a.md"}, {"to", "c.md"}}), "");
  EXPECT_EQ(error_of("fs_mkdir", {{"path", "d"}}), "");
  EXPECT_EQ(error_of("fs_append_text", {{"path", "e.log"}, {"content", "x"}}), "");
  EXPECT_EQ(generation(), before);
}

TEST_F(FileCommands, base64_round_trips_and_names_what_is_wrong) {
  struct Case {
    std::string data;
    std::string error;  // "" when it writes
    std::string bytes;
  };
  // Cases run in order against the same b.bin, and failed cases do not look at its bytes.
  // Surrounding ASCII and Unicode spaces are trimmed, while an inner newline, missing or extra
  // padding, a wrong length, an invalid last symbol and the '-' of the URL alphabet are refused.
  const Case cases[] = {
      {"  aGk=\n\r\t", "", "hi"},
      {"", "", ""},
      {"\u3000aGk=\u00a0", "", "hi"},
      {"aG\nk=", "base64 inválido: Invalid symbol 10, offset 2.", ""},
      {"aGk", "base64 inválido: Invalid padding", ""},
      {"aGkhA", "base64 inválido: Invalid input length: 5", ""},
      {"aGl=", "base64 inválido: Invalid last symbol 108, offset 2.", ""},
      {"a===", "base64 inválido: Invalid symbol 61, offset 1.", ""},
      {"aGk=aGk=", "base64 inválido: Invalid symbol 61, offset 3.", ""},
      {"aGk-", "base64 inválido: Invalid symbol 45, offset 3.", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of("fs_write_b64", {{"path", "b.bin"}, {"data", c.data}}), c.error) << c.data;
    if (c.error.empty()) {
      EXPECT_EQ(get("b.bin"), c.bytes) << c.data;
    }
  }
  put("two.bin", "hi");
  // Reading encodes the file: two bytes give one padded group, and an empty file gives an empty
  // string.
  EXPECT_EQ(json_of("fs_read_b64", {{"path", "two.bin"}}), "aGk=");
  put("empty.bin", "");
  EXPECT_EQ(json_of("fs_read_b64", {{"path", "empty.bin"}}), "");
}

TEST_F(FileCommands, read_list_and_stat_answer_records) {
  put("notas/a.md", "texto");
  // A backslash is taken as a separator, so this reads the file written as notas/a.md.
  EXPECT_EQ(json_of("fs_read_text", {{"path", "notas\\a.md"}}), "texto");
  EXPECT_EQ(error_of("fs_read_text", {{"path", "../fora.md"}}), "caminho inválido: ../fora.md");
  // fs_stat answers null for a missing path, while fs_list on a missing path fails.
  EXPECT_EQ(json_of("fs_stat", {{"path", "nada"}}), nullptr);
  const json st = json_of("fs_stat", {{"path", "notas"}});
  EXPECT_EQ(st["is_dir"], true);
  EXPECT_EQ(st["size"], 0);
  const json listing = json_of("fs_list", {{"path", "notas"}});
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0]["name"], "a.md");
  EXPECT_EQ(listing[0]["size"], 5);
  EXPECT_EQ(error_of("fs_list", {{"path", "nada"}}),
            "não encontrado: Arquivo ou pasta não encontrado (os error 2)");
}

TEST_F(FileCommands, mkdir_and_append_create_what_is_missing) {
  // An empty path names the root, which already exists; making an existing folder again also
  // succeeds.
  EXPECT_EQ(error_of("fs_mkdir", {{"path", ""}}), "");
  EXPECT_EQ(error_of("fs_mkdir", {{"path", "x/y/z"}}), "");
  EXPECT_EQ(error_of("fs_mkdir", {{"path", "x/y/z"}}), "");
  EXPECT_TRUE(fs::is_directory(root_ / "x/y/z"));
  put("arquivo", "");
  EXPECT_TRUE(error_of("fs_mkdir", {{"path", "arquivo"}}).starts_with("erro de E/S: "));

  // Append makes the missing logs folder, and the second call adds to the end.
  EXPECT_EQ(error_of("fs_append_text", {{"path", "logs/2026-12-15.log"}, {"content", "um\n"}}), "");
  EXPECT_EQ(error_of("fs_append_text", {{"path", "logs/2026-12-15.log"}, {"content", "dois\n"}}), "");
  EXPECT_EQ(get("logs/2026-12-15.log"), "um\ndois\n");

  put("alvo.log", "intocado");
  fs::create_symlink(root_ / "alvo.log", root_ / "logs/link.log");
  // Appending through a symbolic link is refused, and the link's target keeps its content.
  EXPECT_TRUE(
      error_of("fs_append_text", {{"path", "logs/link.log"}, {"content", "x"}}).starts_with("erro de E/S: "));
  EXPECT_EQ(get("alvo.log"), "intocado");
}

TEST_F(FileCommands, tab_session_lands_at_the_root) {
  EXPECT_EQ(error_of("write_tab_session", {{"content", R"({"tabs":[]})"}}), "");
  EXPECT_EQ(get(".vusk-session.json"), R"({"tabs":[]})");
}

TEST_F(FileCommands, storage_walk_counts_every_kind) {
  put("board.md", "");
  put("ideias/board.md", "");
  put("ideias/assets/foto.png", std::string(1000, 'p'));
  put(".vusk/media/ab/x.png", std::string(500, 'm'));
  put(".trash/1-velha/board.md", std::string(10, 't'));
  fs::create_directory_symlink(root_ / "ideias", root_ / "link");
  // Worked totals: bytes 1510 = 1000 + 500 + 10, so the trashed page counts; media_bytes 1500
  // takes both ideias/assets/foto.png and the .vusk/media file; folders 7 are ideias,
  // ideias/assets, .vusk, .vusk/media, .vusk/media/ab, .trash and .trash/1-velha; the link to
  // ideias is not followed and counts once as skipped.
  const json stats = json_of("workspace_storage");
  EXPECT_EQ(stats, json::parse(R"({"bytes":1510,"files":5,"folders":7,"spaces":2,"media_bytes":1500,
                                   "trash_bytes":10,"skipped":1})"));
}

}  // namespace
}  // namespace vusk
