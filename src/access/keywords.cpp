// Keyword helpers of the object access library: class codes, keyword values as numbers,
// texts and sequences, keyword rewriting, and the keyword sets of images and tables.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "access/detail/access_util.h"
#include "access/detail/image_keywords.h"
#include "access/ry.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/tev.h"

namespace {

using vornex::access::copy_text;
using vornex::access::upper_copy;

// Reads, converts and rewrites the keywords of one label object held in a TEVTREE. Public Ry
// functions hand their work to static workers through public_call, and the workers look keywords
// up through find_own_keyword, so parents and children of the object are not consulted. Conversion
// goes from the keyword text to a number or an array; the image and table readers are built on
// those single-value calls and fill several outputs at once. The tree is shared state: returned
// texts may point into it, and some calls that look like plain reads rewrite a value in place.
// Results are mostly a status of 0 for success and 1 for failure, while the class and format
// queries return codes.
constexpr const char* kClassNames[] = {
    "ALIAS",     "ARRAY",   "BIT_COLUMN", "BIT_ELEMENT", "COLLECTION", "COLUMN",
    "CONTAINER", "ELEMENT", "GAZETTEER",  "HISTOGRAM",   "HISTORY",    "IMAGE",
    "PALETTE",   "QUBE",    "SERIES",     "SPECTRUM",    "TABLE"};
// A class code is the position in the table plus one, so ALIAS is 1 and TABLE is 17. The order of
// the names must therefore agree with the RY_ class constants the results are compared with;
// inserting a name shifts the codes after it.
constexpr int kClassCount = static_cast<int>(sizeof(kClassNames) / sizeof(kClassNames[0]));

// The keyword lookup of every helper: the first keyword of the object itself whose name
// matches the pattern.
TEVKWD* find_own_keyword(TEVTREE* object, const char* name) {
  if (object == nullptr || name == nullptr) return nullptr;
  // The name is a pattern, which lets callers pass forms such as INTERCHANGE*FORMAT. With
  // duplicates only the first match is seen, by readers, writers and deletion alike.
  return TevFindKeyword(object, name, "*", 0, TEV_SCOPE_THIS_OBJECT);
}

// An array of `count` texts, all from RyMalloc (null entries allowed), given back with
// its texts unless it is released to the caller.
class TextArray {
 public:
  TextArray(char** texts, std::int64_t count) : texts_(texts), count_(count) {}
  TextArray(const TextArray&) = delete;
  TextArray& operator=(const TextArray&) = delete;
  // Runs on every exit from the owning scope, including failed parses. Entries up to count_ are
  // freed, so they must be set to null or to a text before the scope can end.
  ~TextArray() {
    if (texts_ == nullptr) return;
    for (std::int64_t k = 0; k < count_; ++k) RyFree(texts_[k]);
    RyFree(texts_);
  }
  char** get() const { return texts_; }
  // Ownership passes to the caller: with texts_ null the destructor returns at once, and neither
  // the array nor its texts are freed here.
  char** release() {
    char** texts = texts_;
    texts_ = nullptr;
    return texts;
  }

 private:
  char** texts_;
  std::int64_t count_;
};

// Gates both the storage type query and the row and column branch of the normalisation. HISTOGRAM
// is not among these classes and has its own branch there.
bool is_table_like(std::int32_t code) {
  return code == RY_GAZETTEER || code == RY_PALETTE || code == RY_SERIES || code == RY_SPECTRUM ||
         code == RY_TABLE;
}

// Callers here treat both failures alike; the distinction is between text that holds no integer
// and an integer too large for 32 bits.
enum class IntegerRead { kOk, kNoNumber, kOutOfRange };

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // 99 is above the largest accepted base, 16, so any other character, the terminating null
  // included, ends the digit loop of a radix number.
  return 99;
}

