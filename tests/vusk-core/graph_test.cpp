/*
 * Tests `build_workspace_graph` on real files in a temporary workspace, together with the JSON
 * text that `graph_json` writes. It covers which folders count as pages, depth-first node
 * numbering with top-level clusters, page radii from text and cards, front-matter fields, card
 * objects, name and path resolution of reference links, the local view around a current page,
 * symlink handling, read errors, and exact JSON formatting. The `Graph` fixture writes files under
 * `root_`, and its helpers flatten nodes and edges into short strings so whole graphs can be
 * compared in one expectation.
 */
#include "vusk/graph/graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "storage_fixture.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

std::string joined(const std::vector<std::string>& path) {
  std::string out;
  // Joins path segments with "/" and prefixes one more, so the root's empty path prints as "/".
  for (const auto& s : path) out += (out.empty() ? "" : "/") + s;
  return "/" + out;
}

class Graph : public testing::TempWorkspace {
 protected:
  void put_all(const Files& files) const {
    for (const auto& [path, text] : files) put(path, text);
  }
  WorkspaceGraph build(const GraphOptions& options = {}, const std::vector<std::string>& current = {}) const {
    // A failed build is recorded as a test failure that shows the error sentence, and an empty
    // graph is returned, so the caller's expectations still run.
    auto graph = build_workspace_graph(root_, current, options);
    EXPECT_TRUE(graph.has_value()) << (graph ? "" : testing::sentence(graph.error()));
    return graph ? std::move(*graph) : WorkspaceGraph{};
  }
  // "label [path] c<cluster>" per node.
  static std::vector<std::string> nodes(const WorkspaceGraph& g) {
    std::vector<std::string> out;
    for (const auto& n : g.nodes)
      out.push_back(n.label + " " + joined(n.path) + " c" + std::to_string(n.cluster));
    return out;
  }
  // "0>1 folder" per edge, in order.
  static std::vector<std::string> edges(const WorkspaceGraph& g) {
    std::vector<std::string> out;
    for (const auto& e : g.edges)
      out.push_back(std::to_string(e.source) + ">" + std::to_string(e.target) +
                    (e.kind == GraphEdgeKind::Folder ? " folder" : " reference"));
    return out;
  }
  // "/from -> /to" per reference edge, by folder path.
  static std::vector<std::string> references(const WorkspaceGraph& g) {
    std::vector<std::string> out;
    for (const auto& e : g.edges)
      if (e.kind == GraphEdgeKind::Reference)
        out.push_back(joined(g.nodes[e.source].path) + " -> " + joined(g.nodes[e.target].path));
    return out;
  }
};

TEST_F(Graph, empty_workspace_answers_the_exact_empty_forms) {
  // Only a root board.md makes the root a page, and pages below it hang from it, so this workspace
  // has no pages at all.
  put("a/board.md", "# A\n");  // without a root page nothing below it is a page
  // The empty plane graph still lists overviewEdges, and the empty spatial graph lists
  // spatialPositions instead.
  EXPECT_EQ(graph_json(build()), R"({"nodes":[],"edges":[],"overviewEdges":[]})");
  EXPECT_EQ(graph_json(build({.spatial = true})), R"({"nodes":[],"edges":[],"spatialPositions":[]})");
}

TEST_F(Graph, pages_are_numbered_depth_first_with_folder_edges_and_top_level_clusters) {
  put_all({
      {"board.md", "# Início\n"},
      {"a/board.md", "---\ntitle: Alfa\n---\n"},
      {"a/x/board.md", ""},
      {"a/x/y/board.md", ""},
      {"a/w/board.md", ""},
      {"b/board.md", "---\ntitle: \"\"\n---\n"},
      {"Zeta/board.md", ""},
      {"c/notes.md", ""},
      {"a/e/board.md", ""},
      {"c/d/board.md", ""},   // hidden: c is no page
      {".hid/board.md", ""},  // dot folders are never listed
      {"a\\b/board.md", ""},  // names that cannot be page folders
      {"c:d/board.md", ""},
  });
  const WorkspaceGraph g = build();
  // The root is labelled "Meu canvas", since a heading does not set the label. A title from front
  // matter sets it ("Alfa"), while an empty title falls back to the folder name ("b"). Children
  // are ordered e, w, x, and a, b, Zeta, which ignores case. The cluster is the index of the
  // top-level page above, so everything under a is c1.
  EXPECT_EQ(nodes(g), (std::vector<std::string>{"Meu canvas / c0", "Alfa /a c1", "e /a/e c1", "w /a/w c1",
                                                "x /a/x c1", "y /a/x/y c1", "b /b c6", "Zeta /Zeta c7"}));
  // Each folder edge runs from the parent's index to the child's index, in node order.
  EXPECT_EQ(edges(g), (std::vector<std::string>{"0>1 folder", "1>2 folder", "1>3 folder", "1>4 folder",
                                                "4>5 folder", "0>6 folder", "0>7 folder"}));
}

