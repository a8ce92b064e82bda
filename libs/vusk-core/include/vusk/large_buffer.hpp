#pragma once
// Room for a large body or file read in one buffer. A fresh buffer of tens of MiB costs one page fault per
// 4 KiB on first touch, which here outweighs reading the bytes into it; asking for transparent huge pages
// on the buffer's interior cuts that to one fault per 2 MiB. The memory is still the allocator's: freed
// with the buffer, nothing kept between calls.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace vusk {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Reserves room for `size` elements (bytes) in `buffer` before anything is written to it, and advises the
// kernel to back whole 2 MiB runs of it with huge pages. Advice only: where the kernel declines, the buffer
// is the same, just slower to fill.
template <class Buffer>
void reserve_large(Buffer& buffer, std::size_t size) {
  buffer.reserve(size);
  if (buffer.capacity() < 2 * kHugePageBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (start + buffer.capacity()) & ~(kHugePageBytes - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vusk
