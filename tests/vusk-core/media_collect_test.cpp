/*
 * Tests collect_media, which deletes the candidate media that nothing in the workspace still names
 * and answers how many it deleted. The fixture stores media through store_media, checks for their
 * files through media_path, and runs collections with an optional retained list that protects
 * references whatever the pages say. Cases cover which Markdown files count, JSON preview records
 * that name further media, symbolic links in the tree and in the store, a page saved while another
 * writer holds the workspace lock, and a page of several mebibytes.
 */
#include "vusk/media/media_collect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "storage_fixture.hpp"
#include "vusk/media/media_reference.hpp"
#include "vusk/media/media_store.hpp"
#include "vusk/unique_fd.hpp"

namespace vusk {
namespace {

using testing::sentence;

class MediaCollection : public testing::TempWorkspace {
 protected:
  std::string stored(const std::string& content, std::string_view ext) {
    // No expected reference is given, so the store only hashes and keeps the content.
    auto ref = store_media(root_, as_bytes(content), ext, std::nullopt);
    EXPECT_TRUE(ref) << sentence(ref.error());
    return *ref;
  }
  static std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  // kept looks for the file at the reference's store path; media_path is dereferenced, so only
  // valid references may be passed.
  bool kept(const std::string& ref) const { return std::filesystem::exists(root_ / *media_path(ref)); }
  std::uint64_t collect(const std::vector<std::string>& candidates, const std::vector<std::string>& retained = {}) {
    auto count = collect_media(root_, candidates, retained);
    EXPECT_TRUE(count) << sentence(count.error());
    // 999 comes back on error, so the count comparison fails next to the reported error.
    return count.value_or(999);
  }
};

TEST_F(MediaCollection, only_media_that_no_source_names_are_deleted) {
  struct Case {
    std::string where;  // the Markdown file (or none) that names the medium
    bool survives;
  } cases[] = {
      {"board.md", true},
      {"sub/page/board.md", true},
      {".trash/old-page/board.md", true},
      {".sync_ab12cd34/board.md", true},
      {".vusk/scratchpad/model.md", true},
      {"docs/NOTES.MD", true},
      {".vusk/other/board.md", false},
      {".git/board.md", false},
      {"notes.txt", false},
      {"", false},
  };
  // Counted pages end in .md in any letter case, anywhere in the tree, including .trash, sync
  // folders and .vusk/scratchpad, but not elsewhere under .vusk or under .git; a .txt file or no
  // page leaves the medium unnamed.
  std::vector<std::string> candidates;
  for (const auto& c : cases) {
    // The content is the case's path plus "#", so every case stores distinct bytes and gets its
    // own reference.
    const std::string ref = stored(c.where + "#", "png");
    candidates.push_back(ref);
    if (!c.where.empty()) put(c.where, "---\nvusk: 1\n---\n::: card src=\"" + ref + "\"\n:::\n");
  }
  // An unparsable candidate and one with no stored file are passed over without counting.
  candidates.push_back("not a reference");
  candidates.push_back("media:" + std::string(64, 'd') + ".png");  // already gone

  // Four cases have no counting page, so exactly four media are deleted.
  EXPECT_EQ(collect(candidates), 4u);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(kept(candidates[i]), cases[i].survives) << cases[i].where;
}

TEST_F(MediaCollection, retained_references_and_case_of_digits) {
  const std::string undo_only = stored("undo", "png");
  const std::string upper_only = stored("upper", "png");
  std::string upper = upper_only;
  // Characters 6 to 69 are the 64 hex digits after "media:"; upper-casing them gives page text
  // that does not name the stored medium.
  for (std::size_t i = 6; i < 70; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  put("board.md", "src=" + upper + "\n");
  // undo_only is named by no page but is retained, so only upper_only is deleted.
  EXPECT_EQ(collect({undo_only, upper_only}, {undo_only}), 1u);
  EXPECT_TRUE(kept(undo_only));
  EXPECT_FALSE(kept(upper_only));
}

TEST_F(MediaCollection, preview_records_carry_their_images_with_them) {
  const std::string image = stored("preview image", "jpg");
  const std::string icon = stored("icon", "png");
  // The JSON record is itself a stored medium whose fields name an image and an icon.
  const std::string record = stored("{\"image\":\"" + image + "\",\"icon\":\"" + icon + "\"}", "json");
  put("board.md", "icon=" + icon + "\n");  // the icon is named by a page as well
  // Deleting the unnamed record also deletes the image only it named, two in all, while the icon
  // named by board.md stays.
  EXPECT_EQ(collect({record}), 2u);
  EXPECT_FALSE(kept(record));
  EXPECT_FALSE(kept(image));
  EXPECT_TRUE(kept(icon));
}

TEST_F(MediaCollection, a_live_record_keeps_its_image_even_as_a_candidate) {
  const std::string image = stored("shared image", "jpg");
  const std::string record = stored("{\"image\":\"" + image + "\"}", "json");
  put("page/board.md", "preview=" + record + "\n");
  // The record is live because a page names it, and its image field keeps the image even though
  // the image is a candidate.
  EXPECT_EQ(collect({image}), 0u);
  EXPECT_TRUE(kept(image));
}

TEST_F(MediaCollection, markdown_behind_a_symbolic_link_is_not_read) {
  const std::string ref = stored("linked", "png");
  put_at(outside() / "board.md", "src=" + ref + "\n");
  std::filesystem::create_directory_symlink(outside(), root_ / "linked-folder");
  std::filesystem::create_symlink(outside() / "board.md", root_ / "linked.md");
  // Neither the folder link nor the file link is followed, so the medium counts as unnamed and is
  // deleted.
  EXPECT_EQ(collect({ref}), 1u);
}

TEST_F(MediaCollection, links_in_the_store_are_passed_over_and_the_orphans_still_go) {
  const std::string orphan = stored("orphan", "png"), live = stored("live", "png");
  put("board.md", "src=" + live + "\n");
  put_at(outside() / "secret.png", "outside");
  put_at(outside() / "secret.json", "{}");
  // Links named as stored media: leading out, leading to a live medium, and one dangling.
  struct Case {
    std::string content;
    std::string ext;
    std::filesystem::path target;
  };
  std::vector<std::string> candidates = {orphan};
  for (const Case& c :
       {Case{"a", "png", outside() / "secret.png"}, Case{"b", "json", outside() / "secret.json"},
        Case{"c", "png", root_ / *media_path(live)}, Case{"d", "png", root_ / "gone.png"}}) {
    // Each link gets a well-formed reference of one repeated hex digit, so it sits where a stored
    // medium would.
    const std::string ref = "media:" + std::string(64, c.content[0]) + "." + c.ext;
    const auto at = root_ / *media_path(ref);
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(c.target, at);
    candidates.push_back(ref);
  }
  // The listing holds only regular files, sorted, so none of the four links appears.
  auto listed = list_stored_media(root_);
  ASSERT_TRUE(listed) << sentence(listed.error());
  std::vector<std::string> files = {orphan, live};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(*listed, files);

  // Only the orphan is deleted; the links stay as links and the outside file keeps its content.
  EXPECT_EQ(collect(candidates), 1u);
  EXPECT_FALSE(kept(orphan));
  EXPECT_TRUE(kept(live));
  EXPECT_EQ(slurp(outside() / "secret.png"), "outside");
  for (std::size_t i = 1; i < candidates.size(); ++i)
    EXPECT_TRUE(std::filesystem::is_symlink(root_ / *media_path(candidates[i]))) << candidates[i];
}

TEST_F(MediaCollection, a_full_sweep_of_a_fully_named_store_deletes_nothing) {
  std::string page;
  for (int i = 0; i < 20; ++i) page += stored("medium " + std::to_string(i), i % 2 ? "png" : "webm") + ",";
  put("board.md", page);
  auto all = list_stored_media(root_);
  ASSERT_TRUE(all);
  // Every listed medium appears in board.md, so a sweep over the whole listing deletes nothing.
  EXPECT_EQ(collect(*all), 0u);
}

TEST_F(MediaCollection, a_page_saved_during_the_walk_keeps_its_medium) {
  const std::string ref = stored("named late", "png");
  // Another writer holds the lock: the walk ends, then the collection waits for the lock, while the writer
  // saves a page naming the medium and lets go.
  std::filesystem::create_directories(root_ / ".vusk");
  // The lock is taken before the collection starts, and the writer lets go only after its page
  // exists, so the page is on disk once the collection holds the lock.
  unique_fd lock(::open((root_ / ".vusk/mcp.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    put("late/board.md", "src=" + ref + "\n");
    ::flock(lock.get(), LOCK_UN);
  });
  // A count of 0 shows the names were checked again after the lock was taken, not only during the
  // earlier walk.
  EXPECT_EQ(collect({ref}), 0u);
  writer.join();
  EXPECT_TRUE(kept(ref));
}

TEST_F(MediaCollection, a_large_page_is_read_whole) {
  const std::string ref = stored("deep in a large page", "png");
  // The page is 3 MiB long with the reference near its end, so a reader that stopped early would
  // miss it.
  put("big/board.md", std::string((3 << 20) - 30, 'x') + " " + ref + " " + std::string(1000, 'y'));
  EXPECT_EQ(collect({ref}), 0u);
}

}  // namespace
}  // namespace vusk
