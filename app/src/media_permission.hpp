#pragma once
// Which of the web view's permission requests the shell grants: the microphone, and the device names that
// come with it, for the program's own page only. Cameras, screens and every other request are refused.
#include <string_view>

namespace vusk {

enum class PermissionRequestKind { UserMedia, DeviceInfo, Other };

struct UserMediaAsk {
  bool audio = false;
  bool video = false;
  bool display = false;
};

bool allow_page_permission(PermissionRequestKind kind, UserMediaAsk media, std::string_view page_uri,
                           std::string_view app_origin);

}  // namespace vusk
