/*
 * Tests the graph layout: plane parameters derived from the options, page radii, the radial
 * folder-tree placement with leaf-weighted wedges and staggered distances, row packing of
 * unconnected components, overlap removal by ring search, choice of non-crossing overview edges,
 * the spatial orbit layout and byte-for-byte determinism. Small helpers build pages, objects and
 * edges, and `generated` builds a repeatable dense graph from a seed. Detail functions
 * (`plane_parameters`, `place_plane`, `remove_overlaps`, `choose_overview_edges`,
 * `spatial_parameters`) are called one step at a time, while `layout_graph_plane` and
 * `layout_graph_spatial` are run end to end. Expected values are recomputed from the layout
 * formulas, so every constant below mirrors one in the layout code.
 */
#include "vusk/graph/graph_layout.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "../../libs/vusk-core/src/graph/graph_layout_detail.hpp"

namespace vusk {
namespace {

using graph_layout::Point3;

// Builds a page node with the default kind, which serialises as "folder". The default path {"p"}
// makes an ordinary page, and the tests pass an empty path for the workspace root page.
GraphNode page(double radius, std::vector<std::string> path = {"p"}) {
  GraphNode node;
  node.path = std::move(path);
  node.radius = radius;
  return node;
}

// An object (card) node orbiting page `parent`, with radius 6, which `assign_spatial_radii` leaves
// unchanged.
GraphNode object_of(std::size_t parent) {
  GraphNode node;
  node.kind = GraphNodeKind::Object;
  node.orbit_parent = parent;
  node.radius = 6;
  return node;
}

// A page with a fixed position, for the overlap and overview tests that skip the placement step.
GraphNode at(double x, double y, double radius) {
  GraphNode node = page(radius);
  node.x = x;
  node.y = y;
  return node;
}

// Folder edges form the containment tree that drives placement; reference edges only add to radii
// and to the overview candidates.
GraphEdge folder(std::size_t source, std::size_t target) { return {source, target, GraphEdgeKind::Folder}; }
GraphEdge link(std::size_t source, std::size_t target) { return {source, target, GraphEdgeKind::Reference}; }

// A deterministic dense graph: a folder tree with areas and four links per page.
WorkspaceGraph generated(std::size_t pages, std::uint64_t seed) {
  WorkspaceGraph graph;
  std::uint64_t state = seed;
  // A 64-bit linear congruential generator with Knuth's MMIX constants. It returns the top 31
  // bits, because the low bits of such a generator have short periods.
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (std::size_t i = 0; i < pages; ++i) {
    // Radii run from 2.5 (k = 0) to about 8.4 (k = 39). Only page 0 gets an empty path, so it is
    // the root.
    graph.nodes.push_back(page(2.5 + 1.6 * std::log1p(static_cast<double>(next() % 40)),
                               i ? std::vector<std::string>{"p"} : std::vector<std::string>{}));
    // Pages 1..10 hang under the root, and each later page i hangs under page 1 + i % 10. For
    // example, page 23 goes under page 4, which gives a two-level tree.
    if (i > 0) graph.edges.push_back(folder(i <= 10 ? 0 : 1 + i % 10, i));
  }
  // Makes 4 × pages attempts at a reference. Self-links are dropped and duplicates are kept, so
  // the edge count depends on the seed.
  for (std::size_t i = 0; i < pages * 4; ++i) {
    const std::size_t a = next() % pages;
    const std::size_t b = next() % pages;
    if (a != b) graph.edges.push_back(link(a, b));
  }
  return graph;
}

// ---- plane layout

TEST(GraphPlaneLayout, parameters_clamp_the_options) {
  // The expected values follow the clamps. Distance is clamped to [45, 180], repulsion to [20,
  // 200] and cluster to [0, 180]. spacing = (0.2·r/100 + 0.8)·(d/100)·44, exponent = 0.4·c/180 +
  // 0.6 and offset = 1 − 0.35·c/180. From the rows, gap = 3 + 4·r/100, so repulsion 20 gives 3.8,
  // 100 gives 7, and 500 (clamped to 200) gives 11.
  struct Case {
    GraphOptions options;
    double spacing, exponent, offset, gap;
  } cases[] = {
      {{}, 44, 0.4 * (100.0 / 180) + 0.6, 1 - 0.35 * (100.0 / 180), 7},
      {{.distance = 200}, 1.8 * 44, 0.4 * (100.0 / 180) + 0.6, 1 - 0.35 * (100.0 / 180), 7},
      {{.distance = 180}, 1.8 * 44, 0.4 * (100.0 / 180) + 0.6, 1 - 0.35 * (100.0 / 180), 7},
      {{.distance = 10, .cluster = 0}, 0.45 * 44, 0.6, 1, 7},
      {{.repulsion = 20, .cluster = 999}, (0.2 * 0.2 + 0.8) * 44, 1, 0.65, 3.8},
      {{.repulsion = 500}, (0.2 * 2 + 0.8) * 44, 0.4 * (100.0 / 180) + 0.6, 1 - 0.35 * (100.0 / 180), 11},
  };
  for (const Case& c : cases) {
    const auto p = graph_layout::plane_parameters(c.options);
    EXPECT_DOUBLE_EQ(p.spacing, c.spacing);
    EXPECT_DOUBLE_EQ(p.exponent, c.exponent);
    EXPECT_DOUBLE_EQ(p.offset, c.offset);
    EXPECT_DOUBLE_EQ(p.gap, c.gap);
  }
}

// With no edges the page keeps the radius it came with. The overview edge list is still set, only
// empty.
TEST(GraphPlaneLayout, single_page_stays_at_the_origin_with_its_radius) {
  WorkspaceGraph graph;
  graph.nodes = {page(2.5 + 1.6 * std::log1p(3 + 1200 / 500.0), {})};
  layout_graph_plane(graph, {});
  EXPECT_DOUBLE_EQ(graph.nodes[0].radius, 2.5 + 1.6 * std::log1p(3 + 1200 / 500.0));
  EXPECT_EQ(graph.nodes[0].x, 0);
  EXPECT_EQ(graph.nodes[0].y, 0);
  ASSERT_TRUE(graph.overview_edges);
  EXPECT_TRUE(graph.overview_edges->empty());
}

// One root with 100 folder children, plus one reference between children 1 and 2.
TEST(GraphPlaneLayout, radius_grows_with_edge_ends_and_is_capped) {
  WorkspaceGraph graph;
  graph.nodes.push_back(page(9, {}));
  for (int i = 0; i < 100; ++i) {
    graph.nodes.push_back(page(3));
    graph.edges.push_back(folder(0, graph.nodes.size() - 1));
  }
  graph.edges.push_back(link(1, 2));
  graph_layout::place_plane(graph.nodes, graph.edges, graph_layout::plane_parameters({}));
  // Each radius adds 1.55·log1p(number of edge ends) to the page's own radius. The root would get
  // 9 + 1.55·log1p(100) ≈ 16.2, so it is capped at 15.
  EXPECT_EQ(graph.nodes[0].radius, 15);
  // Node 1 has two edge ends, its folder edge and the reference, so it gets log1p(2). Node 3 has
  // only its folder edge, so it gets log1p(1).
  EXPECT_DOUBLE_EQ(graph.nodes[1].radius, 3 + 1.55 * std::log1p(2));
  EXPECT_DOUBLE_EQ(graph.nodes[3].radius, 3 + 1.55 * std::log1p(1));
}

TEST(GraphPlaneLayout, three_children_of_the_root_sit_on_staggered_thirds) {
  // Runs once with the defaults and once with other clamped options, so the formulas are checked
  // with more than one set of parameters.
  for (const GraphOptions& options :
       {GraphOptions{}, GraphOptions{.distance = 60, .repulsion = 150, .cluster = 0}}) {
    WorkspaceGraph graph;
    graph.nodes = {page(4, {}), page(3), page(3), page(3)};
    graph.edges = {folder(0, 1), folder(0, 2), folder(0, 3)};
    layout_graph_plane(graph, options);

    // These lines repeat `plane_parameters` by hand: d, r and g are the clamped options, and s is
    // the spacing.
    const double d = std::clamp(options.distance, 45.0, 180.0);
    const double r = std::clamp(options.repulsion, 20.0, 200.0) / 100;
    const double g = std::clamp(options.cluster, 0.0, 180.0) / 180;
    const double s = (0.2 * r + 0.8) * ((d / 100) * 44);
    // The stagger depth t scales with √(number of siblings) (three here), with the offset, and
    // with the factor 0.34.
    const double t = std::sqrt(3.0) * (1 - 0.35 * g) * 0.34;
    // Wedges start at −π and each child takes a third, so the wedge centres lie at −π + π/3, −π +
    // π, −π + 5π/3.
    const double angles[] = {-2 * std::numbers::pi / 3, 0, 2 * std::numbers::pi / 3};
    // Sibling k is pushed out by the fractional part of k·0.618… times t, which gives 0, 0.618·t
    // and 0.236·t, so neighbouring siblings do not share one circle.
    const double offsets[] = {0, 0.61803398875 * t, (1.2360679775 - 1) * t};
    EXPECT_EQ(graph.nodes[0].x, 0);
    EXPECT_EQ(graph.nodes[0].y, 0);
    for (int i = 0; i < 3; ++i) {
      // Each ring distance is 0.29·√3 (for three siblings) plus depth 1 plus the stagger, in units
      // of the spacing.
      const double distance = (0.29 * std::sqrt(3.0) + 1 + offsets[i]) * s;
      EXPECT_NEAR(graph.nodes[1 + i].x, distance * std::cos(angles[i]), 1e-6) << i;
      EXPECT_NEAR(graph.nodes[1 + i].y, distance * std::sin(angles[i]), 1e-6) << i;
    }
  }
}

TEST(GraphPlaneLayout, subtree_wedges_follow_leaf_counts) {
  // Root with children A (two leaves) and B (one leaf): A's wedge is 2^a / (2^a + 1) of the circle.
  WorkspaceGraph graph;
  graph.nodes = {page(4, {}), page(3), page(3), page(3), page(3)};
  graph.edges = {folder(0, 1), folder(0, 2), folder(1, 3), folder(1, 4)};
  const auto p = graph_layout::plane_parameters({});
  graph_layout::place_plane(graph.nodes, graph.edges, p);
  // Wedge weight is (leaf count)^exponent. A weighs 2^exponent, and B weighs 1, because 1 to any
  // power is 1.
  const double total = std::pow(2.0, p.exponent) + 1;
  const double span_a = 2 * std::numbers::pi * std::pow(2.0, p.exponent) / total;
  // The root has two children, so its step uses √2. B, the second sibling, gets 0.618 of the step.
  const double step = std::sqrt(2.0) * p.offset * 0.34;
  const double angle_a = -std::numbers::pi + span_a / 2;
  const double angle_b = -std::numbers::pi + span_a + (2 * std::numbers::pi - span_a) / 2;
  const double r1a = (0.29 * std::sqrt(2.0) + 1) * p.spacing;
  const double r1b = (0.29 * std::sqrt(2.0) + 1 + step * 0.61803398875) * p.spacing;
  EXPECT_NEAR(graph.nodes[1].x, r1a * std::cos(angle_a), 1e-6);
  EXPECT_NEAR(graph.nodes[1].y, r1a * std::sin(angle_a), 1e-6);
  EXPECT_NEAR(graph.nodes[2].x, r1b * std::cos(angle_b), 1e-6);
  EXPECT_NEAR(graph.nodes[2].y, r1b * std::sin(angle_b), 1e-6);
  // A's two leaves split its wedge; the second is staggered by A's own step.
  const double step_a = std::sqrt(2.0) * p.offset * 0.34;
  // Leaves are at depth 2, and A also has two children, so √2 appears again. The second leaf is
  // staggered the same way as B.
  const double r2 = (0.29 * std::sqrt(2.0) + 2) * p.spacing;
  const double r2b = (0.29 * std::sqrt(2.0) + 2 + step_a * 0.61803398875) * p.spacing;
  // A's wedge is split evenly between its two leaves, so their centres are at one quarter and
  // three quarters of span_a from −π.
  EXPECT_NEAR(graph.nodes[3].x, r2 * std::cos(-std::numbers::pi + span_a / 4), 1e-6);
  EXPECT_NEAR(graph.nodes[4].y, r2b * std::sin(-std::numbers::pi + 3 * span_a / 4), 1e-6);
}

TEST(GraphPlaneLayout, folder_tree_wins_over_references_in_the_forest) {
  // The reference comes first in the list, yet the containment of 3 in 1 is what places 3.
  WorkspaceGraph graph;
  graph.nodes = {page(4, {}), page(3), page(3), page(3)};
  graph.edges = {link(3, 2), folder(0, 1), folder(0, 2), folder(1, 3)};
  const auto p = graph_layout::plane_parameters({});
  graph_layout::place_plane(graph.nodes, graph.edges, p);
  // Node 3 lies on node 1's ray at depth 2. A single child has no stagger, and √1 = 1, so its
  // distance is (0.29 + 2)·spacing.
  EXPECT_NEAR(std::atan2(graph.nodes[3].y, graph.nodes[3].x), std::atan2(graph.nodes[1].y, graph.nodes[1].x),
              1e-12);
  EXPECT_NEAR(std::hypot(graph.nodes[3].x, graph.nodes[3].y), (0.29 + 2) * p.spacing, 1e-6);
}

TEST(GraphPlaneLayout, unconnected_components_are_packed_into_rows) {
  const auto p = graph_layout::plane_parameters({});
  // The graph has no edges, so each page is its own component. Components are laid out on a pitch
  // of twice this extent.
  const double e = 16 + 0.55 * p.spacing;  // a lone small page's extent
  struct Case {
    std::size_t pages;
    std::vector<std::pair<double, double>> expected;
  } cases[] = {
      // Rows are about as wide as the square of the components' total area: two lone pages make a column.
      {2, {{0, 0}, {0, 2 * e}}},
      {4, {{0, 0}, {2 * e, 0}, {0, 2 * e}, {2 * e, 2 * e}}},
  };
  for (const Case& c : cases) {
    WorkspaceGraph graph;
    // Page radius 3 is the "small page" behind the extent e.
    for (std::size_t i = 0; i < c.pages; ++i) graph.nodes.push_back(page(3));
    graph_layout::place_plane(graph.nodes, graph.edges, p);
    for (std::size_t i = 0; i < c.pages; ++i) {
      EXPECT_NEAR(graph.nodes[i].x, c.expected[i].first, 1e-6) << c.pages << " " << i;
      EXPECT_NEAR(graph.nodes[i].y, c.expected[i].second, 1e-6) << c.pages << " " << i;
    }
  }
}

// ---- overlap removal

TEST(GraphOverlap, node_order_is_largest_radius_first_by_total_order) {
  // The nodes include ties, a NaN, and both signed zeros.
  std::vector<GraphNode> nodes;
  for (double r : {1.0, 3.0, 3.0, std::numeric_limits<double>::quiet_NaN(), -0.0, 0.0, 15.0})
    nodes.push_back(page(r));
  // Sorting uses IEEE total order, descending. Positive NaN ranks above 15, +0 ranks above −0, and
  // the equal radii 3 keep index order (1 before 2).
  EXPECT_EQ(graph_layout::sort_graph_nodes(nodes), (std::vector<std::size_t>{3, 6, 1, 2, 0, 5, 4}));
}

TEST(GraphOverlap, colliding_nodes_move_to_the_first_free_ring_point) {
  // In every case ring k lies at distance 7·k from the node. A node is placed at the first ring
  // point whose distance to each placed node is at least the sum of both radii plus the gap. Nodes
  // are handled in `sort_graph_nodes` order, so the larger node, or the earlier of equal nodes,
  // stays put.
  struct Case {
    const char* name;
    double gap;
    std::vector<GraphNode> nodes;
    std::vector<std::pair<double, double>> expected;
  } cases[] = {
      {"coincident small pages: the later one moves 7 along its direction from the origin",
       3.8,
       {at(30, 40, 0), at(30, 40, 0)},
       {{30, 40}, {30 + 7 * 0.6, 40 + 7 * 0.8}}},
      {"the smaller one moves, whatever the index order",
       3,
       {at(30, 40, 0), at(30, 40, 1)},
       {{30 + 7 * 0.6, 40 + 7 * 0.8}, {30, 40}}},
      {"a node at the origin starts its rings at (7, 0)", 3, {at(0, 0, 0), at(0, 0, 0)}, {{0, 0}, {7, 0}}},
      {"rings closer than both radii and the gap are full: ring 3 is the first free one",
       7,
       {at(0, 0, 5), at(0, 0, 5)},
       {{0, 0}, {21, 0}}},
      {"a taken first spot sends the node further round the ring",
       3,
       {at(10, 0, 0), at(17, 0, 0), at(10, 0, 0)},
       {{10, 0}, {17, 0}, {10 + 7 * std::cos(std::numbers::pi / 4), 7 * std::sin(std::numbers::pi / 4)}}},
      {"nodes far enough apart stay", 7, {at(0, 0, 5), at(18, 0, 5)}, {{0, 0}, {18, 0}}},
      {"touching counts as free", 7, {at(0, 0, 5), at(17, 0, 5)}, {{0, 0}, {17, 0}}},
      {"neighbours across a cell border still collide", 7, {at(-1, 0, 5), at(1, 0, 5)}, {{-1, 0}, {22, 0}}},
  };
  for (const Case& c : cases) {
    // The grid-accelerated search and the plain search must give identical results on every case.
    for (const bool fast : {false, true}) {
      std::vector<GraphNode> nodes = c.nodes;
      if (fast) {
        graph_layout::remove_overlaps(nodes, c.gap);
      } else {
        graph_layout::remove_overlaps_plain(nodes, c.gap);
      }
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_NEAR(nodes[i].x, c.expected[i].first, 1e-9) << c.name << " node " << i;
        EXPECT_NEAR(nodes[i].y, c.expected[i].second, 1e-9) << c.name << " node " << i;
      }
    }
  }
}

TEST(GraphOverlap, ring_skipping_gives_the_plain_search_positions_on_dense_graphs) {
  for (const std::uint64_t seed : {1u, 2u}) {
    // Uses seeded dense graphs laid out by `place_plane` under two option sets, so many collisions
    // and many moves happen.
    WorkspaceGraph graph = generated(400, seed);
    for (const GraphOptions& options : {GraphOptions{}, GraphOptions{.distance = 45, .repulsion = 200}}) {
      const auto p = graph_layout::plane_parameters(options);
      std::vector<GraphNode> plain = graph.nodes;
      graph_layout::place_plane(plain, graph.edges, p);
      std::vector<GraphNode> fast = plain;
      graph_layout::remove_overlaps_plain(plain, p.gap);
      graph_layout::remove_overlaps(fast, p.gap);
      for (std::size_t i = 0; i < plain.size(); ++i) {
        // ASSERT_EQ on doubles demands exact equality, not near equality.
        ASSERT_EQ(plain[i].x, fast[i].x) << seed << " node " << i;
        ASSERT_EQ(plain[i].y, fast[i].y) << seed << " node " << i;
      }
      // After removal, no pair of nodes is closer than the sum of their radii plus the gap.
      // Touching counts as apart.
      for (std::size_t i = 0; i < fast.size(); ++i) {
        for (std::size_t j = i + 1; j < fast.size(); ++j) {
          const double reach = fast[i].radius + fast[j].radius + p.gap;
          const double dx = fast[i].x - fast[j].x;
          const double dy = fast[i].y - fast[j].y;
          ASSERT_GE(dx * dx + dy * dy, reach * reach) << i << " " << j;
        }
      }
    }
  }
}

// The fast search against the plain one on node sets the plane layout never makes: radii beyond its cap of
// 15, and a dense cluster with nodes far outside it, alone or crowded, at the ends of the cell range or at
// no number at all.
TEST(GraphOverlap, fast_search_gives_the_plain_positions_off_the_layouts_own_inputs) {
  std::uint64_t state = 7;
  // Draws a uniform double in [low, high) from the top 53 bits of the same generator, divided by
  // 2^53.
  const auto next = [&state](double low, double high) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return low + (high - low) * static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<GraphNode> large;
  for (int i = 0; i < 300; ++i)
    large.push_back(at(next(-150, 150), next(-150, 150), i % 3 ? 9 : next(0, 60)));
  std::vector<GraphNode> outliers;
  for (int i = 0; i < 400; ++i) outliers.push_back(at(next(-200, 200), next(-200, 200), next(8, 10)));
  // The outliers include repeated points, so coincident far nodes must also be separated
  // identically by both searches.
  for (const auto& [x, y] : {std::pair{1e6, 0.0},
                             {1e6, 0.0},
                             {1e6, 3.0},
                             {-3e9, 5.0},
                             {-3e9, 5.0},
                             {1e12, 1e12},
                             {1e12, 1e12},
                             {std::numeric_limits<double>::quiet_NaN(), 0.0},
                             {0.0, -2e5}}) {
    outliers.push_back(at(x, y, 9));
  }
  struct Case {
    const char* name;
    const std::vector<GraphNode>& nodes;
  } cases[] = {{"radii up to 60", large}, {"a cluster and far outliers", outliers}};
  for (const Case& c : cases) {
    for (const double gap : {3.8, 7.0, 11.0}) {
      std::vector<GraphNode> plain = c.nodes;
      std::vector<GraphNode> fast = c.nodes;
      graph_layout::remove_overlaps_plain(plain, gap);
      graph_layout::remove_overlaps(fast, gap);
      for (std::size_t i = 0; i < plain.size(); ++i) {
        // Bitwise, so that two NaN coordinates compare equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(plain[i].x), std::bit_cast<std::uint64_t>(fast[i].x))
            << c.name << " gap " << gap << " node " << i;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(plain[i].y), std::bit_cast<std::uint64_t>(fast[i].y))
            << c.name << " gap " << gap << " node " << i;
      }
    }
  }
}

