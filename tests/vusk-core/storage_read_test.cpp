/*
 * Checks the workspace readers: the size cap on text and bytes, byte-exact text, UTF-8 error
 * messages, not-found and special-file errors, stat results and their JSON, the order and
 * filtering of folder listings, Unicode lower-casing and file times in milliseconds.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "storage_fixture.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkspace;

class WorkspaceReaders : public TempWorkspace {};

TEST_F(WorkspaceReaders, text_and_bytes_stop_at_the_cap) {
  {
    std::ofstream out(root_ / "exact.bin", std::ios::binary);
    // Seeking to cap-1 and writing one byte gives a sparse file of exactly kWorkspaceFileCap bytes
    // without writing them all; over.bin then gets one byte more.
    out.seekp(static_cast<std::streamoff>(kWorkspaceFileCap - 1));
    out.put('x');
  }
  fs::copy_file(root_ / "exact.bin", root_ / "over.bin");
  {
    std::ofstream out(root_ / "over.bin", std::ios::binary | std::ios::app);
    out.put('y');
  }
  auto exact = read_workspace_bytes(root_, "exact.bin");
  ASSERT_TRUE(exact) << debug_workspace_error(exact.error());
  EXPECT_EQ(exact->size(), kWorkspaceFileCap);
  // NULs are valid UTF-8, so the text reader takes it too.
  auto exact_text = read_workspace_text(root_, "exact.bin");
  ASSERT_TRUE(exact_text);
  EXPECT_EQ(exact_text->size(), kWorkspaceFileCap);

  // Both readers refuse the file one byte over the cap with the same sentence naming the path.
  for (auto over :
       {read_workspace_bytes(root_, "over.bin").error(), read_workspace_text(root_, "over.bin").error()})
    EXPECT_EQ(testing::sentence(over), "arquivo grande demais: over.bin");
}

TEST_F(WorkspaceReaders, text_is_kept_byte_for_byte) {
  // A byte-order mark, CRLF and accents come back unchanged: the reader neither strips the mark
  // nor rewrites line ends.
  const std::string text = "\xEF\xBB\xBFtítulo\r\nlinha\n";
  put("a.md", text);
  EXPECT_EQ(read_workspace_text(root_, "a.md").value(), text);
  put("empty.md", "");
  EXPECT_EQ(read_workspace_text(root_, "empty.md").value(), "");
}

TEST(Utf8Text, names_the_first_bad_sequence) {
  struct Case {
    std::string bytes;
    std::string sentence;
  };
  // The index is the byte offset where the bad sequence starts, and in these cases the length
  // counts the bytes accepted before the breaking one: in "x\xE2\x82(" two bytes begin a sequence
  // at index 1 and "(" breaks it.
  const Case cases[] = {
      {"ab\xff", "erro de E/S: invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC3\xA9\xE2\x82", "erro de E/S: incomplete utf-8 byte sequence from index 2"},
      {"x\xE2\x82(", "erro de E/S: invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xF0\x9F\x98(", "erro de E/S: invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", "erro de E/S: invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xC0\xAF", "erro de E/S: invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
  };
  for (const auto& c : cases) {
    auto text = text_from_utf8(c.bytes);
    ASSERT_FALSE(text);
    EXPECT_EQ(testing::sentence(text.error()), c.sentence);
  }
  EXPECT_EQ(text_from_utf8("ação 😀").value(), "ação 😀");
}

TEST_F(WorkspaceReaders, missing_files_say_so_without_the_path) {
  auto text = read_workspace_text(root_, "nada/aqui.md");
  ASSERT_FALSE(text);
  // The sentence carries the system's message, not the requested path; stat instead returns an
  // empty optional for a missing path.
  EXPECT_EQ(testing::sentence(text.error()), "não encontrado: Arquivo ou pasta não encontrado (os error 2)");
  EXPECT_EQ(stat_workspace_path(root_, "nada/aqui.md").value(), std::nullopt);
  auto listing = list_workspace_dir(root_, "nada");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().kind, WorkspaceError::Kind::NotFound);
}

TEST_F(WorkspaceReaders, special_files_are_never_opened) {
  // Opening a FIFO for reading blocks until a writer appears, so both readers must refuse it with
  // an I/O error.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  for (auto e : {read_workspace_text(root_, "pipe").error(), read_workspace_bytes(root_, "pipe").error()})
    EXPECT_EQ(e.kind, WorkspaceError::Kind::Io) << debug_workspace_error(e);
  // The empty path names the root folder, which the text reader refuses with EISDIR.
  auto folder = read_workspace_text(root_, "");
  ASSERT_FALSE(folder);
  EXPECT_EQ(testing::sentence(folder.error()), "erro de E/S: Is a directory (os error 21)");
}

TEST_F(WorkspaceReaders, stat_follows_links) {
  put("f.md", "12345");
  fs::create_directories(root_ / "dir");
  fs::create_directory_symlink(root_ / "dir", root_ / "dirlink");
  auto file = stat_workspace_path(root_, "f.md").value();
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->is_dir);
  EXPECT_EQ(file->size, 5u);
  // mtime counts milliseconds since 1970, so any file made now is above 1.6e12.
  EXPECT_GT(file->mtime, 1'600'000'000'000u);
  for (std::string dir : {"dir", "dirlink"}) {
    auto st = stat_workspace_path(root_, dir).value();
    ASSERT_TRUE(st) << dir;
    EXPECT_TRUE(st->is_dir);
    // Folders report size 0 whether reached directly or through a link, which stat follows.
    EXPECT_EQ(st->size, 0u);
  }
  EXPECT_EQ(nlohmann::ordered_json(*file).dump(),
            R"({"is_dir":false,"size":5,"mtime":)" + std::to_string(file->mtime) + "}");
}

TEST_F(WorkspaceReaders, listing_puts_folders_first_by_lower_case_and_leaves_dot_names_out) {
  put("b.md", "bb");
  put("A.md", "a");
  put("Éclair.md", "");
  put("eclair.md", "");
  fs::create_directories(root_ / "zeta");
  fs::create_directories(root_ / "Alfa");
  fs::create_directories(root_ / ".vusk");
  put(".vusk-session.json", "{}");
  fs::create_directory_symlink(root_ / "zeta", root_ / "link");

  auto listing = list_workspace_dir(root_, "");
  ASSERT_TRUE(listing) << debug_workspace_error(listing.error());
  std::vector<std::string> names;
  for (const auto& e : *listing) names.push_back(e.name);
  // "é" lower-cases to U+00E9, which sorts after every ASCII letter as UTF-8 bytes.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Alfa", "zeta", "A.md", "b.md", "eclair.md", "link", "Éclair.md"}));
  // Folders come first with size 0; b.md, fourth, reports its two bytes; the link to zeta, sixth,
  // is sorted among the files.
  EXPECT_TRUE((*listing)[0].is_dir);
  EXPECT_EQ((*listing)[0].size, 0u);
  EXPECT_EQ((*listing)[3].size, 2u);
  EXPECT_FALSE((*listing)[5].is_dir) << "a link to a folder is listed as not a folder";
}

TEST(ListOrder, uses_full_unicode_lower_casing_and_keeps_ties_equal) {
  EXPECT_EQ(unicode_lower("ÀÉÎ ΣΑΣ İ"), "àéî σας i̇");
  // Names equal after lower-casing compare equivalent, and a folder sorts before a file whatever
  // the names.
  EXPECT_EQ(compare_list_entries({"Nota", false, 0, 0}, {"nota", false, 0, 0}),
            std::weak_ordering::equivalent);
  EXPECT_EQ(compare_list_entries({"z", true, 0, 0}, {"a", false, 0, 0}), std::weak_ordering::less);
}

TEST(FileTimes, count_milliseconds_from_1970_and_nothing_before) {
  // Times before 1970 clamp to 0, and nanoseconds are cut to whole milliseconds: 1,999,999 ns
  // gives 1 ms, and 1,700,000,000 s with 5,000,000 ns gives 1,700,000,000,005 ms.
  EXPECT_EQ(unix_ms_from_timespec({-1, 999'999'999}), 0u);
  EXPECT_EQ(unix_ms_from_timespec({0, 0}), 0u);
  EXPECT_EQ(unix_ms_from_timespec({0, 1'999'999}), 1u);
  EXPECT_EQ(unix_ms_from_timespec({1'700'000'000, 5'000'000}), 1'700'000'000'005u);
}

}  // namespace
}  // namespace vusk
