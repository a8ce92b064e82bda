#pragma once
// Reads the records of a small ZIP file byte by byte, so tests can check what the writer put in each header.
#include <cstdint>
#include <string>
#include <vector>

namespace vusk::test {

struct ZipRecord {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external_attributes = 0;
  bool central_zip64 = false;  // the central header carries extra field 0x0001
  bool local_zip64 = false;    // the local header carries it
};

inline std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

inline bool has_extra(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t length, std::uint16_t id) {
  for (std::size_t p = at; p + 4 <= at + length; p += 4 + le(b, p + 2, 2))
    if (le(b, p, 2) == id) return true;
  return false;
}

// The central directory's records in order (no ZIP64 end record needed for the small archives of tests).
inline std::vector<ZipRecord> zip_records(const std::vector<std::uint8_t>& b) {
  std::size_t eocd = b.size() - 22;
  while (le(b, eocd, 4) != 0x06054b50) --eocd;
  std::size_t count = le(b, eocd + 10, 2);
  std::size_t p = le(b, eocd + 16, 4);
  std::vector<ZipRecord> out;
  for (std::size_t i = 0; i < count; ++i) {
    if (le(b, p, 4) != 0x02014b50) break;
    ZipRecord r;
    r.flags = static_cast<std::uint16_t>(le(b, p + 8, 2));
    r.method = static_cast<std::uint16_t>(le(b, p + 10, 2));
    r.dos_time = static_cast<std::uint16_t>(le(b, p + 12, 2));
    r.dos_date = static_cast<std::uint16_t>(le(b, p + 14, 2));
    std::size_t name_len = le(b, p + 28, 2), extra_len = le(b, p + 30, 2), comment_len = le(b, p + 32, 2);
    r.external_attributes = le(b, p + 38, 4);
    std::size_t local = le(b, p + 42, 4);
    r.name.assign(b.begin() + static_cast<std::ptrdiff_t>(p + 46),
                  b.begin() + static_cast<std::ptrdiff_t>(p + 46 + name_len));
    r.central_zip64 = has_extra(b, p + 46 + name_len, extra_len, 0x0001);
    std::size_t local_name = le(b, local + 26, 2), local_extra = le(b, local + 28, 2);
    r.local_zip64 = has_extra(b, local + 30 + local_name, local_extra, 0x0001);
    out.push_back(r);
    p += 46 + name_len + extra_len + comment_len;
  }
  return out;
}

}  // namespace vusk::test
