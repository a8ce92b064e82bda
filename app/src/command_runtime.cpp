#include "command_runtime.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <thread>
#include <typeinfo>
#include <vector>

namespace vusk {

namespace {

// Tasks spend their time awaiting, so a few workers suffice; the blocking pool is larger because a folder
// dialog or a slow download keeps one of its threads for as long as it lasts.
unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }
std::size_t blocking_pool_size() { return std::max<std::size_t>(16, 2 * std::thread::hardware_concurrency()); }
// Network work mostly waits; beyond this many at once, more requests queue rather than add threads.
constexpr std::size_t kNetworkPoolSize = 32;

}  // namespace

struct CommandRuntime::Workers {
  asio::executor_work_guard<asio::io_context::executor_type> keep_running;
  std::vector<std::thread> threads;
};

CommandRuntime& CommandRuntime::shared() {
  static CommandRuntime runtime;
  return runtime;
}

CommandRuntime::CommandRuntime()
    : blocking_(blocking_pool_size()), network_(kNetworkPoolSize), workers_(std::make_unique<Workers>(asio::make_work_guard(io_))) {
  for (unsigned i = 0; i < worker_count(); ++i) workers_->threads.emplace_back([this] { io_.run(); });
}

CommandRuntime::~CommandRuntime() {
  workers_->keep_running.reset();
  io_.stop();
  for (auto& t : workers_->threads) t.join();
  blocking_.stop();
  blocking_.join();
  network_.stop();
  network_.join();
}

void CommandRuntime::spawn(asio::awaitable<void> task) { asio::co_spawn(io_, std::move(task), asio::detached); }

std::string failed_task_description(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("a tarefa falhou: ") + e.what();
  } catch (...) {
    return "a tarefa falhou: exceção desconhecida";
  }
}

}  // namespace vusk
