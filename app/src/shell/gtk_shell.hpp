#pragma once
// The desktop shell over GTK 3 and WebKitGTK: the window "main", the page scheme, the invoke channel, events,
// dialogs, the opener, the clipboard, screen colour and the attention signal. The only code that includes GTK.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app_config.hpp"
#include "app_handle.hpp"
#include "ipc.hpp"

namespace vusk {

// The router as the shell sees it: true when the name was one of the program's commands.
using InvokeHandler = std::function<bool(Call)>;

class GtkShell {
 public:
  explicit GtkShell(std::string launch_key);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  AppHandle& handle();
  void set_invoke_handler(InvokeHandler handler);
  // Creates the window with its web view showing the page; an error description when it cannot. With
  // `automation`, a WebDriver session started on the web context is handed this window's view.
  std::optional<std::string> build(const AppConfig& config, bool automation = false);
  // Runs the event loop until the window has closed.
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vusk