TEST_F(Graph, folder_named_board_md_is_no_page) {
  // A directory named board.md does not make a page.
  fs::create_directories(root_ / "board.md");
  EXPECT_TRUE(build().nodes.empty());
}

TEST_F(Graph, plane_nodes_carry_only_plane_keys_and_a_weighted_radius) {
  const std::string intro = "# Só\n\nTexto\n";
  const std::string body = "uma nota";
  put("board.md",
      "---\ncreated: 2024\n---\n" + intro + "::: card id=a type=note\n" + body +
          "\n:::\n::: card id=b\n:::\n::: card type=\"\"");  // unclosed, empty, no type: not a card
  const WorkspaceGraph g = build();
  ASSERT_EQ(g.nodes.size(), 1u);
  const GraphNode& n = g.nodes[0];
  // Plane nodes leave all card-only and spatial-only fields unset.
  EXPECT_FALSE(n.card_id || n.card_type || n.created || n.orbit_parent);
  const double bytes = static_cast<double>(intro.size() + body.size());
  // The radius is 2.5 + 1.6·log1p(cards + bytes/500). The 2 matches the two closed cards, and the
  // bytes are the intro text plus the note body.
  EXPECT_DOUBLE_EQ(n.radius, 2.5 + 1.6 * std::log1p(2 + bytes / 500));
}

TEST_F(Graph, front_matter_sets_title_id_and_created) {
  put_all({
      {"board.md", "---\ntitle: \"A\\u00e7\u00e3o \\\"1\\\"\"\nid: r\ncreated:\n---\n"},
      {"a/board.md", "---\ntitle: Primeiro\ntitle: \"\"\n title: espaço\ncreated: \"2024-01-02\"\n---\n"},
      {"b/board.md", "---\ntitle: \"sem fim\ntitle:\"\n---\n"},
  });
  // Built spatially, because only spatial nodes carry created.
  const WorkspaceGraph g = build({.spatial = true});
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes[0].label, "Ação \"1\"");
  EXPECT_EQ(g.nodes[0].created, std::optional<std::string>(""));
  EXPECT_EQ(g.nodes[1].label, "Primeiro");  // a later empty title keeps the earlier one; " title" is no key
  EXPECT_EQ(g.nodes[1].created, std::optional<std::string>("2024-01-02"));
  // A quoted title that is never closed does not parse as a JSON string, and only its quotes are
  // removed.
  EXPECT_EQ(g.nodes[2].label, "sem fim");  // not a JSON string: the quotes around it go
  EXPECT_EQ(g.nodes[2].created, std::nullopt);
}

