// Overlap removal on a uniform grid and the choice of the overview edges.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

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

// Values by cell key, open addressing: the searches look up cells millions of times, and a node-based map
// spends most of that on its buckets. Only looked up by key, never walked, so no order reaches the output.
// An insertion may move every value.
template <class Value>
class CellTable {
 public:
  const Value* find(std::uint64_t key) const {
    if (values_.empty()) return nullptr;
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
      const std::uint32_t index = slots_[at];
      if (index == 0) return nullptr;
      if (keys_[index - 1] == key) return &values_[index - 1];
    }
  }
  Value* find(std::uint64_t key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  Value& operator[](std::uint64_t key) {
    if (Value* found = find(key)) return *found;
    if (2 * (values_.size() + 1) > slots_.size()) grow();
    keys_.push_back(key);
    values_.emplace_back();
    place(key, static_cast<std::uint32_t>(values_.size()));
    return values_.back();
  }

  void clear() {
    keys_.clear();
    values_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
  }

 private:
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
  }
  void place(std::uint64_t key, std::uint32_t index) {
    std::size_t at = slot_of(key);
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = index;
  }
  void grow() {
    const std::size_t size = slots_.empty() ? 64 : 2 * slots_.size();
    slots_.assign(size, 0);
    mask_ = size - 1;
    shift_ = 64 - std::countr_zero(size);
    for (std::size_t i = 0; i < keys_.size(); ++i) place(keys_[i], static_cast<std::uint32_t>(i + 1));
  }

  std::vector<std::uint32_t> slots_;  // 0 when empty, else 1 + the index of the key and value
  std::vector<std::uint64_t> keys_;
  std::vector<Value> values_;
  std::size_t mask_ = 0;
  int shift_ = 64;
};

struct CellBlock {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Values by cell: a dense block over the cells where most nodes start, widened by a margin, and the table
// for every other cell. Inside the block a cell always has a value, default until first written.
template <class Value>
class CellMap {
 public:
  // Cells [x0, x0 + width) x [y0, y0 + height) go to the block; an empty block leaves them all to the table.
  void cover(const CellBlock& block) {
    x0_ = block.x0;
    y0_ = block.y0;
    width_ = std::max<std::int64_t>(0, block.width);
    height_ = std::max<std::int64_t>(0, block.height);
    block_.assign(static_cast<std::size_t>(width_ * height_), Value{});
  }

  const Value* find(std::int64_t cx, std::int64_t cy) const {
    const std::uint64_t dx = static_cast<std::uint64_t>(cx - x0_);
    const std::uint64_t dy = static_cast<std::uint64_t>(cy - y0_);
    if (dx < static_cast<std::uint64_t>(width_) && dy < static_cast<std::uint64_t>(height_))
      return &block_[static_cast<std::size_t>(dy * static_cast<std::uint64_t>(width_) + dx)];
    if (cx < std::numeric_limits<std::int32_t>::min() || cx > std::numeric_limits<std::int32_t>::max() ||
        cy < std::numeric_limits<std::int32_t>::min() || cy > std::numeric_limits<std::int32_t>::max()) {
      return nullptr;
    }
    return rest_.find(cell_key(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)));
  }
  Value* find(std::int64_t cx, std::int64_t cy) {
    return const_cast<Value*>(std::as_const(*this).find(cx, cy));
  }

  Value& operator()(std::int32_t cx, std::int32_t cy) {
    const std::uint64_t dx = static_cast<std::uint64_t>(cx - x0_);
    const std::uint64_t dy = static_cast<std::uint64_t>(cy - y0_);
    if (dx < static_cast<std::uint64_t>(width_) && dy < static_cast<std::uint64_t>(height_))
      return block_[static_cast<std::size_t>(dy * static_cast<std::uint64_t>(width_) + dx)];
    return rest_[cell_key(cx, cy)];
  }

 private:
  std::int64_t x0_ = 0;
  std::int64_t y0_ = 0;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::vector<Value> block_;
  CellTable<Value> rest_;
};

// The placed nodes by cell, each listed under its own cell and the eight around it: a point's test reads one
// list instead of nine. Only whether a node is in the list matters, never its place in it.
class Grid {
 public:
  explicit Grid(const CellBlock& block) { around_.cover(block); }

