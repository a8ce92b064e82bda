/*
 * Stands in for the desktop handle without a display. Folders come from HOME and the XDG
 * variables, and dialogs and the screen colour answer from environment variables. emit queues each
 * event under mutex_ and then calls the listener set by on_event. take_events drains that queue.
 * copy_image_to_clipboard keeps the image in memory and can also write it to a file.
 */
#include "headless_handle.hpp"

#include <cstdlib>
#include <fstream>

namespace vusk {

namespace {

// A variable set to the empty string counts as unset, so such a dialog variable cancels the dialog
// and a folder falls back to its default.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> env_path(const char* name) {
  if (auto value = env(name)) return std::filesystem::path(*value);
  return std::nullopt;
}

}  // namespace

HeadlessHandle::HeadlessHandle(std::string version) : version_(std::move(version)) {}

// When HOME is unset or empty, the home folder is the root.
std::filesystem::path HeadlessHandle::home_dir() const { return env_path("HOME").value_or("/"); }

std::filesystem::path HeadlessHandle::app_config_dir() const {
  // For example, with HOME=/h and no XDG_CONFIG_HOME, the result is /h/.config/dev.vusk.app.
  auto base = env_path("XDG_CONFIG_HOME").value_or(home_dir() / ".config");
  return base / "dev.vusk.app";
}

std::filesystem::path HeadlessHandle::documents_dir() const {
  // There is no fallback here: an unset variable gives an empty path.
  return env_path("XDG_DOCUMENTS_DIR").value_or(std::filesystem::path());
}

void HeadlessHandle::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  // The listener is copied under the lock and called after it is released. That lets a listener
  // call take_events or emit without deadlocking on the non-recursive mutex.
  std::function<void()> listener;
  {
    std::lock_guard hold(mutex_);
    events_.push_back({event, payload});
    listener = listener_;
  }
  if (listener) listener();
}

void HeadlessHandle::on_event(std::function<void()> listener) {
  std::lock_guard hold(mutex_);
  listener_ = std::move(listener);
}

std::vector<QueuedEvent> HeadlessHandle::take_events() {
  std::lock_guard hold(mutex_);
  // Moves every event out, oldest first, then clears the queue so no event is answered twice.
  std::vector<QueuedEvent> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
  events_.clear();
  return out;
}

std::optional<std::filesystem::path> HeadlessHandle::pick_folder(WindowHandle, const std::string&) {
  return env_path("VUSK_HARNESS_PICK_FOLDER");
}

std::optional<std::filesystem::path> HeadlessHandle::pick_file(WindowHandle, const std::string&,
                                                               const std::vector<FileFilter>&) {
  return env_path("VUSK_HARNESS_PICK_FILE");
}

std::optional<std::filesystem::path> HeadlessHandle::pick_save_path(WindowHandle, const std::string&,
                                                                    const std::string&,
                                                                    const std::vector<FileFilter>&) {
  return env_path("VUSK_HARNESS_SAVE_PATH");
}

std::optional<std::string> HeadlessHandle::copy_image_to_clipboard(WindowHandle, const ClipboardImage& image) {
  const Bytes& png = image.png;
  {
    std::lock_guard hold(mutex_);
    // The in-memory copy is updated before the file write, so it holds the image even when the
    // write fails.
    clipboard_ = png;
  }
  if (auto file = env_path("VUSK_HARNESS_CLIPBOARD_FILE")) {
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) return "não foi possível copiar a imagem";
  }
  return std::nullopt;
}

Bytes HeadlessHandle::clipboard() const {
  std::lock_guard hold(mutex_);
  return clipboard_;
}

std::optional<std::string> HeadlessHandle::sample_screen_colour(WindowHandle) {
  return env("VUSK_HARNESS_SCREEN_COLOUR");
}

// Always false: nothing is ever signalled.
bool HeadlessHandle::signal_attention(WindowHandle, bool) { return false; }

}  // namespace vusk
