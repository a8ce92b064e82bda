#pragma once
// The shared runtime of the asynchronous commands: one io_context with a few worker threads for the command
// tasks, one thread pool for their blocking work (files, images, archives, dialogs) and one of its own for
// network work, so no number of slow hosts delays a save. Created on first use and kept for the life of the
// process. A task awaits its blocking work without holding a worker,
// so any number of calls can be in flight.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace vusk {

class CommandRuntime {
 public:
  static CommandRuntime& shared();

  asio::io_context& io() { return io_; }
  asio::thread_pool& blocking_pool() { return blocking_; }
  asio::thread_pool& network_pool() { return network_; }

  // Starts a detached task on the worker threads; nobody waits for it and nothing cancels it.
  void spawn(asio::awaitable<void> task);

  ~CommandRuntime();

 private:
  CommandRuntime();
  struct Workers;

  asio::io_context io_;
  asio::thread_pool blocking_;
  asio::thread_pool network_;
  std::unique_ptr<Workers> workers_;
};

// The description of blocking work that ended by an exception instead of a result.
std::string failed_task_description(std::exception_ptr failure);

namespace detail {
template <class R>
using BlockingResult = std::expected<R, std::string>;

template <class F>
BlockingResult<std::invoke_result_t<F&>> run_caught(F& work) {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      work();
      return {};
    } else {
      return work();
    }
  } catch (...) {
    return std::unexpected(failed_task_description(std::current_exception()));
  }
}
}  // namespace detail

// Runs `work` (which owns copies of all it needs) on `pool` and resumes the awaiting task on its own
// executor with the work's result, or with the failed task's description when the work threw.
template <class F>
asio::awaitable<detail::BlockingResult<std::invoke_result_t<F&>>> run_on(asio::thread_pool& pool, F work) {
  using Out = detail::BlockingResult<std::invoke_result_t<F&>>;
  auto task_executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Out)>(
      [task_executor, &pool](auto handler, F work) {
        asio::post(pool,
                   [task_executor, handler = std::move(handler), work = std::move(work)]() mutable {
                     Out out = detail::run_caught(work);
                     auto resume = asio::get_associated_executor(handler, task_executor);
                     asio::post(resume, [handler = std::move(handler), out = std::move(out)]() mutable {
                       std::move(handler)(std::move(out));
                     });
                   });
      },
      asio::use_awaitable, std::move(work));
}

// Disk and other blocking work.
template <class F>
asio::awaitable<detail::BlockingResult<std::invoke_result_t<F&>>> run_blocking(F work) {
  return run_on(CommandRuntime::shared().blocking_pool(), std::move(work));
}

// Work that waits on the network (previews, downloads, uploads).
template <class F>
asio::awaitable<detail::BlockingResult<std::invoke_result_t<F&>>> run_network(F work) {
  return run_on(CommandRuntime::shared().network_pool(), std::move(work));
}

}  // namespace vusk
