#pragma once
// Pieces of the graph layouts, exposed for the tests and the benchmark.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vusk/graph/graph.hpp"

namespace vusk::graph_layout {

// An option percentage held to its range; a value that is not a number takes the lower bound.
inline double clamp_percentage(double value, double low, double high) {
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

// The plane layout's spacing parameters, from the clamped options.
struct PlaneParameters {
  double spacing = 0;   // S
  double exponent = 0;  // a: how strongly bigger subtrees widen their wedge
  double offset = 0;    // b: how far siblings are staggered outward
  double gap = 0;       // free space kept between two node circles
};
PlaneParameters plane_parameters(const GraphOptions& options);

// Radial trees of the spanning forest, components packed in rows; writes radius, x and y.
void place_plane(std::vector<GraphNode>& nodes, const std::vector<GraphEdge>& edges,
                 const PlaneParameters& p);

// Node indices by radius, largest first (total order of doubles), ties by index.
std::vector<std::size_t> sort_graph_nodes(const std::vector<GraphNode>& nodes);

// Moves every overlapping node, largest first, to the first free point on the rings around it.
void remove_overlaps(std::vector<GraphNode>& nodes, double gap);
// The same search testing every ring point exactly, none skipped: the reference the fast one must match.
void remove_overlaps_plain(std::vector<GraphNode>& nodes, double gap);

// Increasing indices of a bounded set of edges that do not cross each other.
std::vector<std::size_t> choose_overview_edges(const std::vector<GraphNode>& nodes,
                                               const std::vector<GraphEdge>& edges);

using Point3 = std::array<float, 3>;

// The spatial parameters f (orbit scale) and h (shrink below the top), as 32-bit floats.
struct SpatialParameters {
  float scale = 1;
  float shrink = 1;
};
SpatialParameters spatial_parameters(const GraphOptions& options);

// The folder tree of the pages: parent and children from the folder edges in edge order.
struct FolderTree {
  std::vector<std::optional<std::size_t>> parent;
  std::vector<std::vector<std::size_t>> children;
};
FolderTree folder_tree(std::size_t node_count, const std::vector<GraphEdge>& edges);

bool is_layout_root(const GraphNode& node, const std::optional<std::size_t>& folder_parent);

// Places the children around centre on one orbit; weights are per node index.
void place_orbit(std::span<const std::size_t> children, Point3 centre,
                 const std::vector<std::uint64_t>& weights, float scale, bool below_top, float phase,
                 std::vector<Point3>& positions);

}  // namespace vusk::graph_layout
