// Syntax checks run on each label statement: identifiers, duplicate keywords, values,
// list elements, units expressions and list bracket nesting.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/public_call.h"
#include "common/report.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"

namespace {

using vornex::label::is_printable;

// The ASCII ranges are compared directly, so the answer does not depend on the C locale, and a
// byte above 0x7F is no letter whether char is signed or not.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Shortens the text in place by moving its terminator, so it needs a writable, non-null buffer.
// Only spaces go: a trailing tab or line break stops the loop.
void trim_trailing_blanks(char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
}

// Blanks count as printable (0x20 to 0x7E), so this stops at a trailing space: "ABC" followed by a
// line break becomes "ABC", while "ABC " keeps its blank.
void trim_trailing_unprintable(char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0 && !is_printable(static_cast<unsigned char>(text[n - 1]))) --n;
  text[n] = '\0';
}

void say(const char* message_file, std::FILE* stream, std::int32_t line, const std::string& m) {
  TevPrintMessage(message_file, stream, line, m.c_str());
}

// An identifier: a letter, then letters, digits and underscores.
bool is_plain_identifier(std::string_view text) {
  // The first character is tested on its own because the loop below also accepts digits and
  // underscores, which may not begin an identifier. Testing for empty first keeps front() valid.
  if (text.empty() || !is_letter(text.front())) return false;
  for (char c : text) {
    if (!is_letter(c) && !is_digit(c) && c != '_') return false;
  }
  return true;
}

// A namespaced keyword name: two identifiers joined by one colon (ORB:TDI).
bool is_namespaced_name(std::string_view text) {
  const std::size_t colon = text.find(':');
  // The split is at the first colon. A second one stays in the right half, where it is no
  // identifier character, so "A:B:C" is refused, and so are ":TDI" and "ORB:" through their empty
  // halves.
  return colon != std::string_view::npos && is_plain_identifier(text.substr(0, colon)) &&
         is_plain_identifier(text.substr(colon + 1));
}

// A time of day without a date: hh:mm, hh:mm:ss or hh:mm:ss.fff (one or two digits for
// the hours, below 24; minutes below 60; seconds below 61, for a leap second), with an
// optional Z.
bool is_time_of_day(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  std::size_t i = 0;
  // Reads `least` to `most` digits into `value`; false when there are fewer.
  auto number = [&text, &i](std::size_t least, std::size_t most, int& value) {
    std::size_t n = 0;
    value = 0;
    // Stopping after `most` digits leaves a surplus digit for the caller's separator test:
    // "123:00" gives 12 hours and then finds '3' where ':' must stand. With nine digits at most,
    // the value stays below 1000000000 and fits a 32-bit int.
    while (i < text.size() && n < most && is_digit(text[i])) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++n;
    }
    return n >= least;
  };
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  // The bounds test on i has to come before text[i++], which both reads the separator and steps
  // past it. For "7:05Z" the Z is already gone, hours become 7, minutes 5, and i ends at 4, the
  // size of the text.
  if (!number(1, 2, hours) || hours > 23 || i >= text.size() || text[i++] != ':' ||
      !number(2, 2, minutes) || minutes > 59) {
    return false;
  }
  if (i == text.size()) return true;
  // The return just above guarantees that a character is left to read here.
  if (text[i++] != ':' || !number(2, 2, seconds) || seconds > 60) return false;
  if (i == text.size()) return true;
  int fraction = 0;
  // Only the number of fraction digits matters, one to nine; the number itself is not used.
  // "12:00:00." fails because no digit follows the point.
  if (text[i++] != '.' || !number(1, 9, fraction)) return false;
  // Anything left over, such as a tenth fraction digit, makes the text no time.
  return i == text.size();
}

