/*
 * Every override answers at once with a fixed value. The three folders are "/nonexistent", the
 * version is "test", emit discards, the pickers, clipboard and colour sampler give empty
 * optionals, and signal_attention gives false. A subclass replaces only the members a test
 * inspects.
 */
#pragma once
// An application handle that does nothing: no per-user folders, events dropped, every dialog cancelled, no
// clipboard, colour or signal. Tests override only what they watch.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_handle.hpp"

namespace vusk::testing {

class InertAppHandle : public AppHandle {
 public:
  // The same path for all three folders, so nothing the code under test does with them reaches a
  // real user folder.
  std::filesystem::path app_config_dir() const override { return "/nonexistent"; }
  std::filesystem::path documents_dir() const override { return "/nonexistent"; }
  std::filesystem::path home_dir() const override { return "/nonexistent"; }
  std::string version() const override { return "test"; }
  void emit(const std::string&, const nlohmann::ordered_json&) override {}
  std::optional<std::filesystem::path> pick_folder(WindowHandle, const std::string&) override { return {}; }
  std::optional<std::filesystem::path> pick_file(WindowHandle, const std::string&,
                                                 const std::vector<FileFilter>&) override {
    return {};
  }
  std::optional<std::filesystem::path> pick_save_path(WindowHandle, const std::string&, const std::string&,
                                                      const std::vector<FileFilter>&) override {
    return {};
  }
  std::optional<std::string> copy_image_to_clipboard(WindowHandle, const ClipboardImage&) override { return {}; }
  std::optional<std::string> sample_screen_colour(WindowHandle) override { return {}; }
  bool signal_attention(WindowHandle, bool) override { return false; }
};

}  // namespace vusk::testing
