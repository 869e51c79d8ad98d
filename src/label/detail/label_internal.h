// Declarations shared by the label library's own source files: its process-wide state,
// text and node allocation, and the parse and check variants the parser and the
// expansion use internally.
#ifndef VORNEX_LABEL_DETAIL_LABEL_INTERNAL_H
#define VORNEX_LABEL_DETAIL_LABEL_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include "label/tev.h"

namespace vornex::label {

// Process-wide state of the label library.
struct LabelState {
  std::int16_t suppress_messages = 0;  // non-zero: no message is written, no file opened
};
LabelState& state();
// Back to the state of a fresh process (for tests).
void reset_state();

[[nodiscard]] inline bool suppressed() { return state().suppress_messages != 0; }

// A new text from RyMalloc holding a copy of `text`; ends the process with the
// out-of-memory text when the block cannot be had.
[[nodiscard]] char* copy_text(std::string_view text);
// Null stays null.
[[nodiscard]] char* copy_text_or_null(const char* text);
// A zeroed block from RyMalloc; ends the process when it cannot be had.
[[nodiscard]] void* alloc_zeroed(std::size_t size);

[[nodiscard]] inline bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
[[nodiscard]] inline bool is_printable_nonblank(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// Names of the keywords already in one object, so that the duplicate check stays linear
// in the number of statements. The views point into the keyword nodes' own names.
using KeywordNameSet = std::unordered_set<std::string_view>;

// TevCheckKeyword, with the duplicate check answered by `names` (the names of the keywords
// already in `object`) instead of a walk over the object's keywords.
void check_keyword(const TEVTREE* object, const KeywordNameSet* names, char* statement,
                   char* equals, const char* value, const char* message_file, std::FILE* stream,
                   std::int32_t line_number);

// TevParseFile, also giving the number of bytes it read from the source.
TEVTREE* parse_file(const char* label_file, std::FILE* label_stream, char* label_text,
                    const char* message_file, std::int16_t suppress_messages,
                    std::int16_t end_optional, std::uint64_t* bytes_read);

// Limits that keep structure files that include themselves from growing the tree forever.
inline constexpr int kMaxGraftsPerPass = 1000;
inline constexpr std::uint64_t kMaxIncludedBytesPerPass = 64ull << 20;

}  // namespace vornex::label

#endif  // VORNEX_LABEL_DETAIL_LABEL_INTERNAL_H
