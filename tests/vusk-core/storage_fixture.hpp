/*
 * Gives each test its own mkdtemp folder under the system temp directory, with the workspace as
 * its `ws` subfolder and room beside it for an outside folder; TearDown removes the whole base.
 * Helpers write and read files byte for byte, relative to the workspace or at any path, and
 * `sentence` renders a WorkspaceError as text for comparison.
 */
#pragma once
// A throw-away workspace folder per test, in its canonical form as ws_open would store it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vusk/storage/workspace_error.hpp"

namespace vusk::testing {

class TempWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vusk-ws-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` names the created folder afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = std::filesystem::canonical(pattern);
    root_ = base_ / "ws";
    std::filesystem::create_directory(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing.
    std::filesystem::remove_all(base_, ec);
  }

  // A folder beside the workspace, outside it.
  std::filesystem::path outside() const { return base_ / "outside"; }

  void put(const std::filesystem::path& rel, const std::string& content) const {
    put_at(root_ / rel, content);
  }
  static void put_at(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
  }
  static std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string get(const std::filesystem::path& rel) const { return slurp(root_ / rel); }

  std::filesystem::path base_;
  std::filesystem::path root_;
};

inline std::string sentence(const WorkspaceError& e) { return fmt_workspace_error(e); }

}  // namespace vusk::testing
