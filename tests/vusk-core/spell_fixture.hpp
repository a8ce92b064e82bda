#pragma once
// Shared pieces of the spell tests: a temporary folder per test, small files, tiny dictionaries and a
// runtime host whose events are recorded and whose blocking jobs run on a real thread pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "vusk/spell/host.hpp"

namespace spell_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vusk-spell-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A tiny UTF-8 pair: "casa", "ação" and "café" with a plural suffix.
inline constexpr std::string_view kTinyAff = "SET UTF-8\nTRY aeiouçãé\nSFX S Y 1\nSFX S 0 s .\n";
inline constexpr std::string_view kTinyDic = "3\ncasa/S\nação/S\ncafé/S\n";

inline void write_pack(const fs::path& store, const std::string& id, std::string_view aff = kTinyAff,
                       std::string_view dic = kTinyDic) {
  write_file(store / id / (id + ".aff"), aff);
  write_file(store / id / (id + ".dic"), dic);
}

// A copy of Debian's dictionary as a pack folder (pt-BR, en-US).
inline void install_system_pack(const fs::path& store, const std::string& id) {
  std::string system = id == "pt-BR" ? "pt_BR" : "en_US";
  fs::create_directories(store / id);
  fs::copy_file("/usr/share/hunspell/" + system + ".aff", store / id / (id + ".aff"));
  fs::copy_file("/usr/share/hunspell/" + system + ".dic", store / id / (id + ".dic"));
}

// Records the events in the order they were sent; runs blocking jobs on two threads.
class RecordingHost {
 public:
  explicit RecordingHost(fs::path config_dir, std::optional<fs::path> program_dir = std::nullopt) : pool_(2) {
    host_.config_dir = std::move(config_dir);
    host_.program_dir = std::move(program_dir);
    host_.emit = [this](const std::string& event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, payload);
    };
    host_.run_blocking = [this](std::function<void()> job) {
      std::lock_guard lock(mutex_);
      ++in_flight_;
      if (parking_) parked_.push_back(std::move(job));
      else post(std::move(job));
    };
  }
  // Keeps the jobs posted from now on until release(), so that loads can be made to overlap.
  void park_jobs() {
    std::lock_guard lock(mutex_);
    parking_ = true;
  }
  void release_jobs() {
    std::lock_guard lock(mutex_);
    parking_ = false;
    for (auto& job : parked_) post(std::move(job));
    parked_.clear();
  }
  ~RecordingHost() { pool_.join(); }

  vusk::spell::SpellHost& host() { return host_; }
  // Waits until every job posted so far has ended.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return in_flight_ == 0; });
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void post(std::function<void()> job) {
    asio::post(pool_, [this, job = std::move(job)] {
      job();
      std::lock_guard lock(mutex_);
      if (--in_flight_ == 0) idle_.notify_all();
    });
  }

  vusk::spell::SpellHost host_;
  asio::thread_pool pool_;
  bool parking_ = false;
  std::vector<std::function<void()>> parked_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int in_flight_ = 0;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace spell_test
