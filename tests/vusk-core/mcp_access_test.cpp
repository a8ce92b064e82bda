#include "vusk/mcp_access.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "storage_fixture.hpp"

namespace vusk {
namespace {

using McpAccess = testing::TempWorkspace;

TEST_F(McpAccess, the_access_file_reads_as_the_agent_program_reads_it) {
  const std::string invalid = "Permissão MCP inválida. Redefina o acesso nas configurações do Brask Loft.";
  struct Case {
    const char* what;
    std::string content;
    std::expected<bool, std::string> expected;
  };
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
    put(".vusk/mcp-access", c.content);
    EXPECT_EQ(read_mcp_access(root_), c.expected);
  }
}

TEST_F(McpAccess, a_missing_file_means_allowed_and_a_change_writes_the_exact_word) {
  EXPECT_EQ(read_mcp_access(root_), true);
  ASSERT_TRUE(write_mcp_access(root_, false));
  EXPECT_EQ(get(".vusk/mcp-access"), "blocked\n");
  EXPECT_EQ(read_mcp_access(root_), false);
  EXPECT_TRUE(std::filesystem::exists(root_ / ".vusk/mutation-generation"));
  ASSERT_TRUE(write_mcp_access(root_, true));
  EXPECT_EQ(get(".vusk/mcp-access"), "allowed\n");
}

TEST_F(McpAccess, a_folder_in_the_files_place_answers_the_read_error) {
  std::filesystem::create_directories(root_ / ".vusk/mcp-access");
  EXPECT_EQ(read_mcp_access(root_), std::unexpected("Is a directory (os error 21)"));
}

TEST_F(McpAccess, a_change_while_another_process_holds_the_lock_answers_the_bare_busy_sentence) {
  put(".vusk/mcp-access", "allowed\n");
  std::string command = VUSK_BINARY_DIR "/test-helpers/hold_workspace_lock '" + root_.string() + "' 1500";
  FILE* holder = ::popen(command.c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  ASSERT_EQ(std::string(line), "locked\n");
  auto changed = write_mcp_access(root_, false);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "O workspace está ocupado com outra gravação. Tente novamente.");
  EXPECT_EQ(get(".vusk/mcp-access"), "allowed\n");
  ::pclose(holder);
}

}  // namespace
}  // namespace vusk