  void add(std::int32_t cx, std::int32_t cy, const Placed& placed) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::int64_t nx = cx + dx;
        const std::int64_t ny = cy + dy;
        if (nx < std::numeric_limits<std::int32_t>::min() || nx > std::numeric_limits<std::int32_t>::max() ||
            ny < std::numeric_limits<std::int32_t>::min() || ny > std::numeric_limits<std::int32_t>::max()) {
          continue;
        }
        around_(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny)).push_back(placed);
      }
    }
  }

  // The nodes placed in the nine cells around (cx, cy); nullptr when there are none.
  const std::vector<Placed>* around(std::int64_t cx, std::int64_t cy) const { return around_.find(cx, cy); }

 private:
  CellMap<std::vector<Placed>> around_;
};

// The i-th point of ring m around (x, y), starting in the direction a.
std::pair<double, double> ring_point(double x, double y, double a, std::uint64_t m, std::uint64_t i) {
  const double ring = static_cast<double>(m);
  const double angle = a + static_cast<double>(i) * (2 * std::numbers::pi) / (8 * ring);
  return {x + 7 * ring * std::cos(angle), y + 7 * ring * std::sin(angle)};
}

// The nodes around one cell, fetched once and reused while a node tries points in that cell.
class Neighbourhood {
 public:
  explicit Neighbourhood(const Grid& grid) : grid_(grid) {}

  void reset() {
    valid_ = false;
    blocked_ = false;
  }

  using Range = std::pair<std::uint64_t, std::uint64_t>;  // ring point indices [begin, end)

  // The first point of ring m around (x, y) with an index in the ranges (sorted by their start) that
  // collides with nothing, as ring_point gives it. Most points lie deep inside a placed node: with `carry`,
  // those are passed over without working out their exact place, from positions carried along by rotation
  // since the last exact point, across the short gaps between ranges too; the margin covers that drift and
  // the rounding of the exact test, so every point passed over is one the exact test finds blocked. `carry`
  // needs every radius within 15, so that a node that blocks a point is always in the nine cells around the
  // point's own cell.
  std::optional<std::pair<double, double>> first_free_on_ring(double x, double y, double a, std::uint64_t m,
                                                              std::span<const Range> ranges, double radius,
                                                              double gap, double cell, bool carry) {
    constexpr std::uint64_t kMostCarriedRing = 1024;
    // Rotating over a gap this long costs about what a fresh exact point does.
    constexpr std::uint64_t kMostRotatedGap = 24;
    const double ring = static_cast<double>(m);
    const double distance = 7 * ring;
    const bool carried =
        carry && m <= kMostCarriedRing && std::fabs(x) < 1e9 && std::fabs(y) < 1e9 && gap >= 0 && gap <= 1e6;
    const double margin = 1e-6 + 1e-9 * (std::fabs(x) + std::fabs(y) + distance);
    double turn_cos = 1;
    double turn_sin = 0;
    if (carried) {
      const double step = 2 * std::numbers::pi / (8 * ring);
      turn_cos = std::cos(step);
      turn_sin = std::sin(step);
    }
    double c = 0;
    double s = 0;
    const auto turn = [&] {
      const double next_c = c * turn_cos - s * turn_sin;
      s = s * turn_cos + c * turn_sin;
      c = next_c;
    };
    bool seeded = false;
    std::uint64_t next = 0;  // the index (c, s) stands for once seeded
    for (const auto& [from, end] : ranges) {
      const std::uint64_t begin = std::max(from, next);
      if (begin >= end) continue;
      if (seeded && begin - next > kMostRotatedGap) seeded = false;
      for (; seeded && next < begin; ++next) turn();
      for (std::uint64_t i = begin; i < end; ++i) {
        next = i + 1;
        if (seeded && deep_inside(x + distance * c, y + distance * s, radius, gap, margin, cell)) {
          turn();
          continue;
        }
        const auto point = ring_point(x, y, a, m, i);
        if (!collides(point.first, point.second, radius, gap, cell)) return point;
        if (carried) {
          c = (point.first - x) / distance;
          s = (point.second - y) / distance;
          seeded = true;
          turn();
        }
      }
    }
    return std::nullopt;
  }

