#pragma once

namespace vusk {

// The whole start-up; returns the process's exit status once the window has closed.
int run_app();

}  // namespace vusk