// Reads an integer as a label writes one: leading white space, an optional sign and
// decimal digits; when a '#' follows an unsigned number, that number was the base of a
// radix integer base#digits# whose digits (after one optional sign) count in that base.
// Text after the number is ignored, as a units expression may follow it. The value must
// fit 32 bits.
[[nodiscard]] IntegerRead read_label_integer(const char* text, std::int32_t& out) {
  // Clamping to this limit keeps the next step, at most a multiplication by 16 plus a digit, well
  // inside 64 bits however many digits follow. The loops go on reading after the clamp so that the
  // pointer still reaches the end of the number.
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;  // far beyond 32 bits, no wrap
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  bool signed_number = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    signed_number = true;
    ++p;
  }
  // A digit is required here, so an empty text, a lone sign or a quoted number such as "12" with
  // its quotes gives kNoNumber and leaves out unchanged.
  if (*p < '0' || *p > '9') return IntegerRead::kNoNumber;
  std::int64_t value = 0;
  bool too_big = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kLimit) {
      too_big = true;
      value = kLimit;
    }
  }
  if (*p == '#') {
    // The number before '#' is now a base and must be 2 to 16 without a sign. For 16#FF# value is
    // 16 here, is reset below, and becomes 15 and then 15 * 16 + 15 = 255. A sign belongs after
    // the '#': 16#-FF# gives -255, while -16#FF# is refused.
    if (signed_number || too_big || value < 2 || value > 16) return IntegerRead::kNoNumber;
    const int base = static_cast<int>(value);
    ++p;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      ++p;
    }
    value = 0;
    int digits = 0;
    // A digit not valid in the base stops the loop. In 2#102# it stops at the 2, which is not the
    // closing '#', so the text is refused instead of being read as binary 10.
    for (; digit_value(*p) < base; ++p, ++digits) {
      value = value * base + digit_value(*p);
      if (value > kLimit) {
        too_big = true;
        value = kLimit;
      }
    }
    if (digits == 0 || *p != '#') return IntegerRead::kNoNumber;
  }
  // The sign is applied in 64 bits before the range test, so -2147483648 is accepted although
  // 2147483648 is out of range.
  if (negative) value = -value;
  if (too_big || !vornex::access::fits_int32(value)) return IntegerRead::kOutOfRange;
  out = static_cast<std::int32_t>(value);
  return IntegerRead::kOk;
}

// True when the text (after leading blanks) is a radix integer base#digits#.
bool looks_like_radix(const char* text) {
  // Tells the double conversion which reader to use. A signed text returns false here and is read
  // as an ordinary decimal number.
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '#';
}

// The encoding and band storage values are compared upper-cased without their enclosing
// double quotes.
std::string prepared_value(const char* value) {
  // A null value is treated like an empty text, and a text made of quotes alone also comes back
  // empty. Only the outer quotes go; blanks and quotes inside them stay, which matters for the
  // values compared as a whole, such as N/A.
  std::string text = upper_copy(value != nullptr ? value : "");
  const std::size_t first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

void set_keyword_value(TEVKWD* keyword, const char* value) {
  // The new text is made before the old one goes (it may be the old one).
  char* copy = copy_text(value);
  // The length is measured before the old text is freed, since value may point to that very text.
  // It must stay in step with the text, so new values should be set through this helper.
  keyword->value_length = value != nullptr ? static_cast<std::uint32_t>(std::strlen(value)) : 0;
  RyFree(keyword->value);
  keyword->value = copy;
}

// The keyword keeps its node and its place in the list, so a TEVKWD pointer obtained before the
// renaming stays usable; lookups by the old name no longer find it.
void rename_keyword(TEVKWD* keyword, const char* new_name) {
  char* copy = copy_text(new_name);
  RyFree(keyword->name);
  keyword->name = copy;
}

// Pre-order successor of `node` within the subtree of `root` (root excluded), by links
// alone so that stale depths cannot misguide it.
TEVTREE* next_below(TEVTREE* node, const TEVTREE* root) {
  // Children come first; a leaf climbs until an ancestor has a right sibling. The climb stops at
  // root before its own sibling is looked at, so the walk cannot leak into the objects beside it.
  // A root without children gives null at once.
  if (node->first_child != nullptr) return node->first_child;
  while (node != nullptr && node != root) {
    if (node->right != nullptr) return node->right;
    node = node->parent;
  }
  return nullptr;
}

}  // namespace

static std::int32_t ry_get_object_class(const TEVTREE* object) {
  // A missing object or class text is an ordinary answer, not an error, so callers can pass the
  // object straight on and test the code alone.
  if (object == nullptr || object->object_class == nullptr) return RY_UNKNOWN_CLASS;
  // The whole class text is compared: a long class name keeps its ending.
  std::string_view text(object->object_class);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return RY_UNKNOWN_CLASS;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  const std::string class_string = upper_copy(text);
  // Whole names are tried before endings. Without this pass BIT_COLUMN would be taken by the
  // ending COLUMN and give 6 instead of 3, because the second pass skips names of equal length.
  for (int i = 0; i < kClassCount; ++i) {
    if (class_string == kClassNames[i]) return i + 1;
  }
  // A prefixed class counts as the class it ends in: BROWSE_IMAGE gives IMAGE, 12. The first
  // ending in table order wins, so MY_BIT_COLUMN matches BIT_COLUMN before COLUMN, and the longer
  // name must stay ahead of the shorter one.
  for (int i = 0; i < kClassCount; ++i) {
    const std::size_t len = std::strlen(kClassNames[i]);
    if (len < class_string.size() &&
        class_string.compare(class_string.size() - len, len, kClassNames[i]) == 0) {
      return i + 1;
    }
  }
  return RY_UNKNOWN_CLASS;
}