// ---- overview edges

// Closed segments PQ and RS share a point (the textbook orientation test).
bool segments_meet(const GraphNode& p, const GraphNode& q, const GraphNode& r, const GraphNode& s) {
  // Returns the sign of the cross product (b − a) × (c − a): +1 for a left turn, −1 for a right
  // turn, 0 when collinear.
  const auto turn = [](const GraphNode& a, const GraphNode& b, const GraphNode& c) {
    const double v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
  };
  // Bounding-box test. It decides the collinear cases, where a point lies on the segment only if
  // it lies inside the box.
  const auto within = [](const GraphNode& a, const GraphNode& b, const GraphNode& c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
  };
  const int d1 = turn(p, q, r), d2 = turn(p, q, s), d3 = turn(r, s, p), d4 = turn(r, s, q);
  // A proper crossing: each segment's ends lie strictly on opposite sides of the other segment's
  // line.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // Otherwise the segments meet only if an end lies on the other segment, which covers touching
  // and collinear overlap.
  return (d1 == 0 && within(p, q, r)) || (d2 == 0 && within(p, q, s)) || (d3 == 0 && within(r, s, p)) ||
         (d4 == 0 && within(r, s, q));
}

TEST(GraphOverview, star_keeps_every_candidate_and_more_than_3200_edges_are_sampled) {
  // Every spoke shares node 0, so no two spokes can cross and every candidate survives. The
  // candidate set itself thins above 3200 edges.
  for (const std::size_t count : {3200u, 3201u}) {
    std::vector<GraphNode> nodes = {at(0, 0, 3)};
    std::vector<GraphEdge> edges;
    for (std::size_t i = 0; i < count; ++i) {
      const double angle = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
      nodes.push_back(at(100 * std::cos(angle), 100 * std::sin(angle), 3));
      edges.push_back(folder(0, i + 1));
    }
    const auto chosen = graph_layout::choose_overview_edges(nodes, edges);
    std::vector<std::size_t> expected;
    // Read as `i < count; i += (count > 3200 ? 2 : 1)`. With 3201 edges every second edge is a
    // candidate, giving indices 0, 2, …, 3200.
    for (std::size_t i = 0; i<count; i += count> 3200 ? 2 : 1) expected.push_back(i);
    EXPECT_EQ(chosen, expected) << count;
  }
}

