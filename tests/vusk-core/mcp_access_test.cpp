/*
 * Tests the MCP access file and the lookup of the agent program. read_mcp_access turns
 * .vusk/mcp-access into allowed, blocked or an error sentence, and write_mcp_access writes the
 * exact word under the workspace lock. locate_mcp_server picks which program file to run, and
 * mcp_client_config combines the access check with that location into a client configuration. Each
 * test runs in the TempWorkspace fixture, using its root_ and base_ folders and its put, get and
 * put_at helpers; a case table rewrites the same files between checks.
 */
#include "vusk/mcp_access.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "storage_fixture.hpp"

namespace vusk {
namespace {

using McpAccess = testing::TempWorkspace;

// Only the two exact lowercase words are accepted, once surrounding white space is trimmed,
// Unicode spaces and CR LF included; case, other words, emptiness and bad encoding all fail.
TEST_F(McpAccess, the_access_file_reads_as_the_agent_program_reads_it) {
  const std::string invalid = "Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.";
  struct Case {
    const char* what;
    std::string content;
    // Either the parsed flag or the exact error sentence the reader answers.
    std::expected<bool, std::string> expected;
  };
  // The 17-byte case is a valid word plus spaces and is still refused, so the raw size is bounded
  // before trimming, while the 12-byte "  blocked \r\n" passes; bad UTF-8 gets a decoding
  // sentence, not the invalid-permission one.
  const Case cases[] = {
      {"plain word", "allowed", true},
      {"as written here", "blocked\n", false},
      {"white space and CR LF around", "  blocked \r\n", false},
      {"Unicode white space", "\u00a0allowed\u2003", true},
      {"wrong case", "Allowed\n", std::unexpected(invalid)},
      {"another word", "yes", std::unexpected(invalid)},
      {"17 bytes", "allowed          ", std::unexpected(invalid)},
      {"empty", "", std::unexpected(invalid)},
      {"not UTF-8", "allow\xff", std::unexpected("stream did not contain valid UTF-8")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same file, so nothing from an earlier case survives; SCOPED_TRACE
    // names the case in any failure.
    put(".vusk/mcp-access", c.content);
    EXPECT_EQ(read_mcp_access(root_), c.expected);
  }
}

TEST_F(McpAccess, a_missing_file_means_allowed_and_a_change_writes_the_exact_word) {
  // With no file yet the reader answers allowed, so access is open by default.
  EXPECT_EQ(read_mcp_access(root_), true);
  ASSERT_TRUE(write_mcp_access(root_, false));
  EXPECT_EQ(get(".vusk/mcp-access"), "blocked\n");
  EXPECT_EQ(read_mcp_access(root_), false);
  // A successful change also leaves .vusk/mutation-generation behind; only its existence is
  // checked here.
  EXPECT_TRUE(std::filesystem::exists(root_ / ".vusk/mutation-generation"));
  ASSERT_TRUE(write_mcp_access(root_, true));
  EXPECT_EQ(get(".vusk/mcp-access"), "allowed\n");
}

TEST_F(McpAccess, a_folder_in_the_files_place_answers_the_read_error) {
  std::filesystem::create_directories(root_ / ".vusk/mcp-access");
  // Reading a directory answers the operating system's message verbatim, error number included,
  // rather than the invalid-permission sentence.
  EXPECT_EQ(read_mcp_access(root_), std::unexpected("Is a directory (os error 21)"));
}

TEST_F(McpAccess, a_change_while_another_process_holds_the_lock_answers_the_bare_busy_sentence) {
  put(".vusk/mcp-access", "allowed\n");
  // The helper takes the workspace lock and prints a line once it holds it; the test waits for
  // "locked" so the write runs while the lock is held.
  std::string command = VUSK_BINARY_DIR "/test-helpers/hold_workspace_lock '" + root_.string() + "' -";
  FILE* holder = ::popen(command.c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  ASSERT_EQ(std::string(line), "locked\n");
  auto changed = write_mcp_access(root_, false);
  // The refused write answers only the busy sentence and leaves the file as it was.
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "O workspace está ocupado com outra gravação. Tente novamente.");
  EXPECT_EQ(get(".vusk/mcp-access"), "allowed\n");
  ::pclose(holder);
}

// The program lives in <base>/app; its complete copy, when there is one, in <base>/Brask Loft MCP.
TEST_F(McpAccess, the_agent_program_is_the_complete_copy_beside_the_folder_else_the_one_beside_the_program) {
  namespace fs = std::filesystem;
  const std::string not_found = "O executável MCP não está ao lado do Brask Loft.";
  // The executable lives in app/; the program may sit beside it, or in the copy folder next to
  // app, whose current.txt marks the copy complete.
  const fs::path app = base_ / "app", copy = base_ / "Brask Loft MCP";
  const fs::path exe = app / "brask-loft", beside = app / "brask-loft-mcp", copied = copy / "brask-loft-mcp";
  enum Entry { kNone, kFile, kFolder, kLink };
  struct Case {
    const char* what;
    Entry beside, copied, mark;
    std::expected<fs::path, std::string> expected;
  };
  // A copy wins only when both its program and a regular-file current.txt exist; otherwise the
  // beside program is used, where a folder does not count but a symbolic link to a file does.
  const Case cases[] = {
      {"beside only", kFile, kNone, kNone, beside},
      {"complete copy wins", kFile, kFile, kFile, copied},
      {"complete copy alone", kNone, kFile, kFile, copied},
      {"copy without its mark", kFile, kFile, kNone, beside},
      {"copy without its mark, nothing beside", kNone, kFile, kNone, std::unexpected(not_found)},
      {"a folder for a mark", kFile, kFile, kFolder, beside},
      {"a folder beside", kFolder, kNone, kNone, std::unexpected(not_found)},
      {"a link beside is followed", kLink, kNone, kNone, beside},
      {"nothing anywhere", kNone, kNone, kNone, std::unexpected(not_found)},
  };
  // make resets one path to the wanted kind of entry; remove_all first clears what the previous
  // case left, so the cases stay independent.
  auto make = [this](const fs::path& at, Entry entry) {
    fs::remove_all(at);
    fs::create_directories(at.parent_path());
    if (entry == kFile) put_at(at, "#!/bin/sh\n");
    if (entry == kFolder) fs::create_directory(at);
    if (entry == kLink) {
      // The link target sits outside app, so the beside path is a link rather than the file
      // itself.
      put_at(base_ / "real-mcp", "#!/bin/sh\n");
      fs::create_symlink(base_ / "real-mcp", at);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(beside, c.beside);
    make(copied, c.copied);
    make(copy / "current.txt", c.mark);
    EXPECT_EQ(locate_mcp_server(exe), c.expected);
  }
  // This runs after the last case, when nothing exists, and still answers the beside path, so
  // mcp_server_path does not check for the file.
  EXPECT_EQ(mcp_server_path(exe), beside);
  EXPECT_EQ(locate_mcp_server("/brask-loft"), std::unexpected(not_found)) << "the root folder has no parent";
}

TEST_F(McpAccess, the_client_configuration_needs_access_before_the_program_is_looked_for) {
  const std::filesystem::path exe = base_ / "app/brask-loft";
  put_at(base_ / "app/brask-loft-mcp", "");
  int asked = 0;
  // running counts its calls in asked, so the test can show when the program's location is looked
  // up.
  auto running = [&]() -> std::expected<std::filesystem::path, std::string> {
    ++asked;
    return exe;
  };
  put(".vusk/mcp-access", "blocked\n");
  EXPECT_EQ(mcp_client_config(root_, running),
            std::unexpected(std::string("Desbloqueie o acesso MCP para copiar a configuração.")));
  put(".vusk/mcp-access", "maybe");
  EXPECT_EQ(mcp_client_config(root_, running),
            std::unexpected(
                std::string("Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.")));
  // Neither the blocked nor the invalid access asked for the location, so access is checked first.
  EXPECT_EQ(asked, 0);

  put(".vusk/mcp-access", "allowed\n");
  auto config = mcp_client_config(root_, running);
  ASSERT_TRUE(config) << config.error();
  // nlohmann::json orders object keys, so args comes before command; the command is the program
  // beside the executable that running returned.
  EXPECT_EQ(nlohmann::json(*config).dump(), "{\"args\":[\"--workspace\",\"" + root_.string() +
                                                "\"],\"command\":\"" +
                                                (base_ / "app/brask-loft-mcp").string() + "\"}");

  auto unknown = [] {
    return std::expected<std::filesystem::path, std::string>(std::unexpected("sem caminho"));
  };
  // A failure to learn the running program's path comes back unchanged as the result.
  EXPECT_EQ(mcp_client_config(root_, unknown), std::unexpected(std::string("sem caminho")));
}

}  // namespace
}  // namespace vusk
