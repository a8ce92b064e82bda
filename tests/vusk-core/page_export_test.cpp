/*
 * Exercises the page export helpers: the check on names placed in an archive, the writing of a
 * stored zip from inline text or workspace files, a save through a temporary file that must leave
 * the old destination untouched on failure, image format sniffing and suggested file names.
 * Archives are read back two ways: unpack walks them through minizip for names and contents, while
 * test::zip_records parses the raw bytes to check method, date, mode and zip64 flags. Each test
 * builds its own ScratchDir, so tests share no files.
 */
#include <gtest/gtest.h>
#include <unzip.h>

#include <filesystem>

#include "backup_test_support.hpp"
#include "backup_zip_inspect.hpp"
#include "vusk/page_export.hpp"

namespace fs = std::filesystem;
using vusk::test::read_file;
using vusk::test::ScratchDir;
using vusk::test::write_file;

namespace vusk {
namespace {

// Copies the characters one per byte, so bytes_of("") is empty; it builds both file contents and
// expected read_file results.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Every entry's bytes, in archive order, read back by minizip.
std::vector<std::pair<std::string, std::string>> unpack(const fs::path& archive) {
  std::vector<std::pair<std::string, std::string>> out;
  unzFile zip = unzOpen64(archive.c_str());
  // A failed open yields an empty list, which then fails the caller's equality check instead of
  // stopping the test.
  if (!zip) return out;
  // Walks entries in archive order; the loop ends at the first return other than UNZ_OK, which
  // includes the end-of-list code.
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[1024];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    // The buffer is pre-filled with NULs and sized from the declared uncompressed size, then one
    // read fills it; a 9-byte stored entry gives a 9-byte string.
    std::string data(info.uncompressed_size, '\0');
    unzOpenCurrentFile(zip);
    unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
    unzCloseCurrentFile(zip);
    out.emplace_back(name, std::move(data));
  }
  unzClose(zip);
  return out;
}

// Sorted so the comparison does not depend on directory iteration order; used to show that no
// temporary file is left beside the destination.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PageExport, archive_names_refuse_what_could_leave_the_archive_folder) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"board.md", true},
      {"a/b/board.md", true},
      {".vusk/media/ab/abc.png", true},
      {".sync_abcdefgh/board.md", true},
      {".vusk-session.json", true},
      {"a//b.md", true},
      {"a/./b.md", true},
      {"", false},
      {"/board.md", false},
      {"../x.md", false},
      {"a/../x.md", false},
      {"./x.md", false},
      {".", false},
      {"a\\b.md", false},
      {"c:x.md", false},
      {std::string("a\0b", 3), false},
  };
  // The NUL case is built with an explicit length of 3 because the plain literal constructor would
  // stop at the NUL and test "a". Streaming the name into the message identifies the failing row,
  // since all rows share one assertion.
  for (const auto& c : cases) EXPECT_EQ(is_page_archive_name(c.name), c.ok) << c.name;
}

TEST(PageExport, the_archive_holds_stored_entries_in_order_with_fixed_date_and_mode) {
  ScratchDir dir;
  const fs::path root = dir.path() / "ws";
  write_file(root / ".vusk" / "media" / "ab" / "abc.png", bytes_of("PNG bytes"));
  write_file(root / "p" / "board.md", bytes_of("# P\n"));
  // Each entry is archive name, inline text and source path under root; the failing cases in the
  // next test show exactly one of the last two must be set. "a//b.md" is kept in the archive as
  // spelled, and "ção" is stored as its UTF-8 bytes.
  const std::vector<PageArchiveEntry> entries = {
      {"p/board.md", std::nullopt, "p/board.md"},
      {"workspace.md", "---\nname: P\n---\n", std::nullopt},
      {".vusk/media/ab/abc.png", std::nullopt, ".vusk/media/ab/abc.png"},
      {"a//b.md", "ção", std::nullopt},
  };
  const fs::path archive = dir.path() / "out.zip";
  // An empty file already sits at the archive path, so write_page_zip must succeed over an
  // existing file.
  write_file(archive, bytes_of(""));
  ASSERT_TRUE(write_page_zip(archive, root, entries));
  auto unpacked = unpack(archive);
  // Entries come back in the order of the entries vector, not sorted by name.
  EXPECT_EQ(unpacked, (std::vector<std::pair<std::string, std::string>>{{"p/board.md", "# P\n"},
                                                                       {"workspace.md", "---\nname: P\n---\n"},
                                                                       {".vusk/media/ab/abc.png", "PNG bytes"},
                                                                       {"a//b.md", "ção"}}));
  // zip_records sees fields minizip hides: each record must be stored as method 0 with DOS time 0
  // and a zip64 local header, and must hold Unix mode 0100644, a regular rw-r--r-- file, in the
  // high 16 bits of its external attributes.
  for (const auto& r : test::zip_records(read_file(archive))) {
    EXPECT_EQ(r.method, 0) << r.name;
    EXPECT_EQ(r.dos_date, 0x0021) << r.name;  // 1980-01-01
    EXPECT_EQ(r.dos_time, 0) << r.name;
    EXPECT_EQ(r.external_attributes >> 16, 0100644u) << r.name;
    EXPECT_TRUE(r.local_zip64) << r.name;
  }
}

