#include "shell_facilities.hpp"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

namespace vusk {

std::optional<Answer> answer_shell_facility(const AppConfig& config, Opener& opener, const Call& call) {
  if (call.name != "__open" && call.name != "__reveal") return std::nullopt;
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  const char* key = call.name == "__open" ? "url" : "path";
  if (!json || !json->is_object() || !json->contains(key) || !(*json)[key].is_string())
    return Answer::of_error(std::string("invalid args `") + key + "` for command `" + call.name + "`");
  const std::string value = (*json)[key].get<std::string>();
  std::optional<std::string> failure;
  if (call.name == "__open") {
    if (!opener_allows(config, value)) return Answer::of_error("endereço não permitido: " + value);
    failure = opener.open_address(value);
  } else {
    failure = opener.reveal_path(value);
  }
  if (failure) return Answer::of_error(*failure);
  return Answer::of_json(nullptr);
}

std::string make_launch_key() {
  unsigned char bytes[32];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) throw std::runtime_error("no random source for the launch key");
    filled += static_cast<size_t>(n);
  }
  std::string key;
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    key += buf;
  }
  return key;
}

}  // namespace vusk
