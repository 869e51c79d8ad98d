// Special values, GIF colour tables and display directions of image objects.
#include "access/picture_keywords.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/ry.h"
#include "common/handles.h"

namespace vornex {
namespace {

// Turns an image object's label keywords into numbers, display directions or a GIF colour table.
// Keyword text comes in through own_value; for special values and valid ranges, add_numbers cuts
// it into tokens and parse_label_number converts each one. The colour table takes a longer path:
// from the image to its table object in the label tree, then to the bytes of the data file.
// Missing or unusable input comes back as nullopt or an unset field, and nothing is kept between
// calls.
constexpr const char* kSpecialValueKeywords[] = {"MISSING_CONSTANT",
                                                 "INVALID_CONSTANT",
                                                 "NULL",
                                                 "UNKNOWN_CONSTANT",
                                                 "NOT_APPLICABLE_CONSTANT",
                                                 "CORE_NULL",
                                                 "CORE_LOW_REPR_SATURATION",
                                                 "CORE_LOW_INSTR_SATURATION",
                                                 "CORE_HIGH_REPR_SATURATION",
                                                 "CORE_HIGH_INSTR_SATURATION",
                                                 nullptr};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  // Stopping at start keeps the length from wrapping below zero when the text is all blanks; the
  // result is then empty.
  std::size_t end = text.size();
  while (end > start && is_blank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// A null object and a failed lookup both give null, so callers need one test.
const char* own_value(TEVTREE* object, const char* name) {
  char* value = nullptr;
  if (object == nullptr || RyKwdValuetoStr(name, object, &value) != 0) return nullptr;
  return value;
}

// Every number of a value: the value itself, or each element of a sequence or set.
void add_numbers(const char* value, std::vector<LabelNumber>& out) {
  std::string token;
  bool in_units = false;
  // Neighbouring separators flush an empty token, which parse_label_number turns down, so "{-1, 5
  // <m>}" adds just -1 and 5.
  auto flush = [&] {
    if (const auto number = parse_label_number(token.c_str())) out.push_back(*number);
    token.clear();
  };
  for (const char* p = value; *p != '\0'; ++p) {
    const char c = *p;
    // Digits inside a units expression must not be taken for values. An unclosed '<' passes over
    // the rest of the text.
    if (in_units) {
      in_units = c != '>';
      continue;
    }
    if (c == '<') {
      in_units = true;
      flush();
    } else if (is_blank(c) || c == ',' || c == '(' || c == ')' || c == '{' || c == '}') {
      flush();
    } else {
      token += c;
    }
  }
  // A plain value such as "7" has no separator after it, so its token is still pending here.
  flush();
}

// Of a sequence such as (0, 255) the first number, 0, is taken.
std::optional<LabelNumber> first_number(TEVTREE* object, const char* name) {
  const char* value = own_value(object, name);
  if (value == nullptr) return std::nullopt;
  std::vector<LabelNumber> numbers;
  add_numbers(value, numbers);
  if (numbers.empty()) return std::nullopt;
  return numbers.front();
}

// The value's text without quotes and blanks, in upper case.
std::string plain_upper(const char* value) {
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\'' || is_blank(*p)) continue;
    // toupper is undefined for negative values, which a plain char above 127 may have.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return out;
}

DisplayDirection direction_of(const char* value) {
  const std::string text = plain_upper(value);
  if (text == "RIGHT") return DisplayDirection::kRight;
  if (text == "LEFT") return DisplayDirection::kLeft;
  if (text == "UP") return DisplayDirection::kUp;
  if (text == "DOWN") return DisplayDirection::kDown;
  return DisplayDirection::kOther;
}

bool is_gif_image(TEVTREE* image) {
  const char* encoding = own_value(image, "ENCODING_TYPE");
  return encoding != nullptr && plain_upper(encoding) == "GIF";
}

// The table object that applies to `image`: the local table that the label made from the
// file puts just before its image, else the global table among the image's siblings.
TEVTREE* table_object_of(TEVTREE* image) {
  // The local table is tried first because it overrides the global one for this image.
  TEVTREE* before = image->left;
  if (before != nullptr && before->object_class != nullptr &&
      TevWildcardMatch("LOCAL*COLOR_TABLE", before->object_class) != 0) {
    return before;
  }
  if (image->parent == nullptr) return nullptr;
  return TevFindObject(image->parent, "GLOBAL_COLOR_TABLE", nullptr, nullptr, 1,
                       TEV_SCOPE_CHILDREN);
}

}  // namespace

std::optional<LabelNumber> parse_label_number(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string copy = text;
  // Units are cut before trimming, so that the blank left behind in "5 <m>" goes as well.
  const std::size_t units = copy.find('<');
  if (units != std::string::npos) copy.resize(units);
  copy = trimmed(copy);
  if (copy.empty()) return std::nullopt;
  const std::uint16_t kind = TevDataKind(copy.c_str());
  LabelNumber number;
  if (kind == TEV_KIND_REAL) {
    number.form = LabelNumber::Form::kReal;
    number.value = std::strtod(copy.c_str(), nullptr);
    return number;
  }
  if (kind != TEV_KIND_INTEGER) return std::nullopt;
  const std::size_t hash = copy.find('#');
  if (hash == std::string::npos) {
    number.value = std::strtod(copy.c_str(), nullptr);
    return number;
  }
  // A radix integer: base#digits#, the digits after an optional sign.
  const int base = std::atoi(copy.substr(0, hash).c_str());
  // The count drops both '#' marks: 16#FF7FFFFB# has 12 characters with the first '#' at 2, which
  // leaves 12 - 2 - 2 = 8 digits.
  std::string digits = copy.substr(hash + 1, copy.size() - hash - 2);
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
  // A signed negative is a number and no bit pattern, so it keeps the default kInteger form:
  // 16#-A# gives -10.
  if (negative) {
    number.value = -static_cast<double>(magnitude);
    return number;
  }
  // bits stays exact over all 64 bits, while value is rounded once the magnitude passes 2^53.
  number.form = LabelNumber::Form::kBits;
  number.bits = magnitude;
  number.value = static_cast<double>(magnitude);
  return number;
}

const char* const* special_value_keywords() { return kSpecialValueKeywords; }

SpecialValues special_values_of(TEVTREE* object) {
  SpecialValues found;
  // The walk ends at the null entry, which must stay last in the table.
  for (const char* const* name = kSpecialValueKeywords; *name != nullptr; ++name) {
    if (const char* value = own_value(object, *name)) add_numbers(value, found.constants);
  }
  found.valid_minimum = first_number(object, "VALID_MINIMUM");
  // The fallback also applies when VALID_MINIMUM is present but holds no number.
  if (!found.valid_minimum) found.valid_minimum = first_number(object, "CORE_VALID_MINIMUM");
  found.valid_maximum = first_number(object, "VALID_MAXIMUM");
  if (!found.valid_maximum) found.valid_maximum = first_number(object, "CORE_VALID_MAXIMUM");
  return found;
}

std::optional<ColourTable> colour_table_of(TEVTREE* image) {
  if (image == nullptr || !is_gif_image(image)) return std::nullopt;
  TEVTREE* table_node = table_object_of(image);
  if (table_node == nullptr) return std::nullopt;
  std::int32_t rows = 0;
  // The limit of 256 rows keeps the read below within the 768 bytes of rgb.
  if (RyKwdValuetoLong("ROWS", table_node, &rows) != 0 || rows < 1 || rows > 256) {
    return std::nullopt;
  }
  char* label_name = nullptr;
  char* data_name = nullptr;
  std::int32_t record_type = 0;
  std::int32_t record_bytes = 0;
  std::int32_t file_records = 0;
  std::int32_t offset = 0;
  std::int32_t interchange = 0;
  const int status = RyGetFileKeywords(table_node, &label_name, &data_name, &record_type,
                                       &record_bytes, &file_records, &offset, &interchange);
  // Both names get owners before the status is tested, so the early returns are covered too.
  const RyOwned<char> label_text(label_name);
  const RyOwned<char> data_text(data_name);
  if (status != 0 || data_name == nullptr) return std::nullopt;
  const FileHandle file(std::fopen(data_name, "rb"));
  if (!file || std::fseek(file.get(), offset, SEEK_SET) != 0) return std::nullopt;
  ColourTable table;
  table.colours = rows;
  const auto bytes = static_cast<std::size_t>(rows) * 3;
  // A short read gives no table rather than one with its last colours left black.
  if (std::fread(table.rgb.data(), 1, bytes, file.get()) != bytes) return std::nullopt;
  return table;
}

std::uint8_t gray_of(const ColourTable& table, int index) {
  if (index < 0 || index >= table.colours) return 0;
  const auto at = static_cast<std::size_t>(index) * 3;
  const int sum = 299 * table.rgb[at] + 587 * table.rgb[at + 1] + 114 * table.rgb[at + 2];
  // The weights add up to 1000 and 500 rounds halves up: pure red gives (76245 + 500) / 1000 = 76,
  // and white gives 255, so the result fits a byte.
  return static_cast<std::uint8_t>((sum + 500) / 1000);
}

// An absent keyword leaves the default direction, while an unknown word gives kOther with its text
// kept for the caller.
DisplayDirections display_directions_of(TEVTREE* object) {
  DisplayDirections found;
  found.sample_text = own_value(object, "SAMPLE_DISPLAY_DIRECTION");
  found.line_text = own_value(object, "LINE_DISPLAY_DIRECTION");
  if (found.sample_text != nullptr) found.sample = direction_of(found.sample_text);
  if (found.line_text != nullptr) found.line = direction_of(found.line_text);
  return found;
}

}  // namespace vornex