TEST_F(Graph, object_nodes_have_labels_types_and_their_page) {
  const std::string long_text(118, 'x');
  put_all({
      {"board.md",
       "---\ncreated: raiz\n---\n"
       "::: card id=n1 type=note\n#  \n> Plan\nresto\n:::\n"
       "::: card id=t1 type=table\n{\"rows\":[]}\n:::\n"
       "::: card id=t2 type=table\n  {\n:::\n"
       "::: card id=e1\n\n:::\n"
       "::: card id=u1 type=bookmark url=\"https://a.example/x y\" createdAt=ontem\n:::\n"
       "::: card id=u2 type=link url=\n:::\n"
       "::: card id=k1 type=kanban\n:::\n"
       "::: card id=k2 type=\"\"\n:::\n"
       "::: card id=d1 type=note type=todo id=d2\n:::\n"
       "::: card id=l1 type=text\n" +
           long_text +
           "ção\n:::\n"
           "::: card id=b1 type=board ref=filho\n[[filho]]\n:::\n"
           "::: card id=b2 type=board ref=filho target=outro\n:::\n"
           "::: card id=b3 type=board ref=outro\n:::\n"
           "::: card x=1"},  // unclosed and empty: the last line of the file
      {"filho/board.md", "::: card type=image\n"},
  });
  const WorkspaceGraph g = build({.spatial = true});
  struct Expected {
    std::string label, id, type, created;
    std::size_t parent;
  };
  const std::vector<Expected> expected = {
      {"Plan", "n1", "note", "raiz", 0},
      {"Tabela", "t1", "table", "raiz", 0},
      {"{", "t2", "table", "raiz", 0},
      {"Nota", "e1", "note", "raiz", 0},
      {"https://a.example/x y", "u1", "bookmark", "ontem", 0},
      {"", "u2", "link", "raiz", 0},
      {"kanban", "k1", "kanban", "raiz", 0},
      {"", "k2", "", "raiz", 0},
      {"Tarefa", "d2", "todo", "raiz", 0},
      {long_text + "çã", "l1", "text", "raiz", 0},
      {"Atalho de pasta", "b2", "board", "raiz", 0},
      {"Atalho de pasta", "b3", "board", "raiz", 0},
      {"Imagem", "", "image", "", 1},
  };
  // Pages come first, root 0 and filho 1, and all objects follow.
  ASSERT_EQ(g.nodes.size(), 2 + expected.size());
  EXPECT_EQ(g.nodes[0].kind, GraphNodeKind::Folder);
  EXPECT_EQ(g.nodes[1].kind, GraphNodeKind::Folder);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const GraphNode& n = g.nodes[2 + i];
    const Expected& e = expected[i];
    SCOPED_TRACE("object " + std::to_string(i) + " " + e.id);
    EXPECT_EQ(n.kind, GraphNodeKind::Object);
    EXPECT_EQ(n.label, e.label);
    EXPECT_EQ(n.card_id.value_or(""), e.id);
    EXPECT_EQ(n.card_type, std::optional<std::string>(e.type));
    EXPECT_EQ(n.created.value_or(""), e.created);
    EXPECT_EQ(n.orbit_parent, std::optional<std::size_t>(e.parent));
    // An object's cluster, orbit parent and path are those of the page it lies on.
    EXPECT_EQ(n.cluster, e.parent);
    EXPECT_EQ(n.path, e.parent == 0 ? std::vector<std::string>{} : std::vector<std::string>{"filho"});
    EXPECT_EQ(n.radius, 6);
  }
  // The card in filho has no id, and filho has no created to inherit.
  EXPECT_FALSE(g.nodes.back().card_id.has_value());
  EXPECT_FALSE(g.nodes.back().created.has_value());
  EXPECT_TRUE(references(g).empty());  // the child page card's body is not read for links
  ASSERT_EQ(g.spatial_positions->size(), g.nodes.size());
}