// The checks of one value; `value` need not end at a NUL.
void check_value(std::string_view v, const char* message_file, std::FILE* stream, std::int32_t line,
                 std::int32_t element) {
  // front(), back() and size() - 1 below need at least one character.
  if (v.empty()) return;
  if (vornex::label::suppressed() || vornex::label::messages_used_up()) {
    // Nothing would be written, and the checks change nothing: skip their work.
    return;
  }
  // Element 0 stands for a value outside a list and adds nothing to the messages; element 3 adds "
  // LIST element 3". The string has to outlive s, which points into it.
  const std::string suffix =
      element == 0 ? std::string() : vornex::format(" LIST element %d", static_cast<int>(element));
  const char* s = suffix.c_str();
  const char f = v.front();
  const char z = v.back();
  const std::size_t last = v.size() - 1;
  // Both searches start at index 1 to pass over an opening quote, and a hit on the last index is a
  // closing one. In "A"B" with its outer quotes, the inner quote is at 2 and last is 4, so it
  // counts as embedded.
  const std::size_t dq = v.find('"', 1);
  const std::size_t sq = v.find('\'', 1);

  if (dq != std::string_view::npos && dq < last) {
    say(message_file, stream, line, vornex::format("Embedded double quote in VALUE%s", s));
    return;
  }
  // Text in double quotes may hold apostrophes, underscores and '<', so none of the later checks
  // apply to it.
  if (f == '"') return;
  if (sq != std::string_view::npos && sq < last) {
    say(message_file, stream, line, vornex::format("Embedded single quote in VALUE%s", s));
    return;
  }
  if (f == '\'' && z == '\'') {
    // A value of one character has the same front and back, so a lone quote passes the test above
    // and has to be told apart by its size.
    if (v.size() == 1) {
      say(message_file, stream, line, vornex::format("Unpaired single quote in VALUE%s", s));
    }
    return;
  }
  if (f == '\'' || z == '\'') {
    say(message_file, stream, line, vornex::format("Unpaired single quote in VALUE%s", s));
    return;
  }
  // The embedded-quote test lets a quote in the last place through; the front is known not to be
  // one here, so this quote has no partner.
  if (z == '"') {
    say(message_file, stream, line, vornex::format("Unpaired double quote in VALUE%s", s));
    return;
  }
  if (v == "n/a" || v == "N/A") return;
  // From here on the checks no longer return after a message, so one value can draw several:
  // "__A_" is reported for its double, its first and its last underscore.
  if (v.find("__") != std::string_view::npos) {
    say(message_file, stream, line, vornex::format("Multiple underscores in VALUE%s", s));
  }
  if (f == '_') {
    say(message_file, stream, line,
        vornex::format("First character is an underscore in VALUE%s", s));
  }
  if (z == '_') {
    say(message_file, stream, line,
        vornex::format("Last character is an underscore in VALUE%s", s));
  }
  const std::size_t units = v.find('<');
  // Without a '<' units is npos and substr takes the whole value. The copy supplies the
  // terminating NUL that a view into a list lacks.
  const std::string proper(v.substr(0, units));
  // The time-of-day form is consulted only when the data type is unknown and lenient checks are
  // on.
  if (TevDataKind(proper.c_str()) == TEV_KIND_UNKNOWN &&
      !(vornex::label::lenient_checks() && is_time_of_day(proper))) {
    say(message_file, stream, line,
        vornex::format("Unable to determine the data type of VALUE%s: \"%s\"", s, proper.c_str()));
  }
  if (units != std::string_view::npos) {
    const std::string t(v.substr(units + 1));
    const char* what = nullptr;
    // At most one units message is given, the first that applies. The later branches rely on this
    // one: once no second '<' is present, the first '>' is the closing one.
    if (t.find('<') != std::string::npos) {
      what = "Embedded '<' character found in the UNITS expression";
    } else if (t.find('>') == std::string::npos) {
      // t begins one past the '<', so units + 1 turns a position in t into one in the value. For
      // "5 <KM>" units is 2 and '>' is at 2 in t, giving 5, the last index; in "5 <KM> X" the last
      // index is 7, so extra text follows.
      what = "Missing the closing '>' character in the UNITS expression";
    } else if (units + 1 + t.find('>') != last) {
      what =
          "Extraneous characters found after the closing '>' character in the UNITS "
          "expression";
    }
    if (what != nullptr) {
      say(message_file, stream, line,
          vornex::format("%s: \"<%s\", for VALUE%s:  \"%s\"", what, t.c_str(), s, proper.c_str()));
    }
  }
}