TEST(GraphOverview, crossing_touching_and_collinear_edges_are_left_out) {
  struct Case {
    const char* name;
    std::vector<GraphNode> nodes;
    // The earlier edge, index 0, is always kept. The later edge is dropped when it meets the first
    // in any way.
    std::vector<std::size_t> expected;  // edges are (0,1) then (2,3)
  } cases[] = {
      {"an X", {at(0, 0, 1), at(10, 10, 1), at(0, 10, 1), at(10, 0, 1)}, {0}},
      {"one end on the other edge", {at(0, 0, 1), at(10, 0, 1), at(5, 0, 1), at(5, 8, 1)}, {0}},
      {"collinear overlap", {at(0, 0, 1), at(10, 0, 1), at(5, 0, 1), at(15, 0, 1)}, {0}},
      {"parallel", {at(0, 0, 1), at(10, 0, 1), at(0, 1, 1), at(10, 1, 1)}, {0, 1}},
      {"apart on one line", {at(0, 0, 1), at(4, 0, 1), at(5, 0, 1), at(9, 0, 1)}, {0, 1}},
      {"would cross beyond the end", {at(0, 0, 1), at(10, 0, 1), at(11, -5, 1), at(11, 5, 1)}, {0, 1}},
  };
  for (const Case& c : cases) {
    // `choose_overview_edges` works from positions alone, so the nodes are placed by hand with
    // `at` and no layout runs.
    EXPECT_EQ(graph_layout::choose_overview_edges(c.nodes, {link(0, 1), link(2, 3)}), c.expected) << c.name;
  }
  // Edges that share an end never cross, even lying on each other.
  EXPECT_EQ(
      graph_layout::choose_overview_edges({at(0, 0, 1), at(10, 0, 1), at(5, 0, 1)}, {link(0, 1), link(0, 2)}),
      (std::vector<std::size_t>{0, 1}));
}

