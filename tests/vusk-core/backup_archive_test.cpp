/*
 * Builds backup archives from small scratch workspaces and checks them with the system's unzip and
 * zipinfo tools and with a local ZIP record reader. Workspace makes the two root pages and an
 * empty archives folder; archive() passes both folders and an optional progress callback to
 * build_backup_archive, which answers either a temporary file in the archives folder or an error
 * sentence. The tests cover what enters an archive and in what form, what makes a backup refuse,
 * changes made while files are copied, the generation file, and the per-name rules for validity
 * and inclusion.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "backup_test_support.hpp"
#include "backup_zip_inspect.hpp"
#include "vusk/backup/archive.hpp"

namespace fs = std::filesystem;
using namespace vusk::backup;
using vusk::TempFile;
using vusk::test::read_text;
using vusk::test::ScratchDir;
using vusk::test::write_file;

namespace {

// Answers the command's standard output; a non-zero status is appended as "[exit N]", so an
// expected empty answer also proves the command succeeded.
std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = ::pclose(pipe);
  if (status != 0) out += "\n[exit " + std::to_string(status) + "]";
  return out;
}

// A workspace with a root page and a scratch folder for the archives; nothing else unless a test adds it.
struct Workspace {
  // Must stay declared first: root and archives are initialised from it in declaration order.
  ScratchDir scratch;
  fs::path root = scratch.path() / "ws";
  fs::path archives = scratch.path() / "archives";
  Workspace() {
    write_file(root / "workspace.md", "---\nvusk: 1\n---\n");
    write_file(root / "board.md", "# Meu canvas\n");
    fs::create_directories(archives);
  }
  // The progress callback receives the relative name of each file once it has been copied, which
  // the change tests use to act mid-copy.
  std::expected<TempFile, std::string> archive(const BackupProgress& progress = {}) {
    return build_backup_archive(root, archives, progress);
  }
};

}  // namespace

TEST(BackupArchive, holds_every_backed_up_file_stored_sorted_dated_1980_with_zip64_fields) {
  Workspace ws;
  write_file(ws.root / "Board" / "board.md", "maiúsculas");
  write_file(ws.root / "docs" / "x.md", "documento");
  write_file(ws.root / "docs" / "ação.md", "acentos");
  write_file(ws.root / ".vusk" / "media" / "ab" / "abcd.png", std::string(70000, 'p'));
  write_file(ws.root / "empty.md", "");
  // Left out of every backup.
  write_file(ws.root / ".vusk" / "cache" / "posters" / "v1-a.png", "cache");
  write_file(ws.root / ".vusk" / "mcp-activity" / "cursor", "1");
  write_file(ws.root / "plugins" / "x" / "node_modules" / "dep.js", "js");
  write_file(ws.root / "sub" / ".git" / "config", "git");
  write_file(ws.root / ".tmpA1b2C3", "half-written");
  write_file(ws.root / "docs" / ".tmp" / "x.md", "scratch");
  fs::create_directories(ws.root / "empty-folder");

  auto archive = ws.archive();
  ASSERT_TRUE(archive.has_value()) << archive.error();
  EXPECT_EQ(archive->path().parent_path(), ws.archives);
  EXPECT_TRUE(archive->path().filename().string().starts_with(".tmp"));

  // Entries follow byte order of their paths: '.' sorts before upper case, which sorts before
  // lower case, so .vusk/media comes first and Board/ precedes board.md.
  const std::vector<std::string> expected = {".vusk/media/ab/abcd.png", "Board/board.md", "board.md",
                                             "docs/ação.md",            "docs/x.md",      "empty.md",
                                             "workspace.md"};
  // Independent readers: unzip verifies every CRC, zipinfo lists the entries in archive order.
  const std::string file = archive->path().string();
  EXPECT_EQ(run_command("unzip -tqq '" + file + "' 2>&1"), "");
  std::string listing;
  for (const auto& name : expected) listing += name + "\n";
  EXPECT_EQ(run_command("zipinfo -1 '" + file + "'"), listing);
  EXPECT_NE(run_command("zipinfo -v '" + file + "'").find("There are an extra 20 bytes preceding this file"),
            std::string::npos);

  auto records = vusk::test::zip_records(vusk::test::read_file(archive->path()));
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    EXPECT_EQ(r.name, expected[i]);
    // Method 0 means stored, without compression.
    EXPECT_EQ(r.method, 0) << r.name;
    // DOS dates hold the day in bits 0-4, the month in bits 5-8 and the years since 1980 above
    // them: day 1, month 1, year 0 gives (1 << 5) | 1 = 33.
    EXPECT_EQ(r.dos_date, (1 << 5) | 1) << r.name;  // 1980-01-01
    EXPECT_EQ(r.dos_time, 0) << r.name;
    // Bit 11 of the flags marks a UTF-8 name; only the one name with non-ASCII letters sets it.
    EXPECT_EQ((r.flags & (1 << 11)) != 0, r.name == "docs/ação.md") << r.name;
    EXPECT_EQ(r.flags & 1, 0) << r.name;  // never encrypted
    EXPECT_TRUE(r.local_zip64) << r.name;
    // The upper 16 bits of the external attributes hold the Unix mode: 0100644 is a regular file
    // with permissions 644.
    EXPECT_EQ(r.external_attributes >> 16, 0100644u) << r.name;  // a plain file, never a link
  }

  // Entries carry the files' bytes.
  fs::path out = ws.scratch.path() / "unzipped";
  run_command("unzip -qq '" + file + "' -d '" + out.string() + "'");
  EXPECT_EQ(read_text(out / "docs" / "ação.md"), "acentos");
  EXPECT_EQ(read_text(out / ".vusk" / "media" / "ab" / "abcd.png"), std::string(70000, 'p'));
}

TEST(BackupArchive, refuses_what_a_backup_could_not_hold_and_leaves_nothing_behind) {
  // Each case starts from a fresh workspace, and only the start of the error is compared.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;
    std::string sentence;
  } cases[] = {
      {"no root page", [](const fs::path& r) { fs::remove(r / "board.md"); },
       "O pacote precisa conter workspace.md e board.md na raiz."},
      {"root page only in a sub-folder",
       [](const fs::path& r) {
         fs::create_directory(r / "a");
         fs::rename(r / "workspace.md", r / "a" / "workspace.md");
       },
       "O pacote precisa conter workspace.md e board.md na raiz."},
      {"pending journal", [](const fs::path& r) { write_file(r / ".vusk" / "transactions" / "tx-1.json", "{}"); },
       "Há uma operação do workspace em andamento."},
      {"empty journal folder entry", [](const fs::path& r) { fs::create_directories(r / ".vusk" / "transactions" / "x"); },
       "Há uma operação do workspace em andamento."},
      {"fifo", [](const fs::path& r) { ::mkfifo((r / "pipe").c_str(), 0600); },
       "Arquivo incompatível com backup: pipe"},
      {"socket",
       [](const fs::path& r) {
         int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // bind leaves a socket file named sock in the workspace after the socket is closed.
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (r / "sock").c_str());
         ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
         ::close(s);
       },
       "Arquivo incompatível com backup: sock"},
      {"symbolic link", [](const fs::path& r) { fs::create_symlink("/etc", r / "docs-link"); },
       "Arquivo incompatível com backup: docs-link"},
      {"dangling link inside a folder",
       [](const fs::path& r) {
         fs::create_directory(r / "d");
         fs::create_symlink("nowhere", r / "d" / "l");
       },
       "Arquivo incompatível com backup: d/l"},
      {"names equal but for case",
       [](const fs::path& r) {
         // These two paths differ only in case; the expected sentence stops before the name, so
         // either name passes.
         write_file(r / "Docs" / "a.md", "1");
         write_file(r / "docs" / "A.md", "2");
       },
       "Arquivo incompatível com backup: "},
      {"control character U+0085", [](const fs::path& r) { write_file(r / "a\u0085b.md", "x"); },
       "Arquivo incompatível com backup: a\u0085b.md"},
      {"backslash in a name", [](const fs::path& r) { write_file(r / "a\\b.md", "x"); },
       "Arquivo incompatível com backup: a\\b.md"},
      {"trailing dot", [](const fs::path& r) { write_file(r / "notes.", "x"); },
       "Arquivo incompatível com backup: notes."},
      {"name that is not UTF-8", [](const fs::path& r) { write_file(r / "caf\xe9.md", "x"); },
       "Nome de arquivo inválido."},
  };
  // After every refusal the archives folder must be empty, with no partial temporary file left.
  for (const auto& c : cases) {
    Workspace ws;
    c.arrange(ws.root);
    auto archive = ws.archive();
    ASSERT_FALSE(archive.has_value()) << c.what;
    EXPECT_TRUE(archive.error().starts_with(c.sentence)) << c.what << ": " << archive.error();
    EXPECT_TRUE(fs::is_empty(ws.archives)) << c.what;
  }
}

TEST(BackupArchive, a_path_longer_than_1024_bytes_is_refused_with_its_path) {
  Workspace ws;
  fs::path deep = ws.root;
  std::string relative;
  for (int i = 0; i < 5; ++i) {
    // Five 210-byte folder names joined by four slashes make 1054 bytes, already past 1024.
    std::string part(210, static_cast<char>('a' + i));
    deep /= part;
    relative += (relative.empty() ? "" : "/") + part;
  }
  write_file(deep / "f.md", "x");
  ASSERT_GT(relative.size(), 1024u);  // the folder itself is already too long
  auto archive = ws.archive();
  ASSERT_FALSE(archive.has_value());
  // The error names the folder's relative path rather than f.md below it.
  EXPECT_EQ(archive.error(), "Arquivo incompatível com backup: " + relative);
}

TEST(BackupArchive, a_workspace_changed_while_it_is_copied_is_refused) {
  // The callback runs after each copied file; board.md sorts before workspace.md, so workspace.md
  // is still to be copied when board.md is reported.
  struct Case {
    const char* what;
    std::function<void(const fs::path& root, const std::string& copied)> change;
    std::string sentence;
  } cases[] = {
      {"a later file grows",
       [](const fs::path& r, const std::string& copied) {
         // Growing workspace.md before its copy gives the per-file sentence, unlike the later
         // cases.
         if (copied == "board.md") std::ofstream(r / "workspace.md", std::ios::app) << "more";
       },
       "Arquivo mudou durante o backup. Tente novamente."},
      {"a copied file is touched",
       [](const fs::path& r, const std::string& copied) {
         // An older modification time set on a file already copied is noticed as a workspace
         // change.
         if (copied == "board.md") fs::last_write_time(r / "board.md", fs::file_time_type::clock::now() - std::chrono::hours(5));
       },
       "O workspace mudou durante o backup. Tente novamente."},
      {"a file appears",
       [](const fs::path& r, const std::string& copied) {
         if (copied == "board.md") write_file(r / "new.md", "novo");
       },
       "O workspace mudou durante o backup. Tente novamente."},
      {"a locked change renews the generation",
       [](const fs::path& r, const std::string& copied) {
         if (copied == "workspace.md") write_file(r / ".vusk" / "mutation-generation", std::string(16, 'g'));
       },
       "O workspace mudou durante o backup. Tente novamente."},
      {"a journaled change starts",
       [](const fs::path& r, const std::string& copied) {
         // A journal entry appearing mid-copy gives the in-progress sentence rather than the
         // change one.
         if (copied == "workspace.md") write_file(r / ".vusk" / "transactions" / "tx.json", "{}");
       },
       "Há uma operação do workspace em andamento."},
  };
  for (const auto& c : cases) {
    Workspace ws;
    auto archive = ws.archive([&](const std::string& copied) { c.change(ws.root, copied); });
    ASSERT_FALSE(archive.has_value()) << c.what;
    EXPECT_EQ(archive.error(), c.sentence) << c.what;
    EXPECT_TRUE(fs::is_empty(ws.archives)) << c.what;
  }
}

TEST(BackupArchive, an_unchanged_generation_passes_and_a_short_one_is_an_error) {
  Workspace ws;
  // A 16-byte generation that stays the same through the copy lets the backup finish.
  write_file(ws.root / ".vusk" / "mutation-generation", std::string(16, 'a'));
  EXPECT_TRUE(ws.archive().has_value());
  // A 5-byte generation is reported as an I/O error rather than as a change.
  write_file(ws.root / ".vusk" / "mutation-generation", std::string(5, 'a'));
  auto archive = ws.archive();
  ASSERT_FALSE(archive.has_value());
  EXPECT_TRUE(archive.error().starts_with("erro de E/S: ")) << archive.error();
}

TEST(BackupArchive, entry_name_rules) {
  // Validity and inclusion are judged separately, so an invalid name may still be backed up. Tab
  // and DEL are refused while a no-break space is allowed, 1024 bytes is the longest valid name,
  // and exclusions are exact and case-sensitive: Node_modules is kept, and only .vusk/cache
  // itself, not a path below it, is excluded.
  struct Case {
    std::string name;
    bool valid;
    bool backed_up;
  } cases[] = {
      {"docs/x.md", true, true},
      {"a/../b.md", false, true},
      {"./a.md", false, true},
      {"/a.md", false, true},
      {"a//b.md", false, true},
      {"a/", false, true},
      {"a /b.md", false, true},
      {"C:x.md", false, true},
      {"a*b.md", false, true},
      {"tab\there.md", false, true},
      {"a\x7f.md", false, true},
      {"ok\u00a0.md", true, true},
      {std::string(1024, 'a'), true, true},
      {std::string(1025, 'a'), false, true},
      {".git/config", true, false},
      {"x/node_modules", true, false},
      {"a/.tmpX/b.md", true, false},
      {".vusk/cache", true, false},
      {".vusk/cache/x.png", true, true},  // never reached: the walk does not enter .vusk/cache
      {".vusk/mutation-generation", true, false},
      {".vusk/media/ab/c.png", true, true},
      {"Node_modules/x.js", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_entry_name(c.name), c.valid) << c.name;
    EXPECT_EQ(is_backed_up_path(c.name), c.backed_up) << c.name;
  }
}
