// Keyword values read into their parts.
#include "label/values.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/base.h"

namespace vornex::label {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's text, not a copy, so it is valid only as long as that text is.
std::string_view strip(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Where the quoted text that opens at `at` (a quote character) ends: the index after its
// closing quote, or the end of `s` when it is not closed.
std::size_t after_quote(std::string_view s, std::size_t at) {
  // Searches for the same character that opened the quote, so an apostrophe inside a double-quoted
  // text does not close it.
  const std::size_t close = s.find(s[at], at + 1);
  return close == std::string_view::npos ? s.size() : close + 1;
}

// Splits a trailing units expression ("<KM>") off `s`, outside quotes and brackets.
std::string_view split_unit(std::string_view s, std::string* unit) {
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      // Minus one because the loop's own ++i then lands just past the quote; an unclosed quote
      // ends the scan.
      i = after_quote(s, i) - 1;
    } else if (c == '(' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == '}') && depth > 0) {
      --depth;
    } else if (c == '<' && depth == 0) {
      // With no ">" the rest of the text is the unit: "5 <KM" gives "5" and "KM". Anything after a
      // ">" is dropped.
      const std::size_t close = s.find('>', i);
      std::string_view inside =
          s.substr(i + 1, close == std::string_view::npos ? s.npos : close - i - 1);
      *unit = std::string(strip(inside));
      return strip(s.substr(0, i));
    }
  }
  return s;
}

// The elements of a sequence or set written between `open` + 1 and its closing bracket.
std::vector<Value> read_elements(std::string_view inside) {
  std::vector<Value> out;
  if (strip(inside).empty()) return out;
  int depth = 0;
  std::size_t start = 0;
  // Runs one step past the end, so the last element, which no comma follows, is pushed too. "1,
  // (2,3)" gives "1" and " (2,3)": the inner comma is at depth 1 and does not split.
  for (std::size_t i = 0; i <= inside.size(); ++i) {
    if (i < inside.size()) {
      const char c = inside[i];
      if (c == '"' || c == '\'') {
        i = after_quote(inside, i) - 1;
        continue;
      }
      if (c == '(' || c == '{') ++depth;
      if ((c == ')' || c == '}') && depth > 0) --depth;
      if (c != ',' || depth > 0) continue;
    }
    out.push_back(read_value(inside.substr(start, i - start)));
    start = i + 1;
  }
  return out;
}

// An integer written with a radix, "16#FF#" or "2#-101#"; false when it is not one.
bool radix_integer(std::string_view s, std::int64_t* value) {
  const std::size_t hash = s.find('#');
  // The last test refuses a lone "#", which would otherwise serve as both marks.
  if (hash == std::string_view::npos || s.back() != '#' || hash + 1 >= s.size()) return false;
  const int base = std::atoi(std::string(s.substr(0, hash)).c_str());
  if (base < 2 || base > 16) return false;
  // For "16#FF#" the first mark is at 2 and the size is 6, so two characters from index 3 are
  // taken: "FF", read as 255.
  std::string digits(s.substr(hash + 1, s.size() - hash - 2));
  // strtoll sets errno on overflow but never clears it, so an old error would look like one of
  // this number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(digits.c_str(), &end, base);
  if (errno != 0 || end == digits.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

}  // namespace

Value read_value(std::string_view written) {
  Value v;
  // The unit comes off first, so the tests below see the bare value.
  std::string_view s = split_unit(strip(written), &v.unit);
  if (s.empty()) {
    v.text = std::string(s);
    return v;
  }
  const char first = s.front();
  if ((first == '(' || first == '{') && s.size() >= 2) {
    const char close = first == '(' ? ')' : '}';
    v.kind = first == '(' ? ValueKind::kSequence : ValueKind::kSet;
    std::string_view inside = s.substr(1);
    // The closing bracket is removed only if present, so an unclosed sequence still gives its
    // elements.
    if (!inside.empty() && inside.back() == close) inside.remove_suffix(1);
    v.elements = read_elements(inside);
    return v;
  }
  if (first == '"' || first == '\'') {
    v.kind = first == '"' ? ValueKind::kText : ValueKind::kSymbol;
    std::string_view inside = s.substr(1);
    if (!inside.empty() && inside.back() == first) inside.remove_suffix(1);
    v.text = std::string(inside);
    return v;
  }
  const std::string copy(s);
  // Set for numbers as well: keyword_integer in the Python module parses this text, not `integer`.
  v.text = copy;
  switch (TevDataKind(copy.c_str())) {
    case TEV_KIND_INTEGER: {
      // Tried first because the decimal parse below stops at "#".
      if (radix_integer(s, &v.integer)) {
        v.kind = ValueKind::kInteger;
        break;
      }
      errno = 0;
      char* end = nullptr;
      // Base 10 is fixed, so a leading zero does not mean octal: "010" is 10.
      const long long n = std::strtoll(copy.c_str(), &end, 10);
      if (errno == 0 && end != copy.c_str() && *end == '\0') {
        v.kind = ValueKind::kInteger;
        v.integer = n;
      } else {
        // Too large for 64 bits: kept as a real number.
        v.kind = ValueKind::kReal;
        v.real = std::strtod(copy.c_str(), nullptr);
      }
      break;
    }
    case TEV_KIND_REAL:
      v.kind = ValueKind::kReal;
      v.real = std::strtod(copy.c_str(), nullptr);
      break;
    case TEV_KIND_SYMBOL:
      v.kind = ValueKind::kSymbol;
      break;
    case TEV_KIND_DATE:
      v.kind = ValueKind::kDate;
      break;
    case TEV_KIND_DATE_TIME:
      v.kind = ValueKind::kDateTime;
      break;
    default:
      break;
  }
  return v;
}

bool read_pointer(const TEVKWD* keyword, Pointer* pointer) {
  std::uint32_t location = 1;
  std::int16_t type = 0;
  char* file = TevGetFileName(keyword, &location, &type);
  // A keyword that has a value but yields no file name still succeeds, with an empty `file`. On
  // false, `pointer` is left untouched.
  if (file == nullptr && (keyword == nullptr || keyword->value == nullptr)) return false;
  pointer->file = file == nullptr ? "" : file;
  pointer->location = location;
  pointer->in_bytes = type == 1;
  // The name was copied into `pointer->file` above, so the returned buffer can go.
  RyFree(file);
  return true;
}

}  // namespace vornex::label