void check_identifier(char* identifier, const char* label, const char* message_file,
                      std::FILE* stream, std::int32_t line) {
  // Trimming comes before the test for suppressed messages because it changes the caller's text,
  // which must come out the same whether or not messages are written.
  trim_trailing_unprintable(identifier);
  if (vornex::label::suppressed()) return;
  const char* l = label == nullptr ? "" : label;
  // The exception is tied to the label "KEYWORD": a class identifier containing a colon is still
  // reported under lenient checks.
  if (vornex::label::lenient_checks() && std::strcmp(l, "KEYWORD") == 0 &&
      is_namespaced_name(identifier)) {
    return;
  }
  if (identifier[0] == '\0') {
    say(message_file, stream, line, vornex::format("%s identifier is missing", l));
    return;
  }
  // There is no return here, so a bad first character and bad characters further on are both
  // reported. The count below starts at the first character too: "-A" draws both messages, the
  // second with a count of 1.
  if (!is_letter(identifier[0])) {
    say(message_file, stream, line,
        vornex::format("%s identifier:  \"%s\"  does not begin with a letter", l, identifier));
  }
  int count = 0;
  for (const char* c = identifier; *c != '\0'; ++c) {
    if (!is_letter(*c) && !is_digit(*c) && *c != '_') ++count;
  }
  if (count >= 1) {
    say(message_file, stream, line,
        vornex::format("%s identifier:  \"%s\"  contains %d embedded non-alphanumeric or "
                       "\"_\" character%s",
                       l, identifier, count, count > 1 ? "s" : ""));
  }
}

}  // namespace

static void tev_check_object(char* value, const char* message_file, std::FILE* stream,
                             std::int32_t line_number) {
  if (value == nullptr) return;
  // Works on the caller's buffer, so the class name stays trimmed after the call.
  trim_trailing_blanks(value);
  check_identifier(value, "OBJECT class", message_file, stream, line_number);
}

void TevCheckObject(char* value, const char* message_file, std::FILE* stream,
                    std::int32_t line_number) {
  vornex::public_call("TevCheckObject",
                      [&] { tev_check_object(value, message_file, stream, line_number); });
}

static void tev_check_end_object(const TEVTREE* current, const char* equals, const char* value,
                                 const char* message_file, std::FILE* stream,
                                 std::int32_t line_number) {
  if (current == nullptr) return;
  // A node without a parent is the root of the tree, so no object is open for this statement to
  // close. The checks of the class name still follow.
  if (current->parent == nullptr) {
    TevPrintMessage(message_file, stream, line_number, "Extra END_OBJECT encountered");
  }
  // END_OBJECT may stand without a class name; the rest applies only when an '=' and a value were
  // given.
  if (equals == nullptr || *equals != '=' || value == nullptr) return;
  // An object without a class matches no name, so a non-empty value is then reported as a
  // mismatch.
  const bool same_class =
      current->object_class != nullptr &&
      (vornex::label::any_case() ? vornex::label::equal_any_case(value, current->object_class)
                                 : std::strcmp(value, current->object_class) == 0);
  // An empty value is left to the identifier check below, which reports it as missing, so it does
  // not draw a mismatch as well.
  if (value[0] != '\0' && !same_class) {
    TevPrintMessage(message_file, stream, line_number,
                    "OBJECT and END_OBJECT class identifiers do not match");
  }
  // The identifier check trims its text; this statement's value is not kept, so a copy
  // is checked.
  std::string copy(value);
  check_identifier(copy.data(), "END_OBJECT class", message_file, stream, line_number);
}

void TevCheckEndObject(const TEVTREE* current, const char* equals, const char* value,
                       const char* message_file, std::FILE* stream, std::int32_t line_number) {
  vornex::public_call("TevCheckEndObject", [&] {
    tev_check_end_object(current, equals, value, message_file, stream, line_number);
  });
}

static void tev_check_identifier(char* identifier, const char* label, const char* message_file,
                                 std::FILE* stream, std::int32_t line_number) {
  // Null means there is nothing to check, whereas an empty identifier goes on and is reported as
  // missing.
  if (identifier == nullptr) return;
  check_identifier(identifier, label, message_file, stream, line_number);
}

void TevCheckIdentifier(char* identifier, const char* label, const char* message_file,
                        std::FILE* stream, std::int32_t line_number) {
  vornex::public_call("TevCheckIdentifier", [&] {
    tev_check_identifier(identifier, label, message_file, stream, line_number);
  });
}

