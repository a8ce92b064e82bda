#pragma once
// Drives the router as the shell does: a real registry, a display-less application handle, a throw-away
// home with Documents and configuration folders, and a call that waits for its one answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include "app_state.hpp"
#include "call_and_wait.hpp"
#include "inert_app_handle.hpp"
#include "router.hpp"

namespace vusk::testing {

class QuietAppHandle : public InertAppHandle {
 public:
  explicit QuietAppHandle(std::filesystem::path home) : home_(std::move(home)) {}
  std::filesystem::path app_config_dir() const override { return home_ / ".config" / "dev.vusk.app"; }
  std::filesystem::path documents_dir() const override { return home_ / "Documentos"; }
  std::filesystem::path home_dir() const override { return home_; }
  std::string version() const override { return "0.7.0-test"; }
  void emit(const std::string& event, const nlohmann::ordered_json&) override { events.push_back(event); }
  std::optional<std::filesystem::path> pick_folder(WindowHandle, const std::string& title) override {
    dialog_titles.push_back(title);
    return next_folder;
  }

  struct SaveRequest {
    std::string title;
    std::string name;
    std::vector<FileFilter> filters;
  };
  std::optional<std::filesystem::path> pick_save_path(WindowHandle, const std::string& title, const std::string& name,
                                                      const std::vector<FileFilter>& filters) override {
    save_requests.push_back({title, name, filters});
    return next_save_path;
  }
  std::optional<std::string> copy_image_to_clipboard(WindowHandle, const ClipboardImage& image) override {
    clipboard = image;
    return std::nullopt;
  }
  std::optional<std::filesystem::path> next_folder;  // what the folder dialog answers; none is a cancel
  std::optional<std::filesystem::path> next_save_path;  // what the save dialog answers; none is a cancel
  std::vector<SaveRequest> save_requests;
  std::optional<ClipboardImage> clipboard;
  std::vector<std::string> dialog_titles;
  std::vector<std::string> events;

 private:
  std::filesystem::path home_;
};

class RouterWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vusk-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = std::filesystem::canonical(pattern);
    handle_.emplace(home_);
    register_app_states(states_);
    root_ = home_ / "ws";
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Opens root_ as the workspace, as ws_open would.
  void open_root() { **states_.state<AppState>().workspace_root.lock() = root_; }

  Answer call(const std::string& name, Payload payload = nlohmann::json::object()) {
    return call_and_wait(states_, *handle_, name, std::move(payload));
  }
  // The error sentence, or "" when the call succeeded.
  std::string error_of(const std::string& name, nlohmann::json args) {
    Answer a = call(name, std::move(args));
    return a.kind == Answer::Kind::Error ? a.error : "";
  }
  nlohmann::json json_of(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << ": " << a.error;
    return a.json_text.empty() ? a.json : nlohmann::json::parse(a.json_text);
  }

  void put(const std::filesystem::path& rel, const std::string& content) const {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  static std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string get(const std::filesystem::path& rel) const { return slurp(root_ / rel); }

  std::filesystem::path home_;
  std::filesystem::path root_;
  // The handle outlives the registry: a spell load still running at the end of a test announces itself
  // only while its record is current, and the registry's end clears that record under its lock first.
  std::optional<QuietAppHandle> handle_;
  StateRegistry states_;
};

}  // namespace vusk::testing
