// Keyword values read into their parts: numbers as numbers, texts without their quotes,
// units beside the value, sequences and sets as lists of values, pointers with their file
// and start location. For programs that hand a label on in another form (JSON, a script
// language's mappings).
#ifndef VORNEX_LABEL_VALUES_H
#define VORNEX_LABEL_VALUES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "label/tev.h"

namespace vornex::label {

enum class ValueKind {
  kUnknown,   // no known kind: `text` holds what was written
  kInteger,   // `integer` (radix integers such as 16#FF# included)
  kReal,      // `real`
  kSymbol,    // `text`, without single quotes
  kText,      // `text`, without double quotes
  kDate,      // `text` as written
  kDateTime,  // `text` as written
  kSequence,  // `elements`
  kSet,       // `elements`
};

struct Value {
  ValueKind kind = ValueKind::kUnknown;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;
  std::string unit;  // the units written after the value, without "<" and ">"; empty if none
  std::vector<Value> elements;
};

// The value written as `written` (a keyword's value text). Never fails: what no rule reads
// is an unknown value holding the text.
[[nodiscard]] Value read_value(std::string_view written);

// What a pointer keyword (a name that begins with "^") points to.
struct Pointer {
  std::string file;            // the file named, or the label's own file for a bare number
  std::uint32_t location = 1;  // where the data start
  bool in_bytes = false;       // true: `location` counts bytes (1 is the first); false: records
};

// The pointer of `keyword`, or false when it has no value.
[[nodiscard]] bool read_pointer(const TEVKWD* keyword, Pointer* pointer);

}  // namespace vornex::label

#endif  // VORNEX_LABEL_VALUES_H
