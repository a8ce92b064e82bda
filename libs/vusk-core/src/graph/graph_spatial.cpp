// The spatial layout: pages on nested orbits around their parents, cards on a spiral around their page.
// All position arithmetic is in 32-bit floats, the width the positions are answered in.
#include <algorithm>
#include <cmath>

#include "graph_layout_detail.hpp"
#include "vusk/graph/graph_layout.hpp"

namespace vusk {
namespace graph_layout {

namespace {

constexpr float kGolden = 2.399963f;  // the golden angle, so neighbours never line up
// Starting angle for the top orbit, for the children of a root, and for an only child whose parent
// has no parent of its own.
constexpr float kTopPhase = -0.18f;

}  // namespace

// Neutral options give a scale of 1. For example, distance 100 and repulsion 100 give 1 × (0.25 +
// 0.75). Repulsion only moves the scale between 0.8× and 1.25×. Cluster 0 gives shrink 1.16 and
// cluster 180 gives 0.66; shrink multiplies the scale of every orbit below the top.
SpatialParameters spatial_parameters(const GraphOptions& options) {
  const double distance = clamp_percentage(options.distance, 45, 180);
  const double repulsion = clamp_percentage(options.repulsion, 20, 200);
  const double cluster = clamp_percentage(options.cluster, 0, 180);
  return {.scale = static_cast<float>((distance / 100) * ((repulsion / 100) * 0.25 + 0.75)),
          .shrink = static_cast<float>(1.16 - cluster / 360)};
}

// Only Folder edges are used. An edge with an out-of-range end, a self-loop, or a second parent
// for the same target is dropped. Children stay in edge order, which later fixes their slots on
// the orbit.
FolderTree folder_tree(std::size_t node_count, const std::vector<GraphEdge>& edges) {
  FolderTree tree{.parent = std::vector<std::optional<std::size_t>>(node_count),
                  .children = std::vector<std::vector<std::size_t>>(node_count)};
  for (const GraphEdge& e : edges) {
    if (e.kind != GraphEdgeKind::Folder || e.source >= node_count || e.target >= node_count) continue;
    // A second parent would make the tree a lattice; the first containment holds.
    if (tree.parent[e.target] || e.source == e.target) continue;
    tree.parent[e.target] = e.source;
    tree.children[e.source].push_back(e.target);
  }
  return tree;
}

bool is_layout_root(const GraphNode& node, const std::optional<std::size_t>& folder_parent) {
  return node.kind == GraphNodeKind::Folder && !folder_parent;
}

// The orbit radius grows with the cube root of the heaviest child's weight and with the child
// count. Child i sits at angle 2π·i/n plus the phase, plus a wobble of 0.16·cos(t). Its distance
// varies between 0.68 and 1.12 of the base through sin(t). Example at the top: heaviest weight 8
// gives w = 2 and reach 154, and 16 children give spread 2. Each child then lies 308·scale·(0.9 +
// 0.22·sin t) from the centre.
void place_orbit(std::span<const std::size_t> children, Point3 centre,
                 const std::vector<std::uint64_t>& weights, float scale, bool below_top, float phase,
                 std::vector<Point3>& positions) {
  if (children.empty()) return;
  const float n = static_cast<float>(children.size());
  std::uint64_t heaviest = 0;
  for (const std::size_t child : children) heaviest = std::max(heaviest, weights[child]);
  const float w = std::cbrt(static_cast<float>(heaviest));
  const float spread = below_top ? 0.23f * std::sqrt(n) + 0.74f : std::pow(n, 0.25f);
  const float reach = below_top ? 19 * w + 54 : 24 * w + 106;
  const float lift = below_top ? 0.36f : 0.24f;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const float index = static_cast<float>(i);
    const float t = (index + 1) * kGolden + phase;
    const float u = index * 6.2831855f / n + phase + 0.16f * std::cos(t);
    const float o = spread * reach * scale * (0.22f * std::sin(t) + 0.9f);
    // Scaling x by 1.06 and z by 0.96 makes the ring a slight ellipse. The height comes from
    // `sin(1.73t)`, so neighbouring children sit at different heights.
    positions[children[i]] = {centre[0] + 1.06f * o * std::cos(u), centre[1] + lift * o * std::sin(1.73f * t),
                              centre[2] + 0.96f * o * std::sin(u)};
  }
}

}  // namespace graph_layout

// Only Folder nodes get a radius. It is 4·ln(1 + orbiting objects) + base + 5·ln(1 + distinct
// neighbours), with base 13 for an empty path and 10 otherwise. Example: a folder with a non-empty
// path, no objects and no neighbours gets 10. Edges of every kind count, in both directions.
void assign_spatial_radii(std::vector<GraphNode>& nodes, const std::vector<GraphEdge>& edges) {
  const std::size_t count = nodes.size();
  std::vector<std::size_t> objects(count, 0);
  for (const GraphNode& node : nodes) {
    if (node.kind == GraphNodeKind::Object && node.orbit_parent && *node.orbit_parent < count) {
      ++objects[*node.orbit_parent];
    }
  }
  // Distinct neighbours: a page both containing and linking another counts it once.
  std::vector<std::vector<std::size_t>> neighbours(count);
  for (const GraphEdge& e : edges) {
    if (e.source >= count || e.target >= count || e.source == e.target) continue;
    neighbours[e.source].push_back(e.target);
    neighbours[e.target].push_back(e.source);
  }
  for (std::size_t i = 0; i < count; ++i) {
    GraphNode& node = nodes[i];
    if (node.kind != GraphNodeKind::Folder) continue;
    auto& around = neighbours[i];
    std::sort(around.begin(), around.end());
    const auto distinct = static_cast<double>(std::unique(around.begin(), around.end()) - around.begin());
    const double base = node.path.empty() ? 13 : 10;
    node.radius = 4 * std::log1p(static_cast<double>(objects[i])) + base + 5 * std::log1p(distinct);
  }
}

