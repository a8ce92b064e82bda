// Graph layouts on generated graphs: pages in a folder tree (areas of 100 pages under the root, or every page
// directly under the root) plus four links per page. Times the plane layout's stages and the spatial
// layout; the overlap removal is set beside the same ring search without ring skipping, which must give the
// same positions. Usage: build/bench/graph_layout_bench [pages...]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "../libs/vusk-core/src/graph/graph_layout_detail.hpp"
#include "vusk/graph/graph_layout.hpp"

namespace {

// A 64-bit linear congruential generator whose next() returns the top 31 bits of the state, so
// graphs repeat exactly from their seed.
struct Generator {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

// The plane build's page nodes before layout: radius from a few cards and some text.
vusk::WorkspaceGraph generate(std::size_t pages, bool flat, bool spatial) {
  // The seed depends on page count and shape, so each size and form gets its own repeatable graph.
  Generator random{pages * 31 + (flat ? 7 : 0)};
  vusk::WorkspaceGraph graph;
  const std::size_t areas = flat ? 0 : std::max<std::size_t>(1, pages / 100);
  for (std::size_t i = 0; i < pages; ++i) {
    vusk::GraphNode node;
    node.label = "Página " + std::to_string(i);
    if (i > 0) node.path = {"p" + std::to_string(i)};
    const double cards = static_cast<double>(random.next() % 30);
    const double bytes = static_cast<double>(random.next() % 20000);
    // Spatial pages get a fixed radius of 10. Plane pages grow logarithmically: 10 cards and 5000
    // bytes give 2.5 + 1.6 * log1p(20), about 7.37.
    node.radius = spatial ? 10 : 2.5 + 1.6 * std::log1p(cards + bytes / 500);
    graph.nodes.push_back(node);
    if (i == 0) continue;
    // Node 0 is the root, nodes 1..areas hang under it, and later nodes under 1 + i % areas. With
    // 1250 pages there are 12 areas, and node 100 goes under node 5.
    const std::size_t parent = flat || i <= areas ? 0 : 1 + (i % areas);
    graph.edges.push_back({parent, i, vusk::GraphEdgeKind::Folder});
  }
  // Seeding with the folder edges keeps reference links from repeating them or each other. Pairs
  // are directed, so (a, b) and (b, a) can both appear; the loop runs until pages * 4 links exist.
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const auto& e : graph.edges) seen.insert({e.source, e.target});
  for (std::size_t links = 0; links < pages * 4;) {
    const std::size_t a = random.next() % pages;
    const std::size_t b = random.next() % pages;
    if (a == b || !seen.insert({a, b}).second) continue;
    graph.edges.push_back({a, b, vusk::GraphEdgeKind::Reference});
    ++links;
  }
  if (spatial) {
    // The page count is taken before the loop because push_back grows graph.nodes with the object
    // nodes (0 to 11 per page, radius 6).
    const std::size_t page_count = graph.nodes.size();
    for (std::size_t p = 0; p < page_count; ++p) {
      for (std::uint64_t c = random.next() % 12; c > 0; --c) {
        vusk::GraphNode object;
        object.kind = vusk::GraphNodeKind::Object;
        object.path = graph.nodes[p].path;
        object.orbit_parent = p;
        object.radius = 6;
        graph.nodes.push_back(object);
      }
    }
  }
  return graph;
}

// Returns the fastest of `runs` runs in milliseconds, which damps noise from other load.
template <class F>
double best_ms(int runs, F&& run) {
  double best = 1e12;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void run_plane(std::size_t pages, bool flat, bool with_plain) {
  using namespace vusk::graph_layout;
  const vusk::GraphOptions options;
  const PlaneParameters parameters = plane_parameters(options);
  const vusk::WorkspaceGraph input = generate(pages, flat, false);
  vusk::WorkspaceGraph placed = input;
  // Each run first restores the unplaced input, so every run does the same work; that copy counts
  // in the time.
  const double place = best_ms(3, [&] {
    placed = input;
    place_plane(placed.nodes, placed.edges, parameters);
  });
  std::vector<vusk::GraphNode> fast;
  const double overlap = best_ms(3, [&] {
    fast = placed.nodes;
    remove_overlaps(fast, parameters.gap);
  });
  // The overview edges are chosen from the overlap-free positions.
  placed.nodes = fast;
  std::size_t overview_count = 0;
  const double overview =
      best_ms(3, [&] { overview_count = choose_overview_edges(placed.nodes, placed.edges).size(); });
  std::printf(
      "%-5s %6zu pages %6zu edges: radial %.1f ms, overlap removal %.1f ms, overview %.1f ms (%zu kept)",
      flat ? "flat" : "areas", pages, input.edges.size(), place, overlap, overview, overview_count);
  // One run of plane placement plus the plain ring search, minus the best placement time, leaves
  // the plain search's time to set beside the skipping search.
  if (with_plain) {
    std::vector<vusk::GraphNode> plain;
    const double reference = best_ms(1,
                                     [&] {
                                       plain = input.nodes;
                                       place_plane(plain, input.edges, parameters);
                                       remove_overlaps_plain(plain, parameters.gap);
                                     }) -
                             place;
    // Positions are compared exactly, since both searches must give identical coordinates, not
    // close ones.
    bool same = plain.size() == fast.size();
    for (std::size_t i = 0; same && i < plain.size(); ++i)
      same = plain[i].x == fast[i].x && plain[i].y == fast[i].y;
    std::printf("; plain ring search %.1f ms, ratio %.3f, %s", reference, overlap / reference,
                same ? "same positions" : "POSITIONS DIFFER");
  }
  std::printf("\n");
}

void run_spatial(std::size_t pages) {
  const vusk::GraphOptions options;
  const vusk::WorkspaceGraph input = generate(pages, false, true);
  vusk::WorkspaceGraph graph = input;
  const double radii = best_ms(3, [&] {
    graph = input;
    vusk::assign_spatial_radii(graph.nodes, graph.edges);
  });
  // Positions are computed on the graph whose radii were just assigned.
  const double layout = best_ms(3, [&] { vusk::layout_graph_spatial(graph, options); });
  // Peer: one pass that only copies the node list, the floor of any layout that touches every node.
  vusk::WorkspaceGraph copy;
  const double floor = best_ms(3, [&] { copy = input; });
  std::printf(
      "spatial %6zu pages %6zu nodes: radii %.1f ms, positions %.1f ms; copying the graph %.1f ms, ratio "
      "%.2f\n",
      pages, input.nodes.size(), radii, layout, floor, (radii + layout) / floor);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  // Without arguments, four sizes from 1250 to 10000 pages are run.
  if (sizes.empty()) sizes = {1250, 2500, 5000, 10000};
  for (const bool flat : {false, true}) {
    // The slow plain ring search is compared only up to 5000 pages.
    for (const std::size_t pages : sizes) run_plane(pages, flat, pages <= 5000);
  }
  for (const std::size_t pages : sizes) run_spatial(pages);
  return 0;
}
