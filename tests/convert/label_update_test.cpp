// The label copy after conversion describes the converted data and carries no plan.
#include <string>

#include "convert_test_util.h"
#include "support/plans.h"

namespace {

using convert_test::image_label;
using convert_test::parse_object;
using convert_test::value_of;
using vornex::test::plan_of;

// Runs objects through RylCreateSDT and RylUpdateLabelFromSDT and then reads the keywords that are
// left. The last test makes its plans by hand instead, because it needs a table whose columns are
// planned one at a time.
class LabelUpdate : public testing::Test {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }

  // Plans the object, updates its label and returns it (caller frees).
  static TEVTREE* planned_and_updated(const std::string& label, const char* object_class) {
    // EXPECT is used throughout, since the fatal ASSERT macros need a function that returns void.
    // On success RylCreateSDT hands back the node it was given, so the pointer returned here is
    // still the parsed one.
    TEVTREE* node = parse_object(label, object_class);
    EXPECT_EQ(RylCreateSDT(node, RY_BINARY_INTERCHANGE), node);
    EXPECT_EQ(RylUpdateLabelFromSDT(node, RY_BINARY_INTERCHANGE), 0);
    EXPECT_EQ(plan_of(node), nullptr);
    return node;
  }
};

TEST_F(LabelUpdate, MsbImageGetsInterchangeFormatFirst) {
  TEVTREE* image = planned_and_updated(image_label("MSB_INTEGER", 16, 4, 4), "IMAGE");
  ASSERT_NE(image->first_kwd, nullptr);
  EXPECT_STREQ(image->first_kwd->name, "INTERCHANGE_FORMAT");
  EXPECT_STREQ(image->first_kwd->value, "BINARY");
  EXPECT_EQ(value_of(image, "SAMPLE_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(value_of(image, "SAMPLE_BITS"), "16");
  EXPECT_EQ(value_of(image, "LINES"), "4");
  RylFreeSDT(image);
}

TEST_F(LabelUpdate, ExistingInterchangeFormatKeepsItsPlace) {
  TEVTREE* image = planned_and_updated(
      image_label("VAX_REAL", 32, 2, 2, "  INTERCHANGE_FORMAT = \"BINARY\"\r\n"), "IMAGE");
  // The extra keyword stands at the end of the object and must stay there, not move to the front.
  EXPECT_STREQ(image->first_kwd->name, "LINES");
  EXPECT_STREQ(image->last_kwd->name, "INTERCHANGE_FORMAT");
  EXPECT_STREQ(image->last_kwd->value, "BINARY");
  EXPECT_EQ(value_of(image, "SAMPLE_TYPE"), "PC_REAL");
  EXPECT_EQ(value_of(image, "SAMPLE_BITS"), "32");
  RylFreeSDT(image);
}

TEST_F(LabelUpdate, LineStructureDisappears) {
  TEVTREE* image =
      planned_and_updated(image_label("MSB_UNSIGNED_INTEGER", 16, 3, 5,
                                      "  LINE_PREFIX_BYTES = 12\r\n  LINE_SUFFIX_BYTES = 4\r\n"),
                          "IMAGE");
  // Planning had put SPARE, IMAGE_LINE and SPARE under the image for the 12 and 4 extra bytes. The
  // update takes those children away.
  EXPECT_EQ(image->first_child, nullptr);
  EXPECT_EQ(value_of(image, "SAMPLE_TYPE"), "LSB_UNSIGNED_INTEGER");
  EXPECT_EQ(value_of(image, "SAMPLE_BITS"), "16");
  RylFreeSDT(image);
}

// A type narrowed on conversion gives its converted sample size also with line prefixes.
TEST_F(LabelUpdate, NarrowedTypeWithLinePrefix) {
  TEVTREE* image = planned_and_updated(
      image_label("VAX_REAL", 128, 2, 2, "  LINE_PREFIX_BYTES = 2\r\n"), "IMAGE");
  // With a prefix the image's own plan covers a whole line, 2 samples of 8 bytes or 128 bits, so
  // the sample size has to come from the line node below it: 64.
  EXPECT_EQ(value_of(image, "SAMPLE_TYPE"), "PC_REAL");
  EXPECT_EQ(value_of(image, "SAMPLE_BITS"), "64");
  RylFreeSDT(image);
  image = planned_and_updated(image_label("VAX_REAL", 128, 2, 2), "IMAGE");
  EXPECT_EQ(value_of(image, "SAMPLE_BITS"), "64");
  RylFreeSDT(image);
}

TEST_F(LabelUpdate, ComplexColumnKeepsItsValues) {
  TEVTREE* column = planned_and_updated(
      "OBJECT = COLUMN\r\n  NAME = Z\r\n  DATA_TYPE = IEEE_COMPLEX\r\n  START_BYTE = 1\r\n"
      "  ITEMS = 4\r\n  BYTES = 32\r\n  ITEM_BYTES = 8\r\nEND_OBJECT = COLUMN\r\nEND\r\n",
      "COLUMN");
  // 4 items of 8 bytes make 32 before and after; just the type name changes.
  EXPECT_EQ(value_of(column, "DATA_TYPE"), "PC_COMPLEX");
  EXPECT_EQ(value_of(column, "BYTES"), "32");
  EXPECT_EQ(value_of(column, "ITEM_BYTES"), "8");
  EXPECT_EQ(value_of(column, "START_BYTE"), "1");
  RylFreeSDT(column);
}

TEST_F(LabelUpdate, UnproducedNodesAreRemoved) {
  TEVTREE* table = TevNewObject("TABLE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  for (int start : {1, 5}) {
    TEVTREE* c = TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    RyStrtoKwdValue("DATA_TYPE", c, "MSB_INTEGER");
    RyLongtoKwdValue("START_BYTE", c, start);
    RyLongtoKwdValue("BYTES", c, 2);
    TevPasteObject(c, table);
    // Planning each column straight after pasting it lets the second be compared with the first,
    // which ends at offset 2 while the second starts at 4.
    ASSERT_EQ(RylBuildSDTNode(c, 2, 2), 0);
  }
  ASSERT_EQ(TevCountChildren(table), 3);  // the gap SPARE between the columns
  SDT_node* s = RylNewSDTNode();
  // The table's own plan is set by hand: 6 rows of 4 bytes, from two columns of 2 bytes.
  s->total_repetitions = 6;
  s->dst.size = 4;
  table->app_slot1 = s;
  RylUpdateLabelFromSDT(table, RY_BINARY_INTERCHANGE);
  EXPECT_EQ(TevCountChildren(table), 2);
  EXPECT_EQ(value_of(table, "COLUMNS"), "2");
  EXPECT_EQ(value_of(table, "ROWS"), "6");
  EXPECT_EQ(value_of(table, "ROW_BYTES"), "4");
  EXPECT_EQ(value_of(table->first_child, "DATA_TYPE"), "LSB_INTEGER");
  // The SPARE takes no output bytes, so the second column moves from byte 5 to output offset 2,
  // which is START_BYTE 3.
  EXPECT_EQ(value_of(table->last_child, "START_BYTE"), "3");
  RylFreeSDT(table);
}

}  // namespace
