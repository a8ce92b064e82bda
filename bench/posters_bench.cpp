// Milliseconds per poster (decode, area-average into 960 x 640, PNG encode) of the JPEG files given.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "vusk/image_cache.hpp"

int main(int argc, char** argv) {
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (files.empty()) return 2;
  (void)vusk::make_poster(files[0]);  // warm the caches once
  const auto started = std::chrono::steady_clock::now();
  for (const auto& bytes : files)
    if (!vusk::make_poster(bytes)) return 1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("%.1f\n", ms / files.size());
  return 0;
}
