// What an image object's label says about its picture: numbers as labels write them, the
// special values an object declares, and its display directions.
#include "access/picture_keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

#include "label/tree_handle.h"

namespace {

using vornex::DisplayDirection;
using vornex::LabelNumber;
using vornex::TreeHandle;

// A keyword and its value as a label writes it, so a quoted value carries its own quotes.
struct Kw {
  const char* name;
  const char* value;
};

// Builds an IMAGE object with the keywords in the order given and no parent. The caller must see
// to its release, by wrapping it in a TreeHandle or pasting it under a root that has one.
TEVTREE* new_object(std::initializer_list<Kw> keywords) {
  TEVTREE* object = TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  for (const Kw& k : keywords) {
    TevPasteKeyword(TevNewKeyword(k.name, k.value, nullptr, nullptr, nullptr, 0), object);
  }
  return object;
}

struct NumberCase {
  const char* text;
  bool is_number;
  LabelNumber::Form form;
  double value;
  // Nonzero only for the kBits form, where it holds the unsigned pattern; the other forms are
  // expected to leave it 0.
  unsigned long long bits;
};

// An unsigned radix value keeps its pattern as well as its number: 16#FF7FFFFB# is 4286578683. The
// whole text must be a number, so 1999-01-01 is refused although it starts with digits.
const NumberCase kNumberCases[] = {
    {"-32768", true, LabelNumber::Form::kInteger, -32768, 0},
    {" 0 <DN>", true, LabelNumber::Form::kInteger, 0, 0},  // blanks and units passed over
    {"-3.4028227E+038", true, LabelNumber::Form::kReal, -3.4028227e38, 0},
    {".5", true, LabelNumber::Form::kReal, 0.5, 0},
    {"16#FF7FFFFB#", true, LabelNumber::Form::kBits, 4286578683.0, 0xFF7FFFFBull},
    {"2#1010#", true, LabelNumber::Form::kBits, 10, 10},
    {"16#-10#", true, LabelNumber::Form::kInteger, -16, 0},  // a signed radix is a number
    {"\"N/A\"", false, LabelNumber::Form::kInteger, 0, 0},
    {"N/A", false, LabelNumber::Form::kInteger, 0, 0},
    {"UNK", false, LabelNumber::Form::kInteger, 0, 0},
    {"-if", false, LabelNumber::Form::kInteger, 0, 0},
    {"1999-01-01", false, LabelNumber::Form::kInteger, 0, 0},
    {"", false, LabelNumber::Form::kInteger, 0, 0},
};

class LabelNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(LabelNumbers, AreReadAsALabelWritesThem) {
  const NumberCase& c = GetParam();
  const auto number = vornex::parse_label_number(c.text);
  ASSERT_EQ(number.has_value(), c.is_number) << c.text;
  // A refused text has no number to look into, so the form, value and bits columns are not
  // compared for it.
  if (!c.is_number) return;
  EXPECT_EQ(number->form, c.form) << c.text;
  EXPECT_DOUBLE_EQ(number->value, c.value) << c.text;
  EXPECT_EQ(number->bits, c.bits) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelNumbers, testing::ValuesIn(kNumberCases));

TEST(SpecialValuesOf, GathersEveryNumberOfTheObjectsOwnKeywords) {
  const TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  // Six keywords give four constants: one from MISSING_CONSTANT, 0 and 65535 from the
  // INVALID_CONSTANT list, and one from CORE_NULL. The "N/A" entries are dropped, and the valid
  // minimum and maximum go into fields of their own.
  TEVTREE* image = new_object({{"MISSING_CONSTANT", "-32768"},
                               {"CORE_NULL", "16#FF7FFFFB#"},
                               {"INVALID_CONSTANT", "(0, \"N/A\", 65535)"},
                               {"NULL", "\"N/A\""},
                               {"CORE_VALID_MINIMUM", "16#FF7FFFFA#"},
                               {"VALID_MAXIMUM", "4095"}});
  // The image gets no handle of its own; after this it hangs in the root's tree, and the root's
  // handle is the one that releases it.
  TevPasteObject(image, root.get());
  // A parent's keyword is not the image's.
  TevPasteKeyword(TevNewKeyword("MISSING_CONSTANT", "7", nullptr, nullptr, nullptr, 0), root.get());
  const vornex::SpecialValues found = vornex::special_values_of(image);
  // In the order of the keyword list: MISSING_CONSTANT, INVALID_CONSTANT, ..., CORE_NULL.
  ASSERT_EQ(found.constants.size(), 4u);
  EXPECT_EQ(found.constants[0].value, -32768);
  EXPECT_EQ(found.constants[1].value, 0);
  EXPECT_EQ(found.constants[2].value, 65535);
  EXPECT_EQ(found.constants[3].form, LabelNumber::Form::kBits);
  EXPECT_EQ(found.constants[3].bits, 0xFF7FFFFBull);
  ASSERT_TRUE(found.valid_minimum.has_value());
  // The minimum is read from CORE_VALID_MINIMUM and kept as a pattern, one below the CORE_NULL
  // pattern: FF7FFFFA against FF7FFFFB.
  EXPECT_EQ(found.valid_minimum->bits, 0xFF7FFFFAull);
  ASSERT_TRUE(found.valid_maximum.has_value());
  EXPECT_EQ(found.valid_maximum->value, 4095);
  // The search does not go down either: the root reports its own 7 and none of the four constants
  // of the image below it.
  EXPECT_TRUE(vornex::special_values_of(root.get()).constants.size() == 1);
}

TEST(DisplayDirectionsOf, ReadsTheValuesWithoutQuotesInAnyCase) {
  const TreeHandle plain(new_object({}));
  // Without the keywords the directions default to right and down, and the null text tells a
  // default from a value the label gave.
  const auto absent = vornex::display_directions_of(plain.get());
  EXPECT_EQ(absent.sample, DisplayDirection::kRight);
  EXPECT_EQ(absent.line, DisplayDirection::kDown);
  EXPECT_EQ(absent.sample_text, nullptr);
  const TreeHandle turned(new_object(
      {{"SAMPLE_DISPLAY_DIRECTION", "\"left\""}, {"LINE_DISPLAY_DIRECTION", "SIDEWAYS"}}));
  const auto found = vornex::display_directions_of(turned.get());
  EXPECT_EQ(found.sample, DisplayDirection::kLeft);
  // A word that is no known direction becomes kOther rather than the default, and its text is kept
  // so that a caller can quote it.
  EXPECT_EQ(found.line, DisplayDirection::kOther);
  EXPECT_STREQ(found.line_text, "SIDEWAYS");
}

TEST(GrayOf, RoundsHalvesUpAndGivesUnknownIndices0) {
  vornex::ColourTable table;
  table.colours = 3;
  // Three colours as red, green, blue triples: a blue of 250, white, and full red.
  const unsigned char rgb[] = {0, 0, 250, 255, 255, 255, 255, 0, 0};
  std::copy(std::begin(rgb), std::end(rgb), table.rgb.begin());
  // The weight of blue is 0.114, and 0.114 * 250 = 28.5, exactly the half that must go up. Full
  // red gives 0.299 * 255 = 76.245, which goes down to 76.
  EXPECT_EQ(vornex::gray_of(table, 0), 29);  // 28.5
  EXPECT_EQ(vornex::gray_of(table, 1), 255);
  EXPECT_EQ(vornex::gray_of(table, 2), 76);  // 76.245
  // With three colours the last index is 2, so 3 is the first one outside the table and must give
  // 0 like a negative index.
  EXPECT_EQ(vornex::gray_of(table, 3), 0);
  EXPECT_EQ(vornex::gray_of(table, -1), 0);
}

TEST(ColourTableOf, NeedsAGifImage) {
  const TreeHandle image(new_object({{"ENCODING_TYPE", "N/A"}}));
  EXPECT_FALSE(vornex::colour_table_of(image.get()).has_value());
  EXPECT_FALSE(vornex::colour_table_of(nullptr).has_value());
}

}  // namespace