TEST(GraphOverview, chosen_edges_are_increasing_bounded_and_never_cross) {
  // The graph is laid out in full, and the chosen edges are then checked against the final node
  // positions.
  WorkspaceGraph graph = generated(400, 9);
  layout_graph_plane(graph, {});
  ASSERT_TRUE(graph.overview_edges);
  const auto& chosen = *graph.overview_edges;
  ASSERT_FALSE(chosen.empty());
  EXPECT_LE(chosen.size(), 3200u);
  // is_sorted with adjacent_find equal to end means strictly increasing, so no edge index appears
  // twice.
  EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end()));
  EXPECT_EQ(std::adjacent_find(chosen.begin(), chosen.end()), chosen.end());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    for (std::size_t j = i + 1; j < chosen.size(); ++j) {
      const GraphEdge& a = graph.edges[chosen[i]];
      const GraphEdge& b = graph.edges[chosen[j]];
      // Edges that share a node are skipped here, just as the selection skips them.
      if (a.source == b.source || a.source == b.target || a.target == b.source || a.target == b.target)
        continue;
      ASSERT_FALSE(segments_meet(graph.nodes[a.source], graph.nodes[a.target], graph.nodes[b.source],
                                 graph.nodes[b.target]))
          << chosen[i] << " " << chosen[j];
    }
  }
}

