// The price of our own steps in a page write: fs_write_text's blocking work (write lock, fresh mutation
// generation, atomic write with its flushes) beside a plain write + fsync + rename loop on the same disk.
// Prints the median time per write of each and their ratio. Run from a folder on the disk to measure.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vusk/storage/file_commands.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double median_ms(int rounds, const std::function<bool()>& once) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!once()) {
      std::fprintf(stderr, "write failed\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int main(int argc, char** argv) {
  std::string pattern = ((argc > 1 ? fs::path(argv[1]) : fs::current_path()) / "vusk-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = fs::canonical(pattern);
  const fs::path plain_dir = root / "plain";
  fs::create_directories(plain_dir);
  const std::string temp = (plain_dir / ".tmp").string(), target = (plain_dir / "board.md").string();

  std::printf("%-8s %14s %14s %8s\n", "size", "fs_write_text", "write+fsync+rename", "ratio");
  struct Size {
    const char* label;
    std::size_t bytes;
    int rounds;
  };
  for (const Size s :
       {Size{"1 KiB", 1u << 10, 200}, Size{"1 MiB", 1u << 20, 40}, Size{"32 MiB", 32u << 20, 7}}) {
    const std::string content(s.bytes, 'x');
    const double ours = median_ms(s.rounds, [&] {
      return vusk::fs_write_text_blocking(root, "bench/board.md", content, std::nullopt).has_value();
    });
    const double peer = median_ms(s.rounds, [&] {
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      const bool ok = fd >= 0 &&
                      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                      ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      return ok && ::rename(temp.c_str(), target.c_str()) == 0;
    });
    std::printf("%-8s %11.3f ms %15.3f ms %7.2fx\n", s.label, ours, peer, ours / peer);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
