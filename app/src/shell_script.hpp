#pragma once
// The one global script object the page's command bridge detects (window.__VUSK_SHELL__), plus the opener's
// link-click takeover. The desktop shell and the test harness inject the same text; only the transport differs.
#include <string>

namespace vusk {

struct ShellTransport {
  std::string ipc_base;     // "ipc://localhost/" in the desktop shell, "/ipc/" in the harness
  std::string key;          // the per-launch key, sent as x-ipc-key
  std::string events_url;   // empty: the native side pushes events itself; else a long-poll address
  std::string version;      // the application's version
  bool page_image = false;  // the shell draws page pictures itself ("__page_image")
  bool clipboard_image = false;  // the shell reads images off the system clipboard ("__clipboard_image")
  bool interface_language = false;  // the web view takes the page's language for its own ("__interface_language")
};

std::string shell_script(const ShellTransport& transport);

}  // namespace vusk