// ---- spatial layout

struct Expected3 {
  double x, y, z;
};

// Spatial positions are stored as floats, so they are compared with the double formulas to within
// 1e-3.
void expect_near3(const Point3& got, const Expected3& want, const char* what) {
  EXPECT_NEAR(got[0], want.x, 1e-3) << what;
  EXPECT_NEAR(got[1], want.y, 1e-3) << what;
  EXPECT_NEAR(got[2], want.z, 1e-3) << what;
}

// One child's place on an orbit, in doubles, from the orbit formulas.
Expected3 orbit_point(Expected3 centre, std::size_t i, std::size_t n, double heaviest, double scale,
                      bool below, double phase) {
  // The orbit size grows with the cube root of the heaviest sibling's weight. The tests below use
  // subtree weights counting pages and cards.
  const double w = std::cbrt(heaviest);
  // The top level (`below` false) uses n^0.25 spread and a larger reach. Deeper levels use 0.23·√n
  // + 0.74 and a smaller reach.
  const double spread = below ? 0.23 * std::sqrt(static_cast<double>(n)) + 0.74 : std::pow(n, 0.25);
  const double reach = below ? 19 * w + 54 : 24 * w + 106;
  const double lift = below ? 0.36 : 0.24;
  // 2.399963 is the golden angle in radians. Each child's t advances by it, which spreads the
  // radial and vertical wobble.
  const double t = static_cast<double>(i + 1) * 2.399963 + phase;
  // The base angle divides the circle evenly (6.2831855 is 2π rounded to float). It is then
  // shifted by the phase and a small cosine wobble.
  const double u = static_cast<double>(i) * 6.2831855 / static_cast<double>(n) + phase + 0.16 * std::cos(t);
  // The radius varies by ±22 % around 0.9·spread·reach·scale. x and z are stretched slightly
  // differently, and y is lifted by a sine of 1.73·t.
  const double o = spread * reach * scale * (0.22 * std::sin(t) + 0.9);
  return {centre.x + 1.06 * o * std::cos(u), centre.y + lift * o * std::sin(1.73 * t),
          centre.z + 0.96 * o * std::sin(u)};
}