// `equals` is meant to point at the '=' inside `statement`: overwriting it with a NUL cuts the
// statement down to its name. The '=' is not put back, so the caller must have located `value`
// beforehand, and finds only the trimmed name in `statement` afterwards.
void vornex::label::check_keyword(const TEVTREE* object, const KeywordNameSet* names,
                                  char* statement, char* equals, const char* value,
                                  const char* message_file, std::FILE* stream,
                                  std::int32_t line_number) {
  if (statement == nullptr) return;
  // Remembered now because the '=' may be overwritten below, while the missing-value test at the
  // end still needs to know it was there.
  const bool has_equals = equals != nullptr && *equals == '=';
  if (statement[0] == '=') {
    // Leaves an empty name. The value is still checked, and a missing-value message would quote
    // "".
    statement[0] = '\0';
    TevPrintMessage(message_file, stream, line_number, "KEYWORD identifier is missing");
  } else {
    if (has_equals) {
      *equals = '\0';
      trim_trailing_blanks(statement);
    }
    // A leading '^' is not part of the identifier, so "^IMAGE" is checked as "IMAGE". The
    // duplicate test below compares the name with its '^', so the two can stand in one object.
    // Trimming done here reaches `statement` as well and so precedes that comparison.
    check_identifier(statement[0] == '^' ? statement + 1 : statement, "KEYWORD", message_file,
                     stream, line_number);
    if (!suppressed() && !messages_used_up()) {
      bool duplicate = false;
      // A given name set replaces the walk over the object's keywords, which would cost a step for
      // each earlier keyword on every statement. With neither a set nor an object, no duplicate is
      // looked for.
      if (names != nullptr) {
        duplicate = names->count(std::string_view(statement)) != 0;
      } else if (object != nullptr) {
        for (const TEVKWD* k = object->first_kwd; k != nullptr && !duplicate; k = k->right) {
          duplicate = k->name != nullptr && std::strcmp(k->name, statement) == 0;
        }
      }
      if (duplicate) {
        TevPrintMessage(message_file, stream, line_number,
                        format("Duplicate KEYWORD identifier:  \"%s\"", statement).c_str());
      }
    }
  }
  if (value != nullptr && value[0] != '\0') {
    // The first character alone decides: a bracket sends the value to be split into elements,
    // anything else is checked as one value, with element 0.
    if (value[0] == '{' || value[0] == '(') {
      TevCheckListElements(value, message_file, stream, line_number);
    } else {
      TevCheckValue(value, message_file, stream, line_number, 0);
    }
  } else if (has_equals) {
    TevPrintMessage(message_file, stream, line_number,
                    format("KEYWORD identifier:  \"%s\"  is missing a VALUE", statement).c_str());
  }
}

static void tev_check_keyword(const TEVTREE* object, char* statement, char* equals,
                              const char* value, const char* message_file, std::FILE* stream,
                              std::int32_t line_number) {
  // The null name set selects the walk over the object's own keywords.
  vornex::label::check_keyword(object, nullptr, statement, equals, value, message_file, stream,
                               line_number);
}

void TevCheckKeyword(const TEVTREE* object, char* statement, char* equals, const char* value,
                     const char* message_file, std::FILE* stream, std::int32_t line_number) {
  vornex::public_call("TevCheckKeyword", [&] {
    tev_check_keyword(object, statement, equals, value, message_file, stream, line_number);
  });
}

static void tev_check_value(const char* value, const char* message_file, std::FILE* stream,
                            std::int32_t line_number, std::int32_t element) {
  // Tested before the call, since building a string_view from a null pointer is undefined.
  if (value == nullptr) return;
  check_value(value, message_file, stream, line_number, element);
}

void TevCheckValue(const char* value, const char* message_file, std::FILE* stream,
                   std::int32_t line_number, std::int32_t element) {
  vornex::public_call("TevCheckValue",
                      [&] { tev_check_value(value, message_file, stream, line_number, element); });
}

static void tev_check_list_elements(const char* value, const char* message_file, std::FILE* stream,
                                    std::int32_t line_number) {
  if (value == nullptr || vornex::label::suppressed()) return;
  const std::string_view v(value);
  // Brackets are skipped like commas, so nested lists are numbered straight through: in
  // "((1,2),(3,4))" the 3 is element 3. Empty places take no number, so in "(1,,2)" the 2 is
  // element 2.
  constexpr std::string_view kSkip = "{}(), \n";
  // Blanks and line breaks do not end an element, which keeps a value and its units, as in "5
  // <KM>", together.
  constexpr std::string_view kEnd = "{}(),";
  std::int32_t number = 0;
  std::size_t pos = 0;
  for (;;) {
    pos = v.find_first_not_of(kSkip, pos);
    if (pos == std::string_view::npos || vornex::label::messages_used_up()) return;
    std::size_t end = v.find_first_of(kEnd, pos);
    if (end == std::string_view::npos) end = v.size();
    // `stop` is cut back to drop trailing layout, while `end` stays at the delimiter, where the
    // scan resumes.
    std::size_t stop = end;
    while (stop > pos && v[stop - 1] == ' ') --stop;
    // A line break before the comma that ends an element (and the blanks around it) is
    // part of the element's layout, not of its value, for lenient checks.
    if (vornex::label::lenient_checks()) {
      while (stop > pos && (v[stop - 1] == ' ' || v[stop - 1] == '\n')) --stop;
    }
    // Holds at INT32_MAX, since signed overflow would be undefined.
    if (number < INT32_MAX) ++number;
    check_value(v.substr(pos, stop - pos), message_file, stream, line_number, number);
    // The loop moves forward on each pass: the character at pos is not a skipped one, hence no
    // delimiter, so end lies beyond pos.
    pos = end;
  }
}

