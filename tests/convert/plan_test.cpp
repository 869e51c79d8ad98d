// Plans of images: the plan table of the converter's image types, line structures for
// prefix and suffix bytes and band layouts, gap SPAREs, refusals and the processing copy.
#include <string>

#include "convert_test_util.h"
#include "support/message_capture.h"
#include "support/plans.h"

namespace {

using convert_test::Bytes;
using convert_test::image_label;
using convert_test::parse_object;
using convert_test::q_code_of;
using convert_test::value_of;
using vornex::test::MessageCapture;
using vornex::test::plan_of;

// One image type with what is expected at three points: in the plan after RylStripSDT, in the
// converted bytes, and in the label after RylUpdateLabelFromSDT. The conversion and the two q
// codes also steer samples_for, so changing them changes the test data too.
struct PlanRow {
  const char* sample_type;
  int bits;
  std::int8_t conversion;  // after stripping
  const char* src_q;       // "" when the stripped plan holds no description
  const char* dst_q;
  // Set for the signed integers of 3, 5, 6 and 7 bytes. Both sides then have the same q code but
  // separate descriptions, so the stripped plan stays BINARY_TO_BINARY although no byte changes.
  bool run_time;  // both descriptions made at run time
  const char* type_after;
  int bits_after;
};

// Signed integers of 2 and 4 bytes are swapped if MSB and copied if LSB; those of 3 bytes and of 5
// to 8 bytes are retyped as bit strings in their own order. Unsigned values of 3 and 8 bytes keep
// type and order. Reals end as PC_REAL, and VAX_REAL 128 is the one row whose size changes, to 64.
// Several rows use alias names, one of them in quotes, that plan like the base type.
constexpr PlanRow kPlanRows[] = {
    {"MSB_INTEGER", 8, COPY, "", "", false, "LSB_INTEGER", 8},
    {"MSB_INTEGER", 16, BINARY_TO_BINARY, "MSB_INT2", "LSB_INT2", false, "LSB_INTEGER", 16},
    {"INTEGER", 32, BINARY_TO_BINARY, "MSB_INT4", "LSB_INT4", false, "LSB_INTEGER", 32},
    {"SUN_INTEGER", 64, COPY, "", "", false, "MSB_BIT_STRING", 64},
    {"MSB_INTEGER", 24, BINARY_TO_BINARY, "MSB_UINT3", "MSB_UINT3", true, "MSB_BIT_STRING", 24},
    {"MSB_INTEGER", 40, BINARY_TO_BINARY, "MSB_UINT5", "MSB_UINT5", true, "MSB_BIT_STRING", 40},
    {"MSB_INTEGER", 48, BINARY_TO_BINARY, "MSB_UINT6", "MSB_UINT6", true, "MSB_BIT_STRING", 48},
    {"MSB_INTEGER", 56, BINARY_TO_BINARY, "MSB_UINT7", "MSB_UINT7", true, "MSB_BIT_STRING", 56},
    {"LSB_INTEGER", 8, COPY, "", "", false, "LSB_INTEGER", 8},
    {"PC_INTEGER", 16, COPY, "", "", false, "LSB_INTEGER", 16},
    {"VAX_INTEGER", 32, COPY, "", "", false, "LSB_INTEGER", 32},
    {"LSB_INTEGER", 64, COPY, "", "", false, "LSB_BIT_STRING", 64},
    {"LSB_INTEGER", 24, BINARY_TO_BINARY, "LSB_UINT3", "LSB_UINT3", true, "LSB_BIT_STRING", 24},
    {"LSB_INTEGER", 56, BINARY_TO_BINARY, "LSB_UINT7", "LSB_UINT7", true, "LSB_BIT_STRING", 56},
    {"MSB_UNSIGNED_INTEGER", 8, COPY, "", "", false, "LSB_UNSIGNED_INTEGER", 8},
    {"UNSIGNED_INTEGER", 16, BINARY_TO_BINARY, "MSB_UINT2", "LSB_UINT2", false,
     "LSB_UNSIGNED_INTEGER", 16},
    {"\"MAC_UNSIGNED_INTEGER\"", 32, BINARY_TO_BINARY, "MSB_UINT4", "LSB_UINT4", false,
     "LSB_UNSIGNED_INTEGER", 32},
    {"MSB_UNSIGNED_INTEGER", 24, COPY, "", "", false, "MSB_UNSIGNED_INTEGER", 24},
    {"MSB_UNSIGNED_INTEGER", 64, COPY, "", "", false, "MSB_UNSIGNED_INTEGER", 64},
    {"LSB_UNSIGNED_INTEGER", 8, COPY, "", "", false, "LSB_UNSIGNED_INTEGER", 8},
    {"LSB_UNSIGNED_INTEGER", 16, COPY, "", "", false, "LSB_UNSIGNED_INTEGER", 16},
    {"PC_UNSIGNED_INTEGER", 32, COPY, "", "", false, "LSB_UNSIGNED_INTEGER", 32},
    {"LSB_UNSIGNED_INTEGER", 64, COPY, "", "", false, "LSB_UNSIGNED_INTEGER", 64},
    {"IEEE_REAL", 32, BINARY_TO_BINARY, "IEEE_REAL4", "PC_REAL4", false, "PC_REAL", 32},
    {"FLOAT", 64, BINARY_TO_BINARY, "IEEE_REAL8", "PC_REAL8", false, "PC_REAL", 64},
    {"REAL", 80, BINARY_TO_BINARY, "IEEE_REAL10", "PC_REAL10", false, "PC_REAL", 80},
    {"VAX_REAL", 32, BINARY_TO_BINARY, "VAXF_REAL4", "PC_REAL4", false, "PC_REAL", 32},
    {"VAX_DOUBLE", 64, BINARY_TO_BINARY, "VAXD_REAL8", "PC_REAL8", false, "PC_REAL", 64},
    {"VAX_REAL", 128, BINARY_TO_BINARY, "VAXH_REAL16", "PC_REAL8", false, "PC_REAL", 64},
    {"VAXG_REAL", 64, BINARY_TO_BINARY, "VAXG_REAL8", "PC_REAL8", false, "PC_REAL", 64},
    {"PC_REAL", 32, COPY, "", "", false, "PC_REAL", 32},
    {"PC_REAL", 64, COPY, "", "", false, "PC_REAL", 64},
    {"PC_REAL", 80, COPY, "", "", false, "PC_REAL", 80},
    {"CHARACTER", 8, COPY, "", "", false, "CHARACTER", 8},
    {"CHARACTER", 24, COPY, "", "", false, "CHARACTER", 24},
};

// Stored samples of a row and the converted samples the image must hold.
struct Samples {
  Bytes stored;
  Bytes converted;
};

// Builds the input and the expected output side by side from the row. Reals that are converted go
// through encode once for each description; the other rows use a byte pattern.
Samples samples_for(const PlanRow& row, int count) {
  const int bytes = row.bits / 8;
  const std::string src = row.src_q;
  Samples s;
  for (int i = 0; i < count; ++i) {
    // Quarter steps with alternating sign, 1.5, -1.75, 2.0 and so on, are exact in binary, so
    // narrowing from 16 to 8 bytes loses nothing.
    const double v = (i % 2 == 0 ? 1.0 : -1.0) * (1.5 + i * 0.25);
    if (row.conversion == BINARY_TO_BINARY && src.find("REAL") != std::string::npos) {
      const Bytes in = convert_test::encode(row.src_q, v);
      const Bytes out = convert_test::encode(row.dst_q, v);
      s.stored.insert(s.stored.end(), in.begin(), in.end());
      s.converted.insert(s.converted.end(), out.begin(), out.end());
      continue;
    }
    Bytes in(static_cast<std::size_t>(bytes));
    // The bytes within a sample all differ, so a wrong order shows. Byte 1 of sample 2 is 74 + 11
    // + 1 = 86; larger sums wrap at 256.
    for (int k = 0; k < bytes; ++k)
      in[static_cast<std::size_t>(k)] = static_cast<unsigned char>(i * 37 + k * 11 + 1);
    s.stored.insert(s.stored.end(), in.begin(), in.end());
    // Integer swaps reverse the bytes; everything else arrives unchanged.
    const bool swap = row.conversion == BINARY_TO_BINARY && src.rfind("MSB_", 0) == 0 &&
                      std::string(row.dst_q).rfind("LSB_", 0) == 0;
    // Sample 0 of MSB_INT2 is stored as 1, 12 and expected as 12, 1. A row from MSB_UINT3 to
    // MSB_UINT3 is no swap and stays as stored.
    if (swap) in = convert_test::reversed(in);
    s.converted.insert(s.converted.end(), in.begin(), in.end());
  }
  return s;
}

class ImagePlanTable : public testing::TestWithParam<PlanRow> {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }
};

