#pragma once
// The preview of a web page for a bookmark card, and the fetch that builds it.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vusk/bookmark/guarded_fetch.hpp"
#include "vusk/url.hpp"

namespace vusk {

struct BookmarkPreview {
  std::string title;
  std::string description;
  std::string site;
  bool limited = true;               // nothing but the address backs it
  std::optional<std::string> image;  // "data:image/jpeg;base64,..."
  std::optional<std::string> icon;   // "data:image/png;base64,..." or "data:image/svg+xml;base64,..."
  bool image_unavailable = false;    // an image was named but could not be fetched
};

// {title, description, site, limited, image, icon, imageUnavailable}, in that order.
nlohmann::ordered_json preview_to_json(const BookmarkPreview& preview);

// The whole fetch: parse, admit, then every step within its deadline. Fails only for the address itself.
std::expected<BookmarkPreview, std::string> fetch_bookmark_preview(std::string_view url, bool icon_only,
                                                                   AgentOptions options = {});
// budget: the whole call's deadline from its start; tests shorten it.
std::expected<BookmarkPreview, std::string> build_bookmark_preview(
    PreviewAgent& agent, const Url& address, bool icon_only,
    std::chrono::milliseconds budget = std::chrono::seconds(16));

inline constexpr const char* kInvalidAddress = "Endereço inválido.";

}  // namespace vusk
