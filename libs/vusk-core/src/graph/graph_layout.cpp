#include "vusk/graph_layout.hpp"

namespace vusk {

void layout_graph_plane(WorkspaceGraph& graph, const GraphOptions& /*options*/) {
  graph.overview_edges = std::vector<std::size_t>{};
}

}  // namespace vusk