  // Whether a placed node holds (x, y) with the margin to spare, the node that blocked the last point asked
  // first; that node becomes the one asked first.
  bool deep_inside(double x, double y, double radius, double gap, double margin, double cell) {
    // Summed in another order than the exact test does, which the margin covers many times over.
    const double base = radius + gap - margin;
    const auto inside = [&](const Placed& q) {
      const double reach = base + q.radius;
      const double dx = x - q.x;
      const double dy = y - q.y;
      return reach > 0 && dx * dx + dy * dy < reach * reach;
    };
    if (blocked_ && inside(blocker_)) return true;
    const std::int32_t cx = cell_coordinate(x, cell);
    const std::int32_t cy = cell_coordinate(y, cell);
    if (!valid_ || cx != cx_ || cy != cy_) fetch(cx, cy);
    if (list_ == nullptr) return false;
    for (const Placed& q : *list_) {
      if (inside(q)) {
        blocker_ = q;
        blocked_ = true;
        return true;
      }
    }
    return false;
  }

  bool collides(double x, double y, double radius, double gap, double cell) {
    // Neighbouring ring points are a few units apart, so the node that blocked the last one mostly blocks
    // this one too: asking it first spares the scan of the cell's list.
    if (blocked_ && hits(blocker_, x, y, radius, gap)) return true;
    const std::int32_t cx = cell_coordinate(x, cell);
    const std::int32_t cy = cell_coordinate(y, cell);
    if (!valid_ || cx != cx_ || cy != cy_) fetch(cx, cy);
    if (list_ != nullptr) {
      for (const Placed& q : *list_) {
        if (hits(q, x, y, radius, gap)) {
          blocker_ = q;
          blocked_ = true;
          return true;
        }
      }
    }
    return false;
  }

 private:
  void fetch(std::int32_t cx, std::int32_t cy) {
    list_ = grid_.around(cx, cy);
    cx_ = cx;
    cy_ = cy;
    valid_ = true;
  }

  static bool hits(const Placed& q, double x, double y, double radius, double gap) {
    const double dx = x - q.x;
    const double dy = y - q.y;
    const double reach = radius + q.radius + gap;
    return dx * dx + dy * dy < reach * reach;
  }

  const Grid& grid_;
  const std::vector<Placed>* list_ = nullptr;
  std::int32_t cx_ = 0;
  std::int32_t cy_ = 0;
  bool valid_ = false;
  Placed blocker_{};
  bool blocked_ = false;
};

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

namespace {

// atan2 within 2e-8 of the library's (Abramowitz and Stegun 4.4.49 on the octant), for angle ranges that
// are widened by kRoughAngleMargin anyway.
double rough_atan2(double y, double x) {
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double big = std::max(ax, ay);
  if (!(big > 0)) return std::atan2(y, x);
  if (!std::isfinite(big)) return std::atan2(y, x);
  const double t = std::min(ax, ay) / big;
  const double s = t * t;
  double r =
      t * (1 + s * (-0.3333314528 +
                    s * (0.1999355085 +
                         s * (-0.1420889944 +
                              s * (0.1065626393 +
                                   s * (-0.0752896400 +
                                        s * (0.0429096138 + s * (-0.0161657367 + s * 0.0028662257))))))));
  if (ay > ax) r = std::numbers::pi / 2 - r;
  if (x < 0) r = std::numbers::pi - r;
  return std::signbit(y) ? -r : r;
}
constexpr double kRoughAngleMargin = 1e-6;

// Skipping rings on dense graphs. A cell is full for a radius when every point whose cell it is collides
// with a node of its nine cells, for every node at least that large; rings that lie wholly in full cells
// cannot hold the first free point, so the search starts past them and finds the same point.
class FreeSpace {
 public:
  FreeSpace(const Grid& grid, double gap, const CellBlock& block) : grid_(grid), gap_(gap), cell_(gap + 30) {
    state_.cover(block);
  }

