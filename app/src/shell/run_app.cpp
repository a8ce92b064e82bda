#include "shell/run_app.hpp"

namespace vusk {

int run_app() { return 0; }

}  // namespace vusk
