#include "media_permission.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vusk {
namespace {

TEST(MediaPermission, only_the_own_page_gets_the_microphone_and_device_names) {
  constexpr std::string_view origin = "vusk://localhost";
  struct Case {
    PermissionRequestKind kind;
    UserMediaAsk media;
    std::string_view uri;
    bool allowed;
  };
  const Case cases[] = {
      {PermissionRequestKind::UserMedia, {.audio = true}, "vusk://localhost/index.html", true},
      {PermissionRequestKind::DeviceInfo, {}, "vusk://localhost/index.html", true},
      {PermissionRequestKind::UserMedia,
       {.audio = true, .video = true},
       "vusk://localhost/index.html",
       false},
      {PermissionRequestKind::UserMedia, {.video = true}, "vusk://localhost/index.html", false},
      {PermissionRequestKind::UserMedia, {.audio = true, .display = true}, "vusk://localhost/", false},
      {PermissionRequestKind::UserMedia, {}, "vusk://localhost/index.html", false},
      {PermissionRequestKind::Other, {}, "vusk://localhost/index.html", false},
      {PermissionRequestKind::UserMedia, {.audio = true}, "https://example.com/", false},
      {PermissionRequestKind::UserMedia, {.audio = true}, "vusk://localhost.example/", false},
      {PermissionRequestKind::DeviceInfo, {}, "vusk://localhost", false},
      {PermissionRequestKind::DeviceInfo, {}, "", false},
  };
  for (const auto& c : cases) {
    // The URI is streamed into the failure message so a failing row can be found.
    EXPECT_EQ(allow_page_permission(c.kind, c.media, c.uri, origin), c.allowed) << c.uri;
  }
}

}  // namespace
}  // namespace vusk
