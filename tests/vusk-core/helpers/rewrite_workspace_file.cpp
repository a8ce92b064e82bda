// Rewrites one workspace file for ever, alternating two contents of the same size, until it is killed:
// rewrite_workspace_file <workspace> <path>. Prints "writing" after the first complete write.
#include <cstdio>
#include <string>

#include "vusk/storage/atomic_write.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
  for (unsigned long i = 0;; ++i) {
    if (!vusk::write_workspace_text(argv[1], argv[2], i % 2 ? b : a)) return 1;
    if (i == 0) {
      std::puts("writing");
      std::fflush(stdout);
    }
  }
}
