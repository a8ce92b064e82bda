#pragma once
// What a command body may ask of the shell besides its arguments: the per-user folders, events to the page,
// and the native facilities (dialogs, clipboard, screen colour, signal). The desktop shell implements it over
// GTK; the test harness implements it without a display. Every member may be called from any thread; the
// facilities that need the GTK main thread post their work there and block only the calling thread.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ipc.hpp"

namespace vusk {

struct FileFilter {
  std::string name;                     // "Imagens"
  std::vector<std::string> extensions;  // {"png", "webp"}
};

// An image for the clipboard: its decoded pixels and the encoded forms other programs ask for.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;   // 8-bit RGBA, rows top to bottom
  Bytes png;                        // the "image/png" answer: the received PNG, or the pixels encoded
  std::optional<Bytes> webp;        // the received bytes of a WebP
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The user's roaming configuration folder joined with the application identifier (dev.vusk.app).
  virtual std::filesystem::path app_config_dir() const = 0;
  // The user's Documents folder; empty when the user has none (the home folder stands in for it).
  virtual std::filesystem::path documents_dir() const = 0;
  virtual std::filesystem::path home_dir() const = 0;
  // The program's version, "0.7.0-test.28".
  virtual std::string version() const = 0;

  // Sends an event to the page (spell-loading, spell-ready, spell-progress).
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

  // Native dialogs parented to the calling window; none when the user cancels.
  virtual std::optional<std::filesystem::path> pick_folder(WindowHandle window, const std::string& title) = 0;
  virtual std::optional<std::filesystem::path> pick_file(WindowHandle window, const std::string& title,
                                                         const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> pick_save_path(WindowHandle window, const std::string& title,
                                                              const std::string& default_name,
                                                              const std::vector<FileFilter>& filters) = 0;

  // Puts an image on the clipboard, offered in the image types the display knows; an error sentence when it
  // cannot.
  virtual std::optional<std::string> copy_image_to_clipboard(WindowHandle window, const ClipboardImage& image) = 0;
  // The colour under the pointer as "#rrggbb", or none where the display gives no pixels.
  virtual std::optional<std::string> sample_screen_colour(WindowHandle window) = 0;
  // Draws the user's attention to an unfocused window; true only when a tone is known to have sounded.
  virtual bool signal_attention(WindowHandle window, bool audible) = 0;
};

}  // namespace vusk
