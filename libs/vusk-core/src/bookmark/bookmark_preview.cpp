#include "vusk/bookmark/bookmark_preview.hpp"

namespace vusk {

nlohmann::ordered_json preview_to_json(const BookmarkPreview& p) {
  nlohmann::ordered_json j;
  j["title"] = p.title;
  j["description"] = p.description;
  j["site"] = p.site;
  j["limited"] = p.limited;
  j["image"] = p.image ? nlohmann::ordered_json(*p.image) : nlohmann::ordered_json(nullptr);
  j["icon"] = p.icon ? nlohmann::ordered_json(*p.icon) : nlohmann::ordered_json(nullptr);
  j["imageUnavailable"] = p.image_unavailable;
  return j;
}

}  // namespace vusk