// The order matters: the plan is checked and run first, and the label update comes last because it
// takes the plan off the image, after which planned must not be read.
TEST_P(ImagePlanTable, PlanConversionAndLabel) {
  const PlanRow& row = GetParam();
  constexpr int kLines = 3;
  constexpr int kSamples = 5;
  TEVTREE* image = parse_object(image_label(row.sample_type, row.bits, kLines, kSamples), "IMAGE");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image) << row.sample_type;
  const SDT_node* planned = plan_of(image);
  ASSERT_NE(planned, nullptr);
  EXPECT_EQ(planned->total_repetitions, kLines * kSamples);
  EXPECT_EQ(planned->src.size, row.bits / 8);
  EXPECT_EQ(planned->dst.size, row.bits_after / 8);
  EXPECT_EQ(planned->dst.start_offset, 0);
  if (row.run_time) {
    ASSERT_NE(planned->src.binrep, nullptr);
    // Equal codes are not enough here: the two sides must be separate objects, both marked
    // dynamic.
    EXPECT_NE(planned->src.binrep, planned->dst.binrep);
    EXPECT_EQ(planned->src.binrep->dynamic, 1);
    EXPECT_EQ(planned->dst.binrep->dynamic, 1);
  }

  // Stripping yields a second tree with its own plan. The merged form is checked there, and that
  // tree is freed before the image's own, unmerged plan is run.
  TEVTREE* copy = RylStripSDT(image);
  ASSERT_NE(copy, nullptr);
  const SDT_node* stripped = plan_of(copy);
  EXPECT_EQ(stripped->conversion_type, row.conversion);
  EXPECT_STREQ(q_code_of(stripped->src.binrep), row.src_q);
  EXPECT_STREQ(q_code_of(stripped->dst.binrep), row.dst_q);
  // A copy of 15 samples shrinks to one repetition of all the bytes, for example 15 * 24 / 8 = 45
  // for a 24-bit type.
  if (row.conversion == COPY) {
    EXPECT_EQ(stripped->total_repetitions, 1);
    EXPECT_EQ(stripped->src.size, kLines * kSamples * row.bits / 8);
  }
  RylFreeSDT(copy);

  const Samples s = samples_for(row, kLines * kSamples);
  // This is the output size, not the input size: the VAX_REAL 128 row stores 240 bytes and yields
  // 15 * 8 = 120.
  const std::size_t size = static_cast<std::size_t>(planned->dst.size) * planned->total_repetitions;
  std::vector<int> results;
  EXPECT_EQ(convert_test::run_plan(image, s.stored, size, {}, &results), s.converted);
  EXPECT_EQ(results, std::vector<int>({1}));

  EXPECT_EQ(RylUpdateLabelFromSDT(image, RY_BINARY_INTERCHANGE), 0);
  EXPECT_EQ(plan_of(image), nullptr);
  EXPECT_EQ(value_of(image, "SAMPLE_TYPE"), row.type_after);
  EXPECT_EQ(value_of(image, "SAMPLE_BITS"), std::to_string(row.bits_after));
  EXPECT_STREQ(image->first_kwd->name, "INTERCHANGE_FORMAT");
  EXPECT_STREQ(image->first_kwd->value, "BINARY");
  RylFreeSDT(image);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImagePlanTable, testing::ValuesIn(kPlanRows));