TEST_F(Graph, reference_edges_resolve_names_and_paths) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"two children of the same name: no edge",
       {{"board.md", "[[plano]]\n"},
        {"p1/board.md", "---\ntitle: Plano\n---\n"},
        {"p2/board.md", "---\ntitle: plano\n---\n"}},
       {}},
      {"the only child of that name wins over a deeper page",
       {{"board.md", "[[Plano]]\n"},
        {"p1/board.md", "---\ntitle: Plano\n---\n"},
        {"q/board.md", "[[plano]]\n"},
        {"q/p2/board.md", "---\ntitle: PLANO\n---\n"}},
       {"/ -> /p1", "/q -> /q/p2"}},
      {"two pages of the name elsewhere: no edge; one anywhere: the edge",
       {{"board.md", ""},
        {"a/board.md", "[[Plano]] [[Único]]\n"},
        {"b/x/board.md", "---\ntitle: Plano\n---\n"},
        {"b/board.md", ""},
        {"c/board.md", ""},
        {"c/y/board.md", "---\ntitle: Plano\n---\n"},
        {"c/y/z/board.md", "---\ntitle: único\n---\n"}},
       {"/a -> /c/y/z"}},
      {"case, accents and blanks do not matter; a link twice is one edge",
       {{"board.md", "[[acao]] [[ AÇÃO ]]\n::: card type=note\n[[Ação]] [[ÀÉÎÕÜ]]\n:::\n"},
        {"x/board.md", "---\ntitle: Ação\n---\n"},
        {"y/board.md", "---\ntitle: aeiou\n---\n"},
        {"ñ/board.md", "[[Ñ]] [[n]]\n"},
        {"İ/board.md", "---\ntitle: Olá\n---\n"},
        {"z/board.md", "[[i̇]] [[ola]]\n"}},
       {"/ -> /x", "/ -> /y", "/z -> /İ"}},
      {"a folder name reaches its page too, and the root is Meu canvas",
       {{"board.md", "---\ntitle: Casa\n---\n[[pasta]]\n"},
        {"pasta/board.md", "---\ntitle: Outro nome\n---\n[[meu canvas]] [[casa]]\n"}},
       {"/ -> /pasta", "/pasta -> /"}},
      {"paths by folder and by title, with or without a leading slash, only when unique",
       {{"board.md", ""},
        {"proj/board.md", "---\ntitle: Projeto\n---\n"},
        {"proj/tasks/board.md", "---\ntitle: Tarefas\n---\n"},
        {"k/board.md", ""},
        {"k/l/board.md", ""},
        {"m/board.md", "---\ntitle: K\n---\n"},
        {"m/n/board.md", "---\ntitle: L\n---\n"},
        {"o/board.md", "[[proj/tasks]] [[k/l]] [[/m/n]]\n"},
        {"o/p/board.md", "[[//Projeto/Tarefas]] [[proj/nada]] [[Tarefas/]]\n"}},
       {"/o -> /proj/tasks", "/o -> /m/n", "/o/p -> /proj/tasks"}},
      {"links in code spans and fences are not links",
       {{"board.md",
         "`[[A]]` [[B]] `x` [[C]] ` [[D]]\n"
         "  ```js\n[[E]]\n```\n"
         "````\n[[E]]\n```\n[[E]]\n````\n[[F]]\n"
         "::: card type=note\n```\n[[E]]\n:::\n"
         "::: card type=note\n\t~~~\n[[G]]\n:::\n"},
        {"a/board.md", "---\ntitle: A\n---\n"},
        {"b/board.md", "---\ntitle: B\n---\n"},
        {"c/board.md", "---\ntitle: C\n---\n"},
        {"d/board.md", "---\ntitle: D\n---\n"},
        {"e/board.md", "---\ntitle: E\n---\n"},
        {"f/board.md", "---\ntitle: F\n---\n"},
        {"g/board.md", "---\ntitle: G\n---\n"}},
       {"/ -> /b", "/ -> /c", "/ -> /d", "/ -> /f", "/ -> /g"}},
      {"link names hold no brackets or line breaks",
       {{"board.md", "[[[A]]] [[B\nC]] [[ ]] [[B]C]] [[C]]\n"},
        {"a/board.md", "---\ntitle: A\n---\n"},
        {"b/board.md", "---\ntitle: B\n---\n"},
        {"c/board.md", "---\ntitle: C\n---\n"}},
       {"/ -> /a", "/ -> /c"}},
      {"which cards are read: notes and untyped cards, not bookmarks; a page never links itself",
       {{"board.md",
         "---\ntitle: Eu\n---\n# [[A]]\n[[Eu]]\n"
         "::: card type=bookmark\n[[B]]\n:::\n"
         "::: card type=button-mark\n[[B]]\n:::\n"
         "::: card id=x\n[[C]]\n:::\n"
         "::: card type=todo\n[[D]]\n:::\n"},
        {"a/board.md", "---\ntitle: A\n---\n"},
        {"b/board.md", "---\ntitle: B\n---\n"},
        {"c/board.md", "---\ntitle: C\n---\n"},
        {"d/board.md", "---\ntitle: D\n---\n"}},
       {"/ -> /a", "/ -> /c", "/ -> /d"}},
      {"doc cards add the links of their document in the page's docs folder",
       {{"board.md", ""},
        {"p/board.md",
         "::: card type=doc ref=docs/nota.md\n:::\n"
         "::: card type=doc ref=docs/alto.MD\n:::\n"
         "::: card type=doc ref=docs/sub/fundo.md\n:::\n"
         "::: card type=doc ref=docs/falta.md\n:::\n"
         "::: card type=note ref=docs/nota2.md\n:::\n"},
        {"p/docs/nota.md", "```\n[[B]]\n```\r\n[[A]]\r\n"},
        {"p/docs/alto.MD", "[[B]]\n"},
        {"p/docs/sub/fundo.md", "[[B]]\n"},
        {"p/docs/nota2.md", "[[B]]\n"},
        {"a/board.md", "---\ntitle: A\n---\n"},
        {"b/board.md", "---\ntitle: B\n---\n"}},
       {"/p -> /a"}},
      {"board cards point by id first, then by folder",
       {{"board.md",
         "::: card type=board targetId=id-b target=a\n:::\n"
         "::: card type=board targetId=nenhum target=c\n:::\n"
         "::: card type=board target=///c\n:::\n"
         "::: card type=board target=A\n:::\n"},
        {"a/board.md", ""},
        {"b/board.md", "---\nid: id-b\n---\n"},
        {"c/board.md", "::: card type=board target=\"/\"\n:::\n"}},
       {"/ -> /b", "/ -> /c", "/c -> /"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty workspace, so no files carry over from the previous case.
    fs::remove_all(root_);
    fs::create_directory(root_);
    put_all(c.files);
    EXPECT_EQ(references(build()), c.expected);
  }
}