  void placed(std::int32_t cx, std::int32_t cy) {
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        if (State* state = state_.find(cx + dx, cy + dy)) {
          ++state->touched;
        } else if (in_range(cx + dx, cy + dy)) {
          ++state_(static_cast<std::int32_t>(cx + dx), static_cast<std::int32_t>(cy + dy)).touched;
        }
      }
    }
  }

  // The first free ring point around (x, y) from ring first on, testing only the points that lie in cells
  // not known to be full for the radius floor; nullopt when the rings cannot be walked this way.
  template <class FreeOnRing>
  std::optional<std::pair<double, double>> search(double x, double y, double a, std::uint64_t first,
                                                  double floor, const FreeOnRing& free_on_ring) {
    const std::int64_t cx = cell_coordinate(x, cell_);
    const std::int64_t cy = cell_coordinate(y, cell_);
    const double tolerance = 1e-3 + 1e-9 * (std::fabs(x) + std::fabs(y) + cell_);
    constexpr double kTurn = 2 * std::numbers::pi;
    // Kept between searches for their capacity alone.
    std::vector<Open>& open = open_;
    std::vector<std::vector<std::uint32_t>>& by_ring = by_ring_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& tries = tries_;
    open.clear();
    for (auto& list : by_ring) list.clear();
    if (floor != walked_floor_) {
      walked_.clear();
      walked_floor_ = floor;
    }
    // Bands already walked by an earlier search nearby: only the cells it left open need a new look.
    std::vector<std::pair<std::int64_t, std::int64_t>>& open_cells = open_cells_;
    open_cells.clear();
    const Walked* walked = nullptr;
    std::int64_t next_band = 0;
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const Walked* block = walked_.find(block_key((cx >> kBlockShift) + dx, (cy >> kBlockShift) + dy));
        if (block == nullptr) continue;
        const std::int64_t apart = std::max(std::llabs(block->cx - cx), std::llabs(block->cy - cy));
        if (block->bands - apart > next_band) {
          next_band = block->bands - apart;
          walked = block;
        }
      }
    }
    if (walked != nullptr) {
      for (const auto& [ox, oy] : walked->open) {
        if (std::max(std::llabs(ox - cx), std::llabs(oy - cy)) >= next_band || full(ox, oy, floor)) continue;
        open_cells.emplace_back(ox, oy);
        note_open(x, y, ox, oy, first, tolerance, open, by_ring);
      }
    }
    for (std::uint64_t m = first;; ++m) {
      const double reach = 7 * static_cast<double>(m);
      while (static_cast<double>(next_band - 1) * cell_ <= reach + tolerance) {
        const std::int64_t j = next_band++;
        for (std::int64_t dx = -j; dx <= j; ++dx) {
          const bool edge = dx == -j || dx == j;
          for (std::int64_t dy = -j; dy <= j; dy += edge ? 1 : 2 * j) {
            if (!full(cx + dx, cy + dy, floor)) {
              open_cells.emplace_back(cx + dx, cy + dy);
              note_open(x, y, cx + dx, cy + dy, first, tolerance, open, by_ring);
            }
            if (j == 0) break;
          }
        }
      }
      const std::uint64_t count = 8 * m;
      tries.clear();
      if (m - first < by_ring.size()) {
        for (const std::uint32_t k : by_ring[m - first]) {
          const Open& o = open[k];
          const double scale = static_cast<double>(count) / kTurn;
          double lo = std::floor((o.from - a) * scale) - 1;
          double hi = std::ceil((o.to - a) * scale) + 1;
          if (o.whole || hi - lo + 1 >= static_cast<double>(count)) {
            lo = 0;
            hi = static_cast<double>(count) - 1;
          }
          const auto base = static_cast<std::int64_t>(lo);
          const auto span = static_cast<std::int64_t>(hi - lo);
          if (span < 0) continue;
          const auto length = static_cast<std::uint64_t>(span) + 1;
          if (length >= count) {
            tries.emplace_back(0, count);
            continue;
          }
          const auto n = static_cast<std::int64_t>(count);
          const auto start = static_cast<std::uint64_t>((base % n + n) % n);
          if (start + length <= count) {
            tries.emplace_back(start, start + length);
          } else {
            tries.emplace_back(start, count);
            tries.emplace_back(0, start + length - count);
          }
        }
      }
      // Every index of the ranges once, in increasing order.
      std::sort(tries.begin(), tries.end());
      if (const auto point = free_on_ring(m, tries)) {
        remember_walk(cx, cy, next_band, open_cells);
        return point;
      }
      if (m > (std::uint64_t{1} << 40)) return std::nullopt;
    }
  }

 private:
  struct State {
    std::uint32_t touched = 0;  // placements in the nine cells around, so a failed proof knows it is stale
    double full_for = std::numeric_limits<double>::infinity();
    double failed_for = -std::numeric_limits<double>::infinity();
    std::uint32_t failed_at = 0;
    // A point of the cell that no disk held when the proof failed: while that stays so, the proof would
    // fail again, which costs far less to see than the proof itself.
    bool has_witness = false;
    double witness_x = 0;
    double witness_y = 0;
  };

  struct Open {
    double from;  // angle range as seen from (x, y); the whole turn when (x, y) is inside the cell
    double to;
    bool whole;
  };

  static bool in_range(std::int64_t cx, std::int64_t cy) {
    return cx >= std::numeric_limits<std::int32_t>::min() && cx <= std::numeric_limits<std::int32_t>::max() &&
           cy >= std::numeric_limits<std::int32_t>::min() && cy <= std::numeric_limits<std::int32_t>::max();
  }

  void note_open(double x, double y, std::int64_t cx, std::int64_t cy, std::uint64_t first, double tolerance,
                 std::vector<Open>& open, std::vector<std::vector<std::uint32_t>>& by_ring) const {
    const double x0 = static_cast<double>(cx) * cell_ - tolerance;
    const double y0 = static_cast<double>(cy) * cell_ - tolerance;
    const double x1 = static_cast<double>(cx + 1) * cell_ + tolerance;
    const double y1 = static_cast<double>(cy + 1) * cell_ + tolerance;
    const double gx = std::max({x0 - x, 0.0, x - x1});
    const double gy = std::max({y0 - y, 0.0, y - y1});
    const double fx = std::max(std::fabs(x - x0), std::fabs(x - x1));
    const double fy = std::max(std::fabs(y - y0), std::fabs(y - y1));
    const double nearest = std::sqrt(gx * gx + gy * gy) - tolerance;
    const double farthest = std::sqrt(fx * fx + fy * fy) + tolerance;
    Open o{0, 0, gx == 0 && gy == 0};
    if (!o.whole) {
      // The square does not hold (x, y), so it spans less than half a turn around it, from the corner seen
      // furthest clockwise to the one furthest anticlockwise; which two those are depends only on the side
      // (x, y) lies on. The angles need not be exact: the range is widened by more than their error, and a
      // point of a full cell that falls in it is only tested in vain.
      const int side_x = x < x0 ? 0 : (x > x1 ? 2 : 1);
      const int side_y = y < y0 ? 0 : (y > y1 ? 2 : 1);
      // Per side (side_y * 3 + side_x): the clockwise corner and the anticlockwise one, as (x1?, y1?).
      static constexpr std::array<std::array<bool, 4>, 9> kCorners{{
          {true, false, false, true},    // below and left
          {true, false, false, false},   // below
          {true, true, false, false},    // below and right
          {false, false, false, true},   // left
          {false, false, false, false},  // inside: not reached
          {true, true, true, false},     // right
          {false, false, true, true},    // above and left
          {false, true, true, true},     // above
          {false, true, true, false},    // above and right
      }};
      const auto& c = kCorners[static_cast<std::size_t>(side_y * 3 + side_x)];
      const double from = rough_atan2((c[1] ? y1 : y0) - y, (c[0] ? x1 : x0) - x);
      double to = rough_atan2((c[3] ? y1 : y0) - y, (c[2] ? x1 : x0) - x);
      if (to < from) to += 2 * std::numbers::pi;
      o.from = from - kRoughAngleMargin;
      o.to = to + kRoughAngleMargin;
    }
    const double low_ring = std::max(static_cast<double>(first), std::ceil(nearest / 7));
    const double high_ring = std::floor(farthest / 7);
    if (high_ring < low_ring) return;
    const auto index = static_cast<std::uint32_t>(open.size());
    open.push_back(o);
    const auto from = static_cast<std::size_t>(low_ring - static_cast<double>(first));
    const auto to = static_cast<std::size_t>(high_ring - static_cast<double>(first));
    if (by_ring.size() <= to) by_ring.resize(to + 1);
    for (std::size_t k = from; k <= to; ++k) by_ring[k].push_back(index);
  }

  bool full(std::int64_t cx, std::int64_t cy, double floor) {
    State* found = state_.find(cx, cy);
    if (found == nullptr || found->touched == 0) return false;  // nothing placed nearby
    State& state = *found;
    if (state.full_for <= floor) return true;
    if (state.failed_at == state.touched && state.failed_for >= floor) return false;
    const double x0 = static_cast<double>(cx) * cell_;
    const double y0 = static_cast<double>(cy) * cell_;
    // The margin absorbs rounding in the cell of a point and in its distance test.
    const double tolerance = 1e-3 + 1e-9 * (std::fabs(x0) + std::fabs(y0) + cell_);
    const double extra = floor + gap_ - tolerance;
    if (state.has_witness && state.failed_for >= floor &&
        !held(cx, cy, state.witness_x, state.witness_y, extra)) {
      state.failed_at = state.touched;
      return false;
    }
    const std::vector<Placed>* near = grid_.around(cx, cy);
    if (near == nullptr) return false;
    Witness witness;
    if (covered(x0 - tolerance, y0 - tolerance, cell_ + 2 * tolerance, extra, kProofDepth, *near, witness)) {
      state.full_for = floor;
      return true;
    }
    state.failed_for = floor;
    state.failed_at = state.touched;
    state.has_witness = witness.found;
    state.witness_x = witness.x;
    state.witness_y = witness.y;
    return false;
  }

  // Whether a disk of the nine cells around (cx, cy), grown by extra, holds the point, by the test
  // `covered` uses.
  bool held(std::int64_t cx, std::int64_t cy, double px, double py, double extra) const {
    const std::vector<Placed>* near = grid_.around(cx, cy);
    if (near == nullptr) return false;
    for (const Placed& q : *near) {
      const double reach = q.radius + extra;
      if (reach > 0 && (px - q.x) * (px - q.x) + (py - q.y) * (py - q.y) < reach * reach) return true;
    }
    return false;
  }

  struct Witness {
    bool found = false;
    double x = 0;
    double y = 0;
  };
  static constexpr int kProofDepth = 6;

  // Whether the square lies in the union of the disks (each grown by extra), splitting where no single disk
  // holds it; a disk holds a square exactly when it holds its four corners. The parts are only asked about
  // the disks that reach the square.
  bool covered(double x0, double y0, double size, double extra, int depth, std::span<const Placed> disks,
               Witness& witness) {
    const double half = size / 2;
    const double mx = x0 + half;
    const double my = y0 + half;
    std::vector<Placed>& reaching = reaching_[static_cast<std::size_t>(depth)];
    reaching.clear();
    bool centre = false;
    for (const Placed& q : disks) {
      const double reach = q.radius + extra;
      if (!(reach > 0)) continue;
      if (std::fabs(q.x - mx) >= reach + half || std::fabs(q.y - my) >= reach + half) continue;
      reaching.push_back(q);
      const double limit = reach * reach;
      const auto inside = [&](double px, double py) {
        return (px - q.x) * (px - q.x) + (py - q.y) * (py - q.y) < limit;
      };
      if (!inside(mx, my)) continue;
      centre = true;
      if (inside(x0, y0) && inside(x0 + size, y0) && inside(x0, y0 + size) && inside(x0 + size, y0 + size)) {
        return true;
      }
    }
    if (!centre) witness = {true, mx, my};
    if (!centre || depth == 0) return false;
    return covered(x0, y0, half, extra, depth - 1, reaching, witness) &&
           covered(mx, y0, half, extra, depth - 1, reaching, witness) &&
           covered(x0, my, half, extra, depth - 1, reaching, witness) &&
           covered(mx, my, half, extra, depth - 1, reaching, witness);
  }

  const Grid& grid_;
  double gap_;
  double cell_;
  CellMap<State> state_;
  // The last wide walk per block of cells: every cell within bands - 1 of (cx, cy) was full for clear_floor_
  // except those listed. Cells only fill up while the floor stays, so the rest stay full; a smaller floor
  // starts afresh, since a smaller radius may fit where a larger one did not.
  struct Walked {
    std::int64_t cx;
    std::int64_t cy;
    std::int64_t bands;
    std::vector<std::pair<std::int64_t, std::int64_t>> open;
  };
  static constexpr int kBlockShift = 3;
  CellTable<Walked> walked_;
  double walked_floor_ = std::numeric_limits<double>::quiet_NaN();

  static std::uint64_t block_key(std::int64_t bx, std::int64_t by) {
    return (static_cast<std::uint64_t>(bx) << 32) ^ static_cast<std::uint64_t>(by & 0xFFFFFFFF);
  }

  void remember_walk(std::int64_t cx, std::int64_t cy, std::int64_t bands,
                     const std::vector<std::pair<std::int64_t, std::int64_t>>& open) {
    Walked& w = walked_[block_key(cx >> kBlockShift, cy >> kBlockShift)];
    if (w.bands > bands) return;
    w.cx = cx;
    w.cy = cy;
    w.bands = bands;
    w.open.assign(open.begin(), open.end());  // into the capacity the block had
  }
  std::array<std::vector<Placed>, kProofDepth + 1> reaching_;  // per depth of the proof
  std::vector<std::pair<std::int64_t, std::int64_t>> open_cells_;
  std::vector<Open> open_;
  std::vector<std::vector<std::uint32_t>> by_ring_;  // open cells met by ring first + k
  std::vector<std::pair<std::uint64_t, std::uint64_t>>
      tries_;  // ring point ranges [begin, end) in open cells
};

