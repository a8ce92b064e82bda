#pragma once
// The spell service's view of the program: events through the shell, jobs on the command runtime's
// blocking pool, the per-user configuration folder. Opening a workspace reloads the spell engine with
//   spell::start_spell_reload(ctx.spell_runtime(), spell_host(ctx.handle()), root)
// (vusk/spell/runtime.hpp); its only error is the poisoned-lock sentence, which becomes ws_open's answer.
#include "app_handle.hpp"
#include "vusk/spell/host.hpp"

namespace vusk {

// The handle must outlive every job the host starts (it lives for the whole process).
spell::SpellHost spell_host(AppHandle& handle);

}  // namespace vusk
