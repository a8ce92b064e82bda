#pragma once
// The shell's own facilities that the page reaches over the invoke channel without going through the router:
// the opener's two operations.
#include <filesystem>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "ipc.hpp"

namespace vusk {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands an address to the system's default handler.
  virtual std::optional<std::string> open_address(const std::string& address) = 0;
  // Shows a file or folder in the file manager; never opens or runs the file itself.
  virtual std::optional<std::string> reveal_path(const std::filesystem::path& path) = 0;
};

// Answers the call when it names a shell facility ("__open", "__reveal"); none for every other name.
std::optional<Answer> answer_shell_facility(const AppConfig& config, Opener& opener, const Call& call);

// 32 bytes from the operating system's random source, as lower-case hex.
std::string make_launch_key();

}  // namespace vusk