TEST(GraphSpatialLayout, parameters_clamp_the_options) {
  // From the rows, distance is clamped to [60, 180] and repulsion to [20, 200]. scale =
  // (d/100)·(0.25·r/100 + 0.75). shrink = 1.16 − c/360, with cluster clamped to [0, 180].
  struct Case {
    GraphOptions options;
    float scale, shrink;
  } cases[] = {
      {{}, 1.0f, static_cast<float>(1.16 - 100.0 / 360)},
      {{.distance = 300, .repulsion = 0, .cluster = 500},
       static_cast<float>(1.8 * (0.2 * 0.25 + 0.75)),
       static_cast<float>(1.16 - 0.5)},
      {{.distance = 60, .repulsion = 200, .cluster = -4}, static_cast<float>(0.6 * (2 * 0.25 + 0.75)), 1.16f},
  };
  for (const Case& c : cases) {
    const auto p = graph_layout::spatial_parameters(c.options);
    // EXPECT_EQ is exact: the expected floats are rounded from the same double expressions that
    // the parameters are built from.
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.shrink, c.shrink);
  }
}

TEST(GraphSpatialLayout, radii_count_cards_and_distinct_neighbour_pages) {
  std::vector<GraphNode> nodes = {page(0, {}),  page(0),      page(0),      page(0),
                                  object_of(0), object_of(0), object_of(0), object_of(2)};
  const std::vector<GraphEdge> edges = {folder(0, 1), folder(0, 2), folder(2, 3), link(1, 0),
                                        link(3, 2),   link(2, 3),   link(1, 3)};
  // A page radius is 4·log1p(own cards) + base + 5·log1p(distinct neighbour pages). The base is 13
  // for the root and 10 for other pages. Page 0 has three cards and neighbours 1 and 2, and the
  // repeated 1–0 link does not count twice. Page 2 has one card and neighbours 0 and 3. The
  // incoming radius 0 plays no part.
  assign_spatial_radii(nodes, edges);
  EXPECT_DOUBLE_EQ(nodes[0].radius, 4 * std::log1p(3) + 13 + 5 * std::log1p(2));
  EXPECT_DOUBLE_EQ(nodes[1].radius, 10 + 5 * std::log1p(2));
  EXPECT_DOUBLE_EQ(nodes[2].radius, 4 * std::log1p(1) + 10 + 5 * std::log1p(2));
  EXPECT_DOUBLE_EQ(nodes[3].radius, 10 + 5 * std::log1p(2));
  EXPECT_EQ(nodes[4].radius, 6);
}

