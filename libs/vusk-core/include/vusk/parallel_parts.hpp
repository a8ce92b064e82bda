#pragma once
// Work split into parts that may run side by side: some parts go to a pool through `post`, the calling
// thread takes the rest itself, and the call returns once every part has run. The caller waits only for
// parts another thread has already started, so a busy pool never holds it up (nor deadlocks it when the
// caller is itself a pool thread).
#include <cstddef>
#include <functional>

namespace vusk {

// Hands a job to another thread; it may run late or, when `post` throws, not at all.
using PostJob = std::function<void(std::function<void()>)>;

// part(0) … part(parts - 1), each exactly once, on up to `helpers` posted jobs and the caller. An exception
// of a part is rethrown here after all parts have ended.
void run_parts(std::size_t parts, std::size_t helpers, const std::function<void(std::size_t)>& part,
               const PostJob& post);

}  // namespace vusk