class PlanTest : public testing::Test {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }
};

TEST_F(PlanTest, HundredByTwoHundredMsbImage) {
  TEVTREE* image = parse_object(image_label("MSB_INTEGER", 16, 100, 200), "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  const SDT_node* s = plan_of(image);
  // Without prefix or suffix there is no line structure: all 100 * 200 samples are repetitions of
  // the image node itself.
  EXPECT_EQ(image->first_child, nullptr);
  EXPECT_EQ(s->total_repetitions, 20000);
  EXPECT_EQ(s->src.size, 2);
  EXPECT_EQ(s->dst.size, 2);
  EXPECT_EQ(s->conversion_type, BINARY_TO_BINARY);
  EXPECT_STREQ(q_code_of(s->src.binrep), "MSB_INT2");
  EXPECT_STREQ(q_code_of(s->dst.binrep), "LSB_INT2");
  EXPECT_EQ(s->dst.alignment_req, 1);
  RylFreeSDT(image);
}

// The line structure: SPARE, IMAGE_LINE, SPARE under the image, the image repeating lines.
TEST_F(PlanTest, LineStructureShapes) {
  struct Case {
    int prefix;
    int suffix;
    const char* type;
  };
  // The cases cover a prefix alone, a suffix alone, both with a type that needs no swap, and both
  // with a type that shrinks.
  for (const Case c : {Case{12, 0, "MSB_INTEGER"}, Case{0, 3, "MSB_INTEGER"},
                       Case{4, 6, "LSB_INTEGER"}, Case{2, 2, "VAX_REAL"}}) {
    std::string extra;
    if (c.prefix > 0) extra += "  LINE_PREFIX_BYTES = " + std::to_string(c.prefix) + "\r\n";
    if (c.suffix > 0) extra += "  LINE_SUFFIX_BYTES = " + std::to_string(c.suffix) + "\r\n";
    // VAX_REAL is used with 128 bits so that source and output sizes differ, 16 and 8 bytes; with
    // equal sizes a mix-up of the two would go unnoticed.
    const int bits = std::string(c.type) == "VAX_REAL" ? 128 : 16;
    const int in_bytes = bits / 8;
    const int out_bytes = bits == 128 ? 8 : 2;
    TEVTREE* image = parse_object(image_label(c.type, bits, 7, 10, extra), "IMAGE");
    ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
    const SDT_node* s = plan_of(image);
    // The image repeats lines, not samples. With a prefix of 12 a line takes 10 * 2 + 12 = 32
    // bytes in and 20 out; the VAX_REAL case takes 160 + 4 = 164 in and 80 out.
    EXPECT_EQ(s->total_repetitions, 7);
    EXPECT_EQ(s->src.size, 10 * in_bytes + c.prefix + c.suffix);
    EXPECT_EQ(s->dst.size, 10 * out_bytes);
    // The image has no sample type of its own once lines lie below it; the type sits on
    // IMAGE_LINE.
    EXPECT_EQ(s->src.KAL_data_type, -1);

    // Walks the children from left to right. The pointer moves on only past nodes that the case
    // should have, so a surplus or misplaced node fails one of the checks below.
    TEVTREE* child = image->first_child;
    if (c.prefix > 0) {
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(value_of(child, "NAME"), "SPARE");
      EXPECT_EQ(plan_of(child)->conversion_type, SKIP);
      EXPECT_EQ(plan_of(child)->src.start_offset, 0);
      EXPECT_EQ(plan_of(child)->src.size, c.prefix);
      EXPECT_EQ(plan_of(child)->dst.size, 0);
      child = child->right;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(value_of(child, "NAME"), "IMAGE_LINE");
    // START_BYTE counts from 1 and src.start_offset from 0, so a prefix of 12 gives 13 here and 12
    // below.
    EXPECT_EQ(value_of(child, "START_BYTE"), std::to_string(c.prefix + 1));
    EXPECT_EQ(value_of(child, "DATA_TYPE"), c.type);
    // The keywords of the line still describe the stored data; the converted size is found in the
    // dst part of its plan.
    EXPECT_EQ(value_of(child, "BYTES"), std::to_string(10 * in_bytes));
    EXPECT_EQ(value_of(child, "ITEMS"), "10");
    EXPECT_EQ(value_of(child, "ITEM_BYTES"), std::to_string(in_bytes));
    const SDT_node* line = plan_of(child);
    EXPECT_EQ(line->total_repetitions, 10);
    EXPECT_EQ(line->src.start_offset, c.prefix);
    EXPECT_EQ(line->src.size, in_bytes);
    // The prefix takes no room in the output, so the line starts at 0 there.
    EXPECT_EQ(line->dst.start_offset, 0);
    EXPECT_EQ(line->dst.size, out_bytes);
    child = child->right;
    if (c.suffix > 0) {
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(value_of(child, "NAME"), "SPARE");
      // With 4 and 6 bytes around 10 samples of 2 bytes, the suffix starts at 20 + 4 = 24.
      EXPECT_EQ(plan_of(child)->src.start_offset, 10 * in_bytes + c.prefix);
      EXPECT_EQ(plan_of(child)->src.size, c.suffix);
      child = child->right;
    }
    EXPECT_EQ(child, nullptr);
    RylFreeSDT(image);
  }
}

// Band layouts are read as line prefix and suffix bytes (line interleaved) or as one-sample
// lines (sample interleaved): band 2 of three comes out alone and converted.
TEST_F(PlanTest, BandLayouts) {
  constexpr int kLines = 4;
  constexpr int kSamples = 3;
  constexpr int kBands = 3;
  auto stored = [](int line, int sample, int band) {
    return static_cast<std::uint16_t>(line * 1000 + sample * 10 + band);
  };
  // Band 2 alone, line by line, with the low byte first as in LSB output: 1022 becomes 254, 3. All
  // three layouts are compared with it.
  Bytes want;
  for (int l = 0; l < kLines; ++l) {
    for (int s = 0; s < kSamples; ++s) {
      want.push_back(static_cast<unsigned char>(stored(l, s, 2)));
      want.push_back(static_cast<unsigned char>(stored(l, s, 2) >> 8));
    }
  }
  // Writes the high byte first, to match the MSB_INTEGER of the labels.
  auto put = [](Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
  };

  Bytes line_interleaved;
  for (int l = 0; l < kLines; ++l) {
    for (int b = 1; b <= kBands; ++b) {
      for (int s = 0; s < kSamples; ++s) put(line_interleaved, stored(l, s, b));
    }
  }
  // Three samples of 2 bytes make 6 bytes per band, so band 1 of a line is its prefix and band 3
  // its suffix.
  TEVTREE* image =
      parse_object(image_label("MSB_INTEGER", 16, kLines, kSamples,
                               "  LINE_PREFIX_BYTES = 6\r\n  LINE_SUFFIX_BYTES = 6\r\n"),
                   "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  EXPECT_EQ(convert_test::run_plan(image, line_interleaved, want.size(), {}), want);
  RylFreeSDT(image);

  Bytes sample_interleaved;
  for (int l = 0; l < kLines; ++l) {
    for (int s = 0; s < kSamples; ++s) {
      for (int b = 1; b <= kBands; ++b) put(sample_interleaved, stored(l, s, b));
    }
  }
  // Here each sample is a line of its own: 4 * 3 = 12 lines of one sample, with 2 bytes of band 1
  // before it and 2 of band 3 after it. The output still matches want, since the samples are
  // stored line by line.
  image = parse_object(image_label("MSB_INTEGER", 16, kLines * kSamples, 1,
                                   "  LINE_PREFIX_BYTES = 2\r\n  LINE_SUFFIX_BYTES = 2\r\n"),
                       "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  EXPECT_EQ(convert_test::run_plan(image, sample_interleaved, want.size(), {}), want);
  RylFreeSDT(image);

  // Band sequential: the band's own bytes, found by offset, are a plain image.
  Bytes band_sequential;
  // Only band 2 is put in the buffer, so the test starts where the offset of the band has already
  // been applied.
  for (int l = 0; l < kLines; ++l) {
    for (int s = 0; s < kSamples; ++s) put(band_sequential, stored(l, s, 2));
  }
  image = parse_object(image_label("MSB_INTEGER", 16, kLines, kSamples), "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  EXPECT_EQ(convert_test::run_plan(image, band_sequential, want.size(), {}), want);
  RylFreeSDT(image);
}

TEST_F(PlanTest, StripKeepsSparesAndMergesCopies) {
  TEVTREE* image =
      parse_object(image_label("LSB_INTEGER", 16, 5, 8, "  LINE_PREFIX_BYTES = 4\r\n"), "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  TEVTREE* copy = RylStripSDT(image);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->first_kwd, nullptr);
  ASSERT_NE(copy->first_child, nullptr);
  const SDT_node* spare = plan_of(copy->first_child);
  // The SPARE cannot be merged away: its 4 bytes must still be passed over in each stored line.
  EXPECT_EQ(spare->conversion_type, SKIP);
  EXPECT_EQ(spare->src.size, 4);
  const SDT_node* line = plan_of(copy->first_child->right);
  EXPECT_EQ(line->conversion_type, COPY);
  // 8 samples of 2 bytes become one copy of 16. Merging stops at the line, since the spare bytes
  // lie between one line and the next.
  EXPECT_EQ(line->total_repetitions, 1);
  EXPECT_EQ(line->src.size, 16);
  EXPECT_EQ(line->dst.size, 16);
  EXPECT_EQ(copy->first_child->right->right, nullptr);
  // The label copy keeps its own plan untouched.
  EXPECT_EQ(plan_of(image->first_child->right)->total_repetitions, 8);
  RylFreeSDT(copy);
  RylFreeSDT(image);
}

// Two columns planned one after the other: a gap becomes a SPARE, an overlap is reported.
TEST_F(PlanTest, GapAndOverlap) {
  TEVTREE* table = TevNewObject("TABLE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  auto column = [&](int start) {
    TEVTREE* c = TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    RyStrtoKwdValue("DATA_TYPE", c, "MSB_INTEGER");
    RyLongtoKwdValue("START_BYTE", c, start);
    RyLongtoKwdValue("BYTES", c, 2);
    return TevPasteObject(c, table);
  };
  TEVTREE* first = column(1);
  TEVTREE* second = column(5);
  // Both columns are in the tree already, but they are planned from left to right, since a column
  // is checked against the plan of the one before it.
  ASSERT_EQ(RylBuildSDTNode(first, 2, 2), 0);
  ASSERT_EQ(RylBuildSDTNode(second, 2, 2), 0);
  TEVTREE* spare = second->left;
  ASSERT_NE(spare, first);
  EXPECT_EQ(value_of(spare, "NAME"), "SPARE");
  // The first column ends at offset 2 and the second starts at 5 - 1 = 4, which leaves 2 bytes
  // from offset 2.
  EXPECT_EQ(plan_of(spare)->src.start_offset, 2);
  EXPECT_EQ(plan_of(spare)->src.size, 2);
  EXPECT_EQ(plan_of(spare)->dst.size, 0);
  EXPECT_EQ(plan_of(spare)->conversion_type, SKIP);
  // The output closes the gap: the second column directly follows the 2 bytes of the first.
  EXPECT_EQ(plan_of(second)->dst.start_offset, 2);

  MessageCapture messages;
  TEVTREE* third = column(1);
  // This column starts at offset 0, before the end of its neighbour at 4 + 2 = 6. The overlap is
  // only reported: the call returns 0 and the plan is kept.
  EXPECT_EQ(RylBuildSDTNode(third, 2, 2), 0);
  EXPECT_NE(plan_of(third), nullptr);
  EXPECT_EQ(messages.text(),
            "RylCheckForGapInSrcData: error: overlapping source data. src.start_offset = 0, "
            "previous src.start_offset = 4 previous src.size = 2\n");
  RylFreeSDT(table);
}

TEST_F(PlanTest, SpareWithUnknownType) {
  // The nodes have the same unknown type and size, so the name decides: SPARE is accepted, while
  // FILLER makes the call return 1.
  auto spare_column = [](const char* name) {
    TEVTREE* c = TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    RyStrtoKwdValue("NAME", c, name);
    RyStrtoKwdValue("DATA_TYPE", c, "NO_SUCH_TYPE");
    RyLongtoKwdValue("START_BYTE", c, 1);
    RyLongtoKwdValue("BYTES", c, 3);
    return c;
  };
  TEVTREE* binary = spare_column("SPARE");
  EXPECT_EQ(RylBuildSDTNode(binary, 2, 2), 0);
  EXPECT_EQ(plan_of(binary)->conversion_type, COPY);
  EXPECT_EQ(plan_of(binary)->dst.size, 3);
  TEVTREE* text = spare_column("SPARE");
  // The last argument is the destination format. For text the unknown bytes are skipped and take
  // no output, where the binary case above copies them.
  EXPECT_EQ(RylBuildSDTNode(text, 2, 1), 0);
  EXPECT_EQ(plan_of(text)->conversion_type, SKIP);
  EXPECT_EQ(plan_of(text)->dst.size, 0);

  MessageCapture messages;
  TEVTREE* other = spare_column("FILLER");
  EXPECT_EQ(RylBuildSDTNode(other, 2, 2), 1);
  EXPECT_EQ(messages.text(),
            "RylBuildSDTNode: DATA_TYPE keyword value: NO_SUCH_TYPE in\n"
            "COLUMN is an unknown data type, NAME = FILLER.\n");
  RylFreeSDT(binary);
  RylFreeSDT(text);
  RylFreeSDT(other);
}

struct RefusalCase {
  std::string label;
  const char* object_class;
  const char* message;
};

class PlanRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PlanRefusal, ReportsAndGivesNone) {
  const RefusalCase& c = GetParam();
  TEVTREE* node = parse_object(c.label, c.object_class);
  ASSERT_NE(node, nullptr);
  MessageCapture messages;
  // Null means that there is no plan, yet the node stays with the caller, who frees it below.
  EXPECT_EQ(RylCreateSDT(node, RY_BINARY_INTERCHANGE), nullptr);
  EXPECT_EQ(messages.text(), c.message);
  RylFreeSDT(node);
}

// Sizes are worked out in full: 65536 lines of 65536 samples of 2 bytes give 8589934592. With
// prefix or suffix bytes the whole line counts, as in 3 * (2 * 1073741824 + 1) = 6442450947, and
// RylCreateSDT reports it. One product, near 1.2 * 10^27, is beyond 64 bits and must still be
// printed exactly. The other rows cover types without a description, a negative prefix, zero
// lines, samples under one byte, unknown types and classes, absent keywords and wrong nesting.
const RefusalCase kRefusals[] = {
    {image_label("IBM_INTEGER", 32, 2, 2), "IMAGE",
     "RylDetermineConvertParameters: can't convert IBM_INTEGER data: no description of its "
     "binary form.\n"},
    {image_label("IBM_REAL", 64, 2, 2, "  LINE_PREFIX_BYTES = 2\r\n"), "IMAGE",
     "RylDetermineConvertParameters: can't convert IBM_REAL data: no description of its "
     "binary form.\n"},
    {image_label("MSB_INTEGER", 16, 65536, 65536), "IMAGE",
     "RylBuildSDTNode: image data of 8589934592 bytes exceeds the limit of 2147483647 bytes.\n"},
    {image_label("MSB_INTEGER", 16, 2, 1073741824), "IMAGE",
     "RylBuildSDTNode: image data of 4294967296 bytes exceeds the limit of 2147483647 bytes.\n"},
    {image_label("MSB_INTEGER", 16, 3, 1073741824, "  LINE_SUFFIX_BYTES = 1\r\n"), "IMAGE",
     "RylCreateSDT: image data of 6442450947 bytes exceeds the limit of 2147483647 bytes.\n"},
    {image_label("MSB_INTEGER", 16, 3, 4, "  LINE_SUFFIX_BYTES = 2147483646\r\n"), "IMAGE",
     "RylCreateSDT: image data of 6442450962 bytes exceeds the limit of 2147483647 bytes.\n"},
    // Sizes beyond the 32-bit sizes name the size, not one of the keywords that make it.
    {image_label("UNSIGNED_INTEGER", 8, 100, 100, "  LINE_PREFIX_BYTES = 2000000000\r\n"), "IMAGE",
     "RylCreateSDT: image data of 200000010000 bytes exceeds the limit of 2147483647 bytes.\n"},
    {image_label("IEEE_REAL", 32, 30000, 30000), "IMAGE",
     "RylBuildSDTNode: image data of 3600000000 bytes exceeds the limit of 2147483647 bytes.\n"},
    {image_label("MSB_INTEGER", 2147483647, 2147483647, 2147483647), "IMAGE",
     "RylBuildSDTNode: image data of 1237940033520772756428292095 bytes exceeds the limit of "
     "2147483647 bytes.\n"},
    {image_label("MSB_INTEGER", 8, 2147483647, 2147483647, "  LINE_SUFFIX_BYTES = 2147483647\r\n"),
     "IMAGE",
     "RylCreateSDT: image data of 9223372028264841218 bytes exceeds the limit of 2147483647 "
     "bytes.\n"},
    {image_label("MSB_INTEGER", 16, 3, 4, "  LINE_PREFIX_BYTES = -4\r\n"), "IMAGE",
     "RylCreateSDT: LINE_PREFIX_BYTES keyword value -4 is out of range.\n"},
    {image_label("MSB_INTEGER", 16, 0, 4), "IMAGE",
     "RylBuildSDTNode: LINES keyword value 0 is out of range.\n"},
    {image_label("MSB_INTEGER", 4, 2, 4), "IMAGE",
     "RylBuildSDTNode: SAMPLE_BITS keyword value 4 is out of range.\n"},
    {image_label("XYZ_INTEGER", 16, 2, 4), "IMAGE",
     "RylBuildSDTNode: DATA_TYPE keyword value: XYZ_INTEGER in\nIMAGE node is an unknown data "
     "type.\n"},
    {"OBJECT = IMAGE\r\n  LINES = 2\r\n  LINE_SAMPLES = 2\r\n  SAMPLE_BITS = 8\r\n"
     "END_OBJECT = IMAGE\r\nEND\r\n",
     "IMAGE", "RylBuildSDTNode: SAMPLE_TYPE keyword value not found for IMAGE object.\n"},
    {"OBJECT = IMAGE\r\n  LINE_SAMPLES = 2\r\n  SAMPLE_BITS = 8\r\n  SAMPLE_TYPE = MSB_INTEGER\r\n"
     "END_OBJECT = IMAGE\r\nEND\r\n",
     "IMAGE", "RylBuildSDTNode: LINES keyword value not found for IMAGE object.\n"},
    {"OBJECT = HISTOGRAM\r\n  ITEMS = 2\r\n  ITEM_BYTES = 4\r\n  DATA_TYPE = MSB_INTEGER\r\n"
     "  ROW_PREFIX_BYTES = 4\r\nEND_OBJECT = HISTOGRAM\r\nEND\r\n",
     "HISTOGRAM",
     "RylCreateSDT: prefix and/or suffix bytes are not allowed for HISTOGRAM object.\n"},
    {"OBJECT = TABLE\r\n  ROWS = 2\r\n  ROW_BYTES = 4\r\nEND_OBJECT = TABLE\r\nEND\r\n", "TABLE",
     "RylBuildSDTNode: DATA_TYPE keyword not found for TABLE object\n"},
    {"OBJECT = WIDGET\r\n  BYTES = 2\r\nEND_OBJECT = WIDGET\r\nEND\r\n", "WIDGET",
     "RylBuildSDTNode: DATA_TYPE keyword not found for RY_UNKNOWN_CLASS object\n"},
    {"OBJECT = WIDGET\r\n  BYTES = 2\r\n  DATA_TYPE = MSB_INTEGER\r\nEND_OBJECT = "
     "WIDGET\r\nEND\r\n",
     "WIDGET", "RylBuildSDTNode: Unknown object class.\n"},
    {"OBJECT = CONTAINER\r\n  START_BYTE = 1\r\n  REPETITIONS = 2\r\n  BYTES = 2\r\n"
     "  DATA_TYPE = MSB_INTEGER\r\nEND_OBJECT = CONTAINER\r\nEND\r\n",
     "CONTAINER", "RylBuildSDTNode: error: CONTAINER object has no sub-object.\n"},
    {"OBJECT = HISTOGRAM\r\n  ITEMS = 2\r\n  ITEM_BYTES = 1\r\n  DATA_TYPE = MSB_INTEGER\r\n"
     "OBJECT = COLUMN\r\n  START_BYTE = 1\r\n  BYTES = 1\r\n  DATA_TYPE = MSB_INTEGER\r\n"
     "END_OBJECT = COLUMN\r\nEND_OBJECT = HISTOGRAM\r\nEND\r\n",
     "HISTOGRAM", "RylBuildSDTNode: a HISTOGRAM object cannot contain sub-objects.\n"},
};
INSTANTIATE_TEST_SUITE_P(Labels, PlanRefusal, testing::ValuesIn(kRefusals));

TEST_F(PlanTest, NodeWithParentIsCutWithWarning) {
  std::string text = image_label("MSB_INTEGER", 8, 2, 2);
  TEVTREE* root = TevParseLabelString(text.data(), nullptr, 0, 1);
  TEVTREE* image = TevFindObject(root, "IMAGE", nullptr, nullptr, 0, TEV_SCOPE_SUBTREE);
  MessageCapture messages;
  EXPECT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  // The image no longer hangs under root, so the two trees have to be freed separately, as at the
  // end of the test.
  EXPECT_EQ(image->parent, nullptr);
  EXPECT_EQ(root->first_child, nullptr);
  EXPECT_EQ(messages.text(),
            "RylCreateSDT: Warning: input node shouldn't have a parent.\n"
            " Input node has now been cut off from parent node.\n");
  RylFreeSDT(image);
  TevFreeTree(root);
}

TEST_F(PlanTest, InvalidFormatsAndAlignmentRule) {
  TEVTREE* image = parse_object(image_label("MSB_INTEGER", 8, 2, 2), "IMAGE");
  MessageCapture messages;
  // The formats 0 and 3 are not accepted, one as source and one as destination. Both calls return
  // 1 and leave the image without a plan.
  EXPECT_EQ(RylBuildSDTNode(image, 0, RY_BINARY_INTERCHANGE), 1);
  EXPECT_EQ(RylBuildSDTNode(image, RY_BINARY_INTERCHANGE, 3), 1);
  // The rule is global, so it is set back below, or later planning would be refused.
  // RylBuildSDTNode and RylCreateSDT both check it themselves, hence a message from each.
  Ry_profile.dst_alignment_type = 3;
  EXPECT_EQ(RylBuildSDTNode(image, RY_BINARY_INTERCHANGE, RY_BINARY_INTERCHANGE), 1);
  EXPECT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), nullptr);
  Ry_profile.dst_alignment_type = 0;
  EXPECT_EQ(plan_of(image), nullptr);
  EXPECT_EQ(messages.text(),
            "RylBuildSDTNode: invalid src_interchange_format: 0\n"
            "RylBuildSDTNode: invalid dst_interchange_format: 3.\n"
            "RylBuildSDTNode: invalid Ry_profile.dst_alignment_type: 3.\n"
            "RylCreateSDT: invalid Ry_profile.dst_alignment_type: 3.\n");
  RylFreeSDT(image);
}

TEST_F(PlanTest, HistogramPlan) {
  TEVTREE* histogram = parse_object(
      "OBJECT = HISTOGRAM\r\n  ITEMS = 511\r\n  ITEM_BYTES = 4\r\n  DATA_TYPE = VAX_INTEGER\r\n"
      "END_OBJECT = HISTOGRAM\r\nEND\r\n",
      "HISTOGRAM");
  ASSERT_EQ(RylCreateSDT(histogram, RY_BINARY_INTERCHANGE), histogram);
  const SDT_node* s = plan_of(histogram);
  // The items are repetitions of the histogram node itself, 511 of 4 bytes, just as samples are
  // for a plain image.
  EXPECT_EQ(s->total_repetitions, 511);
  EXPECT_EQ(s->src.size, 4);
  EXPECT_EQ(s->dst.size, 4);
  // VAX_INTEGER already has its low byte first, so the type is only renamed, while count and item
  // size stay. The update removes the plan, so s must not be read after this call.
  RylUpdateLabelFromSDT(histogram, RY_BINARY_INTERCHANGE);
  EXPECT_EQ(value_of(histogram, "DATA_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(value_of(histogram, "ITEMS"), "511");
  EXPECT_EQ(value_of(histogram, "ITEM_BYTES"), "4");
  EXPECT_EQ(value_of(histogram, "INTERCHANGE_FORMAT"), "BINARY");
  RylFreeSDT(histogram);
}

}  // namespace