std::int32_t RyGetObjectClass(const TEVTREE* object) {
  return vornex::public_call("RyGetObjectClass", RY_UNKNOWN_CLASS,
                             [&] { return ry_get_object_class(object); });
}

const char* RyGetClassName(std::int32_t class_code) {
  // Codes outside 1 to 17 give a fixed text rather than null, so the result can be printed
  // directly. It is static text and must not be freed.
  if (class_code < 1 || class_code > kClassCount) return "RY_UNKNOWN_CLASS";
  return kClassNames[class_code - 1];
}

static int ry_kwd_valueto_long(const char* keyword_name, TEVTREE* object, std::int32_t* value) {
  constexpr const char* kProc = "RyKwdValuetoLong";
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  // A missing keyword fails without a message, which lets callers probe for optional keywords
  // quietly. The failures below are reported. In each case value is left as it was, so a default
  // already placed there survives.
  if (keyword == nullptr || value == nullptr) return 1;
  if (TevGetKeywordValueKind(keyword) != TEV_KIND_INTEGER) {
    vornex::report("%s: %s keyword value is not an integer.", kProc, keyword_name);
    return 1;
  }
  std::int32_t number = 0;
  if (read_label_integer(keyword->value, number) != IntegerRead::kOk) {
    vornex::report("%s: sscanf failed to convert %s keyword value to long", kProc, keyword_name);
    return 1;
  }
  *value = number;
  return 0;
}

int RyKwdValuetoLong(const char* keyword_name, TEVTREE* object, std::int32_t* value) {
  return vornex::public_call("RyKwdValuetoLong", 1,
                             [&] { return ry_kwd_valueto_long(keyword_name, object, value); });
}

static int ry_kwd_valueto_double(const char* keyword_name, TEVTREE* object, double* value) {
  constexpr const char* kProc = "RyKwdValuetoDouble";
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  if (keyword == nullptr || value == nullptr) return 1;
  const std::uint16_t kind = TevGetKeywordValueKind(keyword);
  if (kind != TEV_KIND_INTEGER && kind != TEV_KIND_REAL) {
    vornex::report("%s: %s keyword value is not a real type.", kProc, keyword_name);
    return 1;
  }
  // A radix integer has to be kept away from sscanf, which would read 16#FF# as 16 and stop at the
  // '#'. The integer reader gives 255, and a radix text it refuses falls through to the message
  // below.
  if (looks_like_radix(keyword->value)) {
    std::int32_t number = 0;
    if (read_label_integer(keyword->value, number) == IntegerRead::kOk) {
      *value = number;
      return 0;
    }
  } else {
    double number = 0;
    if (std::sscanf(keyword->value, "%lf", &number) == 1) {
      *value = number;
      return 0;
    }
  }
  vornex::report("%s: sscanf failed to convert %s keyword value to double", kProc, keyword_name);
  return 1;
}

int RyKwdValuetoDouble(const char* keyword_name, TEVTREE* object, double* value) {
  return vornex::public_call("RyKwdValuetoDouble", 1,
                             [&] { return ry_kwd_valueto_double(keyword_name, object, value); });
}

// Hands out the keyword's own text, not a copy. The caller must not free it, and it dangles once
// the keyword is deleted or given a new value; quotes and units in it are left untouched.
static int ry_kwd_valueto_str(const char* keyword_name, TEVTREE* object, char** value) {
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  if (keyword == nullptr || value == nullptr) return 1;
  *value = keyword->value;
  return 0;
}

int RyKwdValuetoStr(const char* keyword_name, TEVTREE* object, char** value) {
  return vornex::public_call("RyKwdValuetoStr", 1,
                             [&] { return ry_kwd_valueto_str(keyword_name, object, value); });
}

static int ry_longto_kwd_value(const char* keyword_name, TEVTREE* object, std::int32_t value) {
  // With no object or no name nothing is written and the result is still 0, so success here does
  // not prove that a keyword exists.
  if (object == nullptr || keyword_name == nullptr) return 0;
  const std::string text = vornex::format("%ld", static_cast<long>(value));
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  if (keyword != nullptr) {
    set_keyword_value(keyword, text.c_str());
  } else {
    // A keyword that is absent is created under the name exactly as given, so a pattern containing
    // '*' suits only keywords known to exist.
    TevPasteKeyword(TevNewKeyword(keyword_name, text.c_str(), nullptr, nullptr, nullptr, 0),
                    object);
  }
  return 0;
}

