// write_page_zip of a workspace of media files (1 GiB by default, in 64 MiB files) into an archive saved
// through its temporary file, beside `cp` of the same files into one folder (the floor); both end on disk
// (fsync of the archive, `sync` of the copies). Interleaved rounds, medians. Usage: page_zip_bench [MiB]
// [rounds]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_rounds.hpp"
#include "vusk/page_export.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path dir = fs::temp_directory_path() / ("vusk-page-zip-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path root = dir / "ws";
  fs::create_directories(root / ".vusk" / "media" / "ab");
  std::vector<vusk::PageArchiveEntry> entries;
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
  std::string sources, copied;
  for (std::size_t written = 0, n = 0; written < mib; ++n) {
    const std::string name = ".vusk/media/ab/" + std::to_string(n) + ".bin";
    std::ofstream out(root / name, std::ios::binary);
    for (std::size_t k = 0; k < 64 && written < mib; ++k, ++written)
      out.write(block.data(), std::streamsize(block.size()));
    entries.push_back({name, std::nullopt, name});
    sources += " '" + (root / name).string() + "'";
    copied += " '" + (dir / "cp" / (std::to_string(n) + ".bin")).string() + "'";
  }
  std::system("sync");

  const fs::path copies = dir / "cp";
  const fs::path archive = dir / "page.zip";
  // `sync` of the copies alone (fsync each), as ours flushes its one archive, not the whole machine's writes.
  const std::string cp = "cp" + sources + " '" + copies.string() + "' && sync" + copied;
  bool failed = false;
  // Each side's output goes before the other runs, so neither writes over a file or fills the disk.
  auto floor = [&] {
    fs::remove(archive);
    fs::create_directories(copies);
    const double s = bench::seconds_of([&] { failed |= std::system(cp.c_str()) != 0; });
    fs::remove_all(copies);
    return s;
  };
  auto ours = [&] {
    fs::remove_all(copies);
    const double s = bench::seconds_of([&] {
      auto saved = vusk::save_through_temporary(archive, ".vusk-zip-", [&](const fs::path& temp, int) {
        return vusk::write_page_zip(temp, root, entries);
      });
      if (!saved) {
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        failed = true;
      }
    });
    fs::remove(archive);
    return s;
  };
  const bench::Pair medians = bench::interleave(rounds, ours, floor);
  fs::remove_all(dir);
  if (failed) return 1;

  std::printf("%zu MiB in %zu files, %d rounds\n", mib, entries.size(), rounds);
  const double ours_rate = double(mib) / medians.ours, floor_rate = double(mib) / medians.floor;
  // A rate, so the ratio is the floor's over ours; the goal, at least 70 % of cp's speed, is a ratio of 1.43
  // or less.
  bench::report("write_page_zip of " + std::to_string(mib) + " MiB of media, MiB/s", ours_rate, "cp + sync",
                floor_rate, "MiB/s", floor_rate / ours_rate);
  std::printf("write_page_zip reaches %.0f %% of cp's speed\n", 100.0 * ours_rate / floor_rate);
  return 0;
}
