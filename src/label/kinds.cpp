// Value kinds of keyword values, and the file name and start location named by a pointer.
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "common/public_call.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Checks a radix integer "base#digits#" whose first "#" is at `hash` in `text`; the text
// before it holds only decimal digits.
bool radix_integer_ok(std::string_view text, std::size_t hash) {
  // The closing "#" must be the last character, so "16#FF#" passes this test, while "16#FF" and
  // "16#FF#A" fail it.
  const std::size_t second = text.find('#', hash + 1);
  if (second == std::string_view::npos || second != text.size() - 1) return false;
  unsigned base = 0;
  for (std::size_t i = 0; i < hash; ++i) {
    base = base * 10 + static_cast<unsigned>(text[i] - '0');
    if (base > 16) return false;  // also keeps a long run of digits from overflowing
  }
  // Bases 2 to 16 remain after this test and the one in the loop.
  if (base < 2) return false;
  std::string_view digits = text.substr(hash + 1, second - hash - 1);
  // One sign may stand inside the radix marks, as in "16#-FF#". A second one stays in the digits
  // and fails the lookup below.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  // The first `base` characters are the legal digits: base 2 allows "01", so "2#102#" is refused
  // at its "2". The table holds capitals only, which relies on the caller having upper-cased the
  // text.
  const std::string_view allowed = kDigits.substr(0, base);
  for (char c : digits) {
    if (allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Classifies an upper-cased text holding no blank. A number's exponent is classified by
// the same rules; since that only decides between REAL and UNKNOWN, the scan simply goes
// on over the exponent (no recursion, whatever the number of "E"s).
std::uint16_t scan_kind(std::string_view text) {
  // Set once an "E" has followed a number, and kept across restarts. From then on the result can
  // only be REAL or UNKNOWN.
  bool exponent_seen = false;
  for (;;) {
    // SYMBOL is the starting guess, and the characters met then move it on.
    // "1990-01-02T10:20:30.5Z" goes from INTEGER at "1" to DATE at the first dash and DATE_TIME at
    // "T". UNKNOWN is final and ends the loop.
    std::uint16_t kind = TEV_KIND_SYMBOL;
    bool sign = false;
    int dashes = 0;
    int colons = 0;
    int extra_t = 0;
    int points = 0;
    bool restart = false;
    for (std::size_t i = 0; i < text.size() && kind != TEV_KIND_UNKNOWN; ++i) {
      const char c = text[i];
      // A number can begin at the first character or right after a leading sign. A digit further
      // on changes nothing, so "A5" stays a SYMBOL.
      const bool at_number_start = i == 0 || (sign && i == 1);
      if (is_digit(c)) {
        if (at_number_start) kind = TEV_KIND_INTEGER;
      } else if (c == '.') {
        if (kind == TEV_KIND_INTEGER) {
          kind = TEV_KIND_REAL;
        } else if (kind == TEV_KIND_DATE_TIME) {
          if (++points > 1) kind = TEV_KIND_UNKNOWN;
        } else if (at_number_start) {
          kind = TEV_KIND_REAL;
        } else {
          // A second point in a REAL ends up here, as in "1.2.3", and so does a point inside a
          // symbol.
          kind = TEV_KIND_UNKNOWN;
        }
      } else if (c == 'E' && (kind == TEV_KIND_INTEGER || kind == TEV_KIND_REAL)) {
        exponent_seen = true;
        // The scan starts again on what follows the "E". "1.5E-3" leaves "-3", which scans as
        // INTEGER and makes the whole REAL; "1E" leaves nothing, which scans as SYMBOL and makes
        // the whole UNKNOWN.
        text = text.substr(i + 1);
        restart = true;
        break;
      } else if (c == 'E') {
        if (kind != TEV_KIND_SYMBOL) kind = TEV_KIND_UNKNOWN;
      } else if (c == '+') {
        if (i == 0) {
          sign = true;
        } else {
          kind = TEV_KIND_UNKNOWN;
        }
      } else if (c == '-') {
        if (i == 0) {
          sign = true;
        } else if (++dashes > 2) {
          // A leading sign is not counted here, so two dashes are allowed after the first
          // character, enough for year, month and day.
          kind = TEV_KIND_UNKNOWN;
        } else if (kind == TEV_KIND_INTEGER) {
          kind = TEV_KIND_DATE;
        } else if (kind != TEV_KIND_DATE) {
          kind = TEV_KIND_UNKNOWN;
        }
      } else if (c == 'T') {
        if (kind == TEV_KIND_DATE) {
          kind = TEV_KIND_DATE_TIME;
        } else if (kind == TEV_KIND_DATE_TIME) {
          if (++extra_t > 1) kind = TEV_KIND_UNKNOWN;
        } else if (kind != TEV_KIND_SYMBOL) {
          kind = TEV_KIND_UNKNOWN;
        }
      } else if (c == 'Z') {
        if (kind == TEV_KIND_DATE_TIME) {
          if (i + 1 != text.size()) kind = TEV_KIND_UNKNOWN;
        } else if (kind != TEV_KIND_SYMBOL) {
          kind = TEV_KIND_UNKNOWN;
        }
      } else if (c == ':') {
        if (kind != TEV_KIND_DATE_TIME) {
          kind = TEV_KIND_UNKNOWN;
        } else {
          // A colon needs a digit on both sides and may not follow the decimal point, since a
          // fraction belongs to the last part of the time.
          const bool digits_around =
              i > 0 && i + 1 < text.size() && is_digit(text[i - 1]) && is_digit(text[i + 1]);
          if (++colons > 2 || !digits_around || points > 0) kind = TEV_KIND_UNKNOWN;
        }
      } else if (c == '#') {
        // A sign before the base is refused: "-16#FF#" is UNKNOWN, although "16#-FF#" is an
        // INTEGER.
        if (kind != TEV_KIND_INTEGER || sign || !radix_integer_ok(text, i)) {
          kind = TEV_KIND_UNKNOWN;
        }
        // The radix check has already covered the text to its end, so there is nothing left to
        // scan.
        if (kind == TEV_KIND_INTEGER) return exponent_seen ? TEV_KIND_REAL : kind;
      } else if (is_letter(c) || c == '_') {
        if (kind != TEV_KIND_SYMBOL) kind = TEV_KIND_UNKNOWN;
      } else {
        kind = TEV_KIND_UNKNOWN;
      }
    }
    if (restart) continue;
    // Only numbers may carry a leading sign. "-5-3" has become a DATE by now, and "+A" is still a
    // SYMBOL; both turn UNKNOWN.
    if (sign && kind != TEV_KIND_INTEGER && kind != TEV_KIND_REAL) kind = TEV_KIND_UNKNOWN;
    if (!exponent_seen) return kind;
    return (kind == TEV_KIND_INTEGER || kind == TEV_KIND_REAL) ? TEV_KIND_REAL : TEV_KIND_UNKNOWN;
  }
}

// The decimal number at the start of `text` (after blanks and line breaks); 0 when there
// is none or it is negative, the largest location when it does not fit.
std::uint32_t leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // The test runs after each digit, so the 64-bit value never grows far beyond 32 bits and
    // cannot wrap, however long the digit run is.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::numeric_limits<std::uint32_t>::max();
    }
  }
  return static_cast<std::uint32_t>(value);
}

bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

static std::uint16_t tev_data_kind(const char* text) {
  if (text == nullptr) return TEV_KIND_UNKNOWN;
  std::string_view view(text);
  // Cuts off a unit, so "5 <BYTES>" is classified as "5". Without a "<", find gives npos and the
  // whole text is kept.
  view = view.substr(0, view.find('<'));
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  if (!view.empty()) {
    // An opening quote or bracket settles the kind by itself; what follows is not checked, nor is
    // a closing mark required.
    switch (view.front()) {
      case '"':
        return TEV_KIND_TEXT;
      case '\'':
        return TEV_KIND_SYMBOL;
      case '(':
        return TEV_KIND_SEQUENCE;
      case '{':
        return TEV_KIND_SET;
      default:
        break;
    }
  }
  // Quoted and bracketed values have returned by now, so a blank left inside the trimmed text
  // means several words, which no remaining kind allows.
  if (view.find(' ') != std::string_view::npos) return TEV_KIND_UNKNOWN;
  std::string upper(view);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return scan_kind(upper);
}

std::uint16_t TevDataKind(const char* text) {
  return vornex::public_call("TevDataKind", std::uint16_t{TEV_KIND_UNKNOWN},
                             [&] { return tev_data_kind(text); });
}

std::uint16_t TevGetKeywordValueKind(const TEVKWD* keyword) {
  if (keyword == nullptr) return TEV_KIND_UNKNOWN;
  return TevDataKind(keyword->value);
}