TEST_F(Graph, reference_edges_follow_folder_edges_in_first_found_order_run_after_run) {
  put_all({
      {"board.md", "[[B]] [[A]]\n"},
      {"a/board.md", "---\ntitle: A\n---\n[[B]]\n"},
      {"b/board.md", "---\ntitle: B\n---\n[[A]] [[B]]\n"},
  });
  // Folder edges come first. References follow by source node, with each source's targets in the
  // order first found in its text. A page's link to itself and repeated targets are dropped.
  EXPECT_EQ(edges(build()), (std::vector<std::string>{"0>1 folder", "0>2 folder", "0>2 reference",
                                                      "0>1 reference", "1>2 reference", "2>1 reference"}));
  // Two builds of the same files give the same JSON, in the plane and the spatial form.
  EXPECT_EQ(graph_json(build()), graph_json(build()));
  EXPECT_EQ(graph_json(build({.spatial = true})), graph_json(build({.spatial = true})));
}

TEST_F(Graph, reference_edges_of_a_large_workspace_keep_source_order_and_one_edge_per_target) {
  // Enough pages that the sources are resolved in several runs.
  constexpr int kPages = 3000;
  const auto name = [](int k) {
    std::string digits = std::to_string(k);
    return "p" + std::string(4 - digits.size(), '0') + digits;
  };
  put("board.md", "");
  std::vector<std::string> expected;
  for (int k = 0; k < kPages; ++k) {
    // Each page links its successor twice, itself once and p0000 once, which yields at most one
    // edge per target, and none for a self-link. The last page's successor does not exist.
    put(name(k) + "/board.md",
        "[[" + name(k + 1) + "]] [[" + name(k + 1) + "]] [[" + name(k) + "]] [[p0000]]\n");
    if (k + 1 < kPages) expected.push_back("/" + name(k) + " -> /" + name(k + 1));
    if (k > 0) expected.push_back("/" + name(k) + " -> /p0000");
  }
  EXPECT_EQ(references(build()), expected);
}

TEST_F(Graph, local_keeps_the_current_page_and_its_neighbours) {
  put_all({
      {"board.md", "::: card id=r type=note\n:::\n"},
      {"a/board.md", "[[c]]\n::: card id=a1 type=note\n:::\n"},
      {"a/x/board.md", "::: card id=x1 type=note\n:::\n"},
      {"a/x/y/board.md", ""},
      {"b/board.md", "::: card id=b1 type=note\n:::\n"},
      {"c/board.md", "::: card id=c1 type=note\n:::\n"},
  });
  const WorkspaceGraph plane = build({.local = true}, {"a"});
  // The local view of "a" keeps its parent (the root), its child x and the page c it links to. It
  // drops the grandchild y and the unrelated b. Indices are renumbered while the cluster keeps the
  // full-graph index (c5).
  EXPECT_EQ(nodes(plane), (std::vector<std::string>{"Meu canvas / c0", "a /a c1", "x /a/x c1", "c /c c5"}));
  EXPECT_EQ(edges(plane),
            (std::vector<std::string>{"0>1 folder", "1>2 folder", "0>3 folder", "1>3 reference"}));

  // The spatial local view of a/x keeps a, x and y and only those pages' cards, renumbered 0–2.
  const WorkspaceGraph spatial = build({.local = true, .spatial = true}, {"a", "x"});
  std::vector<std::string> objects;
  for (const auto& n : spatial.nodes)
    if (n.orbit_parent) objects.push_back(*n.card_id + "@" + std::to_string(*n.orbit_parent));
  EXPECT_EQ(nodes(spatial).size(), 3u + objects.size());
  EXPECT_EQ(objects, (std::vector<std::string>{"a1@0", "x1@1"}));
  EXPECT_EQ(edges(spatial), (std::vector<std::string>{"0>1 folder", "1>2 folder"}));
  EXPECT_EQ(spatial.spatial_positions->size(), spatial.nodes.size());

  const WorkspaceGraph unknown = build({.local = true}, {"nada"});
  // An unknown current page leaves all six pages in the graph.
  EXPECT_EQ(unknown.nodes.size(), 6u);
}

