/*
 * Serves the shell's own facilities: it checks the page's picture request, builds the document the
 * offscreen view loads, cuts or pads the rendered pixels and encodes them. It also answers
 * "__open" and "__reveal" through an Opener and makes the random launch key. A picture goes from
 * read_page_image_request to page_image_document, is rendered by the offscreen view, and ends in
 * encode_page_image.
 */
#include "shell_facilities.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace vusk {

namespace {

constexpr std::uint32_t kMaxSide = 8192;
constexpr std::uint64_t kMaxPixels = 24'000'000;

// Text for an attribute value: the few characters HTML gives meaning there.
std::string attribute_text(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

}  // namespace

std::expected<PageImageRequest, std::string> read_page_image_request(const Call& call) {
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  // Every refusal gives the same sentence, so the page cannot tell which argument was wrong.
  if (!json || !json->is_object()) return std::unexpected(kPageImageFailed);
  const nlohmann::json& a = *json;
  // A key that is missing or holds a non-number counts as absent, not as zero.
  auto number = [&](const char* key) -> std::optional<double> {
    if (!a.contains(key) || !a[key].is_number()) return std::nullopt;
    return a[key].get<double>();
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!a.contains(key) || !a[key].is_string()) return std::nullopt;
    return a[key].get<std::string>();
  };
  PageImageRequest r;
  auto markup = text("markup");
  auto width = number("width"), height = number("height"), scale = number("scale");
  auto type = text("type");
  if (!markup || markup->empty() || !width || !height || !scale || !type) return std::unexpected(kPageImageFailed);
  // Fractional sides such as 800.5 are refused, and a NaN scale fails because no comparison with
  // NaN is true.
  if (*width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide || *width != std::floor(*width) ||
      *height != std::floor(*height) || !(*scale > 0 && *scale <= 2))
    return std::unexpected(kPageImageFailed);
  r.width = static_cast<std::uint32_t>(*width);
  r.height = static_cast<std::uint32_t>(*height);
  // Both sides can be within limits and still be refused: 8192 by 8192 is about 67 MP, while 6000
  // by 4000 is exactly 24 MP and passes.
  if (std::uint64_t{r.width} * r.height > kMaxPixels) return std::unexpected(kPageImageFailed);
  if (*type != "image/png" && *type != "image/webp") return std::unexpected(kPageImageFailed);
  r.webp = *type == "image/webp";
  r.scale = *scale;
  // A missing background counts as "grid"; only "transparent" removes the background.
  r.transparent = text("background").value_or("grid") == "transparent";
  const std::string theme = text("theme").value_or("");
  // Any other theme is dropped, so the document gets no data-theme attribute.
  if (theme == "light" || theme == "dark") r.theme = theme;
  r.markup = std::move(*markup);
  return r;
}

std::string page_image_document(const PageImageRequest& request) {
  std::string doc = "<!DOCTYPE html><html";
  if (!request.theme.empty()) doc += " data-theme=\"" + attribute_text(request.theme) + "\"";
  doc +=
      "><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:; font-src data:\"></head><body style=\"margin:0;background:";
  // Nothing outside the document loads, so only the markup's own styles can give --panel-2 a
  // value.
  doc += request.transparent ? "transparent" : "var(--panel-2)";
  doc += "\">";
  // The markup goes into the body as given, without escaping.
  doc += request.markup;
  doc += "</body></html>";
  return doc;
}

std::expected<Bytes, std::string> encode_page_image(const PageImageRequest& request, const Image& pixels) {
  Image out;
  out.width = request.width;
  out.height = request.height;
  out.channels = 4;
  // Zero-filled, so any padding is transparent black.
  out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
  const Image rgba = pixels.channels == 4 ? Image{} : to_rgba(pixels);
  const Image& source = pixels.channels == 4 ? pixels : rgba;
  // For example, a 900 by 500 source with an 800 by 600 request copies 800 pixels of each of 500
  // rows, and the last 100 rows stay zero.
  const std::uint32_t rows = std::min(out.height, source.height), cols = std::min(out.width, source.width);
  for (std::uint32_t y = 0; y < rows; ++y)
    std::copy_n(source.pixels.data() + std::size_t{y} * source.width * 4, std::size_t{cols} * 4,
                out.pixels.data() + std::size_t{y} * out.width * 4);
  auto encoded = request.webp ? encode_webp(out, 94) : encode_png(out);
  if (!encoded) return std::unexpected(kPageImageFailed);
  return std::move(*encoded);
}

std::optional<Answer> answer_shell_facility(const AppConfig& config, Opener& opener, const Call& call) {
  // Other names give no answer, so the caller handles them elsewhere.
  if (call.name != "__open" && call.name != "__reveal") return std::nullopt;
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  const char* key = call.name == "__open" ? "url" : "path";
  if (!json || !json->is_object() || !json->contains(key) || !(*json)[key].is_string())
    return Answer::of_error(std::string("invalid args `") + key + "` for command `" + call.name + "`");
  const std::string value = (*json)[key].get<std::string>();
  std::optional<std::string> failure;
  if (call.name == "__open") {
    // Only addresses go through opener_allows; reveal paths are handed to the opener directly.
    if (!opener_allows(config, value)) return Answer::of_error("endereço não permitido: " + value);
    failure = opener.open_address(value);
  } else {
    failure = opener.reveal_path(value);
  }
  if (failure) return Answer::of_error(*failure);
  // Success answers JSON null.
  return Answer::of_json(nullptr);
}

std::string make_launch_key() {
  unsigned char bytes[32];
  size_t filled = 0;
  // getrandom may return fewer bytes than asked, so it is called again until all 32 are filled;
  // any error, an interruption included, throws.
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) throw std::runtime_error("no random source for the launch key");
    filled += static_cast<size_t>(n);
  }
  std::string key;
  char buf[3];
  // Each byte becomes two hex digits, giving 64 characters.
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    key += buf;
  }
  return key;
}

}  // namespace vusk