int RyLongtoKwdValue(const char* keyword_name, TEVTREE* object, std::int32_t value) {
  return vornex::public_call("RyLongtoKwdValue", 1,
                             [&] { return ry_longto_kwd_value(keyword_name, object, value); });
}

static int ry_strto_kwd_value(const char* keyword_name, TEVTREE* object, const char* value) {
  if (object == nullptr || keyword_name == nullptr) return 0;
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  // An existing keyword keeps its node and gets a new text; texts handed out earlier by
  // RyKwdValuetoStr for it become invalid.
  if (keyword != nullptr) {
    set_keyword_value(keyword, value);
  } else {
    TevPasteKeyword(TevNewKeyword(keyword_name, value, nullptr, nullptr, nullptr, 0), object);
  }
  return 0;
}

int RyStrtoKwdValue(const char* keyword_name, TEVTREE* object, const char* value) {
  return vornex::public_call("RyStrtoKwdValue", 1,
                             [&] { return ry_strto_kwd_value(keyword_name, object, value); });
}

static int ry_delete_kwd(const char* keyword_name, TEVTREE* object) {
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  if (keyword == nullptr) return 1;
  // The keyword is cut from its object before it is freed. One call removes one match, so a
  // duplicate of the same name remains and becomes the next one found.
  TevFreeKeyword(TevCutKeyword(keyword));
  return 0;
}

int RyDeleteKwd(const char* keyword_name, TEVTREE* object) {
  return vornex::public_call("RyDeleteKwd", 1, [&] { return ry_delete_kwd(keyword_name, object); });
}