TEST_F(Graph, links_are_followed_inside_the_workspace_once_and_refused_outside) {
  put_all({{"board.md", ""}, {"a/board.md", ""}, {"hid/page/board.md", ""}, {"hid/page/sub/board.md", ""}});
  // also-a points at a page that is already listed and loop points back at the root, so both are
  // skipped. via reaches hid/page, which is hidden under hid because hid has no board.md, and
  // lists it as /via with its child.
  fs::create_directory_symlink(root_ / "a", root_ / "also-a");
  fs::create_directory_symlink(root_, root_ / "loop");
  fs::create_directory_symlink(root_ / "hid/page", root_ / "via");
  EXPECT_EQ(nodes(build()),
            (std::vector<std::string>{"Meu canvas / c0", "a /a c1", "via /via c2", "sub /via/sub c2"}));

  put_at(outside() / "board.md", "");
  // A folder link that leaves the workspace fails the whole build, and the error names the path
  // relative to the root.
  fs::create_directory_symlink(outside(), root_ / "fora");
  auto refused = build_workspace_graph(root_, {}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(testing::sentence(refused.error()), "caminho inválido: fora/board.md");

  fs::remove(root_ / "fora");
  fs::remove(root_ / "a/board.md");
  // A board.md file that links outside the workspace fails the build in the same way.
  fs::create_symlink(outside() / "board.md", root_ / "a/board.md");
  refused = build_workspace_graph(root_, {}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(testing::sentence(refused.error()), "caminho inválido: a/board.md");
}

TEST_F(Graph, unreadable_page_fails_the_build_with_its_error) {
  put("board.md", "");
  // A page whose bytes cannot be read as text makes the whole build fail with an Io error.
  put("a/board.md", std::string("\xFF\xFE", 2));
  auto refused = build_workspace_graph(root_, {}, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, WorkspaceError::Kind::Io);
}

TEST(GraphJson, writes_keys_in_order_and_numbers_as_their_shortest_text) {
  WorkspaceGraph g;
  GraphNode page;
  page.label = "Dois \"a\"\\\n\t\x01 ç";
  page.path = {"a", "b"};
  page.radius = 2.5;
  page.x = 0.1;
  page.y = -1e-7;
  GraphNode object;
  object.kind = GraphNodeKind::Object;
  object.label = "";
  object.path = {"a"};
  object.card_id = "c1";
  object.card_type = "";
  object.created = "2024";
  object.cluster = 3;
  object.orbit_parent = 0;
  object.radius = std::numeric_limits<double>::quiet_NaN();
  object.x = std::numeric_limits<double>::infinity();
  object.y = 1e300;
  g.nodes = {page, object};
  g.edges = {{0, 1, GraphEdgeKind::Folder}, {1, 0, GraphEdgeKind::Reference}};
  g.overview_edges = std::vector<std::size_t>{0, 1};
  EXPECT_EQ(
      graph_json(g),
      R"({"nodes":[{"kind":"folder","label":"Dois \"a\"\\\n\t\u0001 ç","path":["a","b"],"cluster":0,)"
      R"("radius":2.5,"x":0.1,"y":-1e-07},)"
      R"({"kind":"object","label":"","path":["a"],"cardId":"c1","cardType":"","created":"2024","cluster":3,)"
      R"("orbitParent":0,"radius":null,"x":null,"y":1e+300}],)"
      R"("edges":[{"source":0,"target":1,"kind":"folder"},{"source":1,"target":0,"kind":"reference"}],)"
      R"("overviewEdges":[0,1]})");

  // Without overview edges, the positions array is written instead. Floats use their own shortest
  // text, so 1.5e-45f prints as 1e-45 and 3.4028235e38f as 3.4028235e+38.
  g.overview_edges.reset();
  g.spatial_positions = std::vector<std::array<float, 3>>{
      {0.1f, -2.0f, 16777216.0f}, {std::numeric_limits<float>::infinity(), 3.4028235e38f, 1.5e-45f}};
  const std::string text = graph_json(g);
  EXPECT_TRUE(text.ends_with(R"(,"spatialPositions":[[0.1,-2,16777216],[null,3.4028235e+38,1e-45]]})"))
      << text;
}

}  // namespace
}  // namespace vusk