TEST(GraphSpatialLayout, lone_root_page_sits_at_the_origin) {
  WorkspaceGraph graph;
  graph.nodes = {page(10, {})};
  assign_spatial_radii(graph.nodes, graph.edges);
  layout_graph_spatial(graph, {});
  // The input radius 10 is replaced: a lone root has no cards and no neighbours, so its radius is
  // 13 + 0 + 0.
  EXPECT_EQ(graph.nodes[0].radius, 13);
  ASSERT_TRUE(graph.spatial_positions);
  EXPECT_EQ(*graph.spatial_positions, (std::vector<Point3>{{0, 0, 0}}));
  // The spatial layout sets positions only and leaves overview_edges unset.
  EXPECT_FALSE(graph.overview_edges);
}

TEST(GraphSpatialLayout, pages_follow_the_orbit_examples) {
  const GraphOptions options{.distance = 80, .repulsion = 140, .cluster = 40};
  // f is the spatial scale for distance 80 and repulsion 140, and h is the shrink for cluster 40.
  const double f = (0.8) * ((140.0 / 100) * 0.25 + 0.75);
  const double h = 1.16 - 40.0 / 360;
  // Root 0 with the only child 1 (two cards); 1 with the only child 2; 2 with children 3 and 4.
  WorkspaceGraph graph;
  graph.nodes = {page(10, {}), page(10), page(10), page(10), page(10), object_of(1), object_of(1)};
  graph.edges = {folder(0, 1), folder(1, 2), folder(2, 3), folder(2, 4)};
  assign_spatial_radii(graph.nodes, graph.edges);
  layout_graph_spatial(graph, options);
  const auto& at3 = *graph.spatial_positions;

  const Expected3 root{0, 0, 0};
  // The root's only child uses the top formulas with phase −0.18. Its weight of 6 counts itself,
  // its two cards and pages 2, 3 and 4.
  const Expected3 one = orbit_point(root, 0, 1, 1 + 2 + 1 + 1 + 1, f, false, -0.18);
  // Below the top, the phase is the direction of the parent from the grandparent in the x–z plane,
  // so a single-child chain keeps heading outward. The scale is multiplied by the shrink.
  const Expected3 two = orbit_point(one, 0, 1, 3, f * h, true, std::atan2(one.z - root.z, one.x - root.x));
  // Both siblings share one phase and the heaviest weight 1, and differ only in the index i.
  const Expected3 three = orbit_point(two, 0, 2, 1, f * h, true, 2.399963 * 2);
  const Expected3 four = orbit_point(two, 1, 2, 1, f * h, true, 2.399963 * 2);
  expect_near3(at3[0], root, "root");
  expect_near3(at3[1], one, "only child of the root");
  expect_near3(at3[2], two, "only child continues outward");
  expect_near3(at3[3], three, "first of two children");
  expect_near3(at3[4], four, "second of two children");
}

