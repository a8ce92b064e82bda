#pragma once
// Deterministic layouts of the workspace graph: the same workspace and options always give the same
// positions, so the picture does not jump between refreshes.
#include <cstddef>
#include <vector>

#include "vusk/graph/graph.hpp"

namespace vusk {

// Plane build: final radii and x/y of every node (spanning forest, radial trees, packed rows), then overlap
// removal, then the bounded set of non-crossing overview edges.
void layout_graph_plane(WorkspaceGraph& graph, const GraphOptions& options);

// Spatial build, before the local restriction: the page radii from cards held and pages linked.
void assign_spatial_radii(std::vector<GraphNode>& nodes, const std::vector<GraphEdge>& edges);

// Spatial build, after the local restriction: nested orbits of pages and card spirals, spaced by the
// distance, repulsion and cluster options; fills spatial_positions and leaves x/y at 0.
void layout_graph_spatial(WorkspaceGraph& graph, const GraphOptions& options);

}  // namespace vusk
