/*
 * Every ZipItem is written through minizip into a temporary file, and the file's bytes are
 * returned. Plain items are deflated by minizip, with an optional password. Items with
 * declared_size are deflated by raw_deflate and written raw, so the archive can claim any
 * uncompressed size alongside the real CRC. Symlink items carry a Unix file mode with S_IFLNK.
 */
#pragma once
// Builds pack archives in memory for the install tests, hostile ones included: link entries, lying sizes,
// encrypted entries, any name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spell_fixture.hpp"

namespace spell_test {

// The non-explicit constructor lets cases write {"name", "content"}. A null password means the
// entry is not encrypted.
struct ZipItem {
  ZipItem(std::string n, std::string c, bool link = false, std::optional<std::uint64_t> declared = std::nullopt,
          const char* pass = nullptr)
      : name(std::move(n)), content(std::move(c)), symlink(link), declared_size(declared), password(pass) {}
  std::string name;
  std::string content;
  bool symlink = false;
  std::optional<std::uint64_t> declared_size;  // what the archive claims, when it lies
  const char* password = nullptr;
};

inline std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits produce raw deflate with no zlib header, which is what a deflated zip
  // entry holds.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus slack lets one Z_FINISH call write all the output.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::vector<std::uint8_t> make_zip(const std::vector<ZipItem>& items) {
  TempDir dir;
  auto file = dir.path() / "a.zip";
  zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const auto& item : items) {
    zip_fileinfo info{};
    uLong made_by = 0;
    if (item.symlink) {
      // A zip entry keeps its Unix mode in the upper 16 bits of the external attributes. made_by 3
      // << 8 marks the host as Unix so readers interpret that mode.
      info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
      made_by = 3 << 8;
    }
    // The CRC of the uncompressed content. The raw close records it, and encryption uses it for
    // its header check.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), static_cast<uInt>(item.content.size()));
    if (item.declared_size) {
      std::string packed = raw_deflate(item.content);
      EXPECT_EQ(zipOpenNewFileInZip2_64(zf, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, /*raw=*/1, 0),
                ZIP_OK);
      zipWriteInFileInZip(zf, packed.data(), static_cast<unsigned>(packed.size()));
      // Records declared_size as the uncompressed size, whatever the content's real length.
      zipCloseFileInZipRaw64(zf, *item.declared_size, crc);
      continue;
    }
    EXPECT_EQ(zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, item.password,
                                      item.password ? crc : 0, made_by, 0, 0),
              ZIP_OK);
    zipWriteInFileInZip(zf, item.content.data(), static_cast<unsigned>(item.content.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  // Read before returning, because the TempDir and the archive file go away at the end of this
  // function.
  std::string bytes = read_file(file);
  return {bytes.begin(), bytes.end()};
}

}  // namespace spell_test
