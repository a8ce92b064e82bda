/*
 * Checks the MCP commands through the router fixture: each is refused while no workspace is open.
 * mcp_activity reads its events and cursor from files under .vusk/mcp-activity and answers null
 * when the caller already has the current cursor. Blocking workspace access makes
 * mcp_configuration refuse and mcp_workspace_access report false.
 */
#include <gtest/gtest.h>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

using nlohmann::json;
using McpCommands = testing::RouterWorkspace;

TEST_F(McpCommands, activity_answers_the_snapshot_then_null_while_the_cursor_stays) {
  EXPECT_EQ(error_of("mcp_activity", json::object()), "nenhum workspace aberto");
  open_root();
  put(".vusk/mcp-activity/1-a_x.json", R"({"tool":"search","id":1,"status":"done"})");
  put(".vusk/mcp-activity/cursor", "c1");
  // Only the event file's fields come back. The dump comparison below also checks that the keys
  // come out in this order.
  const json full = {{"cursor", "c1"}, {"events", {{{"id", 1}, {"status", "done"}, {"tool", "search"}}}}};
  EXPECT_EQ(json_of("mcp_activity").dump(), full.dump());
  EXPECT_EQ(json_of("mcp_activity", {{"previous", nullptr}}), full);
  EXPECT_EQ(json_of("mcp_activity", {{"previous", "c1"}}), nullptr);
  // No previous cursor, a null one or a stale one (c0) all give the full snapshot. Only the
  // current one, c1, gives null.
  EXPECT_EQ(json_of("mcp_activity", {{"previous", "c0"}}), full);
}

TEST_F(McpCommands, the_configuration_is_refused_while_access_is_blocked) {
  EXPECT_EQ(error_of("mcp_configuration", json::object()), "nenhum workspace aberto");
  open_root();
  ASSERT_EQ(error_of("set_mcp_workspace_access", {{"allowed", false}}), "");
  EXPECT_EQ(error_of("mcp_configuration", json::object()),
            "Desbloqueie o acesso MCP para copiar a configuração.");
  EXPECT_EQ(json_of("mcp_workspace_access"), false);
}

}  // namespace
}  // namespace vusk
