// The shell's page picture: which requests it takes, the document it renders, the bytes it answers.
#include <gtest/gtest.h>

#include "shell_facilities.hpp"
#include "vusk/image_codec.hpp"

namespace vusk {
namespace {

// Wraps arguments in a Call under kPageImageCall, the shape read_page_image_request takes.
Call page_image_call(nlohmann::json args) {
  Call call;
  call.name = kPageImageCall;
  call.payload = std::move(args);
  return call;
}

// A request that passes every reader check; each test below changes one key of it, so a refusal
// points at that key alone.
nlohmann::json good() {
  return {{"markup", "<div id=\"viewport\"></div>"}, {"width", 544}, {"height", 344}, {"scale", 2},
          {"type", "image/png"}, {"background", "grid"}, {"theme", "dark"}};
}

TEST(PageImageFacility, only_usable_requests_are_taken) {
  struct Case {
    const char* key;
    nlohmann::json value;
  };
  // Each row is an empty or non-string markup, a size outside range or given as a fraction or a
  // string, a zero or fractional scale, or a type other than png and webp, and each must fail with
  // kPageImageFailed.
  const Case refused[] = {{"markup", ""},          {"markup", 5},        {"width", 0},        {"width", 8193},
                          {"height", 10.5},        {"scale", 0},         {"scale", 2.5},      {"type", "image/jpeg"},
                          {"type", nullptr},       {"width", "544"}};
  for (const Case& c : refused) {
    nlohmann::json args = good();
    args[c.key] = c.value;
    auto read = read_page_image_request(page_image_call(args));
    ASSERT_FALSE(read) << c.key << " " << c.value.dump();
    EXPECT_EQ(read.error(), kPageImageFailed);
  }
  // Each side stays under the 8193 that fails alone, yet the request is refused, because 8192 ×
  // 2930 = 24,002,560 pixels.
  nlohmann::json huge = good();
  huge["width"] = 8192;
  huge["height"] = 2930;  // 24,002,560 pixels
  EXPECT_FALSE(read_page_image_request(page_image_call(huge)));
  auto read = read_page_image_request(page_image_call(good()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 544u);
  // image/png leaves webp false, and the grid background leaves transparent false.
  EXPECT_FALSE(read->webp);
  EXPECT_FALSE(read->transparent);
  EXPECT_EQ(read->theme, "dark");
}

TEST(PageImageFacility, the_document_runs_nothing_and_loads_nothing_from_outside) {
  nlohmann::json args = good();
  // A theme carrying markup still passes the reader; the document must not echo it.
  args["theme"] = "\"><script>x</script>";
  auto read = read_page_image_request(page_image_call(args));
  ASSERT_TRUE(read);
  const std::string doc = page_image_document(*read);
  EXPECT_NE(doc.find("default-src 'none'; style-src 'unsafe-inline'; img-src data:"), std::string::npos);
  EXPECT_EQ(doc.find("<script>"), std::string::npos);  // an unknown theme is dropped
  EXPECT_NE(doc.find("<div id=\"viewport\"></div>"), std::string::npos);
}

TEST(PageImageFacility, pixels_come_back_at_the_asked_size_as_png_or_a_webp_that_decodes) {
  // A 3 × 2 snapshot of four channels, every byte 200.
  Image shot{3, 2, 4, std::vector<std::uint8_t>(3 * 2 * 4, 200)};
  const ImageLimits limits{1 << 20, 64, 64, 4096};
  for (const char* type : {"image/png", "image/webp"}) {
    nlohmann::json args = good();
    args["type"] = type;
    args["width"] = 4;  // one column more than the snapshot: padded
    args["height"] = 1;  // one row less: cut
    auto read = read_page_image_request(page_image_call(args));
    ASSERT_TRUE(read);
    auto bytes = encode_page_image(*read, shot);
    ASSERT_TRUE(bytes) << type;
    // The sniffed format must follow the reader's webp flag, and the bytes must decode back to the
    // asked 4 × 1, not the snapshot's 3 × 2.
    EXPECT_EQ(detect_image_format(*bytes), read->webp ? ImageFormat::WebP : ImageFormat::Png);
    auto back = decode_image(*bytes, limits);
    ASSERT_TRUE(back) << type;
    EXPECT_EQ(back->width, 4u);
    EXPECT_EQ(back->height, 1u);
  }
}

}  // namespace
}  // namespace vusk
