// Snapshot and encryption of a generated workspace, beside `zip -0 -r -q` of the same folder and
// `openssl enc -aes-256-ctr` of the archive, timed in the same run:
//   build/bench/backup_bench [files=10000] [MiB=1024]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vusk/backup/archive.hpp"
#include "vusk/backup/container.hpp"

namespace fs = std::filesystem;

namespace {

// Runs f once and returns the elapsed steady-clock time in seconds, so wall-clock adjustments do
// not skew the figure.
template <class F>
double seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes two small top-level files plus `files` notes spread over at most 100 space-N folders,
// each note total / files bytes. With files=10000 and 1 GiB, the buffer holds 107375 bytes and
// each note gets 107374. The fixed seed makes the data the same on every run.
void make_workspace(const fs::path& root, std::size_t files, std::uint64_t total) {
  std::mt19937_64 gen(42);
  std::vector<char> data(total / files + 1);
  for (auto& c : data) c = static_cast<char>(gen());
  std::ofstream(root / "workspace.md") << "---\nvusk: 1\n---\n";
  std::ofstream(root / "board.md") << "# Bench\n";
  for (std::size_t i = 0; i < files; ++i) {
    fs::path dir = root / ("space-" + std::to_string(i % 100));
    fs::create_directories(dir);
    // Flips one byte at a moving position before each write, so no two notes have the same
    // contents.
    data[i % data.size()] ^= 1;  // every file differs
    std::ofstream(dir / ("note-" + std::to_string(i) + ".md"), std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size() - 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 10000;
  // The second argument counts MiB, and shifting by 20 turns it into bytes: the default 1024 gives
  // 1073741824.
  const std::uint64_t total = (argc > 2 ? std::stoull(argv[2]) : 1024) << 20;
  // The process id in the folder name keeps runs that happen at the same time apart.
  fs::path scratch = fs::temp_directory_path() / ("vusk-backup-bench-" + std::to_string(::getpid()));
  fs::path root = scratch / "ws";
  fs::create_directories(root);
  root = fs::canonical(root);
  make_workspace(root, files, total);
  // Flushes the generated files to disk, so pending writes from generation are less likely to land
  // in the timed runs.
  std::system("sync");

  // Holds the archive outside the timing lambda so it outlives it; the encryption step reads its
  // path and length.
  std::optional<vusk::TempFile> archive;
  double snapshot = seconds([&] {
    auto a = vusk::backup::build_backup_archive(root, scratch);
    if (!a) {
      std::fprintf(stderr, "snapshot failed: %s\n", a.error().c_str());
      std::exit(1);
    }
    archive.emplace(std::move(*a));
  });
  // zip -0 stores without compressing, and the trailing sync makes the peer's time include
  // flushing its archive, like the snapshot.
  const std::string zip_cmd = "cd '" + root.string() + "' && zip -0 -r -q '" + (scratch / "peer.zip").string() +
                              "' . && sync '" + (scratch / "peer.zip").string() + "'";
  double zip = seconds([&] { std::system(zip_cmd.c_str()); });

  const std::uint64_t length = fs::file_size(archive->path());
  double encrypt = seconds([&] {
    auto c = vusk::backup::write_encrypted_backup(archive->path(), length, "uma senha de bench longa", scratch);
    if (!c) {
      std::fprintf(stderr, "encryption failed: %s\n", c.error().c_str());
      std::exit(1);
    }
  });
  // A fixed key of 64 hex digits (256 bits) and an IV of 32 hex digits (128 bits), as aes-256-ctr
  // takes them.
  const std::string enc_cmd = "openssl enc -aes-256-ctr -K " + std::string(64, '1') + " -iv " + std::string(32, '2') +
                              " -in '" + archive->path().string() + "' -out '" + (scratch / "peer.enc").string() + "'";
  double openssl = seconds([&] { std::system(enc_cmd.c_str()); });

  std::printf("workspace: %zu files, %.0f MiB\n", files, static_cast<double>(total) / (1 << 20));
  std::printf("snapshot   %.2f s   zip -0 -r -q %.2f s   ratio %.2f (goal <= 1.2)\n", snapshot, zip, snapshot / zip);
  std::printf("encryption %.2f s   openssl enc -aes-256-ctr %.2f s   ratio %.2f; encryption/snapshot %.2f\n", encrypt,
              openssl, encrypt / openssl, encrypt / snapshot);
  // Destroys the archive's TempFile before its scratch folder is removed.
  archive.reset();
  fs::remove_all(scratch);
}
