#pragma once

namespace vusk {

// The whole start-up; returns the process's exit status once the window has closed. Test builds accept
// `--automation`: a WebDriver session may then drive the window; other builds refuse it.
int run_app(int argc, char** argv);

}  // namespace vusk
