// Small helpers private to the object access library: text copies, bounded narrowing
// and the out-of-memory exits of its own records and buffers.
#ifndef VORNEX_ACCESS_DETAIL_ACCESS_UTIL_H
#define VORNEX_ACCESS_DETAIL_ACCESS_UTIL_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "label/tev.h"

struct stream_id;

namespace vornex::access {

// The name of the pointer keyword that names the data of a top-level object: "^" and its
// class as written ("^IMAGE"); "" for a null object.
[[nodiscard]] inline std::string pointer_name(const TEVTREE* object) {
  if (object == nullptr || object->object_class == nullptr) return {};
  return std::string("^") + object->object_class;
}

// A new RyMalloc copy of `text` (null for null); exhausted memory prints the text-copy
// message and ends the process.
[[nodiscard]] char* copy_text(const char* text);
[[nodiscard]] char* copy_text(std::string_view text);

// RyMalloc of `size` bytes; a size below 1, or an exhausted allocator, reports "<proc>:
// RyMalloc failed! Out of memory!" and ends the process with status 1.
[[nodiscard]] void* must_allocate(const char* proc, std::int64_t size);

// A zero-filled block of `size` bytes (1 or more) of the RyMalloc family, released with
// RyFree; null when the size is below 1 or memory is exhausted. Large blocks come as fresh zero
// pages that are not written here (the first write maps them), and on Linux they are
// asked for in huge pages, so that filling an image does not take a page fault every
// 4 KiB.
[[nodiscard]] void* allocate_zeroed(std::int64_t size);

// The other spellings under which the stream layer opens a file for reading when `name`
// itself does not open, in the order it tries them: with the version suffix ";1" (when
// the name has no ';'), that with its last path component in lower case, and the name
// with its last path component in lower case.
[[nodiscard]] std::vector<std::string> other_spellings(const std::string& name);

// Where a stream of fixed-length or undefined records of an ordinary file stands: at
// stored byte `position` (64-bit), ready for the next read. False (nothing said) when the
// stream is of another kind, cannot seek, adds line ends to its records, or the seek fails.
[[nodiscard]] bool seek_stored_byte(stream_id* stream, std::int64_t position);

// The bytes of the ordinary file a stream reads, or -1 when it reads something else.
[[nodiscard]] std::int64_t stream_file_bytes(const stream_id* stream);

[[nodiscard]] inline bool fits_int32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

[[nodiscard]] inline char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
[[nodiscard]] inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] inline std::string upper_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

// True when `text` contains the symbolic value `part` (upper case): exactly as written,
// or in any case when the label library reads labels in any case (TevSetAnyCase).
[[nodiscard]] inline bool names_symbol(const char* text, const char* part) {
  if (text == nullptr) return false;
  if (TevGetAnyCase() == 0) return std::strstr(text, part) != nullptr;
  return upper_copy(text).find(part) != std::string::npos;
}

}  // namespace vornex::access

#endif  // VORNEX_ACCESS_DETAIL_ACCESS_UTIL_H