void TevCheckListElements(const char* value, const char* message_file, std::FILE* stream,
                          std::int32_t line_number) {
  vornex::public_call("TevCheckListElements",
                      [&] { tev_check_list_elements(value, message_file, stream, line_number); });
}

static void tev_check_value_list(const char* value, const char* message_file, std::FILE* stream,
                                 std::int32_t line_number) {
  if (value == nullptr || vornex::label::suppressed()) return;
  // The brackets still open, innermost last. In "({1,2),3}" the ')' meets '{' on top, so a right
  // brace was expected and the check ends there.
  std::vector<char> open;
  for (const char* c = value; *c != '\0'; ++c) {
    const char* message = nullptr;
    if (*c == '{' || *c == '(') {
      open.push_back(*c);
    } else if ((*c == '}' && !open.empty() && open.back() == '{') ||
               (*c == ')' && !open.empty() && open.back() == '(')) {
      open.pop_back();
    } else if (*c == '}') {
      message =
          "Bad nesting in VALUE LIST.  Expected a right parenthesis and found a brace "
          "instead.";
    } else if (*c == ')') {
      message =
          "Bad nesting in VALUE LIST.  Expected a right brace and found a parenthesis "
          "instead.";
    }
    // The outermost bracket must stay open until the last character. "5,6" fails at its first
    // character, and "(1),(2)" at the first ')', because text follows while nothing is open.
    if (message == nullptr && open.empty() && c[1] != '\0') {
      message = "VALUE LIST not properly enclosed in braces or parentheses";
    }
    if (message != nullptr) {
      TevPrintMessage(message_file, stream, line_number, message);
      // Only the first problem is reported; after it the stack no longer reflects the nesting.
      return;
    }
  }
}

void TevCheckValueList(const char* value, const char* message_file, std::FILE* stream,
                       std::int32_t line_number) {
  vornex::public_call("TevCheckValueList",
                      [&] { tev_check_value_list(value, message_file, stream, line_number); });
}

// Gives 1 when the value needs no further text and 0 when a bracket or double quote is still open.
// A null statement or one without '=' has no value to wait for and counts as complete.
static std::int16_t tev_value_complete(const char* statement) {
  if (statement == nullptr) return 1;
  const char* eq = std::strchr(statement, '=');
  if (eq == nullptr) return 1;
  const char* v = eq + 1;
  // Blanks, control characters and bytes above 0x7E before the value are passed over, so a value
  // that begins on the line after the '=' is still recognised by its first character.
  while (*v != '\0' && !vornex::label::is_printable_nonblank(static_cast<unsigned char>(*v))) {
    ++v;
  }
  std::int64_t sum = 0;
  if (*v == '(' || *v == '{') {
    // Both kinds of bracket share one depth: "(1, (2, 3)" ends at 1 and is incomplete. Whether the
    // kinds pair up properly is for TevCheckValueList to tell.
    for (const char* c = v; *c != '\0'; ++c) {
      if (*c == '(' || *c == '{') ++sum;
      if (*c == ')' || *c == '}') --sum;
    }
  } else if (*v == '"') {
    for (const char* c = v; *c != '\0'; ++c) {
      // Flips between 1 inside quotes and 0 outside, starting with the opening quote itself, so an
      // odd number of quotes leaves 1 and the text incomplete.
      if (*c == '"') sum ^= 1;
    }
  }
  // A value that begins with neither a bracket nor a double quote leaves the sum at 0 and is
  // complete at once.
  return sum == 0 ? 1 : 0;
}

std::int16_t TevValueComplete(const char* statement) {
  return vornex::public_call("TevValueComplete", std::int16_t{1},
                             [&] { return tev_value_complete(statement); });
}