// Splits a pointer value into file name, start location and location type. The caller owns the
// returned name. A null keyword or value returns early without touching the outputs, so callers
// set defaults first, as expand_pass does.
static char* tev_get_file_name(const TEVKWD* keyword, std::uint32_t* start_location,
                               std::int16_t* location_type) {
  if (keyword == nullptr || keyword->value == nullptr) return nullptr;
  std::string copy(keyword->value);
  for (char& c : copy) {
    // With brackets and commas blanked, ("A.DAT", 5) reads like "A.DAT" 5. This works on a copy,
    // so the keyword keeps its value.
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',') c = ' ';
  }
  std::string units;
  const std::size_t units_at = copy.find('<');
  if (units_at != std::string::npos) {
    units = copy.substr(units_at);
    // The unit is taken off before the name and number are read, so it cannot become part of
    // either.
    copy.resize(units_at);
  }

  std::size_t p = 0;
  while (p < copy.size() && !vornex::label::is_printable_nonblank(copy[p])) ++p;
  const char first = p < copy.size() ? copy[p] : '\0';

  std::uint32_t start = 0;
  char* name = nullptr;
  if (first == '"' || first == '\'') {
    // A quoted file name, perhaps followed by its start location.
    std::size_t name_end = copy.size();
    start = 1;
    const std::size_t close = copy.find(first, p + 1);
    if (close != std::string::npos) {
      std::size_t q = close;
      while (q < copy.size() && vornex::label::is_printable_nonblank(copy[q])) ++q;
      while (q < copy.size() && is_blank_or_control(copy[q])) ++q;
      if (q < copy.size()) {
        start = leading_number(std::string_view(copy).substr(q));
        // The name provisionally runs up to the location and still holds the closing quote and
        // blanks. For "A.DAT", 5 the cut gives A.DAT" plus blanks; the steps below blank the quote
        // and trim the end.
        name_end = q;
      }
    }
    std::string text = copy.substr(p + 1, name_end - (p + 1));
    for (char& c : text) {
      if (c == '"' || c == '\'') c = ' ';
    }
    while (!text.empty() && is_blank_or_control(text.back())) text.pop_back();
    name = vornex::label::copy_text(text);
  } else if (first != '\0' && !(first >= '0' && first <= '9') && first != '+' && first != '-') {
    // A file name written without quotes, perhaps followed by its start location.
    std::size_t q = p;
    while (q < copy.size() && vornex::label::is_printable_nonblank(copy[q])) ++q;
    name = vornex::label::copy_text(std::string_view(copy).substr(p, q - p));
    while (q < copy.size() && is_blank_or_control(copy[q])) ++q;
    // Without a digit right after the blanks, the location is 1, the start of the file.
    start = (q < copy.size() && is_digit(copy[q]))
                ? leading_number(std::string_view(copy).substr(q))
                : 1;
  } else {
    // A bare number: the data are in the label's own file.
    start = leading_number(std::string_view(copy).substr(p));
    name = vornex::label::copy_text_or_null(keyword->source_file);
  }

  std::int16_t type = 0;
  // The length test keeps the loop below within the text. "<BYTES>" and "<bytes>" give type 1,
  // which makes TevOpenFileAt seek to a byte; other units, or none, give 0, and it skips lines
  // instead.
  if (units.size() >= 5) {
    type = 1;
    constexpr std::string_view kBytes = "<BYTE";
    for (std::size_t i = 0; i < kBytes.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(units[i])) != kBytes[i]) type = 0;
    }
  }
  if (start_location != nullptr) *start_location = start;
  if (location_type != nullptr) *location_type = type;
  return name;
}

char* TevGetFileName(const TEVKWD* keyword, std::uint32_t* start_location,
                     std::int16_t* location_type) {
  return vornex::public_call("TevGetFileName", nullptr, [&] {
    return tev_get_file_name(keyword, start_location, location_type);
  });
}
