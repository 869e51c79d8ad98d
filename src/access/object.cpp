// The object record, with the text copies and must-succeed allocations of the object
// access library (the memory wrappers and the message stream are in common/base.cpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "access/detail/access_util.h"
#include "access/ry.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/tev.h"

namespace vornex::access {

char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  return copy_text(std::string_view(text));
}

char* copy_text(std::string_view text) {
  auto* out = static_cast<char*>(RyMalloc(static_cast<std::int64_t>(text.size()) + 1));
  if (out == nullptr) die_text_out_of_memory();
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void* must_allocate(const char* proc, std::int64_t size) {
  void* block = RyMalloc(size);
  if (block == nullptr) die_reported(format("%s: RyMalloc failed! Out of memory!", proc));
  return block;
}

}  // namespace vornex::access

void* vornex::access::allocate_zeroed(std::int64_t size) {
  if (size < 1 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max() ||
      vornex::allocation_fails()) {
    return nullptr;
  }
  void* block = std::calloc(1, static_cast<std::size_t>(size));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole huge pages inside the block can be advised; the advice is a hint, and its
  // failure changes nothing.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (block != nullptr && static_cast<std::uintptr_t>(size) >= 2 * kHugePage) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + static_cast<std::uintptr_t>(size)) & ~(kHugePage - 1);
    if (last > first) {
      (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
  }
#endif
  return block;
}

static RY_Object* ry_new_ry_object() {
  auto* object = static_cast<RY_Object*>(RyMalloc(static_cast<std::int64_t>(sizeof(RY_Object))));
  if (object == nullptr) {
    vornex::die_reported(
        vornex::format("%s: RyMalloc returned error! Out of memory!", "RyNewRyObject"));
  }
  object->tevtree = nullptr;
  object->data_ptr = nullptr;
  object->size = 0;
  object->stream_id = nullptr;
  object->is_in_memory = 0;
  object->appl1 = nullptr;
  // The profile is filled by the operation that produces the data.
  return object;
}

RY_Object* RyNewRyObject() {
  return vornex::public_call("RyNewRyObject", nullptr, [&] { return ry_new_ry_object(); });
}

int RyDeleteObject(RY_Object* object) {
  if (object == nullptr) return 0;
  TevFreeTree(object->tevtree);
  RyFree(object->data_ptr);
  if (object->stream_id != nullptr) {
    // The stream's file was closed by the record's owner; only its memory is given back.
    RyFree(object->stream_id->buf);
    RyFree(object->stream_id->filename);
    RyFree(object->stream_id);
  }
  RyFree(object);
  return 0;
}