// Radii are judged in steps this fine when proving cells full: finer steps prove more cells.
constexpr double kFloorSteps = 4;

// The cells where most nodes start, widened for the nodes that move outwards; the few far outside them are
// left to the table. No block when even those cells are too spread out to be worth one.
CellBlock dense_block(const std::vector<GraphNode>& nodes, double cell) {
  if (nodes.empty()) return {};
  std::vector<std::int32_t> xs;
  std::vector<std::int32_t> ys;
  xs.reserve(nodes.size());
  ys.reserve(nodes.size());
  for (const GraphNode& node : nodes) {
    xs.push_back(cell_coordinate(node.x, cell));
    ys.push_back(cell_coordinate(node.y, cell));
  }
  const auto span = [](std::vector<std::int32_t>& v) {
    const std::size_t cut = v.size() / 100;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(cut), v.end());
    const std::int64_t low = v[cut];
    std::nth_element(v.begin(), v.end() - 1 - static_cast<std::ptrdiff_t>(cut), v.end());
    const std::int64_t high = v[v.size() - 1 - cut];
    const std::int64_t margin = 4 + (high - low) / 4;
    return std::pair{low - margin, high - low + 1 + 2 * margin};
  };
  const auto [x0, width] = span(xs);
  const auto [y0, height] = span(ys);
  const auto most = static_cast<std::int64_t>(16 * nodes.size() + 4096);
  if (width > most || height > most || width * height > most) return {};
  return {x0, y0, width, height};
}

