#pragma once
// The application handle without a display, for the test harness and in-process tests. Per-user folders come
// from HOME and XDG_* as the desktop would read them; events wait in a queue until someone takes them;
// dialogs answer from environment variables (VUSK_HARNESS_PICK_FOLDER, VUSK_HARNESS_PICK_FILE,
// VUSK_HARNESS_SAVE_PATH) or are cancelled when the variable is unset; the clipboard keeps the last image
// (written to VUSK_HARNESS_CLIPBOARD_FILE when set); the screen colour is VUSK_HARNESS_SCREEN_COLOUR or
// none; no tone ever sounds.
#include <deque>
#include <functional>
#include <mutex>

#include "app_handle.hpp"

namespace vusk {

struct QueuedEvent {
  std::string event;
  nlohmann::ordered_json payload;
};

class HeadlessHandle : public AppHandle {
 public:
  explicit HeadlessHandle(std::string version);

  std::filesystem::path app_config_dir() const override;
  std::filesystem::path documents_dir() const override;
  std::filesystem::path home_dir() const override;
  std::string version() const override { return version_; }

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;

  std::optional<std::filesystem::path> pick_folder(WindowHandle window, const std::string& title) override;
  std::optional<std::filesystem::path> pick_file(WindowHandle window, const std::string& title,
                                                 const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> pick_save_path(WindowHandle window, const std::string& title,
                                                      const std::string& default_name,
                                                      const std::vector<FileFilter>& filters) override;

  std::optional<std::string> copy_image_to_clipboard(WindowHandle window, const ClipboardImage& image) override;
  std::optional<std::string> sample_screen_colour(WindowHandle window) override;
  bool signal_attention(WindowHandle window, bool audible) override;

  // Every queued event, oldest first, leaving the queue empty.
  std::vector<QueuedEvent> take_events();
  // Called (on the emitting thread, no lock held) after each event is queued.
  void on_event(std::function<void()> listener);
  Bytes clipboard() const;

 private:
  std::string version_;
  mutable std::mutex mutex_;
  std::function<void()> listener_;
  std::deque<QueuedEvent> events_;
  Bytes clipboard_;
};

}  // namespace vusk
