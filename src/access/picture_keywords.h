// What an image object's label says about making a picture of it: the special values its
// samples may hold, the colour table of a GIF image, and the directions in which its samples
// and lines are displayed. Shared by the converter and by library callers that make
// pictures of their own.
#ifndef VORNEX_ACCESS_PICTURE_KEYWORDS_H
#define VORNEX_ACCESS_PICTURE_KEYWORDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "label/tev.h"

namespace vornex {

// A number as a label writes it: a decimal integer, a real, or a radix integer (such as
// 16#FF7FFFFB#), whose digits are taken as the bit pattern of a sample.
struct LabelNumber {
  enum class Form { kInteger, kReal, kBits };
  Form form = Form::kInteger;
  double value = 0.0;      // kInteger and kReal: the number
  std::uint64_t bits = 0;  // kBits: the value of the digits
};

// The number `text` writes (blanks around it and a units expression in angle brackets after
// it are passed over), or nullopt when it is no integer, radix integer or real.
[[nodiscard]] std::optional<LabelNumber> parse_label_number(const char* text);

// The special values an image object declares with the keywords of special_value_keywords()
// (every number of each value; a sequence or set gives all of its numbers; texts such as
// "N/A" give none), and its valid range.
struct SpecialValues {
  std::vector<LabelNumber> constants;
  std::optional<LabelNumber> valid_minimum;  // VALID_MINIMUM, else CORE_VALID_MINIMUM
  std::optional<LabelNumber> valid_maximum;  // VALID_MAXIMUM, else CORE_VALID_MAXIMUM
};

// The names of the keywords that declare special values, in the order they are read; null
// after the last.
[[nodiscard]] const char* const* special_value_keywords();

// The special values of `object`, read from its own keywords (not its children's or its
// parents'). Reports nothing.
[[nodiscard]] SpecialValues special_values_of(TEVTREE* object);

// A colour table: `colours` RGB triples (at most 256).
struct ColourTable {
  int colours = 0;
  std::array<std::uint8_t, 768> rgb{};  // red, green, blue of colour 0, then of colour 1, ...
};

// The colour table that applies to a GIF image object of a label made from a GIF file: the
// image's local table (the LOCAL...COLOR_TABLE object just before it), else the file's
// global table; read from the file. Nullopt when `image` is no GIF image, has no table, or
// the table cannot be read. Reports nothing of its own.
[[nodiscard]] std::optional<ColourTable> colour_table_of(TEVTREE* image);

// The gray level of colour `index`: round(0.299 R + 0.587 G + 0.114 B), halves up; 0 for an
// index the table does not hold.
[[nodiscard]] std::uint8_t gray_of(const ColourTable& table, int index);

// The directions of SAMPLE_DISPLAY_DIRECTION and LINE_DISPLAY_DIRECTION.
enum class DisplayDirection { kRight, kLeft, kUp, kDown, kOther };

struct DisplayDirections {
  DisplayDirection sample = DisplayDirection::kRight;  // RIGHT when the keyword is absent
  DisplayDirection line = DisplayDirection::kDown;     // DOWN when the keyword is absent
  const char* sample_text = nullptr;  // the values as written (the label's), null when absent
  const char* line_text = nullptr;
};

// The display directions of `object` (its own keywords; the values are compared with their
// quotes and blanks removed, regardless of case).
[[nodiscard]] DisplayDirections display_directions_of(TEVTREE* object);

}  // namespace vornex

#endif  // VORNEX_ACCESS_PICTURE_KEYWORDS_H
