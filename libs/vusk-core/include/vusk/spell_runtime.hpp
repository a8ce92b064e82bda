#pragma once
// The spell-checking service's state, registered at start beside AppState and reached by every spell
// command. Empty until the service brings its guards, status record and catalogue.

namespace vusk {

struct Runtime {};

}  // namespace vusk
