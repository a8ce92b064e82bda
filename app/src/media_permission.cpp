#include "media_permission.hpp"

namespace vusk {

bool allow_page_permission(PermissionRequestKind kind, UserMediaAsk media, std::string_view page_uri,
                           std::string_view app_origin) {
  // The origin must end at a path separator: "vusk://localhost.evil/" is not our page.
  if (app_origin.empty() || page_uri.size() <= app_origin.size() || !page_uri.starts_with(app_origin) ||
      page_uri[app_origin.size()] != '/')
    return false;
  switch (kind) {
    case PermissionRequestKind::UserMedia:
      return media.audio && !media.video && !media.display;
    case PermissionRequestKind::DeviceInfo:
      return true;
    case PermissionRequestKind::Other:
      return false;
  }
  return false;
}

}  // namespace vusk
