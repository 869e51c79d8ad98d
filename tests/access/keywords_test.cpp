// Keyword helpers: class codes, numbers, texts and sequences out of keyword values,
// keyword rewriting, the image and table keyword sets, and tree copies.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "access/ry.h"
#include "convert/convert.h"
#include "label/tree_handle.h"
#include "support/message_capture.h"
#include "support/plans.h"

namespace {

using vornex::TreeHandle;
using vornex::test::MessageCapture;
using vornex::test::plan_of;

// One keyword for a test object, held as plain pointers. The strings must stay alive until the
// object is built, which literals do, as does a std::string declared earlier in the test.
struct Kw {
  const char* name;
  const char* value;
};

// Builds a detached object whose keywords stand in the order of the list, since each paste appends
// at the end. Repeated names are kept as separate keywords, which the deletion test relies on. The
// caller owns the result and must put it in a TreeHandle or paste it under a parent that has an
// owner.
TEVTREE* new_object(const char* object_class, std::initializer_list<Kw> keywords) {
  TEVTREE* object = TevNewObject(object_class, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  for (const Kw& k : keywords) {
    TevPasteKeyword(TevNewKeyword(k.name, k.value, nullptr, nullptr, nullptr, 0), object);
  }
  return object;
}

// Follows the right links from first_kwd, so the names come out in list order, and an object
// without keywords gives an empty vector. The names are copied, so the result stays valid when the
// tree changes afterwards. The object must not be null.
std::vector<std::string> keyword_names(const TEVTREE* object) {
  std::vector<std::string> names;
  for (const TEVKWD* k = object->first_kwd; k != nullptr; k = k->right) names.emplace_back(k->name);
  return names;
}

// ---- Class codes ----

struct ClassCase {
  const char* object_class;
  std::int32_t code;
};
// The end of the name decides: XIMAGE counts as an image, while IMAGE_X, which has the known name
// at its front, is unknown. Where two known names both fit the end, as with MY_BIT_COLUMN, the
// earlier one in the lookup's table wins.
const ClassCase kClassCases[] = {
    {" image ", RY_IMAGE},       // blanks trimmed, upper-cased
    {"SPECTRAL_QUBE", RY_QUBE},  // a class that ends in a table name
    {"XIMAGE", RY_IMAGE},
    {"MY_BIT_COLUMN", RY_BIT_COLUMN},  // BIT_COLUMN comes before
                                       // COLUMN in the table
    {"IMAGE_X", RY_UNKNOWN_CLASS},
    {"", RY_UNKNOWN_CLASS},
    {"alias", RY_ALIAS},
    {"TABLE", RY_TABLE},
    {"GAZETTEER", RY_GAZETTEER},
};
class ObjectClass : public testing::TestWithParam<ClassCase> {};
TEST_P(ObjectClass, CodeOfClassName) {
  TreeHandle object(new_object(GetParam().object_class, {}));
  EXPECT_EQ(RyGetObjectClass(object.get()), GetParam().code) << GetParam().object_class;
}
INSTANTIATE_TEST_SUITE_P(Classes, ObjectClass, testing::ValuesIn(kClassCases));

TEST(RyGetObjectClass, LongClassNamesKeepTheirEnding) {
  // The name is 206 characters long, 200 of X and then _TABLE. A lookup that cut the name to a
  // shorter length would lose the ending that decides the class.
  const std::string long_class = std::string(200, 'X') + "_TABLE";
  TreeHandle object(new_object(long_class.c_str(), {}));
  EXPECT_EQ(RyGetObjectClass(object.get()), RY_TABLE);
  // A null object gives the unknown code, so callers can pass on the result of a failed search.
  EXPECT_EQ(RyGetObjectClass(nullptr), RY_UNKNOWN_CLASS);
}

TEST(RyGetClassName, NamesAndUnknownCodes) {
  EXPECT_STREQ(RyGetClassName(RY_ALIAS), "ALIAS");
  EXPECT_STREQ(RyGetClassName(RY_IMAGE), "IMAGE");
  EXPECT_STREQ(RyGetClassName(RY_TABLE), "TABLE");
  // Codes without a class, here 0 and 18, give a printable text rather than null.
  EXPECT_STREQ(RyGetClassName(0), "RY_UNKNOWN_CLASS");
  EXPECT_STREQ(RyGetClassName(18), "RY_UNKNOWN_CLASS");
}

// ---- Integers ----

struct LongCase {
  // One value of the LINES keyword and its outcome. The number counts when status is 0, and
  // messages is the complete text the call may emit, so an empty string demands silence.
  const char* value;
  int status;
  std::int32_t number;
  const char* messages;
};
// The two messages separate form from range. 5.5 and 16#FG# are not integers in form, while
// 2147483648 is one but lies one past INT32_MAX. 16#FFFFFFFF# is 4294967295 and fails in the same
// way instead of wrapping to -1. In 8#-17# the sign stands inside the marks: 1*8 + 7 = 15, so the
// result is -15.
const LongCase kLongCases[] = {
    {"512", 0, 512, ""},
    {"-12", 0, -12, ""},
    {"+7", 0, 7, ""},
    {"007", 0, 7, ""},
    {"512 <BYTES>", 0, 512, ""},  // units follow the number
    {"16#FF#", 0, 255, ""},       // radix integers count in their base
    {"16#ff#", 0, 255, ""},
    {"2#1010#", 0, 10, ""},
    {"8#-17#", 0, -15, ""},
    {"2147483647", 0, INT32_MAX, ""},
    {"-2147483648", 0, INT32_MIN, ""},
    {"2147483648", 1, 0,
     "RyKwdValuetoLong: sscanf failed to convert LINES keyword value to long\n"},
    {"99999999999999999999999", 1, 0,
     "RyKwdValuetoLong: sscanf failed to convert LINES keyword value to long\n"},
    {"16#FFFFFFFF#", 1, 0,
     "RyKwdValuetoLong: sscanf failed to convert LINES keyword value to long\n"},
    {"5.5", 1, 0, "RyKwdValuetoLong: LINES keyword value is not an integer.\n"},
    {"\"512\"", 1, 0, "RyKwdValuetoLong: LINES keyword value is not an integer.\n"},
    {"FIVE", 1, 0, "RyKwdValuetoLong: LINES keyword value is not an integer.\n"},
    {"16#FG#", 1, 0, "RyKwdValuetoLong: LINES keyword value is not an integer.\n"},
};
class KwdValuetoLong : public testing::TestWithParam<LongCase> {};
TEST_P(KwdValuetoLong, ConvertsOrReports) {
  const LongCase& c = GetParam();
  TreeHandle object(new_object("IMAGE", {{"LINES", c.value}}));
  // Capturing starts after the object is built, so the compared text comes from the conversion
  // alone.
  MessageCapture capture;
  // No case in the table expects -999, so finding it afterwards shows that a failed conversion
  // left the caller's variable untouched.
  std::int32_t number = -999;
  EXPECT_EQ(RyKwdValuetoLong("LINES", object.get(), &number), c.status) << c.value;
  EXPECT_EQ(number, c.status == 0 ? c.number : -999) << c.value;
  EXPECT_EQ(capture.text(), c.messages) << c.value;
}
INSTANTIATE_TEST_SUITE_P(Values, KwdValuetoLong, testing::ValuesIn(kLongCases));

TEST(RyKwdValuetoLong, LooksAtTheObjectAloneWithoutMessage) {
  TreeHandle root(new_object("ROOT", {{"LINES", "5"}}));
  // Once pasted, the image belongs to root and is released with it, so it gets no handle of its
  // own.
  TEVTREE* image = TevPasteObject(new_object("IMAGE", {{"LINE_PREFIX_BYTES", "4"}}), root.get());
  MessageCapture capture;
  std::int32_t number = 0;
  EXPECT_EQ(RyKwdValuetoLong("LINES", image, &number), 1);  // the parent's keyword is not used
  // The asterisks in the requested name stand in for the underscores of LINE_PREFIX_BYTES.
  EXPECT_EQ(RyKwdValuetoLong("LINE*PREFIX*BYTES", image, &number), 0);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(RyKwdValuetoLong("LINES", nullptr, &number), 1);
  // An absent keyword and a null object both return 1 in silence. Messages are kept for a keyword
  // that is there but cannot be converted, so callers with optional keywords stay quiet.
  EXPECT_EQ(capture.text(), "");
}

struct DoubleCase {
  const char* value;
  int status;
  double number;
  const char* messages;
};
// Radix integers are accepted as reals too, and 3000000000, which is too large for the 32-bit
// conversion, is fine here.
const DoubleCase kDoubleCases[] = {
    {"12.5", 0, 12.5, ""},
    {"-3", 0, -3.0, ""},
    {"1.5E-3", 0, 0.0015, ""},
    {"16#FF#", 0, 255.0, ""},
    {"3000000000", 0, 3e9, ""},
    {"NONE", 1, 0, "RyKwdValuetoDouble: SCALE keyword value is not a real type.\n"},
};
class KwdValuetoDouble : public testing::TestWithParam<DoubleCase> {};
TEST_P(KwdValuetoDouble, ConvertsOrReports) {
  const DoubleCase& c = GetParam();
  TreeHandle object(new_object("IMAGE", {{"SCALE", c.value}}));
  MessageCapture capture;
  double number = 0;
  EXPECT_EQ(RyKwdValuetoDouble("SCALE", object.get(), &number), c.status) << c.value;
  // The number is compared on success alone; this test makes no demand on what a failed call
  // leaves in it. EXPECT_DOUBLE_EQ allows a few units in the last place, which suits decimal
  // fractions such as 0.0015.
  if (c.status == 0) {
    EXPECT_DOUBLE_EQ(number, c.number) << c.value;
  }
  EXPECT_EQ(capture.text(), c.messages) << c.value;
}
INSTANTIATE_TEST_SUITE_P(Values, KwdValuetoDouble, testing::ValuesIn(kDoubleCases));

// ---- Texts and keyword rewriting ----

TEST(RyKwdValuetoStr, PointsIntoTheTree) {
  TreeHandle object(new_object("IMAGE", {{"SAMPLE_TYPE", "MSB_INTEGER"}}));
  char* text = nullptr;
  EXPECT_EQ(RyKwdValuetoStr("SAMPLE_TYPE", object.get(), &text), 0);
  // The addresses are compared, not the texts: the caller receives the tree's own storage. It must
  // not free that pointer, nor use it after the keyword's value has been replaced.
  EXPECT_EQ(text, object->first_kwd->value);
  EXPECT_EQ(RyKwdValuetoStr("BANDS", object.get(), &text), 1);
}

TEST(RyLongtoKwdValue, ReplacesInPlaceOrAppends) {
  TreeHandle object(new_object("IMAGE", {{"LINES", "5"}, {"LINE_SAMPLES", "6"}}));
  // LINES exists, so its value changes and it keeps its place at the front; BANDS does not exist
  // and is added at the end. The list of names below checks both.
  EXPECT_EQ(RyLongtoKwdValue("LINES", object.get(), -1234), 0);
  EXPECT_EQ(RyLongtoKwdValue("BANDS", object.get(), 3), 0);
  EXPECT_EQ(keyword_names(object.get()),
            (std::vector<std::string>{"LINES", "LINE_SAMPLES", "BANDS"}));
  EXPECT_STREQ(object->first_kwd->value, "-1234");
  // value_length counts the characters without the terminator, sign included: "-1234" has 5. It
  // has to be updated together with the value.
  EXPECT_EQ(object->first_kwd->value_length, 5u);
  EXPECT_STREQ(object->last_kwd->value, "3");
}

TEST(RyStrtoKwdValue, SetsTextsAndNullValues) {
  TreeHandle object(new_object("IMAGE", {{"SAMPLE_TYPE", "MSB_INTEGER"}}));
  EXPECT_EQ(RyStrtoKwdValue("SAMPLE_TYPE", object.get(), "LSB_INTEGER"), 0);
  EXPECT_STREQ(object->first_kwd->value, "LSB_INTEGER");
  EXPECT_EQ(object->first_kwd->value_length, 11u);
  // A null text empties the value and sets its length to 0, but the keyword stays in the list, as
  // the checks through first_kwd show. Removing a keyword is the job of RyDeleteKwd.
  EXPECT_EQ(RyStrtoKwdValue("SAMPLE_TYPE", object.get(), nullptr), 0);
  EXPECT_EQ(object->first_kwd->value, nullptr);
  EXPECT_EQ(object->first_kwd->value_length, 0u);
  EXPECT_EQ(RyStrtoKwdValue("ENCODING_COMPRESSION_RATIO", object.get(), "1.00"), 0);
  EXPECT_STREQ(object->last_kwd->name, "ENCODING_COMPRESSION_RATIO");
  EXPECT_STREQ(object->last_kwd->value, "1.00");
}

// A program may set a keyword from the text RyKwdValuetoStr gave for it: the value is
// copied before the old one is released.
TEST(RyStrtoKwdValue, AcceptsTheKeywordsOwnValue) {
  TreeHandle object(new_object("IMAGE", {{"SAMPLE_TYPE", "MSB_INTEGER"}}));
  char* own = nullptr;
  ASSERT_EQ(RyKwdValuetoStr("SAMPLE_TYPE", object.get(), &own), 0);
  // The argument points into the very value being replaced. Afterwards it must be taken as stale,
  // so the checks read the text through the tree again.
  EXPECT_EQ(RyStrtoKwdValue("SAMPLE_TYPE", object.get(), own), 0);
  EXPECT_STREQ(object->first_kwd->value, "MSB_INTEGER");
  EXPECT_EQ(object->first_kwd->value_length, 11u);
}

// The two A keywords differ in value, so the surviving "3" proves that the first was cut and not
// the last. One call removes one match; a name that is not found, a null name and a null object
// each return 1.
TEST(RyDeleteKwd, CutsTheFirstMatch) {
  TreeHandle object(new_object("IMAGE", {{"A", "1"}, {"B", "2"}, {"A", "3"}}));
  EXPECT_EQ(RyDeleteKwd("A", object.get()), 0);
  EXPECT_EQ(keyword_names(object.get()), (std::vector<std::string>{"B", "A"}));
  EXPECT_STREQ(object->last_kwd->value, "3");
  EXPECT_EQ(RyDeleteKwd("C", object.get()), 1);
  EXPECT_EQ(RyDeleteKwd(nullptr, object.get()), 1);
  EXPECT_EQ(RyDeleteKwd("A", nullptr), 1);
}

// ---- Sequences ----

struct SequenceCase {
  // entries holds the expected elements in reading order. It is left empty for failing cases,
  // where it is not compared.
  const char* value;
  int status;
  std::vector<std::string> entries;
};
// Nested brackets are flattened, so ((1,2),(3,4)) gives four elements in a row and the grouping is
// lost. Quotes stay part of an element: "x" comes back with its quote marks. An empty pair of
// brackets is an error, not a sequence of length 0.
const SequenceCase kSequenceCases[] = {
    {"(1, 2, 3)", 0, {"1", "2", "3"}},
    {"((1,2),(3,4))", 0, {"1", "2", "3", "4"}},
    {"7", 0, {"7"}},                          // a single value without brackets
    {"(a b , c)", 0, {"a b", "c"}},           // trailing blanks dropped, inner ones kept
    {"{\"x\",\n 'y'}", 0, {"\"x\"", "'y'"}},  // line ends between elements
    {"a,b", 1, {}},                           // a comma needs brackets
    {"(1 2)(3)", 1, {}},                      // more elements than commas allow
    {"()", 1, {}},
};
class SequencetoStrArray : public testing::TestWithParam<SequenceCase> {};
TEST_P(SequencetoStrArray, SplitsOrReports) {
  const SequenceCase& c = GetParam();
  TreeHandle object(new_object("IMAGE", {{"SEQ", c.value}}));
  MessageCapture capture;
  char** texts = nullptr;
  // Starts at a value no case expects, so both a real count and the 0 of a failure must have been
  // written by the call.
  std::int32_t count = -1;
  EXPECT_EQ(RySequencetoStrArray("SEQ", object.get(), &texts, &count), c.status) << c.value;
  if (c.status == 0) {
    // A wrong count has to end the test here, because the loop below uses it to index entries.
    ASSERT_EQ(count, static_cast<std::int32_t>(c.entries.size())) << c.value;
    for (std::int32_t i = 0; i < count; ++i) {
      // Comparing a null pointer with a std::string is undefined, so this check must be fatal as
      // well.
      ASSERT_NE(texts[i], nullptr);
      EXPECT_EQ(texts[i], c.entries[static_cast<std::size_t>(i)]) << c.value;
      // The caller owns each text and the array that holds them as separate blocks. The texts go
      // first, since their addresses are read from the array.
      RyFree(texts[i]);
    }
    RyFree(texts);
    EXPECT_EQ(capture.text(), "");
  } else {
    EXPECT_EQ(count, 0);
    EXPECT_EQ(capture.text(), "RySequencetoStrArray: error parsing SEQ sequence\n");
  }
}
INSTANTIATE_TEST_SUITE_P(Values, SequencetoStrArray, testing::ValuesIn(kSequenceCases));

TEST(RySequencetoStrArray, MissingKeywordGivesStatusWithoutMessage) {
  TreeHandle object(new_object("IMAGE", {}));
  MessageCapture capture;
  char** texts = nullptr;
  // The count starts at 5 to show that it is reset to 0 even when there is no keyword. Status
  // alone does not tell this from a parse error; the absence of a message does.
  std::int32_t count = 5;
  EXPECT_EQ(RySequencetoStrArray("SEQ", object.get(), &texts, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(capture.text(), "");
}

struct LongSequenceCase {
  const char* value;
  int status;
  std::vector<std::int32_t> numbers;
  const char* messages;
};
// One bad element fails the whole sequence: (1, 3000000000) yields nothing, although 1 converts.
// Elements follow the rules for single integers, so 2#11# is 3, 8#10# is 8 and units after a
// number are ignored. For a,b the message carries the name of RySequencetoStrArray, which does the
// splitting, and no second one is added.
const LongSequenceCase kLongSequenceCases[] = {
    {"(1, 16#FF#, -3)", 0, {1, 255, -3}, ""},
    {"(2#11#, 8#10#)", 0, {3, 8}, ""},
    {"(12 <BYTES>, 4)", 0, {12, 4}, ""},
    {"(1, X)", 1, {}, "RySequencetoLongArray: error converting sequence value to long.\n"},
    {"(1, 3000000000)", 1, {}, "RySequencetoLongArray: error converting sequence value to long.\n"},
    {"(16#FG#)", 1, {}, "RySequencetoLongArray: error converting sequence value to long.\n"},
    {"a,b", 1, {}, "RySequencetoStrArray: error parsing SEQ sequence\n"},
};
class SequencetoLongArray : public testing::TestWithParam<LongSequenceCase> {};
TEST_P(SequencetoLongArray, ConvertsOrReports) {
  const LongSequenceCase& c = GetParam();
  TreeHandle object(new_object("IMAGE", {{"SEQ", c.value}}));
  MessageCapture capture;
  std::int32_t* numbers = nullptr;
  std::int32_t count = -1;
  EXPECT_EQ(RySequencetoLongArray("SEQ", object.get(), &numbers, &count), c.status) << c.value;
  if (c.status == 0) {
    // The numbers form one block, unlike the array of texts, so a single RyFree releases them. The
    // temporary vector has copied them by then.
    EXPECT_EQ(std::vector<std::int32_t>(numbers, numbers + count), c.numbers) << c.value;
    RyFree(numbers);
  } else {
    // After a failure there is no array to release, and callers may rely on null together with a
    // count of 0.
    EXPECT_EQ(numbers, nullptr);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(capture.text(), c.messages) << c.value;
}
INSTANTIATE_TEST_SUITE_P(Values, SequencetoLongArray, testing::ValuesIn(kLongSequenceCases));

// ---- Interchange format and tables ----

TEST(RyGetObjectInterchangeFormat, ByClassAndValue) {
  MessageCapture capture;
  TreeHandle history(new_object("HISTORY", {{"INTERCHANGE_FORMAT", "BINARY"}}));
  // The class outranks the keyword: a HISTORY object is ASCII although its INTERCHANGE_FORMAT says
  // BINARY.
  EXPECT_EQ(RyGetObjectInterchangeFormat(history.get()), RY_ASCII_INTERCHANGE);
  TreeHandle none(new_object("TABLE", {}));
  // Without the keyword a table counts as binary, and no message is given.
  EXPECT_EQ(RyGetObjectInterchangeFormat(none.get()), RY_BINARY_INTERCHANGE);
  TreeHandle lower(new_object("TABLE", {{"INTERCHANGE_FORMAT", "ascii"}}));
  EXPECT_EQ(RyGetObjectInterchangeFormat(lower.get()), RY_ASCII_INTERCHANGE);
  EXPECT_STREQ(lower->first_kwd->value, "ASCII");  // the tree keeps the upper-cased text
  EXPECT_EQ(capture.text(), "");
  TreeHandle bad(new_object("TABLE", {{"INTERCHANGE_FORMAT", "ebcdic"}}));
  EXPECT_EQ(RyGetObjectInterchangeFormat(bad.get()), 0);
  // The message shows EBCDIC although the keyword was written in lower case, so the value is
  // upper-cased before it is judged.
  EXPECT_EQ(capture.text(), "RyGetObjectInterchangeFormat: invalid interchange format: EBCDIC.\n");
}

TEST(RyGetTableStorageType, NormalisesTheValueInTheTree) {
  MessageCapture capture;
  TreeHandle absent(new_object("TABLE", {}));
  EXPECT_EQ(RyGetTableStorageType(absent.get()), RY_ROW_MAJOR);
  // Double quotes, single quotes and blanks are all stripped before the upper-casing, leaving the
  // 12 characters of COLUMN_MAJOR in the tree. SERIES is accepted as a TABLE-like class, whereas
  // ARRAY below is not.
  TreeHandle column(new_object("SERIES", {{"TABLE_STORAGE_TYPE", "\"'  column_major  '\""}}));
  EXPECT_EQ(RyGetTableStorageType(column.get()), RY_COLUMN_MAJOR);
  EXPECT_STREQ(column->first_kwd->value, "COLUMN_MAJOR");
  EXPECT_EQ(column->first_kwd->value_length, 12u);
  EXPECT_EQ(capture.text(), "");
  TreeHandle array(new_object("ARRAY", {}));
  EXPECT_EQ(RyGetTableStorageType(array.get()), 0);
  TreeHandle odd(new_object("TABLE", {{"TABLE_STORAGE_TYPE", "DIAGONAL"}}));
  // A wrong class and an unknown value both return 0; the message is what tells them apart.
  EXPECT_EQ(RyGetTableStorageType(odd.get()), 0);
  EXPECT_EQ(capture.text(),
            "RyGetTableStorageType: input TEV tree node must have TABLE-like class\n"
            "RyGetTableStorageType: unknown TABLE_STORAGE_TYPE: DIAGONAL\n");
}

TEST(RyGetTableKeywords, ReadsTheRowLayout) {
  MessageCapture capture;
  TreeHandle table(new_object("TABLE", {{"ROWS", "10"},
                                        {"ROW_BYTES", "48"},
                                        {"ROW_PREFIX_BYTES", "4"},
                                        {"INTERCHANGE_FORMAT", "ASCII"}}));
  // prefix and suffix start at -1 because 0 is a valid answer. The table has no ROW_SUFFIX_BYTES,
  // so the 0 found below must have been written as the default.
  std::int32_t rows = 0, row_bytes = 0, prefix = -1, suffix = -1, format = 0, storage = 0;
  EXPECT_EQ(RyGetTableKeywords(table.get(), &rows, &row_bytes, &prefix, &suffix, &format, &storage),
            0);
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(row_bytes, 48);
  EXPECT_EQ(prefix, 4);
  EXPECT_EQ(suffix, 0);
  EXPECT_EQ(format, RY_ASCII_INTERCHANGE);
  EXPECT_EQ(storage, RY_ROW_MAJOR);
  TreeHandle no_rows(new_object("TABLE", {{"ROW_BYTES", "48"}}));
  EXPECT_EQ(
      RyGetTableKeywords(no_rows.get(), &rows, &row_bytes, &prefix, &suffix, &format, &storage), 1);
  TreeHandle image(new_object("IMAGE", {}));
  EXPECT_EQ(RyGetTableKeywords(image.get(), &rows, &row_bytes, &prefix, &suffix, &format, &storage),
            1);
  EXPECT_EQ(capture.text(),
            "RyGetTableKeywords: ROWS keyword missing.\n"
            "RyGetTableKeywords: input TEV tree node must have TABLE-like class\n");
}

// ---- Image keywords ----

struct ImageKeywords {
  // Gathers the nine outputs of RyGetImageKeywords so that a test can make the call with the image
  // alone. The fields that start at -1 include ones where 0 is a real result, so an output that
  // was never written shows up. Nothing is reset between calls: after a failure, look at the
  // status and not at the fields.
  std::int32_t lines = 0, line_samples = 0, sample_bits = 0, bands = 0, storage = -1, prefix = -1,
               suffix = -1, encoding = -1;
  char* sample_type = nullptr;
  int call(TEVTREE* image) {
    return RyGetImageKeywords(image, &lines, &line_samples, &sample_bits, &sample_type, &bands,
                              &storage, &prefix, &suffix, &encoding);
  }
};

// Gives an image with enough keywords for RyGetImageKeywords to return 0, so a test adds just the
// one it is about. Extra keywords are appended and do not replace the four basic ones; repeating a
// name would create a duplicate.
TEVTREE* basic_image(std::initializer_list<Kw> extra) {
  TEVTREE* image = new_object("IMAGE", {{"LINES", "100"},
                                        {"LINE_SAMPLES", "200"},
                                        {"SAMPLE_BITS", "8"},
                                        {"SAMPLE_TYPE", "UNSIGNED_INTEGER"}});
  for (const Kw& k : extra) {
    TevPasteKeyword(TevNewKeyword(k.name, k.value, nullptr, nullptr, nullptr, 0), image);
  }
  return image;
}

TEST(RyGetImageKeywords, ReadsTheImageDescription) {
  TreeHandle image(basic_image({{"LINE_PREFIX_BYTES", "12"}, {"LINE_SUFFIX_BYTES", "2"}}));
  MessageCapture capture;
  ImageKeywords k;
  EXPECT_EQ(k.call(image.get()), 0);
  EXPECT_EQ(k.lines, 100);
  EXPECT_EQ(k.line_samples, 200);
  EXPECT_EQ(k.sample_bits, 8);
  EXPECT_STREQ(k.sample_type, "UNSIGNED_INTEGER");
  // Without BANDS the image has one band. The storage code is then 0 and the missing
  // BAND_STORAGE_TYPE is not reported, unlike for the three-band image further down.
  EXPECT_EQ(k.bands, 1);
  EXPECT_EQ(k.storage, 0);
  EXPECT_EQ(k.prefix, 12);
  EXPECT_EQ(k.suffix, 2);
  EXPECT_EQ(k.encoding, RY_UNCOMPRESSED_ENCODING);
  EXPECT_EQ(capture.text(), "");
}

TEST(RyGetImageKeywords, MissingOrBadKeywordsAreNamed) {
  MessageCapture capture;
  ImageKeywords k;
  TreeHandle table(new_object("TABLE", {}));
  EXPECT_EQ(k.call(table.get()), 1);
  TreeHandle no_lines(new_object("IMAGE", {{"LINE_SAMPLES", "2"}}));
  EXPECT_EQ(k.call(no_lines.get()), 1);
  TreeHandle real_lines(new_object("IMAGE", {{"LINES", "5.5"}}));
  EXPECT_EQ(k.call(real_lines.get()), 1);
  TreeHandle no_type(
      new_object("IMAGE", {{"LINES", "1"}, {"LINE_SAMPLES", "2"}, {"SAMPLE_BITS", "8"}}));
  EXPECT_EQ(k.call(no_type.get()), 1);
  // The messages follow the order of the calls. Reading stops at the first problem: the second
  // object also lacks SAMPLE_BITS, yet just LINES is named. The value 5.5 gives two lines, one
  // from the integer conversion and one from the caller, which reports it like an absent keyword.
  EXPECT_EQ(capture.text(),
            "RyGetImageKeywords: input TEV tree node must have class IMAGE.\n"
            "RyGetImageKeywords: LINES keyword missing.\n"
            "RyKwdValuetoLong: LINES keyword value is not an integer.\n"
            "RyGetImageKeywords: LINES keyword missing.\n"
            "RyGetImageKeywords: SAMPLE_TYPE keyword missing.\n");
}

struct EncodingCase {
  const char* value;
  std::int32_t code;
  const char* messages;
};
// HFD is found anywhere in the text, while GIF must be the whole value, so GIF87 is unknown. Case
// does not matter. N/A means uncompressed when quoted, but the unquoted form with a trailing blank
// is not recognised, and the message repeats that blank.
const EncodingCase kEncodingCases[] = {
    {"HUFFMAN_FIRST_DIFFERENCE", RY_HFD_ENCODING, ""},
    {"\"HFD\"", RY_HFD_ENCODING, ""},
    {"\"N/A\"", RY_UNCOMPRESSED_ENCODING, ""},
    {"N/A ", RY_UNKNOWN_ENCODING, "RyGetImageKeywords: unknown ENCODING_TYPE: N/A \n"},
    {"gif", RY_GIF_ENCODING, ""},
    {"\"GIF\"", RY_GIF_ENCODING, ""},
    {"GIF87", RY_UNKNOWN_ENCODING, "RyGetImageKeywords: unknown ENCODING_TYPE: GIF87\n"},
    {"\"clem-jpeg-1\"", RY_CLEMENTINE_ENCODING, ""},
    {"PREVIOUS_PIXEL", RY_PREVIOUS_PIXEL_ENCODING, ""},
    {"\"HFD_PREVIOUS_PIXEL\"", RY_HFD_ENCODING, ""},  // HFD is tested first
};
class ImageEncoding : public testing::TestWithParam<EncodingCase> {};
TEST_P(ImageEncoding, Classified) {
  const EncodingCase& c = GetParam();
  TreeHandle image(basic_image({{"ENCODING_TYPE", c.value}}));
  MessageCapture capture;
  ImageKeywords k;
  // An unknown encoding does not fail the call. It returns 0 with the unknown code and a message,
  // so callers must test the code itself.
  EXPECT_EQ(k.call(image.get()), 0) << c.value;
  EXPECT_EQ(k.encoding, c.code) << c.value;
  EXPECT_EQ(capture.text(), c.messages) << c.value;
}
INSTANTIATE_TEST_SUITE_P(Values, ImageEncoding, testing::ValuesIn(kEncodingCases));

TEST(RyGetImageKeywords, LongEncodingValuesAreClassifiedWhole) {
  // The value is 105 characters with its quotes, and HFD begins after the first 101. Reading a
  // shortened copy would classify it as unknown.
  const std::string value = "\"" + std::string(100, 'X') + "HFD\"";
  TreeHandle image(basic_image({{"ENCODING_TYPE", value.c_str()}}));
  ImageKeywords k;
  EXPECT_EQ(k.call(image.get()), 0);
  EXPECT_EQ(k.encoding, RY_HFD_ENCODING);
}

struct StorageCase {
  const char* value;  // null: no BAND_STORAGE_TYPE keyword
  std::int32_t code;
  const char* messages;
};
const StorageCase kStorageCases[] = {
    {nullptr, 0, "RyGetImageKeywords: BAND_STORAGE_TYPE keyword missing!\n"},
    {"BAND_SEQUENTIAL", BAND_SEQUENTIAL, ""},
    {"\"LINE_INTERLEAVED\"", LINE_INTERLEAVED, ""},
    {"sample_interleaved", SAMPLE_INTERLEAVED, ""},
    {"\"N/A\"", 0, ""},
    {"BIP", 0, "RyGetImageKeywords: unknown BAND_STORAGE_TYPE: BIP\n"},
};
class BandStorage : public testing::TestWithParam<StorageCase> {};
TEST_P(BandStorage, ClassifiedForSeveralBands) {
  const StorageCase& c = GetParam();
  TreeHandle image(basic_image({{"BANDS", "3"}}));
  // The null case must skip this call, because RyStrtoKwdValue takes null as a value to set,
  // whereas the case wants no keyword at all.
  if (c.value != nullptr) RyStrtoKwdValue("BAND_STORAGE_TYPE", image.get(), c.value);
  MessageCapture capture;
  ImageKeywords k;
  // With several bands a missing or unknown storage type still returns 0 and leaves the storage
  // code at 0. "N/A" gives the same code without a message.
  EXPECT_EQ(k.call(image.get()), 0);
  EXPECT_EQ(k.bands, 3);
  EXPECT_EQ(k.storage, c.code);
  EXPECT_EQ(capture.text(), c.messages);
}
INSTANTIATE_TEST_SUITE_P(Values, BandStorage, testing::ValuesIn(kStorageCases));

// ---- Normalisation ----

TEST(RyNormalizeObjectKeywords, ImageLosesChildrenAndGetsSampleBits) {
  TreeHandle image(new_object("IMAGE", {{"LINES", "2"}}));
  // Two children make sure that the whole list goes, not just its first entry, and that both end
  // pointers are cleared.
  TevPasteObject(new_object("COLUMN", {}), image.get());
  TevPasteObject(new_object("COLUMN", {}), image.get());
  EXPECT_EQ(RyNormalizeObjectKeywords(image.get()), 0);
  EXPECT_EQ(image->first_child, nullptr);
  EXPECT_EQ(image->last_child, nullptr);
  // The image came without SAMPLE_BITS, so the default of 8 is appended at the end.
  EXPECT_STREQ(image->last_kwd->name, "SAMPLE_BITS");
  EXPECT_STREQ(image->last_kwd->value, "8");
}

TEST(RyNormalizeObjectKeywords, HistogramRenamesItemKeywords) {
  TreeHandle histogram(
      new_object("HISTOGRAM", {{"ITEM_TYPE", "LSB_INTEGER"}, {"ITEM_BITS", "32"}}));
  RyNormalizeObjectKeywords(histogram.get());
  // Both keywords are renamed where they stand, so the order is kept. ITEM_BITS also changes its
  // unit: 32 bits become 4 bytes.
  EXPECT_EQ(keyword_names(histogram.get()), (std::vector<std::string>{"DATA_TYPE", "ITEM_BYTES"}));
  EXPECT_STREQ(histogram->last_kwd->value, "4");
}

// The columns share ITEMS 4 and differ in what BYTES means. In old_style BYTES 2 is the size of
// one item, so it moves to ITEM_BYTES and BYTES becomes 4 * 2 = 8. BYTES 8 in new_style already
// covers the whole column and nothing is added. A column with ITEM_OFFSET keeps its BYTES. Since
// old_style sits inside a container, the walk must reach below the table's direct children.
TEST(RyNormalizeObjectKeywords, TableColumnsGetItemBytes) {
  TreeHandle table(new_object("TABLE", {{"BYTES", "40"}}));
  TEVTREE* container = TevPasteObject(new_object("CONTAINER", {}), table.get());
  TEVTREE* old_style =
      TevPasteObject(new_object("COLUMN", {{"ITEMS", "4"}, {"BYTES", "2"}}), container);
  TEVTREE* has_offset = TevPasteObject(
      new_object("COLUMN", {{"ITEMS", "4"}, {"BYTES", "2"}, {"ITEM_OFFSET", "2"}}), table.get());
  TEVTREE* new_style =
      TevPasteObject(new_object("COLUMN", {{"ITEMS", "4"}, {"BYTES", "8"}}), table.get());
  RyNormalizeObjectKeywords(table.get());
  EXPECT_STREQ(table->first_kwd->name, "ROW_BYTES");
  std::int32_t v = 0;
  EXPECT_EQ(RyKwdValuetoLong("ITEM_BYTES", old_style, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(RyKwdValuetoLong("BYTES", old_style, &v), 0);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(RyKwdValuetoLong("BYTES", has_offset, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(RyKwdValuetoLong("ITEM_BYTES", new_style, &v), 1);
}

// ---- Tree copies ----

TEVTREE* sample_tree() {
  // The tree is ROOT with IMAGE and TABLE as siblings and a COLUMN, marked as a group, under
  // IMAGE. That gives the copy tests three levels, a sibling link, comments, keywords and source
  // positions. The caller owns the root.
  TEVTREE* root = TevNewObject("ROOT", "/* before */", "/* line */", "/* before end */",
                               "/* end line */", "a.lbl", 0, 0);
  root->child_statements = 2;
  TevPasteKeyword(TevNewKeyword("RECORD_TYPE", "FIXED_LENGTH", "/* c */", nullptr, "a.lbl", 3),
                  root);
  TEVTREE* image = TevPasteObject(
      TevNewObject("IMAGE", "/* i */", nullptr, nullptr, nullptr, "a.lbl", 0, 5), root);
  TevPasteKeyword(TevNewKeyword("LINES", "2", nullptr, nullptr, "a.lbl", 6), image);
  TevPasteObject(TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, "a.lbl", 1, 8), image);
  TevPasteObject(TevNewObject("TABLE", nullptr, nullptr, nullptr, nullptr, "a.lbl", 0, 12), root);
  return root;
}

TEST(RyDuplicateTree, CopiesTheWholeSubtree) {
  TreeHandle root(sample_tree());
  TreeHandle copy(RyDuplicateTree(root.get(), 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), root.get());
  EXPECT_EQ(copy->parent, nullptr);
  EXPECT_EQ(copy->child_statements, 2);
  EXPECT_STREQ(copy->comment_before, "/* before */");
  EXPECT_STREQ(copy->source_file, "a.lbl");
  EXPECT_EQ(keyword_names(copy.get()), (std::vector<std::string>{"RECORD_TYPE"}));
  TEVTREE* image = copy->first_child;
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->object_class, "IMAGE");
  // The links must lead to nodes of the copy. Both trees have their own handle, so a pointer back
  // into the original would end in a double release.
  EXPECT_EQ(image->parent, copy.get());
  EXPECT_EQ(image->depth, 1u);
  EXPECT_EQ(image->source_line, 5);
  ASSERT_NE(image->first_child, nullptr);
  EXPECT_STREQ(image->first_child->object_class, "COLUMN");
  EXPECT_EQ(image->first_child->depth, 2u);
  EXPECT_EQ(image->first_child->is_group, 1);
  ASSERT_NE(image->right, nullptr);
  EXPECT_STREQ(image->right->object_class, "TABLE");
  EXPECT_EQ(copy->last_child, image->right);
  EXPECT_EQ(RyDuplicateTree(nullptr, 0), nullptr);
}

TEST(RyDuplicateTree, OptionsLeaveOutKeywordsAndComments) {
  TreeHandle root(sample_tree());
  TEVTREE* image = root->first_child;
  // A subtree is copied without its parent or siblings.
  TreeHandle bare(RyDuplicateTree(image, RY_DUP_NO_KEYWORDS | RY_DUP_NO_COMMENTS));
  EXPECT_EQ(bare->first_kwd, nullptr);
  EXPECT_EQ(bare->comment_before, nullptr);
  // Leaving out comments also drops the object's source file name, while keywords keep theirs, as
  // the second copy shows.
  EXPECT_EQ(bare->source_file, nullptr);
  EXPECT_EQ(bare->right, nullptr);
  // Depth is counted anew from the copied node: IMAGE goes from 1 to 0 and its COLUMN from 2 to 1.
  EXPECT_EQ(bare->depth, 0u);
  EXPECT_EQ(bare->first_child->depth, 1u);
  TreeHandle six(RyDuplicateTree(image, RY_DUP_NO_COMMENTS | RY_DUP_NO_PLANS));
  EXPECT_EQ(keyword_names(six.get()), (std::vector<std::string>{"LINES"}));
  EXPECT_STREQ(six->first_kwd->source_file, "a.lbl");  // keywords keep their own
}

// Releases a chain of single children from the deepest up, so that no release recurses
// through all levels.
void free_chain(TEVTREE* top) {
  TEVTREE* node = top;
  while (node->first_child != nullptr) node = node->first_child;
  while (node != top) {
    // The parent has to be read before the node is freed. Cutting the node first clears it from
    // its parent, so the next round frees a node without children.
    TEVTREE* parent = node->parent;
    TevFreeTree(TevCutObject(node));
    node = parent;
  }
  TevFreeTree(top);
}

TEST(RyDuplicateTree, DeepNestingIsCopiedWithoutRecursion) {
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVTREE* node = root.get();
  for (int i = 0; i < 20000; ++i) {
    node = TevPasteObject(
        TevNewObject("CONTAINER", nullptr, nullptr, nullptr, nullptr, nullptr, 0, i), node);
  }
  // The copy is held by a plain pointer, because a handle would release the deep chain from the
  // top. The checks that follow are non-fatal, so the two free_chain calls are reached even if one
  // fails.
  TEVTREE* copy = RyDuplicateTree(root.get(), RY_DUP_NO_PLANS);
  std::uint32_t levels = 0;
  const TEVTREE* last = copy;
  while (last->first_child != nullptr) {
    last = last->first_child;
    ++levels;
  }
  EXPECT_EQ(levels, 20000u);
  EXPECT_EQ(last->depth, 20000u);
  free_chain(copy);
  // release() takes the tree away from its handle, which would otherwise free it a second time.
  free_chain(root.release());
}

TEST(RyDuplicateTree, PlanNodesAreCopiedUnlessLeftOut) {
  // These trees carry a plan, so they are handed to RylFreeSDT at the end instead of sitting in a
  // TreeHandle.
  TEVTREE* image = TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  TEVTREE* column = TevPasteObject(
      TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), image);
  SDT_node* plan = RylNewSDTNode();
  plan->total_repetitions = 7;
  // The plan mixes the two kinds of descriptor on purpose, as a copy must treat them differently:
  // one made at run time is duplicated, a static one is shared.
  plan->src.binrep = RylFindBinrepDescrip("MSB_UINT5");  // made at run time
  plan->dst.binrep = RylFindBinrepDescrip("LSB_INT4");   // static
  ASSERT_NE(plan->src.binrep, nullptr);
  ASSERT_EQ(plan->src.binrep->dynamic, 1);
  column->app_slot1 = plan;

  TEVTREE* with_plans = RyDuplicateTree(image, RY_DUP_NO_KEYWORDS | RY_DUP_NO_COMMENTS);
  auto* copied = plan_of(with_plans->first_child);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, plan);
  EXPECT_EQ(copied->total_repetitions, 7);
  EXPECT_NE(copied->src.binrep, plan->src.binrep);  // the copy owns its own
  EXPECT_STREQ(copied->src.binrep->q_code, "MSB_UINT5");
  // The static descriptor keeps its address in the copy, as no plan owns it.
  EXPECT_EQ(copied->dst.binrep, plan->dst.binrep);
  TreeHandle without(RyDuplicateTree(image, RY_DUP_NO_PLANS));
  EXPECT_EQ(plan_of(without->first_child), nullptr);
  // Each tree is released by its own call. That works because the copied plan has its own node and
  // its own run-time descriptor.
  RylFreeSDT(with_plans);
  RylFreeSDT(image);
}

TEST(RyTypeCodetoName, CanonicalNamesOnly) {
  // Several names can share a code: SUN_INTEGER also maps to 16 in the next test. Going from name
  // to code and back therefore gives the canonical name, not the one in the label.
  EXPECT_STREQ(RyTypeCodetoName(16), "MSB_INTEGER");
  EXPECT_STREQ(RyTypeCodetoName(8), "IEEE_REAL");
  EXPECT_STREQ(RyTypeCodetoName(12), "UNK");
}

TEST(RyTypeNametoCode, StripsQuotesInPlace) {
  // The argument must be a writable array, since the quotes are removed in the caller's buffer; a
  // string literal must not be passed.
  char quoted[] = "\"SUN_INTEGER\"";
  EXPECT_EQ(RyTypeNametoCode(quoted, RY_BINARY_INTERCHANGE), 16);
  EXPECT_STREQ(quoted, "SUN_INTEGER");
  char real[] = "VAX_REAL";
  EXPECT_EQ(RyTypeNametoCode(real, RY_ASCII_INTERCHANGE), 99);
  char lower[] = "msb_integer";
  // Type names are matched as written, so a lower-case name gives 0, unlike class names, which are
  // upper-cased first.
  EXPECT_EQ(RyTypeNametoCode(lower, RY_BINARY_INTERCHANGE), 0);
}

}  // namespace
