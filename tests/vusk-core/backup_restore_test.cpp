/*
 * Tests restore_workspace_package and restore_parent_folder against archives written three ways.
 * They come from build_backup_archive over a real workspace, from minizip with sizes set by hand,
 * and byte by byte with ZIP64 records. Each restore goes into a fresh parent folder. Refusal tests
 * check both the exact sentence and that the parent stays empty, so no partial folder survives.
 * tree() turns a folder into a path-to-bytes map so a restored copy can be compared whole.
 */
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <optional>

#include "backup_test_support.hpp"
#include "vusk/backup/archive.hpp"
#include "vusk/backup/restore.hpp"

namespace fs = std::filesystem;
using namespace vusk::backup;
using vusk::test::read_file;
using vusk::test::ScratchDir;
using vusk::test::write_file;

namespace {

struct Entry {
  // The defaults give a one-byte entry "x" with host 0 and no attributes. A declared size switches
  // craft_zip to raw mode, where that size is written instead of the real one.
  Entry(std::string n, std::string d = "x", unsigned long host = 0, unsigned long attrs = 0,
        std::optional<std::uint64_t> size = std::nullopt)
      : name(std::move(n)), data(std::move(d)), made_by(host), attributes(attrs), declared(size) {}
  std::string name;
  std::string data;
  unsigned long made_by;                  // version made by (host in the high byte)
  unsigned long attributes;               // external attributes
  std::optional<std::uint64_t> declared;  // an uncompressed size other than the data's
};

// Writes a ZIP exactly as given, lies included: sizes are set by hand for raw entries.
void craft_zip(const fs::path& path, const std::vector<Entry>& entries) {
  // APPEND_STATUS_CREATE starts a new archive at path.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    info.external_fa = e.attributes;
    const bool raw = e.declared.has_value();
    // Entries are stored (method 0, level 0) with ZIP64 on. Raw mode writes the data as given and
    // leaves the sizes to the close call, and made_by fills the version-made-by field.
    ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, raw ? 1 : 0,
                                      -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, e.made_by, 0, 1),
              ZIP_OK);
    zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
    if (raw) {
      // The CRC is computed over the real data, so only the size lies and a reader must catch the
      // mismatch by counting bytes.
      uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
      zipCloseFileInZipRaw64(zip, *e.declared, crc);
    } else {
      zipCloseFileInZip(zip);
    }
  }
  zipClose(zip, nullptr);
}

std::vector<Entry> with_root_files(std::vector<Entry> more) {
  // Both root files hold "x", so each adds 1 byte to the archive's declared total.
  more.insert(more.begin(), {{"workspace.md"}, {"board.md"}});
  return more;
}

// Only regular files are kept, so folders, including empty ones, take no part in comparisons.
std::map<std::string, std::vector<std::uint8_t>> tree(const fs::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path());
  return files;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  // Little-endian, as ZIP fields are laid out: writes the low `bytes` bytes of value, lowest
  // first. For example, put(out, 0x0102, 2) appends 0x02 then 0x01.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Stored entries whose central records keep every size and offset only in the ZIP64 field, behind ZIP64 end
// records, as an archive above 4 GiB has them.
// With `last_shares_data`, the last entry has no bytes of its own: its central record points at the previous
// entry's local header (the two must hold the same data).
std::vector<std::uint8_t> zip64_everywhere(const std::vector<std::pair<std::string, std::string>>& files,
                                           bool last_shares_data = false) {
  std::vector<std::uint8_t> out, central;
  std::uint64_t previous_offset = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, data] = files[i];
    const bool shared = last_shares_data && i + 1 == files.size();
    // A shared entry takes the previous entry's offset. Every other entry starts where the output
    // now ends.
    const std::uint64_t offset = shared ? previous_offset : out.size();
    previous_offset = offset;
    // Remembered so a shared entry's local header and data can be cut off again below.
    const std::size_t local_end = out.size();
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    put(out, 0x04034b50, 4), put(out, 45, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0x00210000, 4);
    // Both 32-bit size fields hold 0xFFFFFFFF. The extra field length is 20: 4 bytes of tag and
    // length plus two 8-byte sizes.
    put(out, crc, 4), put(out, 0xFFFFFFFF, 4), put(out, 0xFFFFFFFF, 4), put(out, name.size(), 2), put(out, 20, 2);
    out.insert(out.end(), name.begin(), name.end());
    // The ZIP64 extra field: tag 1, 16 bytes of data, then the uncompressed and compressed sizes,
    // which are equal for stored data.
    put(out, 1, 2), put(out, 16, 2), put(out, data.size(), 8), put(out, data.size(), 8);
    out.insert(out.end(), data.begin(), data.end());
    // Version made by 0x032d puts host 3 in the high byte. Sizes and offset are 0xFFFFFFFF, so
    // their real values live only in the 28-byte extra field.
    put(central, 0x02014b50, 4), put(central, 0x032d, 2), put(central, 45, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0x00210000, 4), put(central, crc, 4), put(central, 0xFFFFFFFF, 4), put(central, 0xFFFFFFFF, 4);
    put(central, name.size(), 2), put(central, 28, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
    // The external attributes carry the Unix mode 0100644, a regular file, in their high 16 bits.
    put(central, 0100644u << 16, 4), put(central, 0xFFFFFFFF, 4);
    central.insert(central.end(), name.begin(), name.end());
    // The 24 bytes of data are both sizes and the local header offset, 8 bytes each.
    put(central, 1, 2), put(central, 24, 2), put(central, data.size(), 8), put(central, data.size(), 8),
        put(central, offset, 8);
    // The shared entry keeps its central record, but its own local bytes are removed, so it points
    // at the previous entry's data.
    if (shared) out.resize(local_end);
  }
  const std::uint64_t cd_offset = out.size(), z64_offset = cd_offset + central.size();
  out.insert(out.end(), central.begin(), central.end());
  // The ZIP64 end record has 44 bytes after its size field. Its locator then gives the record's
  // offset. The classic end record sets every count, size and offset to all ones, so a reader must
  // take them from the ZIP64 records.
  put(out, 0x06064b50, 4), put(out, 44, 8), put(out, 45, 2), put(out, 45, 2), put(out, 0, 4), put(out, 0, 4);
  put(out, files.size(), 8), put(out, files.size(), 8), put(out, central.size(), 8), put(out, cd_offset, 8);
  put(out, 0x07064b50, 4), put(out, 0, 4), put(out, z64_offset, 8), put(out, 1, 4);
  put(out, 0x06054b50, 4), put(out, 0, 4), put(out, 0xFFFF, 2), put(out, 0xFFFF, 2);
  put(out, 0xFFFFFFFF, 4), put(out, 0xFFFFFFFF, 4), put(out, 0, 2);
  return out;
}

}  // namespace

