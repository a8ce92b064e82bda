// write_page_zip on a workspace of media files (1 GiB by default, in 64 MiB files) beside `cp` of the same
// files into one folder, the floor. Usage: build/bench/page_zip_bench [MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vusk/page_export.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const fs::path dir = fs::temp_directory_path() / "vusk-page-zip-bench";
  fs::remove_all(dir);
  const fs::path root = dir / "ws";
  fs::create_directories(root / ".vusk" / "media" / "ab");
  std::vector<vusk::PageArchiveEntry> entries;
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
  std::string sources;
  for (std::size_t written = 0, n = 0; written < mib; ++n) {
    const std::string name = ".vusk/media/ab/" + std::to_string(n) + ".bin";
    std::ofstream out(root / name, std::ios::binary);
    for (std::size_t k = 0; k < 64 && written < mib; ++k, ++written) out.write(block.data(), std::streamsize(block.size()));
    entries.push_back({name, std::nullopt, name});
    sources += " '" + (root / name).string() + "'";
  }
  std::system("sync");
  auto timed = [](auto&& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  fs::create_directories(dir / "cp");
  const double cp = timed([&] { std::system(("cp" + sources + " '" + (dir / "cp").string() + "' && sync").c_str()); });
  const fs::path archive = dir / "page.zip";
  const double zip = timed([&] {
    auto saved = vusk::save_through_temporary(archive, ".vusk-zip-", [&](const fs::path& temp, int) {
      return vusk::write_page_zip(temp, root, entries);
    });
    if (!saved) std::fprintf(stderr, "%s\n", saved.error().c_str());
  });
  const double total = double(mib) / 1024.0;
  std::printf("%zu MiB in %zu files\n", mib, entries.size());
  std::printf("cp + sync       %6.2f s  %7.1f MiB/s\n", cp, double(mib) / cp);
  std::printf("write_page_zip  %6.2f s  %7.1f MiB/s  (%.0f %% of cp, %.2f GiB)\n", zip, double(mib) / zip,
              100.0 * cp / zip, total);
  fs::remove_all(dir);
  return 0;
}
