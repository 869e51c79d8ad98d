// Tests of value kinds and of the file name and start location named by a pointer.
#include <gtest/gtest.h>

#include <string>

#include "label_test_util.h"

namespace {

// One row of the classification table: the value as written in a label and the kind TevDataKind
// must return for it.
struct KindCase {
  const char* text;
  std::uint16_t kind;
};

// The rows pin the limits of each rule. A based integer takes bases 2 and 16 but not 1 or 17,
// needs digits below its base (2#102# fails), and has its sign after the first #, not before the
// base. Units in angle brackets do not affect the kind. Unquoted symbols may hold underscores, but
// a hyphen or a dot makes them unknown.
constexpr KindCase kKindCases[] = {
    {"", TEV_KIND_SYMBOL},
    {"12", TEV_KIND_INTEGER},
    {"+12", TEV_KIND_INTEGER},
    {"-12", TEV_KIND_INTEGER},
    {"  12  ", TEV_KIND_INTEGER},
    {"12.5", TEV_KIND_REAL},
    {".5", TEV_KIND_REAL},
    {"-.5", TEV_KIND_REAL},
    {"5.", TEV_KIND_REAL},
    {"1.2.3", TEV_KIND_UNKNOWN},
    {"1E5", TEV_KIND_REAL},
    {"1.5E-3", TEV_KIND_REAL},
    {"1e5", TEV_KIND_REAL},
    {"1E", TEV_KIND_UNKNOWN},
    {"1E5E5", TEV_KIND_REAL},  // the exponent is classified by the same rules
    {"1EX", TEV_KIND_UNKNOWN},
    {"1E-X", TEV_KIND_UNKNOWN},
    {"16#FF#", TEV_KIND_INTEGER},
    {"2#1010#", TEV_KIND_INTEGER},
    {"16#ff#", TEV_KIND_INTEGER},
    {"16#-FF#", TEV_KIND_INTEGER},
    {"16#FG#", TEV_KIND_UNKNOWN},
    {"-16#FF#", TEV_KIND_UNKNOWN},
    {"17#1#", TEV_KIND_UNKNOWN},
    {"1#1#", TEV_KIND_UNKNOWN},
    {"2#102#", TEV_KIND_UNKNOWN},
    {"16#FF", TEV_KIND_UNKNOWN},
    {"16#F#F", TEV_KIND_UNKNOWN},
    {"99999999999999999999#1#", TEV_KIND_UNKNOWN},
    {"2024-01-15", TEV_KIND_DATE},
    {"2024-015", TEV_KIND_DATE},
    {"2024-01-15-3", TEV_KIND_UNKNOWN},
    {"2024-01-15T10:20:30.5Z", TEV_KIND_DATE_TIME},
    {"2024-01-15T10:20", TEV_KIND_DATE_TIME},
    {"2024-01-15T10:20:30:40", TEV_KIND_UNKNOWN},
    {"2024-01-15T10:2X", TEV_KIND_UNKNOWN},
    {"2024-01-15T10:20.5:30", TEV_KIND_UNKNOWN},  // no colon after the fraction
    {"2024-01-15T10Z:20", TEV_KIND_UNKNOWN},
    {"10:20", TEV_KIND_UNKNOWN},
    {"IMAGE", TEV_KIND_SYMBOL},
    {"LINE_PREFIX_BYTES", TEV_KIND_SYMBOL},
    {"_X", TEV_KIND_SYMBOL},
    {"A-B", TEV_KIND_UNKNOWN},
    {"A.B", TEV_KIND_UNKNOWN},
    {"+IMAGE", TEV_KIND_UNKNOWN},
    {"1A", TEV_KIND_UNKNOWN},
    {"'any text'", TEV_KIND_SYMBOL},
    {"\"any text\"", TEV_KIND_TEXT},
    {"(1, 2)", TEV_KIND_SEQUENCE},
    {"{A, B}", TEV_KIND_SET},
    {"12 <BYTES>", TEV_KIND_INTEGER},
    {"12.5<M>", TEV_KIND_REAL},
    {"1 2", TEV_KIND_UNKNOWN},
    {"A\nB", TEV_KIND_UNKNOWN},
    {"N/A", TEV_KIND_UNKNOWN},
};

class DataKind : public testing::TestWithParam<KindCase> {};

TEST_P(DataKind, Classifies) {
  const KindCase& c = GetParam();
  // The value is added to the failure text because the kind numbers alone would not show which row
  // failed.
  EXPECT_EQ(TevDataKind(c.text), c.kind) << '"' << c.text << '"';
}

// ValuesIn makes one test per row, so a new case needs only a new row in the table.
INSTANTIATE_TEST_SUITE_P(Values, DataKind, testing::ValuesIn(kKindCases));

TEST(TevDataKind, NullIsUnknownAndLongExponentChainsAreFine) {
  EXPECT_EQ(TevDataKind(nullptr), TEV_KIND_UNKNOWN);
  EXPECT_EQ(TevGetKeywordValueKind(nullptr), TEV_KIND_UNKNOWN);
  std::string chain;
  // The chain is 200000 times "1E" plus a final "1", 400,001 characters. Since an exponent is
  // classified like a number of its own, one nested call per exponent would go 200000 levels deep.
  for (int i = 0; i < 200000; ++i) chain += "1E";
  // The last digit is required, because a number that ends in E is of unknown kind.
  chain += "1";
  EXPECT_EQ(TevDataKind(chain.c_str()), TEV_KIND_REAL);
}

struct FileNameCase {
  const char* value;
  const char* name;  // null: the result is null
  // Expected start location, which is 1 when the value gives no number.
  std::uint32_t start;
  // Expected to be 1 when the number carries the unit BYTE or BYTES in either case, and 0 for
  // another unit or none.
  std::int16_t type;
};

// The first name in a list or set is used, and the comma before the number may be missing. A
// number too large for 32 bits is held at the maximum: 99999999999 gives 4294967295.
constexpr FileNameCase kFileNameCases[] = {
    // Quoted names.
    {"(\"DATA.IMG\", 12 <BYTES>)", "DATA.IMG", 12, 1},
    {"(\"DATA.IMG\", 12 <bytes>)", "DATA.IMG", 12, 1},
    {"(\"DATA.IMG\", 3)", "DATA.IMG", 3, 0},
    {"\"DATA.IMG\"", "DATA.IMG", 1, 0},
    {"'DATA.IMG'", "DATA.IMG", 1, 0},
    {"(\"DATA.IMG\",\n    7)", "DATA.IMG", 7, 0},
    {"\"DATA.IMG", "DATA.IMG", 1, 0},  // no closing quote
    {"(\"A.IMG\" 5 <RECORDS>)", "A.IMG", 5, 0},
    // Bare numbers: the label's own file.
    {"12", "own.lbl", 12, 0},
    {"12 <BYTES>", "own.lbl", 12, 1},
    {"(  4001 <BYTE>)", "own.lbl", 4001, 1},
    {"99999999999", "own.lbl", 4294967295u, 0},
    // Names written without quotes.
    {"(name.img, 1 <BYTES>)", "name.img", 1, 1},
    {"(name.img, 512 <BYTES>)", "name.img", 512, 1},
    {"PREFIX.FMT", "PREFIX.FMT", 1, 0},
    {"(PREFIX.FMT, 3)", "PREFIX.FMT", 3, 0},
    {"{A.IMG,B.IMG}", "A.IMG", 1, 0},
    {"  IMG.DAT\n", "IMG.DAT", 1, 0},
};

class GetFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(GetFileName, NameStartAndType) {
  const FileNameCase& c = GetParam();
  // The keyword is built directly, without the parser. "own.lbl" is the source file that the rows
  // with a bare number expect back as the name.
  TEVKWD* k = TevNewKeyword("^IMAGE", c.value, "", "", "own.lbl", 1);
  // No row expects 77 for either output, so an output that was left unwritten fails the
  // comparison.
  std::uint32_t start = 77;
  std::int16_t type = 77;
  char* name = TevGetFileName(k, &start, &type);
  ASSERT_NE(name, nullptr) << c.value;
  EXPECT_STREQ(name, c.name) << c.value;
  EXPECT_EQ(start, c.start) << c.value;
  EXPECT_EQ(type, c.type) << c.value;
  // The name is a separate allocation owned by the caller, so it is released apart from the
  // keyword.
  RyFree(name);
  TevFreeKeyword(k);
}

INSTANTIATE_TEST_SUITE_P(Pointers, GetFileName, testing::ValuesIn(kFileNameCases));

TEST(TevGetFileName, NullKeywordOrValueLeavesOutputs) {
  std::uint32_t start = 5;
  std::int16_t type = 6;
  EXPECT_EQ(TevGetFileName(nullptr, &start, &type), nullptr);
  TEVKWD* k = TevNewKeyword("^IMAGE", nullptr, nullptr, nullptr, "own.lbl", 1);
  EXPECT_EQ(TevGetFileName(k, &start, &type), nullptr);
  // Checked once for both calls above: neither the null keyword nor the null value may have
  // changed the outputs.
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(type, 6);
  TevFreeKeyword(k);
  // A bare number in a label parsed from a text: no file name.
  TEVKWD* own = TevNewKeyword("^IMAGE", "3", nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(TevGetFileName(own, &start, &type), nullptr);
  // The start location is written although the name is null, so a null result does not mean that
  // the outputs are untouched.
  EXPECT_EQ(start, 3u);
  TevFreeKeyword(own);
}

}  // namespace