TEST(BackupRestore, sizes_and_offsets_kept_only_in_zip64_fields_are_honoured) {
  ScratchDir dir;
  // The third entry's 5000 bytes and every offset must be read from ZIP64 fields, since each
  // 32-bit field holds 0xFFFFFFFF.
  write_file(dir.path() / "big.zip",
             zip64_everywhere({{"workspace.md", "---\nvusk: 1\n---\n"}, {"board.md", "# Grande\n"},
                               {"docs/nota.md", std::string(5000, 'n')}}));
  fs::create_directories(dir.path() / "restores");
  auto restored = restore_workspace_package(dir.path() / "big.zip", dir.path() / "restores");
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(vusk::test::read_text(*restored / "board.md"), "# Grande\n");
  EXPECT_EQ(vusk::test::read_text(*restored / "docs" / "nota.md"), std::string(5000, 'n'));
}

TEST(BackupRestore, entries_over_the_same_data_are_refused_before_anything_is_written) {
  ScratchDir dir;
  const std::string data(100000, 'b');
  // a.md and b.md hold the same 100000 bytes, and b.md's central record points at a.md's local
  // header, so the two entries overlap.
  write_file(dir.path() / "bomb.zip", zip64_everywhere({{"workspace.md", "---\nvusk: 1\n---\n"},
                                                        {"board.md", "# B\n"},
                                                        {"a.md", data},
                                                        {"b.md", data}},
                                                       true));
  fs::create_directories(dir.path() / "restores");
  auto restored = restore_workspace_package(dir.path() / "bomb.zip", dir.path() / "restores");
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error(), "arquivo ZIP inválido: entradas com dados sobrepostos");
  // An empty parent shows the overlap check ran before any file or scratch folder was left behind.
  EXPECT_TRUE(fs::is_empty(dir.path() / "restores"));
}

TEST(BackupRestore, a_backup_comes_back_byte_for_byte_in_a_new_folder) {
  ScratchDir dir;
  fs::path ws = dir.path() / "ws";
  write_file(ws / "workspace.md", "---\nvusk: 1\nname: Casa\n---\n");
  write_file(ws / "board.md", "# Casa\n");
  write_file(ws / "Projeto" / "board.md", "# Projeto\n");
  // A non-ASCII name, a 200000-byte file, a hidden media path and an empty file must all survive
  // the round trip.
  write_file(ws / "docs" / "ação.md", std::string(200000, 'a'));
  write_file(ws / ".vusk" / "media" / "ab" / "abcdef.png", std::vector<std::uint8_t>(3000, 0x89));
  write_file(ws / "empty.md", "");
  fs::path parent = dir.path() / "restores";
  fs::create_directories(parent);

  // The archive is created in dir, outside both ws and restores.
  auto archive = build_backup_archive(ws, dir.path());
  ASSERT_TRUE(archive.has_value()) << archive.error();
  const auto original = tree(ws);
  auto restored = restore_workspace_package(archive->path(), parent);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(restored->parent_path(), parent);
  // The restore creates its own folder name under parent.
  EXPECT_TRUE(restored->filename().string().starts_with("brask-restaurado-"));
  auto copy = tree(*restored);
  copy.erase(".vusk/mcp.lock");  // never backed up; the snapshot's lock made it in the original
  auto expected = original;
  expected.erase(".vusk/mcp.lock");
  EXPECT_EQ(copy, expected);
  // Only the restored folder: the scratch folder became it.
  EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);
}