static int ry_sequenceto_str_array(const char* keyword_name, TEVTREE* object, char*** values,
                                   std::int32_t* count) {
  constexpr const char* kProc = "RySequencetoStrArray";
  // The count is cleared before anything can fail, so a caller looping over it after an error does
  // nothing.
  if (count != nullptr) *count = 0;
  TEVKWD* keyword = find_own_keyword(object, keyword_name);
  if (keyword == nullptr || values == nullptr || count == nullptr) return 1;
  const std::string_view text(keyword->value);

  // One more than the number of commas is the count a well-formed list must reach. {1, 2, 3} has
  // two commas and expects 3; the nested {{1,2},{3,4}} has three, expects 4 and is returned flat.
  std::int64_t expected = 1;
  for (char c : text) expected += (c == ',') ? 1 : 0;
  TextArray owned(static_cast<char**>(vornex::access::must_allocate(
                      kProc, expected * static_cast<std::int64_t>(sizeof(char*)))),
                  expected);
  char** const entries = owned.get();
  // The entries are nulled before parsing because the owner frees all of them if the parse fails
  // halfway.
  for (std::int64_t k = 0; k < expected; ++k) entries[k] = nullptr;

  auto skipped = [](char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == ',' || c == ' ' || c == '\n' ||
           c == '\r';
  };
  // Blanks and line ends are absent from this set, unlike the one above: they may separate
  // elements but do not end one, so 5 <KM> stays a single element.
  auto ends_element = [](char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == ',';
  };
  std::size_t i = 0;
  while (i < text.size() && skipped(text[i])) ++i;
  std::int64_t found = 0;
  // Nothing was skipped, so the value has no opening bracket and is taken whole as a single
  // element. An empty value gives one null entry. A bare A,B expects 2 but finds 1 and so fails
  // below.
  if (i == 0) {
    entries[0] = text.empty() ? nullptr : copy_text(text);
    found = 1;
  } else {
    while (i < text.size()) {
      const std::size_t start = i;
      while (i < text.size() && !ends_element(text[i])) ++i;
      std::size_t end = i;
      // Blanks and line ends before the delimiter are trimmed, so an element followed by a line
      // break and a bracket comes out without them.
      while (end > start &&
             (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
      // A malformed list may hold more elements than commas allow: count them, store none
      // beyond the array.
      if (found < expected) {
        entries[found] = end > start ? copy_text(text.substr(start, end - start)) : nullptr;
      }
      ++found;
      while (i < text.size() && skipped(text[i])) ++i;
    }
  }
  // Equality rejects lists with gaps: in {1,,3} both commas are skipped together, so 2 elements
  // are found where 3 are expected. An empty {} finds 0 against 1. On success the caller owns the
  // array and each text in it.
  if (found == expected) {
    *values = owned.release();
    *count = static_cast<std::int32_t>(found);
    return 0;
  }
  vornex::report("%s: error parsing %s sequence", kProc, keyword_name);
  *values = nullptr;
  *count = 0;
  return 1;
}

int RySequencetoStrArray(const char* keyword_name, TEVTREE* object, char*** values,
                         std::int32_t* count) {
  return vornex::public_call("RySequencetoStrArray", 1, [&] {
    return ry_sequenceto_str_array(keyword_name, object, values, count);
  });
}

static int ry_sequenceto_long_array(const char* keyword_name, TEVTREE* object,
                                    std::int32_t** values, std::int32_t* count) {
  constexpr const char* kProc = "RySequencetoLongArray";
  if (values == nullptr || count == nullptr) return 1;
  *values = nullptr;
  *count = 0;
  char** texts = nullptr;
  std::int32_t n = 0;
  const int status = RySequencetoStrArray(keyword_name, object, &texts, &n);
  if (status != 0) return status;
  // The texts are only an intermediate step and are freed on every path from here on, whether or
  // not the numbers convert.
  const TextArray owned_texts(texts, n);
  vornex::RyOwned<std::int32_t> numbers(static_cast<std::int32_t*>(
      vornex::access::must_allocate(kProc, std::int64_t{n} * std::int64_t{sizeof(std::int32_t)})));
  // The result is all or nothing: one entry that does not convert frees the numbers, and the
  // caller keeps the null and 0 set at the start. Radix entries are accepted, so {16#A#, 2#11#}
  // gives 10 and 3.
  for (std::int32_t k = 0; k < n; ++k) {
    if (texts[k] == nullptr || read_label_integer(texts[k], numbers.get()[k]) != IntegerRead::kOk) {
      vornex::report("%s: error converting sequence value to long.", kProc);
      return 1;
    }
  }
  *values = numbers.release();
  *count = n;
  return 0;
}

int RySequencetoLongArray(const char* keyword_name, TEVTREE* object, std::int32_t** values,
                          std::int32_t* count) {
  return vornex::public_call("RySequencetoLongArray", 1, [&] {
    return ry_sequenceto_long_array(keyword_name, object, values, count);
  });
}

static std::int32_t ry_get_object_interchange_format(TEVTREE* object) {
  constexpr const char* kProc = "RyGetObjectInterchangeFormat";
  // A HISTORY object is answered as ASCII before any keyword is looked at, so an interchange
  // keyword on it has no effect.
  if (RyGetObjectClass(object) == RY_HISTORY) return RY_ASCII_INTERCHANGE;
  TEVKWD* keyword = find_own_keyword(object, "INTERCHANGE*FORMAT");
  if (keyword == nullptr) return RY_BINARY_INTERCHANGE;
  // The tree keeps the upper-cased text.
  for (char* c = keyword->value; *c != '\0'; ++c) *c = vornex::access::ascii_upper(*c);
  // The words are searched for inside the value, so surrounding quotes do no harm. BINARY is
  // tested first and wins if both occur. The 0 returned for anything else is the failure mark that
  // RyGetTableKeywords tests for.
  if (std::strstr(keyword->value, "BINARY") != nullptr) return RY_BINARY_INTERCHANGE;
  if (std::strstr(keyword->value, "ASCII") != nullptr) return RY_ASCII_INTERCHANGE;
  vornex::report("%s: invalid interchange format: %s.", kProc, keyword->value);
  return 0;
}

std::int32_t vornex::access::encoding_code(const char* value) {
  const std::string buf = prepared_value(value);
  // N/A and GIF must be the whole value, while the other names may stand inside a longer one:
  // "huffman_first_difference" in quotes is upper-cased, unquoted and matched by HUFFMAN. A null
  // or empty value ends as the unknown code.
  if (buf == "N/A") return RY_UNCOMPRESSED_ENCODING;
  if (contains(buf, "HFD") || contains(buf, "HUFFMAN")) return RY_HFD_ENCODING;
  if (contains(buf, "CLEM-JPEG")) return RY_CLEMENTINE_ENCODING;
  if (contains(buf, "PREVIOUS_PIXEL")) return RY_PREVIOUS_PIXEL_ENCODING;
  if (buf == "GIF") return RY_GIF_ENCODING;
  return RY_UNKNOWN_ENCODING;
}

std::int32_t RyGetObjectInterchangeFormat(TEVTREE* object) {
  return vornex::public_call("RyGetObjectInterchangeFormat", 0,
                             [&] { return ry_get_object_interchange_format(object); });
}

static int ry_get_image_keywords(TEVTREE* image, std::int32_t* lines, std::int32_t* line_samples,
                                 std::int32_t* sample_bits, char** sample_type_str,
                                 std::int32_t* bands, std::int32_t* band_storage_type,
                                 std::int32_t* line_prefix_bytes, std::int32_t* line_suffix_bytes,
                                 std::int32_t* encoding_type) {
  constexpr const char* kProc = "RyGetImageKeywords";
  if (lines == nullptr || line_samples == nullptr || sample_bits == nullptr ||
      sample_type_str == nullptr || bands == nullptr || band_storage_type == nullptr ||
      line_prefix_bytes == nullptr || line_suffix_bytes == nullptr || encoding_type == nullptr) {
    vornex::report("%s: one or more input arguments was NULL", kProc);
    return 1;
  }
  if (RyGetObjectClass(image) != RY_IMAGE) {
    vornex::report("%s: input TEV tree node must have class IMAGE.", kProc);
    return 1;
  }
  // The four required keywords are read straight into the outputs, so after a failure the earlier
  // ones are already filled and the later ones are not. SAMPLE_TYPE yields a pointer into the tree
  // with the lifetime described at RyKwdValuetoStr.
  if (RyKwdValuetoLong("LINES", image, lines) != 0) {
    vornex::report("%s: LINES keyword missing.", kProc);
    return 1;
  }
  if (RyKwdValuetoLong("LINE_SAMPLES", image, line_samples) != 0) {
    vornex::report("%s: LINE_SAMPLES keyword missing.", kProc);
    return 1;
  }
  if (RyKwdValuetoLong("SAMPLE_BITS", image, sample_bits) != 0) {
    vornex::report("%s: SAMPLE_BITS keyword missing.", kProc);
    return 1;
  }
  if (RyKwdValuetoStr("SAMPLE_TYPE", image, sample_type_str) != 0) {
    vornex::report("%s: SAMPLE_TYPE keyword missing.", kProc);
    return 1;
  }
  *bands = 1;
  *band_storage_type = 0;
  *line_prefix_bytes = 0;
  *line_suffix_bytes = 0;
  std::int32_t number = 0;
  // Optional values go through a local and are copied only on success, so a keyword that is absent
  // or not an integer leaves the default of one band and no prefix or suffix bytes.
  if (RyKwdValuetoLong("BANDS", image, &number) == 0) *bands = number;
  if (RyKwdValuetoLong("LINE*PREFIX*BYTES", image, &number) == 0) *line_prefix_bytes = number;
  if (RyKwdValuetoLong("LINE*SUFFIX*BYTES", image, &number) == 0) *line_suffix_bytes = number;

  char* encoding = nullptr;
  if (RyKwdValuetoStr("ENCODING_TYPE", image, &encoding) != 0) {
    *encoding_type = RY_UNCOMPRESSED_ENCODING;
  } else {
    *encoding_type = vornex::access::encoding_code(encoding);
    // An unknown encoding is reported but does not fail the call; the caller has to test
    // encoding_type itself, since the result can still be 0.
    if (*encoding_type == RY_UNKNOWN_ENCODING) {
      vornex::report("%s: unknown ENCODING_TYPE: %s", kProc, encoding);
    }
  }
  // Band storage has no meaning for a single band, so the keyword is not consulted and the type
  // stays 0. With more bands, a missing or unknown storage type is reported, leaves 0 and still
  // returns 0.
  if (*bands <= 1) return 0;

  char* storage = nullptr;
  if (RyKwdValuetoStr("BAND_STORAGE_TYPE", image, &storage) != 0) {
    vornex::report("%s: BAND_STORAGE_TYPE keyword missing!", kProc);
    return 0;
  }
  const std::string buf = prepared_value(storage);
  if (buf == "N/A") {
    *band_storage_type = 0;
  } else if (contains(buf, "BAND_SEQUENTIAL")) {
    *band_storage_type = BAND_SEQUENTIAL;
  } else if (contains(buf, "LINE_INTERLEAVED")) {
    *band_storage_type = LINE_INTERLEAVED;
  } else if (contains(buf, "SAMPLE_INTERLEAVED")) {
    *band_storage_type = SAMPLE_INTERLEAVED;
  } else {
    vornex::report("%s: unknown BAND_STORAGE_TYPE: %s", kProc, storage);
    *band_storage_type = 0;
  }
  return 0;
}

int RyGetImageKeywords(TEVTREE* image, std::int32_t* lines, std::int32_t* line_samples,
                       std::int32_t* sample_bits, char** sample_type_str, std::int32_t* bands,
                       std::int32_t* band_storage_type, std::int32_t* line_prefix_bytes,
                       std::int32_t* line_suffix_bytes, std::int32_t* encoding_type) {
  return vornex::public_call("RyGetImageKeywords", 1, [&] {
    return ry_get_image_keywords(image, lines, line_samples, sample_bits, sample_type_str, bands,
                                 band_storage_type, line_prefix_bytes, line_suffix_bytes,
                                 encoding_type);
  });
}

static int ry_get_table_keywords(TEVTREE* table, std::int32_t* rows, std::int32_t* row_bytes,
                                 std::int32_t* row_prefix_bytes, std::int32_t* row_suffix_bytes,
                                 std::int32_t* interchange_format,
                                 std::int32_t* table_storage_type) {
  constexpr const char* kProc = "RyGetTableKeywords";
  if (rows == nullptr || row_bytes == nullptr || row_prefix_bytes == nullptr ||
      row_suffix_bytes == nullptr || interchange_format == nullptr ||
      table_storage_type == nullptr) {
    vornex::report("%s: one or more input arguments was NULL", kProc);
    return 1;
  }
  const std::int32_t code = RyGetObjectClass(table);
  if (code != RY_ARRAY && !is_table_like(code)) {
    vornex::report("%s: input TEV tree node must have TABLE-like class", kProc);
    return 1;
  }
  // ROWS and ROW_BYTES are required under exactly these names. A table that carries its row length
  // as BYTES has to pass through RyNormalizeObjectKeywords first, which renames that keyword.
  if (RyKwdValuetoLong("ROWS", table, rows) != 0) {
    vornex::report("%s: ROWS keyword missing.", kProc);
    return 1;
  }
  if (RyKwdValuetoLong("ROW_BYTES", table, row_bytes) != 0) {
    vornex::report("%s: ROW_BYTES keyword missing.", kProc);
    return 1;
  }
  *row_prefix_bytes = 0;
  *row_suffix_bytes = 0;
  std::int32_t number = 0;
  if (RyKwdValuetoLong("ROW*PREFIX*BYTES", table, &number) == 0) *row_prefix_bytes = number;
  if (RyKwdValuetoLong("ROW*SUFFIX*BYTES", table, &number) == 0) *row_suffix_bytes = number;
  *interchange_format = RyGetObjectInterchangeFormat(table);
  // Zero is the failure value of both queries, which report the reason themselves, so no further
  // message is given. The row outputs are already filled by then and mean nothing if the result is
  // 1.
  if (*interchange_format == 0) return 1;
  *table_storage_type = RyGetTableStorageType(table);
  return *table_storage_type == 0 ? 1 : 0;
}

int RyGetTableKeywords(TEVTREE* table, std::int32_t* rows, std::int32_t* row_bytes,
                       std::int32_t* row_prefix_bytes, std::int32_t* row_suffix_bytes,
                       std::int32_t* interchange_format, std::int32_t* table_storage_type) {
  return vornex::public_call("RyGetTableKeywords", 1, [&] {
    return ry_get_table_keywords(table, rows, row_bytes, row_prefix_bytes, row_suffix_bytes,
                                 interchange_format, table_storage_type);
  });
}

static std::int32_t ry_get_table_storage_type(TEVTREE* table) {
  constexpr const char* kProc = "RyGetTableStorageType";
  if (!is_table_like(RyGetObjectClass(table))) {
    vornex::report("%s: input TEV tree node must have TABLE-like class", kProc);
    return 0;
  }
  TEVKWD* keyword = find_own_keyword(table, "TABLE_STORAGE_TYPE");
  if (keyword == nullptr) return RY_ROW_MAJOR;
  // The value is normalised in the tree itself.
  std::string text = upper_copy(keyword->value);
  // When the text holds nothing but the stripped character, the search gives npos and the erase
  // empties the whole text.
  auto strip_leading = [&text](char c) { text.erase(0, text.find_first_not_of(c)); };
  auto strip_trailing = [&text](char c) {
    const std::size_t last = text.find_last_not_of(c);
    text.erase(last == std::string::npos ? 0 : last + 1);
  };
  // Double quotes are peeled off before single quotes and blanks, so a value written as
  // "'ROW_MAJOR'" loses both layers.
  strip_leading('"');
  strip_leading('\'');
  strip_leading(' ');
  strip_trailing('"');
  strip_trailing('\'');
  strip_trailing(' ');
  // Upper-casing keeps the length and stripping only shortens it, so the text and its null fit the
  // existing buffer. A quoted "column_major" shrinks from 14 to 12 characters, and value_length
  // must follow.
  std::memcpy(keyword->value, text.c_str(), text.size() + 1);
  keyword->value_length = static_cast<std::uint32_t>(text.size());
  if (text == "ROW_MAJOR") return RY_ROW_MAJOR;
  if (text == "COLUMN_MAJOR") return RY_COLUMN_MAJOR;
  vornex::report("%s: unknown TABLE_STORAGE_TYPE: %s", kProc, keyword->value);
  return 0;
}

std::int32_t RyGetTableStorageType(TEVTREE* table) {
  return vornex::public_call("RyGetTableStorageType", 0,
                             [&] { return ry_get_table_storage_type(table); });
}

static int ry_normalize_object_keywords(TEVTREE* object) {
  constexpr const char* kProc = "RyNormalizeObjectKeywords";
  // The class decides which rewriting applies. A null object gets the unknown class, matches no
  // branch and returns 0 without touching anything.
  const std::int32_t code = RyGetObjectClass(object);
  if (code == RY_IMAGE) {
    while (object->first_child != nullptr) TevFreeTree(TevCutObject(object->first_child));
    // The default of 8 is added only when the keyword is absent; an existing SAMPLE_BITS is kept
    // whatever its value.
    if (find_own_keyword(object, "SAMPLE_BITS") == nullptr) {
      RyStrtoKwdValue("SAMPLE_BITS", object, "8");
    }
  } else if (code == RY_HISTOGRAM) {
    if (TEVKWD* item_type = find_own_keyword(object, "ITEM_TYPE")) {
      rename_keyword(item_type, "DATA_TYPE");
    }
    if (TEVKWD* item_bits = find_own_keyword(object, "ITEM_BITS")) {
      std::int32_t bits = 0;
      // The number must be read before the renaming, because the read looks the keyword up by its
      // old name. The pointer item_bits stays valid, so the new value goes to the same keyword:
      // ITEM_BITS = 32 becomes ITEM_BYTES = 4.
      const bool numeric = RyKwdValuetoLong("ITEM_BITS", object, &bits) == 0;
      rename_keyword(item_bits, "ITEM_BYTES");
      if (numeric)
        set_keyword_value(item_bits, vornex::format("%ld", static_cast<long>(bits / 8)).c_str());
    }
  } else if (is_table_like(code)) {
    if (TEVKWD* bytes = find_own_keyword(object, "BYTES")) rename_keyword(bytes, "ROW_BYTES");
    // The walk covers the whole subtree, so columns nested inside other objects are reached too.
    // Only keywords change during it, never the links it follows.
    for (TEVTREE* node = next_below(object, object); node != nullptr;
         node = next_below(node, object)) {
      if (RyGetObjectClass(node) != RY_COLUMN) continue;
      std::int32_t items = 0;
      std::int32_t column_bytes = 0;
      if (RyKwdValuetoLong("ITEMS", node, &items) != 0) continue;
      // A column that already states its item layout is left alone. This also makes a second run
      // harmless, since the first one adds ITEM_BYTES.
      if (find_own_keyword(node, "ITEM_BYTES") != nullptr ||
          find_own_keyword(node, "ITEM_OFFSET") != nullptr) {
        continue;
      }
      // BYTES smaller than ITEMS cannot hold a byte for each item, so it is taken as the size of
      // one item. With ITEMS = 10, BYTES = 4 becomes ITEM_BYTES = 4 and BYTES = 40, while BYTES =
      // 40 is already a total and stays.
      if (RyKwdValuetoLong("BYTES", node, &column_bytes) != 0 || column_bytes >= items) continue;
      const std::int64_t total = std::int64_t{column_bytes} * items;
      // The product is formed in 64 bits, where two 32-bit values cannot overflow. For 50000 *
      // 100000 it is 5000000000, too large for a keyword read back as 32 bits, so that column
      // stays unchanged and the walk goes on.
      if (!vornex::access::fits_int32(total)) {
        vornex::report("%s: BYTES * ITEMS of a COLUMN does not fit 32 bits: %ld * %ld.", kProc,
                       static_cast<long>(column_bytes), static_cast<long>(items));
        continue;
      }
      RyLongtoKwdValue("ITEM_BYTES", node, column_bytes);
      RyLongtoKwdValue("BYTES", node, static_cast<std::int32_t>(total));
    }
  }
  return 0;
}

int RyNormalizeObjectKeywords(TEVTREE* object) {
  return vornex::public_call("RyNormalizeObjectKeywords", 1,
                             [&] { return ry_normalize_object_keywords(object); });
}
