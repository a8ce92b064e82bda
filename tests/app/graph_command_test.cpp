/*
 * Drives the workspace_graph command through the router fixture. It is refused with no workspace
 * open, then answered for a two-page workspace in its plain form, as ordered wire text, and in its
 * spatial, local form. A separate test shows that a folder symlinked to a place outside the root
 * turns the whole call into a path error naming the page file reached through it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

using nlohmann::json;

class GraphCommand : public testing::RouterWorkspace {};

TEST_F(GraphCommand, answers_the_graph_of_the_open_workspace) {
  EXPECT_EQ(error_of("workspace_graph", {{"current", json::array()}, {"options", json::object()}}),
            "nenhum workspace aberto");
  open_root();
  // The root links to [[Filho]], and a/board.md takes that title from its front matter. So the
  // plain graph has the root (node 0) and page "a" (node 1), joined both by the folder edge and by
  // the reference edge.
  put("board.md", "[[Filho]]\n");
  put("a/board.md", "---\ntitle: Filho\n---\n::: card id=c1 type=note\nOi\n:::\n");

  const json plane =
      json_of("workspace_graph", {{"current", json::array()}, {"options", {{"pagesOnly", true}}}});
  ASSERT_EQ(plane["nodes"].size(), 2u);
  EXPECT_EQ(plane["nodes"][1]["label"], "Filho");
  EXPECT_EQ(plane["nodes"][1]["path"], json::array({"a"}));
  // No "created" key is given for a page in the plain answer.
  EXPECT_FALSE(plane["nodes"][1].contains("created"));
  EXPECT_EQ(plane["edges"], json::parse(R"([{"source":0,"target":1,"kind":"folder"},
                                             {"source":0,"target":1,"kind":"reference"}])"));
  EXPECT_TRUE(plane["overviewEdges"].is_array());
  EXPECT_FALSE(plane.contains("spatialPositions"));
  // The answer goes out as the graph's own text, keys in their fixed order rather than sorted.
  const Answer sent = call("workspace_graph", json{{"current", json::array()}, {"options", json::object()}});
  EXPECT_TRUE(sent.json_text.starts_with(R"({"nodes":[{"kind":"folder","label":"Meu canvas","path":[],)"))
      << sent.json_text.substr(0, 120);
  EXPECT_EQ(sent.json_wire_text(), sent.json_text);

  // Seen locally from "a" in spatial mode, the card c1 becomes a third node orbiting node 1. There
  // is one spatial position per node, and overviewEdges is left out.
  const json spatial = json_of("workspace_graph", {{"current", json::array({"a"})},
                                                   {"options", {{"spatial", true}, {"local", true}}}});
  ASSERT_EQ(spatial["nodes"].size(), 3u);
  EXPECT_EQ(spatial["nodes"][2]["cardId"], "c1");
  EXPECT_EQ(spatial["nodes"][2]["orbitParent"], 1);
  EXPECT_EQ(spatial["spatialPositions"].size(), 3u);
  EXPECT_FALSE(spatial.contains("overviewEdges"));

  // An option of the wrong type ("sim" for a boolean) is refused with some error rather than
  // ignored.
  EXPECT_NE(error_of("workspace_graph", {{"current", json::array()}, {"options", {{"spatial", "sim"}}}}), "");
}

TEST_F(GraphCommand, a_page_folder_leading_outside_fails_with_the_path_error) {
  open_root();
  put("board.md", "");
  std::filesystem::create_directories(home_ / "fora");
  // The link sits inside the root but leads outside it, so its board.md is reached through a path
  // that escapes the workspace.
  std::filesystem::create_directory_symlink(home_ / "fora", root_ / "fora");
  EXPECT_EQ(error_of("workspace_graph", {{"current", json::array()}, {"options", json::object()}}),
            "caminho inválido: fora/board.md");
}

}  // namespace
}  // namespace vusk
