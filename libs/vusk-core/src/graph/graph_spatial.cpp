#include "vusk/graph_layout.hpp"

namespace vusk {

void assign_spatial_radii(std::vector<GraphNode>& /*nodes*/, const std::vector<GraphEdge>& /*edges*/) {}

void layout_graph_spatial(WorkspaceGraph& graph, const GraphOptions& /*options*/) {
  graph.spatial_positions = std::vector<std::array<float, 3>>(graph.nodes.size(), std::array<float, 3>{0, 0, 0});
}

}  // namespace vusk