TEST(GraphSpatialLayout, several_roots_orbit_the_centre) {
  // What the local restriction leaves: pages whose parent was removed, one with a child.
  WorkspaceGraph graph;
  // Pages 0 and 1 have no folder parent, so both are layout roots. Page 2 hangs under 1, and node
  // 3 is a card of page 0.
  graph.nodes = {page(10), page(10), page(10), object_of(0)};
  graph.edges = {folder(1, 2), link(0, 1)};
  layout_graph_spatial(graph, {});
  const auto& got = *graph.spatial_positions;
  // Several roots share one top-level orbit around the origin. Each weighs 2: page 0 with its
  // card, and page 1 with page 2.
  const Expected3 first = orbit_point({0, 0, 0}, 0, 2, 2, 1, false, -0.18);
  const Expected3 second = orbit_point({0, 0, 0}, 1, 2, 2, 1, false, -0.18);
  expect_near3(got[0], first, "first root");
  expect_near3(got[1], second, "second root");
  // A child of a root is still placed with the top formulas, at unshrunk scale 1 and the same
  // phase.
  expect_near3(got[2], orbit_point(second, 0, 1, 1, 1, false, -0.18), "child of a root, top formulas");
  EXPECT_TRUE(graph_layout::is_layout_root(graph.nodes[0], std::nullopt));
  EXPECT_FALSE(graph_layout::is_layout_root(graph.nodes[2], std::size_t{1}));
  EXPECT_FALSE(graph_layout::is_layout_root(graph.nodes[3], std::nullopt));
}

TEST(GraphSpatialLayout, cards_lie_on_a_widening_spiral_around_their_page) {
  WorkspaceGraph graph;
  graph.nodes = {page(10, {}), object_of(0), object_of(0), object_of(0)};
  assign_spatial_radii(graph.nodes, graph.edges);
  // Three cards and no neighbours give 4·log1p(3) + 13.
  const double radius = 4 * std::log1p(3) + 13;
  EXPECT_DOUBLE_EQ(graph.nodes[0].radius, radius);
  const GraphOptions options{.distance = 120};
  layout_graph_spatial(graph, options);
  // Distance 120 with default repulsion gives a scale of 1.2·1.0.
  const double f = 1.2;
  for (int k = 0; k < 3; ++k) {
    const double t = k * 2.399963;
    // Card k sits at √(k+1)·10.5 plus about half the page radius plus 16, so later cards lie
    // further out. Its angle advances by the golden angle per card.
    const double r = std::sqrt(k + 1.0) * 10.5 + radius * 0.48 + 16;
    const double s = f * r * (0.17 * std::sin(1.61 * t) + 0.91);
    expect_near3((*graph.spatial_positions)[1 + k],
                 {1.06 * s * std::cos(t), 0.38 * s * std::sin(1.87 * t + 0.7), 0.96 * s * std::sin(t)},
                 "card");
  }
}

// ---- determinism

TEST(GraphLayoutDeterminism, two_runs_give_identical_bytes) {
  const WorkspaceGraph input = generated(400, 5);
  WorkspaceGraph a = input;
  WorkspaceGraph b = input;
  // Two copies of one input are laid out, and x, y and radius are compared as raw bytes, which
  // also catches differences in NaN payloads and signed zeros.
  layout_graph_plane(a, {.distance = 70});
  layout_graph_plane(b, {.distance = 70});
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    ASSERT_EQ(std::memcmp(&a.nodes[i].x, &b.nodes[i].x, sizeof(double)), 0) << i;
    ASSERT_EQ(std::memcmp(&a.nodes[i].y, &b.nodes[i].y, sizeof(double)), 0) << i;
    ASSERT_EQ(std::memcmp(&a.nodes[i].radius, &b.nodes[i].radius, sizeof(double)), 0) << i;
  }
  EXPECT_EQ(a.overview_edges, b.overview_edges);

  WorkspaceGraph c = input;
  // Adds 300 cards spread over the first 50 pages, so every one of those pages has a card spiral.
  for (std::size_t p = 0; p < 300; ++p) c.nodes.push_back(object_of(p % 50));
  WorkspaceGraph d = c;
  for (WorkspaceGraph* g : {&c, &d}) {
    assign_spatial_radii(g->nodes, g->edges);
    layout_graph_spatial(*g, {.cluster = 20});
  }
  // There is one spatial position per node, pages and cards alike, and the whole array is compared
  // byte for byte.
  ASSERT_EQ(c.spatial_positions->size(), c.nodes.size());
  EXPECT_EQ(std::memcmp(c.spatial_positions->data(), d.spatial_positions->data(),
                        c.spatial_positions->size() * sizeof(Point3)),
            0);
}

}  // namespace
}  // namespace vusk
