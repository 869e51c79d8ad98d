// Keyword values read into their parts.
#include "label/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornex::label {
namespace {

// Checks how read_value splits a written keyword value into kind, number, text and unit, and how
// read_pointer turns a keyword into a file, a location and a byte flag. Scalars run from one table
// in which a number or unit that does not apply is expected as 0 or empty. Nested values are
// checked by walking the elements of a single mixed sequence. The pointer cases fill a TEVKWD by
// hand over local buffers.
struct ScalarCase {
  const char* written;
  ValueKind kind;
  std::int64_t integer;
  double real;
  const char* text;
  const char* unit;
};

TEST(ReadValue, Scalars) {
  // The text keeps the written number without outer spaces, so 16#FF# reads as 255 but its text
  // stays 16#FF#. Twenty nines exceed 64 bits and are expected as the real 1e20, with the integer
  // left at 0.
  const ScalarCase cases[] = {
      {"128", ValueKind::kInteger, 128, 0, "128", ""},
      {"  -7 ", ValueKind::kInteger, -7, 0, "-7", ""},
      {"16#FF#", ValueKind::kInteger, 255, 0, "16#FF#", ""},
      {"2#-101#", ValueKind::kInteger, -5, 0, "2#-101#", ""},
      {"99999999999999999999", ValueKind::kReal, 0, 1e20, "99999999999999999999", ""},
      {"1.5 <KM>", ValueKind::kReal, 0, 1.5, "1.5", "KM"},
      {"2.5E-3<s>", ValueKind::kReal, 0, 2.5e-3, "2.5E-3", "s"},
      {"12 <BYTES>", ValueKind::kInteger, 12, 0, "12", "BYTES"},
      {"\"a text, with <no> units\"", ValueKind::kText, 0, 0, "a text, with <no> units", ""},
      {"\"two\r\nlines\"", ValueKind::kText, 0, 0, "two\r\nlines", ""},
      {"'N/A'", ValueKind::kSymbol, 0, 0, "N/A", ""},
      {"FIXED_LENGTH", ValueKind::kSymbol, 0, 0, "FIXED_LENGTH", ""},
      {"2003-11-19", ValueKind::kDate, 0, 0, "2003-11-19", ""},
      {"2003-11-19T12:00:45.5Z", ValueKind::kDateTime, 0, 0, "2003-11-19T12:00:45.5Z", ""},
      {"1.2.3", ValueKind::kUnknown, 0, 0, "1.2.3", ""},
      {"", ValueKind::kUnknown, 0, 0, "", ""},
  };
  for (const ScalarCase& c : cases) {
    const Value v = read_value(c.written);
    EXPECT_EQ(v.kind, c.kind) << c.written;
    EXPECT_EQ(v.integer, c.integer) << c.written;
    EXPECT_DOUBLE_EQ(v.real, c.real) << c.written;
    EXPECT_EQ(v.text, c.text) << c.written;
    EXPECT_EQ(v.unit, c.unit) << c.written;
  }
}

TEST(ReadValue, SequencesAndSetsHoldTheirElementsWithTheirOwnUnits) {
  // The comma inside the quotes must not split an element, and the unit after the closing bracket
  // belongs to the sequence, not to its last element.
  const Value v = read_value("(1 <KM>, 2.5, \"a, b\", (3, 4), {X, 'Y Z'}) <M>");
  ASSERT_EQ(v.kind, ValueKind::kSequence);
  EXPECT_EQ(v.unit, "M");
  // ASSERT stops the test here on a wrong count, because the lines below index the elements.
  ASSERT_EQ(v.elements.size(), 5u);
  EXPECT_EQ(v.elements[0].integer, 1);
  EXPECT_EQ(v.elements[0].unit, "KM");
  EXPECT_DOUBLE_EQ(v.elements[1].real, 2.5);
  EXPECT_EQ(v.elements[2].text, "a, b");
  ASSERT_EQ(v.elements[3].kind, ValueKind::kSequence);
  EXPECT_EQ(v.elements[3].elements.size(), 2u);
  ASSERT_EQ(v.elements[4].kind, ValueKind::kSet);
  ASSERT_EQ(v.elements[4].elements.size(), 2u);
  EXPECT_EQ(v.elements[4].elements[1].text, "Y Z");
  EXPECT_TRUE(read_value("()").elements.empty());
  EXPECT_EQ(read_value("{}").kind, ValueKind::kSet);
  // An unclosed sequence still gives what is there.
  EXPECT_EQ(read_value("(1, 2").elements.size(), 2u);
}

TEST(ReadPointer, FileAndLocation) {
  char name[] = "^IMAGE";
  char file[] = "moon.lbl";
  struct Case {
    const char* value;
    const char* file;
    std::uint32_t location;
    bool in_bytes;
  } cases[] = {
      {"(\"MOON.IMG\", 5)", "MOON.IMG", 5, false},
      {"(\"moon.img\", 1025 <BYTES>)", "moon.img", 1025, true},
      {"\"alone.img\"", "alone.img", 1, false},
      {"12", "moon.lbl", 12, false},
  };
  for (const Case& c : cases) {
    // The keyword points into this string, so it must stay alive and unchanged until read_pointer
    // returns.
    std::string value = c.value;
    TEVKWD k{};
    k.name = name;
    k.source_file = file;
    k.value = value.data();
    k.value_length = static_cast<std::uint32_t>(value.size());
    Pointer p;
    ASSERT_TRUE(read_pointer(&k, &p)) << c.value;
    // A bare number such as 12 is a location in the keyword's own source file, moon.lbl, while a
    // file name alone gives location 1.
    EXPECT_EQ(p.file, c.file) << c.value;
    EXPECT_EQ(p.location, c.location) << c.value;
    EXPECT_EQ(p.in_bytes, c.in_bytes) << c.value;
  }
  // Here the keyword has neither name nor value, and read_pointer has to report failure.
  TEVKWD empty{};
  Pointer p;
  EXPECT_FALSE(read_pointer(&empty, &p));
}

}  // namespace
}  // namespace vornex::label
