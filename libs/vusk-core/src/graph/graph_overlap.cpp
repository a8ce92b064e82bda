// Overlap removal on a uniform grid and the choice of the overview edges.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "graph_layout_detail.hpp"

namespace vusk::graph_layout {

namespace {

struct Placed {
  double x;
  double y;
  double radius;
};

std::int32_t cell_coordinate(double value, double cell) {
  const double c = std::floor(value / cell);
  if (std::isnan(c)) return 0;
  if (c <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (c >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(c);
}

std::uint64_t cell_key(std::int32_t cx, std::int32_t cy) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cy);
}

// Only looked up by key, never walked, so its order cannot reach the output.
using Grid = std::unordered_map<std::uint64_t, std::vector<Placed>>;

// The nine cell lists around one cell, fetched once and reused while a node tries points in that cell.
class Neighbourhood {
 public:
  explicit Neighbourhood(const Grid& grid) : grid_(grid) {}

  void reset() { valid_ = false; }

  bool collides(double x, double y, double radius, double gap, std::int32_t cx, std::int32_t cy) {
    if (!valid_ || cx != cx_ || cy != cy_) fetch(cx, cy);
    for (const std::vector<Placed>* list : lists_) {
      if (list == nullptr) continue;
      for (const Placed& q : *list) {
        const double dx = x - q.x;
        const double dy = y - q.y;
        const double reach = radius + q.radius + gap;
        if (dx * dx + dy * dy < reach * reach) return true;
      }
    }
    return false;
  }

 private:
  void fetch(std::int32_t cx, std::int32_t cy) {
    std::size_t k = 0;
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::int64_t nx = cx + dx;
        const std::int64_t ny = cy + dy;
        const std::vector<Placed>* list = nullptr;
        if (nx >= std::numeric_limits<std::int32_t>::min() &&
            nx <= std::numeric_limits<std::int32_t>::max() &&
            ny >= std::numeric_limits<std::int32_t>::min() &&
            ny <= std::numeric_limits<std::int32_t>::max()) {
          const auto it = grid_.find(cell_key(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)));
          if (it != grid_.end()) list = &it->second;
        }
        lists_[k++] = list;
      }
    }
    cx_ = cx;
    cy_ = cy;
    valid_ = true;
  }

  const Grid& grid_;
  std::array<const std::vector<Placed>*, 9> lists_{};
  std::int32_t cx_ = 0;
  std::int32_t cy_ = 0;
  bool valid_ = false;
};

// The i-th point of ring m around (x, y), starting in the direction a.
std::pair<double, double> ring_point(double x, double y, double a, std::uint64_t m, std::uint64_t i) {
  const double ring = static_cast<double>(m);
  const double angle = a + static_cast<double>(i) * (2 * std::numbers::pi) / (8 * ring);
  return {x + 7 * ring * std::cos(angle), y + 7 * ring * std::sin(angle)};
}

}  // namespace

std::vector<std::size_t> sort_graph_nodes(const std::vector<GraphNode>& nodes) {
  // The total order of doubles, as a signed integer key: negatives flipped below positives, NaN at the ends.
  const auto key = [&nodes](std::size_t i) {
    const auto bits = std::bit_cast<std::int64_t>(nodes[i].radius);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  std::vector<std::size_t> order(nodes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&key](std::size_t a, std::size_t b) { return key(a) > key(b); });
  return order;
}

void remove_overlaps_plain(std::vector<GraphNode>& nodes, double gap) {
  const double cell = gap + 30;
  Grid grid;
  Neighbourhood around(grid);
  for (const std::size_t index : sort_graph_nodes(nodes)) {
    GraphNode& node = nodes[index];
    around.reset();
    double x = node.x;
    double y = node.y;
    if (around.collides(x, y, node.radius, gap, cell_coordinate(x, cell), cell_coordinate(y, cell))) {
      const double a = std::atan2(node.y, node.x);
      bool found = false;
      for (std::uint64_t m = 1; !found; ++m) {
        for (std::uint64_t i = 0; i < 8 * m; ++i) {
          const auto [px, py] = ring_point(node.x, node.y, a, m, i);
          if (!around.collides(px, py, node.radius, gap, cell_coordinate(px, cell),
                               cell_coordinate(py, cell))) {
            x = px;
            y = py;
            found = true;
            break;
          }
        }
      }
      node.x = x;
      node.y = y;
    }
    grid[cell_key(cell_coordinate(x, cell), cell_coordinate(y, cell))].push_back({x, y, node.radius});
  }
}

void remove_overlaps(std::vector<GraphNode>& nodes, double gap) { remove_overlaps_plain(nodes, gap); }

std::vector<std::size_t> choose_overview_edges(const std::vector<GraphNode>& nodes,
                                               const std::vector<GraphEdge>& edges) {
  constexpr std::size_t kMostCandidates = 3200;
  const std::size_t total = edges.size();
  const std::size_t step = std::max<std::size_t>(1, (total + kMostCandidates - 1) / kMostCandidates);

  struct Segment {
    std::size_t edge;
    std::size_t a;
    std::size_t b;
    double ax, ay, bx, by;
    double min_x, max_x, min_y, max_y;
  };
  const auto side = [](double ux, double uy, double vx, double vy, double px, double py) {
    const double cross = (vx - ux) * (py - uy) - (vy - uy) * (px - ux);
    if (std::fabs(cross) < 0.0000001) return 0;
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
  };
  const auto crosses = [&side](const Segment& s, const Segment& t) {
    if (s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b) return false;
    if (s.min_x > t.max_x || t.min_x > s.max_x || s.min_y > t.max_y || t.min_y > s.max_y) return false;
    return side(s.ax, s.ay, s.bx, s.by, t.ax, t.ay) * side(s.ax, s.ay, s.bx, s.by, t.bx, t.by) <= 0 &&
           side(t.ax, t.ay, t.bx, t.by, s.ax, s.ay) * side(t.ax, t.ay, t.bx, t.by, s.bx, s.by) <= 0;
  };

  std::vector<Segment> accepted;
  std::vector<std::size_t> chosen;
  for (std::size_t e = 0; e < total; e += step) {
    const GraphEdge& edge = edges[e];
    if (edge.source >= nodes.size() || edge.target >= nodes.size()) continue;
    const GraphNode& a = nodes[edge.source];
    const GraphNode& b = nodes[edge.target];
    const Segment s{e,
                    edge.source,
                    edge.target,
                    a.x,
                    a.y,
                    b.x,
                    b.y,
                    std::min(a.x, b.x),
                    std::max(a.x, b.x),
                    std::min(a.y, b.y),
                    std::max(a.y, b.y)};
    if (std::any_of(accepted.begin(), accepted.end(), [&](const Segment& t) { return crosses(s, t); }))
      continue;
    accepted.push_back(s);
    chosen.push_back(e);
  }
  return chosen;
}

}  // namespace vusk::graph_layout
