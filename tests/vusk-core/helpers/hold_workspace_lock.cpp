// A second process that holds a workspace's write lock the way the agent program does:
// hold_workspace_lock <workspace> <milliseconds | ->. Prints "locked" once it holds the lock; with "-" it holds
// it until whoever reads that line closes its end, so a loaded machine cannot end the hold early.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / ".vusk";
  std::filesystem::create_directories(dir);
  const int fd = ::open((dir / "mcp.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
  std::puts("locked");
  std::fflush(stdout);
  if (std::string(argv[2]) == "-") {
    // A pipe's write end reports POLLERR once no reader is left.
    pollfd p{STDOUT_FILENO, 0, 0};
    while (::poll(&p, 1, -1) == 0 || !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2])));
  }
  ::close(fd);
  return 0;
}
