#include "vusk/parallel_parts.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace vusk {
namespace {

struct Parts {
  std::size_t count;
  const std::function<void(std::size_t)>* part;  // read only after a part is claimed, while the caller waits
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t finished = 0;
  std::exception_ptr failure;
};

// Claims and runs one part; false when none is left.
bool run_one(Parts& parts) {
  const std::size_t k = parts.next.fetch_add(1);
  if (k >= parts.count) return false;
  std::exception_ptr failure;
  try {
    (*parts.part)(k);
  } catch (...) {
    failure = std::current_exception();
  }
  const std::lock_guard lock(parts.mutex);
  if (failure && !parts.failure) parts.failure = failure;
  if (++parts.finished == parts.count) parts.all_done.notify_all();
  return true;
}

}  // namespace

void run_parts(std::size_t count, std::size_t helpers, const std::function<void(std::size_t)>& part,
               const PostJob& post) {
  if (count == 0) return;
  if (count == 1 || helpers == 0 || !post) {
    for (std::size_t k = 0; k < count; ++k) part(k);
    return;
  }
  // Shared with the posted jobs, which may start after this call has returned and then find nothing left.
  auto parts = std::make_shared<Parts>();
  parts->count = count;
  parts->part = &part;
  for (std::size_t h = 0; h < helpers && h + 1 < count; ++h) {
    try {
      post([parts] {
        while (run_one(*parts)) {
        }
      });
    } catch (...) {
      break;  // no pool to spare: the caller runs the rest
    }
  }
  while (run_one(*parts)) {
  }
  std::unique_lock lock(parts->mutex);
  parts->all_done.wait(lock, [&] { return parts->finished == parts->count; });
  if (parts->failure) std::rethrow_exception(parts->failure);
}

}  // namespace vusk
