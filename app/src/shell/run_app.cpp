#include "shell/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app_config.hpp"
#include "command_runtime.hpp"
#include "page_table.hpp"
#include "router.hpp"
#include "shell/gtk_shell.hpp"
#include "shell_facilities.hpp"
#include "state_registry.hpp"

namespace vusk {

namespace {

constexpr size_t kConfigThreadStack = 8 * 1024 * 1024;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The configuration is built on a thread of its own with an 8 MiB stack, and waited for.
AppConfig build_config_on_own_thread() {
  struct Job {
    std::optional<AppConfig> config;
    std::string failure;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "app-config");
        try {
          j->config = build_app_config();
        } catch (const std::exception& e) {
          j->failure = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop("não foi possível criar uma thread com pilha de 8 MiB");
  pthread_join(thread, nullptr);
  if (!job.config) stop("falha ao montar a configuração do aplicativo: " + job.failure);
  return std::move(*job.config);
}

}  // namespace

int run_app(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;
#ifndef VUSK_TEST_AUTOMATION
  if (automation) {
    std::fprintf(stderr, "esta versão do Brask Loft não pode ser controlada por automação (--automation)\n");
    return 2;
  }
#endif
  std::string key;
  try {
    key = make_launch_key();
  } catch (const std::exception& e) {
    stop(std::string("erro ao iniciar o Brask Loft: ") + e.what());
  }
  GtkShell shell(std::move(key));  // invoke channel, dialog and opener facilities
  static StateRegistry states;     // AppState and the spell runtime, for the life of the process
  register_app_states(states);
  AppHandle& handle = shell.handle();
  shell.set_invoke_handler([&handle](Call call) { return invoke_handler_shim(states, handle, std::move(call)); });

  AppConfig config = build_config_on_own_thread();
  if (auto failure = shell.build(config, automation)) stop("erro ao iniciar o Brask Loft: " + *failure);
  // Started once the window is up: the toolkit and the web view fork helpers while they start, and every
  // thread and page of this process makes a fork dearer. Both are ready well before the web process asks
  // for its first page file or sends its first command.
  prefetch_page_files();
  // The command threads (some fifty) start off the window's thread, so the first command does not wait
  // for them there. The process leaves by _Exit, so the detached thread never meets static destruction.
  std::thread([] { (void)CommandRuntime::shared(); }).detach();
  shell.run();
  // The native side saves nothing at exit; worker threads may still be parked, so leave at once.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace vusk