TEST(BackupRestore, hostile_archives_are_refused_and_leave_nothing_behind) {
  const std::string bad = "O pacote contém caminhos inválidos, repetidos ou não autorizados.";
  // Unix host code 3 goes in the high byte of version made by, which marks the attributes' high 16
  // bits as a Unix mode, here a symbolic link.
  const unsigned long unix_host = 3 << 8;
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string sentence;
  } cases[] = {
      {"parent traversal", with_root_files({{"../x.md"}}), bad},
      {"absolute path", with_root_files({{"/etc/x.md"}}), bad},
      {"drive letter", with_root_files({{"C:x.md"}}), bad},
      {"backslash separators", with_root_files({{"docs\\a.md"}}), bad},
      {"git folder", with_root_files({{".git/config"}}), bad},
      {"folder entry", with_root_files({{"docs/", ""}}), bad},
      {"symbolic link", with_root_files({{"link.md", "/etc/passwd", unix_host, 0120777ul << 16}}), bad},
      {"names equal but for case", with_root_files({{"Docs/a.md"}, {"docs/A.md"}}), bad},
      {"same name twice", with_root_files({{"board.md"}}), bad},
      {"root files only in a sub-folder", {{"a/workspace.md"}, {"a/board.md"}},
       "O pacote precisa conter workspace.md e board.md na raiz."},
      {"declared total above 64 GiB",
       with_root_files({{"huge.bin", "x", 0, 0, (64ull << 30) - 1}}),  // + 2 bytes of root files
       "O pacote descompactado excede 64 GiB."},
      {"entry longer than declared", with_root_files({{"long.md", std::string(100, 'z'), 0, 0, 50}}),
       "O pacote está incompleto."},
      {"entry shorter than declared", with_root_files({{"short.md", std::string(10, 'z'), 0, 0, 50}}),
       "O pacote está incompleto."},
  };
  // For the size case, huge.bin declares 64 GiB - 1 and the two root files add 1 byte each, so the
  // total is 64 GiB + 1, one byte over the limit. The length cases write 100 or 10 real bytes
  // against a declared 50, and both get the same sentence.
  for (const auto& c : cases) {
    // Each case gets its own scratch folder, so leftovers from one refusal cannot be mistaken for
    // another's.
    ScratchDir dir;
    fs::path zip = dir.path() / "hostile.zip";
    craft_zip(zip, c.entries);
    fs::path parent = dir.path() / "restores";
    fs::create_directories(parent);
    auto restored = restore_workspace_package(zip, parent);
    ASSERT_FALSE(restored.has_value()) << c.what;
    EXPECT_EQ(restored.error(), c.sentence) << c.what;
    EXPECT_TRUE(fs::is_empty(parent)) << c.what;
    // Nothing named x.md may appear beside restores either.
    EXPECT_FALSE(fs::exists(dir.path() / "x.md")) << c.what;
  }
}

TEST(BackupRestore, a_corrupted_entry_fails_its_checksum) {
  ScratchDir dir;
  fs::path zip = dir.path() / "b.zip";
  craft_zip(zip, with_root_files({{"notes.md", "conteúdo original"}}));
  auto bytes = read_file(zip);
  // end - 1 leaves out the literal's terminating zero. The entries are stored uncompressed, so the
  // text appears as-is in the archive bytes.
  auto at = std::search(bytes.begin(), bytes.end(), std::begin("original") , std::end("original") - 1);
  ASSERT_NE(at, bytes.end());
  *at ^= 0x20;
  // Flipping 0x20 changes the case of a letter but keeps the size, so only the CRC-32 check can
  // catch it.
  write_file(zip, bytes);
  fs::create_directories(dir.path() / "restores");
  auto restored = restore_workspace_package(zip, dir.path() / "restores");
  ASSERT_FALSE(restored.has_value());
  EXPECT_NE(restored.error().find("CRC-32"), std::string::npos) << restored.error();
  EXPECT_TRUE(fs::is_empty(dir.path() / "restores"));
}

TEST(BackupRestore, the_parent_folder_must_lie_outside_the_open_workspace) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "ws" / "sub");
  fs::create_directories(dir.path() / "elsewhere");
  for (const char* inside : {"ws", "ws/sub"}) {
    // The first argument is the proposed parent and the second is the open workspace. The
    // workspace itself and any folder under it are refused.
    auto parent = restore_parent_folder(dir.path() / inside, dir.path() / "ws");
    ASSERT_FALSE(parent.has_value()) << inside;
    EXPECT_EQ(parent.error(), "Restaure em uma pasta fora do workspace.");
  }
  // The trailing "." is normalised away in the returned path.
  EXPECT_EQ(restore_parent_folder(dir.path() / "elsewhere" / ".", dir.path() / "ws").value(),
            dir.path() / "elsewhere");
}
