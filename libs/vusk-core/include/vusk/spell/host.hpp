#pragma once
// What the spell service needs of the program around it, passed in so that the library knows nothing of
// the shell: the page's event channel, the blocking pool, and where the per-user and program folders are.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vusk::spell {

struct SpellHost {
  // Sends an event to the page; callers ignore whether it arrived.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  // Runs a job on the blocking pool; the job owns what it needs and never throws.
  std::function<void(std::function<void()> job)> run_blocking;
  // The application's configuration folder (dev.vusk.app), where config.md lives.
  std::filesystem::path config_dir;
  // The folder of the running program; none means the folder of /proc/self/exe.
  std::optional<std::filesystem::path> program_dir;
};

}  // namespace vusk::spell
