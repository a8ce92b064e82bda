// The gate's cost per call beside the path check it replaced: `realpath` of the joined path (the peer, as the
// storage core judged every path before) against opening the root and looking the path up by descriptor,
// for a metadata look and for a whole 1 KiB read; then a path of many names, whose check must grow linearly.
// Rounds are interleaved and medians compared. Usage: build/bench/workspace_gate_bench
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Nanoseconds per call of `f` over `n` calls.
double per_call_ns(int n, const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
}

void pair(const char* what, int n, const std::function<void()>& ours, const std::function<void()>& peer) {
  std::vector<double> a, b;
  for (int round = 0; round < 7; ++round) {
    a.push_back(per_call_ns(n, ours));
    b.push_back(per_call_ns(n, peer));
  }
  std::printf("%-44s %10.0f ns %10.0f ns %8.2f\n", what, median(a), median(b), median(a) / median(b));
}

}  // namespace

int main() {
  const fs::path root = fs::canonical(fs::temp_directory_path()) / ("vusk-gate-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "area/projeto/notas/semana");
  const std::string path = "area/projeto/notas/semana/nota.md";
  std::ofstream(root / path) << std::string(1024, 'a');
  fs::create_directory_symlink(root / "area", root / "atalho");
  const std::string linked = "atalho/projeto/notas/semana/nota.md";

  std::printf("%-44s %13s %13s %8s\n", "", "gate", "realpath", "ratio");
  for (const auto& [label, p] : {std::pair{"stat, 5 names", path}, std::pair{"stat through an absolute link", linked}}) {
    pair(label, 20000,
         [&, p = p] {
           auto gate = vusk::WorkspaceGate::open(root);
           (void)gate->stat(p);
         },
         [&, p = p] {
           char resolved[PATH_MAX];
           const fs::path joined = root / p;
           struct stat st {};
           if (::realpath(joined.c_str(), resolved)) (void)::stat(joined.c_str(), &st);
         });
  }
  pair("read 1 KiB", 20000, [&] { (void)vusk::read_workspace_text(root, path); },
       [&] {
         char resolved[PATH_MAX];
         const fs::path joined = root / path;
         struct stat st {};
         if (!::realpath(joined.c_str(), resolved) || ::stat(joined.c_str(), &st) != 0) return;
         const int fd = ::open(joined.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
         if (fd < 0) return;
         std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
         (void)::read(fd, text.data(), text.size());
         ::close(fd);
       });

  std::printf("\n%-44s %13s\n", "path of many names (refused as too long)", "per call");
  for (int names : {4000, 8000, 16000, 32000}) {
    std::string deep;
    for (int i = 0; i < names; ++i) deep += "a/";
    deep += "b.md";
    const double ns = per_call_ns(200, [&] { (void)vusk::read_workspace_text(root, deep); });
    std::printf("%-44s %10.3f ms\n", (std::to_string(names) + " names").c_str(), ns / 1e6);
  }
  fs::remove_all(root);
}
