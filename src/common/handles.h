// RAII owners for standard-library files and blocks from RyMalloc.
#ifndef VORNEX_COMMON_HANDLES_H
#define VORNEX_COMMON_HANDLES_H

#include <cstdio>
#include <memory>

#include "common/base.h"

namespace vornex {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f != nullptr) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct RyFreer {
  void operator()(void* p) const noexcept { RyFree(p); }
};
template <typename T>
using RyOwned = std::unique_ptr<T, RyFreer>;

}  // namespace vornex

#endif  // VORNEX_COMMON_HANDLES_H