// The destination must keep its old bytes after each failure, and the folder must hold only
// pagina.zip, so the temporary file is removed on every failure path.
TEST(PageExport, a_failed_export_leaves_the_destination_and_no_temporary_file) {
  ScratchDir dir;
  const fs::path root = dir.path() / "ws";
  write_file(root / "board.md", bytes_of("# Raiz\n"));
  fs::create_directories(root / "pasta");
  const fs::path out = dir.path() / "out";
  const fs::path destination = out / "pagina.zip";
  write_file(destination, bytes_of("old archive"));
  // The repeated-name case fails on its second board.md even though each name alone is valid; the
  // 70000-character name is refused because a zip name length field holds at most 65535 bytes.
  struct Case {
    const char* what;
    std::vector<PageArchiveEntry> entries;
    std::string error;
  } cases[] = {
      {"a repeated name", {{"board.md", "a", std::nullopt}, {"board.md", "b", std::nullopt}},
       "Nome inválido no pacote: board.md"},
      {"a parent part", {{"x/../../y.md", "a", std::nullopt}}, "Nome inválido no pacote: x/../../y.md"},
      {"both text and source", {{"board.md", "a", "board.md"}}, "Entrada inválida no pacote."},
      {"neither text nor source", {{"board.md", std::nullopt, std::nullopt}}, "Entrada inválida no pacote."},
      {"a source outside the workspace", {{"x.md", std::nullopt, "../fora.md"}}, "caminho inválido: ../fora.md"},
      {"a name longer than an archive can hold", {{std::string(70000, 'n'), "a", std::nullopt}},
       "Nome inválido no pacote: " + std::string(70000, 'n')},
      {"a missing source", {{"x.md", std::nullopt, "nada.md"}},
       "Arquivo ou pasta não encontrado (os error 2)"},
      {"a folder as source", {{"x.md", std::nullopt, "pasta"}}, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // The callback ignores its int argument and returns write_page_zip's result, so the expected
    // texts, such as the OS message for a missing source, are the write's own errors.
    auto saved = save_through_temporary(destination, ".vusk-zip-", [&](const fs::path& temp, int) {
      return write_page_zip(temp, root, c.entries);
    });
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(), c.error) << c.what;
    EXPECT_EQ(read_file(destination), bytes_of("old archive")) << c.what;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"pagina.zip"}) << c.what;
  }
  // A complete archive replaces the old file.
  ASSERT_TRUE(save_through_temporary(destination, ".vusk-zip-", [&](const fs::path& temp, int) {
    // After the failures, one valid write replaces the old archive and still leaves no other file
    // in the folder.
    return write_page_zip(temp, root, {{"board.md", std::nullopt, "board.md"}});
  }));
  EXPECT_EQ(unpack(destination), (std::vector<std::pair<std::string, std::string>>{{"board.md", "# Raiz\n"}}));
  EXPECT_EQ(names_in(out), std::vector<std::string>{"pagina.zip"});
}

// The WebP case is accepted only when the little-endian RIFF size equals the total length minus 8,
// so webp(32, 40) passes while 31 and 33 fail.
TEST(PageExport, image_formats_are_told_by_signature_and_an_exact_riff_size) {
  // Builds a RIFF header with a placeholder size, pads it with zeros to total bytes, then writes
  // riff_size over bytes 4..7.
  auto webp = [](std::uint32_t riff_size, std::size_t total) {
    std::vector<std::uint8_t> b = bytes_of("RIFF????WEBPVP8 ");
    b.resize(total, 0);
    // Byte i of the size goes to b[4 + i], lowest first: 32 becomes 0x20, 0, 0, 0.
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
    return b;
  };
  // Seven bytes of this vector are refused, so the whole signature is required; the jpeg vector
  // gets no format at all.
  std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string_view> format;
  } cases[] = {
      {"a PNG signature", png, "png"},
      {"seven bytes of it", std::vector<std::uint8_t>(png.begin(), png.begin() + 7), std::nullopt},
      {"a WebP of matching size", webp(32, 40), "webp"},
      {"RIFF size one short", webp(31, 40), std::nullopt},
      {"RIFF size one long", webp(33, 40), std::nullopt},
      {"no bytes", {}, std::nullopt},
      {"a JPEG", jpeg, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_format_name(c.bytes), c.format) << c.what;
}

// A given zip name is kept only when its stem is a plain slug of at most 100 characters; 101
// characters, spaces, non-ASCII letters or an empty stem all fall back to pagina.zip, and an
// upper-case extension is lower-cased.
TEST(PageExport, suggested_names_keep_only_slugs_of_the_right_extension) {
  struct Case {
    std::string given;
    std::string zip;
  } zips[] = {
      {"minha-pagina-2.zip", "minha-pagina-2.zip"},
      {"com espaço.zip", "pagina.zip"},
      {"ação.zip", "pagina.zip"},
      {std::string(100, 'a') + ".zip", std::string(100, 'a') + ".zip"},
      {std::string(101, 'a') + ".zip", "pagina.zip"},
      {".zip", "pagina.zip"},
      {"pagina.ZIP", "pagina.zip"},
  };
  for (const auto& c : zips) EXPECT_EQ(suggested_zip_name(c.given), c.zip) << c.given;
  // The header's name is kept only when its extension matches the format asked for, so
  // pagina-1.png asked as webp gives pagina.webp. An underscore in the stem also falls back, and
  // Pagina.PNG is lower-cased whole.
  struct ImageCase {
    std::string header;
    std::string format;
    std::string name;
  } images[] = {
      {"pagina-1.png", "png", "pagina-1.png"},
      {"pagina-1.png", "webp", "pagina.webp"},
      {"pagina_1.png", "png", "pagina.png"},
      {"grafo.webp", "webp", "grafo.webp"},
      {"Pagina.PNG", "png", "pagina.png"},
      {"", "png", "pagina.png"},
  };
  for (const auto& c : images) EXPECT_EQ(suggested_image_name(c.header, c.format), c.name) << c.header;
}

}  // namespace
}  // namespace vusk
