/*
 * Resizes 8-bit RGB or RGBA images by area averaging: each output pixel is the overlap-weighted
 * mean of the source pixels it covers, which works for both shrinking and enlarging. spans_for
 * precomputes per-axis spans and weights once. resize_image then reduces each needed source row
 * horizontally and sums those rows vertically into an accumulator. Alpha images are averaged with
 * colour weighted by alpha and divided back out at the end, so transparent pixels add no colour.
 * fit_into_box computes the largest aspect-preserving size that fits a box.
 */
#include <algorithm>
#include <cmath>

#include "vusk/image_codec.hpp"

namespace vusk {

namespace {

// Which source pixels one output pixel spans along an axis, and by how much. Measured in units of
// 1/dst of a source pixel, so the overlaps are exact integers and each output's weights sum to 1.
struct Span {
  // Index of the first source pixel touched.
  std::uint32_t first;
  // Number of consecutive source pixels touched, at least 1.
  std::uint32_t count;
  // Offset into Axis::weights where this span's count weights begin.
  std::size_t weight_at;
};

// Holds one Span per output pixel, with all their weights stored back to back in one flat vector.
struct Axis {
  std::vector<Span> spans;
  std::vector<float> weights;
};

Axis spans_for(std::uint32_t src, std::uint32_t dst) {
  Axis axis;
  axis.spans.reserve(dst);
  for (std::uint64_t d = 0; d < dst; ++d) {
    // lo and hi mark the output pixel's extent in units of 1/dst of a source pixel. For example,
    // with src=3 and dst=2: d=0 covers sources 0–1 with weights 2/3 and 1/3, and d=1 covers 1–2
    // with weights 1/3 and 2/3. When enlarging with src=2 and dst=3, d=1 takes 0.5 from each of
    // sources 0 and 1.
    const std::uint64_t lo = d * src, hi = (d + 1) * src;
    const auto first = static_cast<std::uint32_t>(lo / dst);
    const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>((hi - 1) / dst, src - 1));
    Span span{first, last - first + 1, axis.weights.size()};
    for (std::uint64_t s = first; s <= last; ++s) {
      const std::uint64_t overlap = std::min(hi, (s + 1) * dst) - std::max(lo, s * dst);
      axis.weights.push_back(static_cast<float>(double(overlap) / double(src)));
    }
    axis.spans.push_back(span);
  }
  return axis;
}

// Rounds to the nearest integer, then clamps to 0–255, so float error slightly past the range
// cannot wrap.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

ImageSize fit_into_box(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                       std::uint32_t box_height) {
  if (width == 0 || height == 0) return {1, 1};
  // The same ratio is applied to both sides, so the aspect is kept. For example, 4000×3000 into
  // 1600×1600 gives ratio 0.4, which yields 1600×1200. A ratio above 1 enlarges, and each side is
  // kept at least 1 even for a zero box.
  const double ratio = std::min(double(box_width) / width, double(box_height) / height);
  auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(double(v) * ratio)));
  };
  return {side(width), side(height)};
}

Image resize_image(const Image& source, std::uint32_t width, std::uint32_t height) {
  Image out{width, height, source.channels, {}};
  // A zero size on either side yields an image with no pixel data instead of dividing by zero in
  // spans_for.
  if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return out;
  const std::size_t ch = source.channels;
  const bool alpha = ch == 4;
  const Axis xs = spans_for(source.width, width), ys = spans_for(source.height, height);
  out.pixels.resize(std::size_t{width} * height * ch);

  // One source row reduced horizontally (alpha-weighted when there is alpha); rows are visited in
  // non-decreasing order, so remembering the last one serves every shared row.
  std::vector<float> reduced(std::size_t{width} * ch), acc(std::size_t{width} * ch);
  // The value -1 means no row has been reduced yet, so the first call always fills the buffer.
  std::int64_t reduced_row = -1;
  auto reduce = [&](std::uint32_t sy) {
    if (reduced_row == sy) return;
    reduced_row = sy;
    const std::uint8_t* row = source.pixels.data() + std::size_t{sy} * source.width * ch;
    for (std::uint32_t dx = 0; dx < width; ++dx) {
      const Span& s = xs.spans[dx];
      float sum[4] = {0, 0, 0, 0};
      for (std::uint32_t i = 0; i < s.count; ++i) {
        const std::uint8_t* px = row + std::size_t(s.first + i) * ch;
        const float w = xs.weights[s.weight_at + i];
        if (alpha) {
          // Colour is weighted by alpha/255 (premultiplied), while alpha itself takes only the
          // span weight.
          const float wa = w * px[3] * (1.0f / 255.0f);
          sum[0] += wa * px[0], sum[1] += wa * px[1], sum[2] += wa * px[2], sum[3] += w * px[3];
        } else {
          sum[0] += w * px[0], sum[1] += w * px[1], sum[2] += w * px[2];
        }
      }
      std::copy_n(sum, ch, &reduced[std::size_t{dx} * ch]);
    }
  };

  for (std::uint32_t dy = 0; dy < height; ++dy) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Span& s = ys.spans[dy];
    for (std::uint32_t i = 0; i < s.count; ++i) {
      reduce(s.first + i);
      const float w = ys.weights[s.weight_at + i];
      for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += w * reduced[k];
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{dy} * width * ch;
    for (std::uint32_t dx = 0; dx < width; ++dx) {
      const float* a = &acc[std::size_t{dx} * ch];
      std::uint8_t* px = dst + std::size_t{dx} * ch;
      if (!alpha) {
        px[0] = to_byte(a[0]), px[1] = to_byte(a[1]), px[2] = to_byte(a[2]);
        continue;
      }
      // Dividing by coverage undoes the premultiplication. For example, averaging opaque red with
      // a fully transparent pixel at 0.5 each gives red 127.5 and alpha 127.5. Coverage is then
      // 0.5, so the result is (255, 0, 0, 128), with no darkening from the transparent pixel.
      const float coverage = a[3] * (1.0f / 255.0f);
      if (coverage <= 0.0f) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      px[0] = to_byte(a[0] / coverage), px[1] = to_byte(a[1] / coverage), px[2] = to_byte(a[2] / coverage);
      px[3] = to_byte(a[3]);
    }
  }
  return out;
}

}  // namespace vusk