// Nodes that are not objects and are not reached from a root keep position (0, 0, 0). Objects are
// placed last, around their page's final position.
void layout_graph_spatial(WorkspaceGraph& graph, const GraphOptions& options) {
  using namespace graph_layout;
  const std::vector<GraphNode>& nodes = graph.nodes;
  const std::size_t count = nodes.size();
  const SpatialParameters p = spatial_parameters(options);
  const FolderTree tree = folder_tree(count, graph.edges);
  std::vector<Point3> positions(count, Point3{0, 0, 0});

  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < count; ++i) {
    if (is_layout_root(nodes[i], tree.parent[i])) roots.push_back(i);
  }

  struct Entry {
    std::size_t page;
    std::size_t depth;
  };
  std::vector<Entry> walk;
  std::vector<char> listed(count, 0);
  for (const std::size_t root : roots) {
    walk.push_back({root, 0});
    listed[root] = 1;
  }
  // This is a breadth-first walk, so every parent comes before its children and carries its depth
  // from the root. `listed` keeps any node from being queued twice.
  for (std::size_t head = 0; head < walk.size(); ++head) {
    const Entry entry = walk[head];
    for (const std::size_t child : tree.children[entry.page]) {
      if (listed[child]) continue;
      listed[child] = 1;
      walk.push_back({child, entry.depth + 1});
    }
  }

  // Weights first: even the top orbit is sized by its heaviest system.
  std::vector<std::uint64_t> weights(count, 1);
  for (const GraphNode& node : nodes) {
    if (node.kind == GraphNodeKind::Object && node.orbit_parent && *node.orbit_parent < count) {
      ++weights[*node.orbit_parent];
    }
  }
  // Walking the list backwards finishes each child's total before it is added to its parent.
  // Example: two leaf folders with 2 objects each weigh 3 apiece, and their empty parent weighs 1
  // + 3 + 3 = 7.
  for (std::size_t i = walk.size(); i-- > 0;) {
    if (const auto parent = tree.parent[walk[i].page]) weights[*parent] += weights[walk[i].page];
  }

  // A single root is not orbited and stays at the origin.
  if (roots.size() >= 2) place_orbit(roots, {0, 0, 0}, weights, p.scale, false, kTopPhase, positions);
  const float inner_scale = p.shrink * p.scale;
  // The breadth-first order guarantees a page's own position is set before its children are placed
  // around it.
  for (const Entry& entry : walk) {
    const std::vector<std::size_t>& kids = tree.children[entry.page];
    if (kids.empty()) continue;
    float phase = kTopPhase;
    const auto parent = tree.parent[entry.page];
    if (kids.size() == 1) {
      if (parent) {
        // An only child continues outward, away from the grandparent.
        const Point3& here = positions[entry.page];
        const Point3& there = positions[*parent];
        // The angle is the grandparent-to-parent direction in the x-z plane. Child 0's angle is
        // phase + 0.16·cos(t), so the child lands roughly further along that line.
        phase = std::atan2(here[2] - there[2], here[0] - there[0]);
      }
    } else if (entry.depth > 0) {
      // Deriving the phase from the page index turns sibling orbits at different depths to
      // different angles.
      phase = kGolden * static_cast<float>(entry.page);
    }
    place_orbit(kids, positions[entry.page], weights, entry.depth == 0 ? p.scale : inner_scale,
                entry.depth > 0, phase, positions);
  }

  // The k-th object of a page lies on a golden-angle spiral. Example: the first object (k = 0) of
  // a page with radius 10 sits at r = 10.5 + 4.8 + 16 = 31.3, times the scale and 0.91 ± 0.17.
  std::vector<std::uint64_t> met(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const GraphNode& node = nodes[i];
    if (node.kind != GraphNodeKind::Object || !node.orbit_parent || *node.orbit_parent >= count) continue;
    const std::size_t page = *node.orbit_parent;
    const std::uint64_t k = met[page]++;
    const float t = static_cast<float>(page + k) * kGolden;
    const float r =
        std::sqrt(static_cast<float>(k + 1)) * 10.5f + static_cast<float>(nodes[page].radius) * 0.48f + 16;
    const float s = p.scale * r * (0.17f * std::sin(1.61f * t) + 0.91f);
    const Point3& centre = positions[page];
    positions[i] = {centre[0] + 1.06f * s * std::cos(t), centre[1] + 0.38f * s * std::sin(1.87f * t + 0.7f),
                    centre[2] + 0.96f * s * std::sin(t)};
  }
  graph.spatial_positions = std::move(positions);
}

}  // namespace vusk
