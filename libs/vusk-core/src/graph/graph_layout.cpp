/*
 * Lays out a graph on a plane. plane_parameters turns the clamped options into spacing, wedge
 * exponent, stagger offset and gap. place_plane grows each node's radius by its degree, builds a
 * forest over the valid edges with union-find, places each tree radially with every child in a
 * wedge of its parent's angle, and packs the trees in rows. layout_graph_plane then removes
 * overlaps and picks overview edges, in that order, so that both work from the positions
 * place_plane wrote.
 */
#include "vusk/graph/graph_layout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graph_layout_detail.hpp"

namespace vusk {
namespace graph_layout {

namespace {

// Union-find lookup with path halving: each step points the node at its grandparent. Roots are the
// entries that point to themselves, so every entry must be a valid index.
std::size_t find_cluster_root(std::vector<std::size_t>& parent, std::size_t node) {
  while (parent[node] != node) {
    parent[node] = parent[parent[node]];
    node = parent[node];
  }
  return node;
}

// A node still to be placed: its wedge [start, start + span) in radians, and its stagger in units
// of spacing, which is added to its depth.
struct Frame {
  std::size_t node;
  std::size_t depth;
  double start;
  double span;
  double offset;
};

}  // namespace

// With distance 100, repulsion 100 and cluster 0: spacing (0.2 + 0.8) * 44 = 44, exponent 0.6,
// offset 1, gap 7. Cluster 180 gives exponent 1 and offset 0.65.
PlaneParameters plane_parameters(const GraphOptions& options) {
  const double distance = clamp_percentage(options.distance, 45, 180);
  const double repulsion = clamp_percentage(options.repulsion, 20, 200) / 100;
  const double cluster = clamp_percentage(options.cluster, 0, 180) / 180;
  return {.spacing = (0.2 * repulsion + 0.8) * ((distance / 100) * 44),
          .exponent = 0.4 * cluster + 0.6,
          .offset = 1 - 0.35 * cluster,
          .gap = 4 * repulsion + 3};
}

void place_plane(std::vector<GraphNode>& nodes, const std::vector<GraphEdge>& edges,
                 const PlaneParameters& p) {
  const std::size_t count = nodes.size();
  // An edge with either end out of range is skipped by every pass below.
  const auto valid = [count](const GraphEdge& e) { return e.source < count && e.target < count; };

  // Each edge counts at both ends, so a self-loop adds two to its node.
  std::vector<std::size_t> ends(count, 0);
  for (const GraphEdge& e : edges) {
    if (!valid(e)) continue;
    ++ends[e.source];
    ++ends[e.target];
  }
  for (std::size_t i = 0; i < count; ++i) {
    // A node with radius 4 and 3 ends gets 4 + 1.55 * ln 4 ≈ 6.15. The cap of 15 is what lets
    // remove_overlaps take its shortcuts.
    nodes[i].radius = std::min(15.0, nodes[i].radius + 1.55 * std::log1p(static_cast<double>(ends[i])));
  }

  // Spanning forest: containment first, so references never break the folder tree apart.
  std::vector<std::size_t> parent(count);
  for (std::size_t i = 0; i < count; ++i) parent[i] = i;
  std::vector<std::vector<std::size_t>> adjacent(count);
  // An edge that joins two nodes already in one tree is dropped, duplicates included. That keeps
  // adjacent a forest, which the breadth-first walk below relies on to reach each node once.
  for (const GraphEdgeKind kind : {GraphEdgeKind::Folder, GraphEdgeKind::Reference}) {
    for (const GraphEdge& e : edges) {
      if (e.kind != kind || !valid(e)) continue;
      const std::size_t ra = find_cluster_root(parent, e.source);
      const std::size_t rb = find_cluster_root(parent, e.target);
      if (ra == rb) continue;
      parent[rb] = ra;
      adjacent[e.source].push_back(e.target);
      adjacent[e.target].push_back(e.source);
    }
  }

  struct Component {
    std::vector<std::size_t> members;
    double extent;
  };
  std::vector<Component> components;
  std::vector<char> visited(count, 0);
  std::vector<std::vector<std::size_t>> children(count);
  std::vector<std::size_t> subtree(count, 1);
  std::vector<std::pair<std::size_t, std::size_t>> walk;  // (node, depth) in breadth-first order
  std::vector<std::size_t> at_depth;
  std::vector<Frame> stack;

  // Components start in index order, so each root is the lowest index of its component and sits at
  // the component's centre.
  for (std::size_t root = 0; root < count; ++root) {
    if (visited[root]) continue;
    walk.clear();
    at_depth.assign(1, 1);
    visited[root] = 1;
    walk.emplace_back(root, 0);
    // Indexed by position because emplace_back may reallocate walk. Children come in adjacency
    // order, which is edge order.
    for (std::size_t head = 0; head < walk.size(); ++head) {
      const auto [node, depth] = walk[head];
      for (const std::size_t next : adjacent[node]) {
        if (visited[next]) continue;
        visited[next] = 1;
        children[node].push_back(next);
        if (at_depth.size() <= depth + 1) at_depth.resize(depth + 2, 0);
        ++at_depth[depth + 1];
        walk.emplace_back(next, depth + 1);
      }
    }
    // Walking the breadth-first order backwards reaches children before parents, so subtree counts
    // the leaves below a node, with each leaf counting 1. A node with one leaf child and another
    // child holding three leaves gets 4.
    for (std::size_t i = walk.size(); i-- > 0;) {
      const std::size_t node = walk[i].first;
      if (children[node].empty()) continue;
      std::size_t leaves = 0;
      for (const std::size_t child : children[node]) leaves += subtree[child];
      subtree[node] = leaves;
    }

    // Starting at 16 keeps room even for a lone small node. The extent grows to the farthest reach
    // of any node from the root.
    double extent = 16;
    stack.assign(1, Frame{root, 0, -std::numbers::pi, 2 * std::numbers::pi, 0});
    while (!stack.empty()) {
      const Frame frame = stack.back();
      stack.pop_back();
      GraphNode& node = nodes[frame.node];
      // With depth 1, four nodes at that depth, offset 0 and spacing 44: (0.29 * 2 + 1) * 44 ≈
      // 69.5.
      const double r = frame.depth == 0 ? 0.0
                                        : (0.29 * std::sqrt(static_cast<double>(at_depth[frame.depth])) +
                                           static_cast<double>(frame.depth) + frame.offset) *
                                              p.spacing;
      const double angle = frame.start + frame.span / 2;
      node.x = r * std::cos(angle);
      node.y = r * std::sin(angle);
      if (r + node.radius > extent) extent = r + node.radius;

      const auto& kids = children[frame.node];
      if (kids.empty()) continue;
      double total = 0;
      // Children share the parent's wedge in proportion to subtree^exponent; an exponent below 1
      // narrows the gap between big and small subtrees.
      for (const std::size_t child : kids) total += std::pow(static_cast<double>(subtree[child]), p.exponent);
      // With four children and offset 1: min(2, 6) * 1 * 0.34 = 0.68.
      const double step = std::min(std::sqrt(static_cast<double>(kids.size())), 6.0) * p.offset * 0.34;
      double start = frame.start;
      for (std::size_t i = 0; i < kids.size(); ++i) {
        const double span = frame.span * std::pow(static_cast<double>(subtree[kids[i]]), p.exponent) / total;
        // The fractional parts of i times the golden ratio spread the siblings' staggers over [0,
        // 1): 0, 0.618 and 0.236 for the first three.
        const double turn = static_cast<double>(i) * 0.61803398875;
        stack.push_back(
            Frame{kids[i], frame.depth + 1, start, span, frame.offset + step * (turn - std::floor(turn))});
        start += span;
      }
    }
    Component component{.members = {}, .extent = extent + 0.55 * p.spacing};
    component.members.reserve(walk.size());
    for (const auto& entry : walk) component.members.push_back(entry.first);
    components.push_back(std::move(component));
  }

  // With no nodes or one component, the root stays at the origin.
  if (components.size() < 2) return;
  const double first = components.front().extent;
  double squares = 0;
  for (const Component& c : components) squares += (2 * c.extent) * (2 * c.extent);
  // The square root of the summed squared sides approximates the width of a square that holds
  // every component, but never less than the first component's own side.
  const double width = std::max(std::sqrt(squares), 2 * first);
  // Starting at -first puts the first component's centre, x + extent, at the origin.
  double x = -first;
  double y = -first;
  double row = 0;
  for (const Component& c : components) {
    const double size = 2 * c.extent;
    // A component wraps to a new row only if the row already holds one, so an oversized component
    // still gets placed.
    if (row > 0 && x + size > width - first) {
      y += row;
      x = -first;
      row = 0;
    }
    for (const std::size_t member : c.members) {
      // Each component was laid out around its root at the origin, so it moves to the centre of
      // its slot.
      nodes[member].x += x + c.extent;
      nodes[member].y += y + c.extent;
    }
    row = std::max(row, size);
    x += size;
  }
}

}  // namespace graph_layout

void layout_graph_plane(WorkspaceGraph& graph, const GraphOptions& options) {
  const graph_layout::PlaneParameters parameters = graph_layout::plane_parameters(options);
  graph_layout::place_plane(graph.nodes, graph.edges, parameters);
  // Overlap removal moves nodes but keeps their radii. Overview edges are chosen afterwards so
  // that crossings are tested at the final positions.
  graph_layout::remove_overlaps(graph.nodes, parameters.gap);
  graph.overview_edges = graph_layout::choose_overview_edges(graph.nodes, graph.edges);
}

}  // namespace vusk