void place_apart(std::vector<GraphNode>& nodes, double gap, bool shortcuts) {
  const double cell = gap + 30;
  // The shortcuts lean on a node only ever blocking points of the nine cells around its own, which radii
  // within 15 give; the plane layout's always are.
  const bool skip_rings = shortcuts && std::all_of(nodes.begin(), nodes.end(), [](const GraphNode& node) {
                            return node.radius >= 0 && node.radius <= 15;
                          });
  const CellBlock block = dense_block(nodes, cell);
  Grid grid(block);
  Neighbourhood around(grid);
  FreeSpace space(grid, gap, block);
  for (const std::size_t index : sort_graph_nodes(nodes)) {
    GraphNode& node = nodes[index];
    around.reset();
    double x = node.x;
    double y = node.y;
    if (around.collides(x, y, node.radius, gap, cell)) {
      const double a = std::atan2(node.y, node.x);
      const auto free_on_ring = [&](std::uint64_t m, std::span<const Neighbourhood::Range> ranges) {
        return around.first_free_on_ring(node.x, node.y, a, m, ranges, node.radius, gap, cell, skip_rings);
      };
      const bool can_skip = skip_rings && std::fabs(node.x) < 1e9 && std::fabs(node.y) < 1e9;
      // Rings that lie in full cells are skipped from the first ring on: with points passed over cheaply,
      // trying the first rings one by one costs more than it saves.
      std::optional<std::pair<double, double>> point;
      if (can_skip) {
        const double floor = std::floor(node.radius * kFloorSteps) / kFloorSteps;
        point = space.search(node.x, node.y, a, 1, floor, free_on_ring);
      }
      for (std::uint64_t m = 1; !point; ++m) {
        const Neighbourhood::Range whole{0, 8 * m};
        point = free_on_ring(m, {&whole, 1});
      }
      std::tie(x, y) = *point;
      node.x = x;
      node.y = y;
    }
    const std::int32_t cx = cell_coordinate(x, cell);
    const std::int32_t cy = cell_coordinate(y, cell);
    grid.add(cx, cy, {x, y, node.radius});
    if (skip_rings) space.placed(cx, cy);
  }
}

}  // namespace

void remove_overlaps(std::vector<GraphNode>& nodes, double gap) { place_apart(nodes, gap, true); }

void remove_overlaps_plain(std::vector<GraphNode>& nodes, double gap) { place_apart(nodes, gap, false); }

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
