#pragma once
// The spell-checking service's state, registered at start beside AppState and reached by every spell
// command: vusk::Runtime, defined with the service.
#include "vusk/spell/runtime.hpp"
