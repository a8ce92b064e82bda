#pragma once
// Libraries the program uses for rare work (web transfers, JPEG XL pictures) are opened on first use rather than
// at start: with the dozen libraries libcurl pulls in, loading them cost the window about 20 ms before `main`.
// The calls keep their own names: each file here defines the few functions the program calls, forwarding to
// the library once it is open. A library that cannot be opened makes its functions fail as the library does
// for want of memory.
#include <dlfcn.h>

#include <mutex>

namespace vusk::on_demand {

// The library named by `soname`, opened once for the process; null when it is missing.
class Library {
 public:
  explicit constexpr Library(const char* soname) : soname_(soname) {}

  template <typename Function>
  Function* symbol(const char* name) {
    std::call_once(once_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
    return handle_ ? reinterpret_cast<Function*>(dlsym(handle_, name)) : nullptr;
  }

 private:
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
};

}  // namespace vusk::on_demand
