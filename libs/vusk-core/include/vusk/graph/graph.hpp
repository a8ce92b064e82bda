#pragma once
// The workspace link graph: every page as a node, containment and page links as edges, and in the spatial
// form every card as an object orbiting its page. Built fresh for every request; nothing is cached.
#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {

// workspace_graph's options; every field is optional. The percentages are clamped where they are used.
struct GraphOptions {
  bool local = false;
  bool spatial = false;
  double distance = 100;
  double repulsion = 100;
  double cluster = 100;
};

enum class GraphNodeKind { Folder, Object };
enum class GraphEdgeKind { Folder, Reference };

// Page nodes come first (node index = page index), object nodes after them.
struct GraphNode {
  GraphNodeKind kind = GraphNodeKind::Folder;
  std::string label;
  std::vector<std::string> path;  // the page's folder names from the root; an object's is its page's
  std::optional<std::string> card_id;
  std::optional<std::string> card_type;
  std::optional<std::string> created;
  std::size_t cluster = 0;
  std::optional<std::size_t> orbit_parent;  // objects only: the node index of their page
  double radius = 0;
  double x = 0;
  double y = 0;
};

// Always between two page nodes, never a loop, never twice with the same ends and kind.
struct GraphEdge {
  std::size_t source = 0;
  std::size_t target = 0;
  GraphEdgeKind kind = GraphEdgeKind::Folder;
};

struct WorkspaceGraph {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  std::optional<std::vector<std::array<float, 3>>> spatial_positions;  // spatial builds only, one per node
  std::optional<std::vector<std::size_t>> overview_edges;              // plane builds only, increasing
};

std::expected<WorkspaceGraph, WorkspaceError> build_workspace_graph(const std::filesystem::path& root,
                                                                    const std::vector<std::string>& current,
                                                                    const GraphOptions& options);

// The graph as the command answers it: keys in their fixed order, plane numbers as the shortest text of the
// double, spatial positions as the shortest text of the 32-bit float, non-finite numbers as null.
std::string graph_json(const WorkspaceGraph& graph);

}  // namespace vusk
