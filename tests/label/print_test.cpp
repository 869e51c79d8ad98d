// Tests of label printing: the text written, the read-back round trip, the split of
// included parts and their write-back to the files they came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "label_test_util.h"
#include "support/harness.h"

namespace {

using vornex::TreeHandle;
using vornex::test::CapturedStream;
using vornex::test::ScratchDir;

TreeHandle parse_file(const std::string& path, std::int16_t flags = 0) {
  return TreeHandle(TevParseLabelFile(path.c_str(), nullptr, flags, 1));
}

std::string printed(TEVTREE* root, std::int16_t options = 0, std::uint32_t base_depth = 0) {
  CapturedStream out;
  TevPrintLabel(root, nullptr, out.get(), base_depth, options);
  return out.text();
}

std::string show(const char* text) {
  if (text == nullptr) return "<null>";
  std::string shown = "[";
  shown += text;
  shown += ']';
  return shown;
}

// Everything a read-back must keep: classes, nesting, keywords, values and comments.
std::string dump(TEVTREE* root) {
  std::string out;
  for (TEVTREE* n = root; n != nullptr; n = TevNextInWalk(n, 0)) {
    out += std::string(n->depth, '.') + "OBJECT " + show(n->object_class) + " before " +
           show(n->comment_before) + " line " + show(n->line_comment) + " before_end " +
           show(n->comment_before_end) + " end_line " + show(n->end_line_comment) + "\n";
    for (const TEVKWD* k = n->first_kwd; k != nullptr; k = k->right) {
      out += std::string(n->depth, '.') + " KWD " + show(k->name) + " = " + show(k->value) +
             " before " + show(k->comment_before) + " line " + show(k->line_comment) + "\n";
    }
  }
  return out;
}

TEST(TevPrintLabel, WritesAlignedStatementsCommentsAndEnd) {
  ScratchDir dir;
  dir.write("a.lbl",
            "KAL_VERSION_ID = KAL3\n"
            "\n"
            "/* the image */\n"
            "RECORD_TYPE = FIXED_LENGTH   /* records */\n"
            "^IMAGE = 3\n"
            "OBJECT = IMAGE\n"
            "  LINES = 10\n"
            "  LINE_SAMPLES = 20\n"
            "  GROUP = STATS /* kept */\n"
            "    MEAN = 1.5\n"
            "  END_GROUP = STATS\n"
            "  /* before the end */\n"
            "END_OBJECT = IMAGE   /* done */\n"
            "END\n");
  TreeHandle root = parse_file(dir.file("a.lbl"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(printed(root.get()),
            "KAL_VERSION_ID = KAL3 \n"
            "\n"
            "/* the image */\n"
            "RECORD_TYPE    = FIXED_LENGTH /* records */\n"
            "^IMAGE         = 3 \n"
            "OBJECT = IMAGE \n"
            "  LINES        = 10 \n"
            "  LINE_SAMPLES = 20 \n"
            "  OBJECT = STATS /* kept */\n"
            "    MEAN = 1.5 \n"
            "  END_OBJECT = STATS \n"
            "/* before the end */\n"
            "END_OBJECT = IMAGE /* done */\n"
            "END\n");
}

TEST(TevPrintLabel, HandMadeNodesWithoutTexts) {
  // Null texts: no comment lines, no trailing blank, a bare OBJECT, an unknown name.
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVTREE* child = TevPasteObject(
      TevNewObject(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0), root.get());
  TevPasteKeyword(TevNewKeyword(nullptr, "1", nullptr, nullptr, nullptr, 0), child);
  TevPasteKeyword(TevNewKeyword("NOVALUE", nullptr, nullptr, nullptr, nullptr, 0), child);
  TevPasteKeyword(TevNewKeyword("CCSD3ZF", "", nullptr, "/* unit */", nullptr, 0), child);
  TevPasteKeyword(TevNewKeyword("QXRB_OTHER", "", nullptr, nullptr, nullptr, 0), child);
  TevPasteKeyword(TevNewKeyword("EMPTY", "", nullptr, "", nullptr, 0), child);
  EXPECT_EQ(printed(root.get()),
            "OBJECT\n"
            "  unknown_keyword = 1\n"
            "  NOVALUE\n"
            "  CCSD3ZF /* unit */\n"
            "  QXRB_OTHER\n"
            "  EMPTY      =  \n"
            "END_OBJECT\n"
            "END\n");
}

// Value alignment: the name column and the 78-character bound.
struct AlignCase {
  const char* name;
  std::size_t value_length;
  const char* expected_prefix;  // the line up to the value
};
// Keywords at depth 1 (indentation 2) beside a ten-character name: the column is 10, an
// aligned line is 2 + 10 + 3 + value characters long.
constexpr AlignCase kAlignCases[] = {
    {"AB", 62, "  AB         = "},  // 77 characters: aligned
    {"AB", 63, "  AB = "},          // 78: written without padding
    {"AB", 64, "  AB = "},
    {"ABCDEFGHIJ", 70, "  ABCDEFGHIJ = "},  // the longest name needs no padding
};
class Alignment : public testing::TestWithParam<AlignCase> {};
TEST_P(Alignment, PadsOnlyShortLines) {
  const AlignCase& c = GetParam();
  vornex::test::MessagesOn on;
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVTREE* object = TevPasteObject(
      TevNewObject("T", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), root.get());
  const std::string value(c.value_length, 'v');
  TevPasteKeyword(TevNewKeyword(c.name, value.c_str(), nullptr, nullptr, nullptr, 0), object);
  TevPasteKeyword(TevNewKeyword("ABCDEFGHIJ", "1", nullptr, nullptr, nullptr, 0), object);
  CapturedStream out;
  TevPrintKeywords(object, nullptr, out.get());
  const std::string text = out.text();
  EXPECT_EQ(text.substr(0, text.find('\n')), c.expected_prefix + value);
}
INSTANTIATE_TEST_SUITE_P(Lines, Alignment, testing::ValuesIn(kAlignCases));

TEST(TevPrintKeywords, LongNamesDoNotWidenTheColumn) {
  vornex::test::MessagesOn on;
  const std::string name20(20, 'N');
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  for (const char* name : {"A_VERY_LONG_KEYWORD_NAME", "SHORT", "AB"}) {
    TevPasteKeyword(TevNewKeyword(name, "1", nullptr, nullptr, nullptr, 0), root.get());
  }
  CapturedStream out;
  TevPrintKeywords(root.get(), nullptr, out.get());
  EXPECT_EQ(out.text(), "A_VERY_LONG_KEYWORD_NAME = 1\nSHORT = 1\nAB    = 1\n");

  // A name of exactly 20 characters sets the column; with only longer names (and a
  // nameless keyword, which counts for none) the column is 20 as well.
  for (const std::string& name : {name20, name20 + "X"}) {
    TreeHandle other(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
    TevPasteKeyword(TevNewKeyword(name.c_str(), "1", nullptr, nullptr, nullptr, 0), other.get());
    TevPasteKeyword(TevNewKeyword(nullptr, "2", nullptr, nullptr, nullptr, 0), other.get());
    CapturedStream out2;
    TevPrintKeywords(other.get(), nullptr, out2.get());
    EXPECT_EQ(out2.text(), name + " = 1\nunknown_keyword      = 2\n");
  }
}

TEST(TevPrintKeywords, AppendsToAFileAndHonoursTheSuppressFlag) {
  ScratchDir dir;
  dir.write("k.txt", "before\n");
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TevPasteKeyword(TevNewKeyword("A", "1", nullptr, nullptr, nullptr, 0), root.get());
  {
    vornex::test::MessagesOn on;
    TevPrintKeywords(root.get(), dir.file("k.txt").c_str(), nullptr);
  }
  EXPECT_EQ(dir.read("k.txt"), "before\nA = 1\n");
  vornex::label::state().suppress_messages = 1;
  TevPrintKeywords(root.get(), dir.file("k.txt").c_str(), nullptr);
  vornex::label::reset_state();
  EXPECT_EQ(dir.read("k.txt"), "before\nA = 1\n");
}

TEST(TevPrintLabel, OptionsAndBaseDepth) {
  char text[] = "OBJECT = A\nX = 1\nEND_OBJECT = A\nOBJECT = B\nY = 2\nEND_OBJECT = B\nEND\n";
  TreeHandle root(TevParseLabelString(text, nullptr, 0, 1));
  ASSERT_NE(root, nullptr);
  const std::string all = printed(root.get());
  EXPECT_EQ(all,
            "OBJECT = A \n  X = 1 \nEND_OBJECT = A \n"
            "OBJECT = B \n  Y = 2 \nEND_OBJECT = B \nEND\n");
  EXPECT_EQ(printed(root.get(), TEV_PRINT_NO_END), all.substr(0, all.size() - 4));
  // A child below the base depth takes its right siblings along; at the base depth not.
  EXPECT_EQ(printed(root->first_child, 0, 0), all.substr(0, all.size() - 4));
  EXPECT_EQ(printed(root->first_child, 0, 1), "OBJECT = A \n  X = 1 \nEND_OBJECT = A \n");
  // The root of a cut subtree writes its OBJECT line no more but its END line.
  TreeHandle b(TevCutObject(root->last_child));
  EXPECT_EQ(printed(b.get()), "  Y = 2 \nEND\n");
}

TEST(TevPrintLabel, ClearsTheSuppressFlag) {
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  vornex::label::state().suppress_messages = 1;
  EXPECT_EQ(printed(root.get()), "END\n");
  EXPECT_EQ(vornex::label::state().suppress_messages, 0);
  vornex::label::reset_state();
}

TEST(TevPrintLabel, NoDestination) {
  ScratchDir dir;
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  for (const std::string& file : {dir.file("missing/out.lbl"), std::string()}) {
    testing::internal::CaptureStderr();
    TevPrintLabel(root.get(), file.empty() ? nullptr : file.c_str(), nullptr, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TevPrintLabel: Couldn't open output file!\n");
  }
  // A null node with a file still creates the (empty) file.
  TevPrintLabel(nullptr, dir.file("empty.lbl").c_str(), nullptr, 0, 0);
  EXPECT_TRUE(dir.exists("empty.lbl"));
  EXPECT_EQ(dir.read("empty.lbl"), "");
}

TEST(TevPrintLabel, DeepNestingStopsIndentingAtTheBlankSource) {
  std::string text;
  constexpr int kDepth = 10000;
  for (int i = 0; i < kDepth; ++i) text += "OBJECT = N\nK = 1\n";
  for (int i = 0; i < kDepth; ++i) text += "END_OBJECT = N\n";
  ScratchDir dir;
  dir.write("deep.lbl", text + "END\n");
  TreeHandle root = parse_file(dir.file("deep.lbl"));
  ASSERT_NE(root, nullptr);
  const std::string out = printed(root.get());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u * kDepth + 1);
  auto blanks = [](const std::string& line) { return line.find_first_not_of(' '); };
  // Object at depth d: line 2(d-1); its keyword follows.
  EXPECT_EQ(blanks(lines[2 * 126]), 252u);  // depth 127
  EXPECT_EQ(blanks(lines[2 * 126 + 1]), 254u);
  EXPECT_EQ(blanks(lines[2 * 127]), 254u);  // depth 128
  EXPECT_EQ(blanks(lines[2 * 127 + 1]), 256u);
  EXPECT_EQ(blanks(lines[2 * 128]), 256u);  // depth 129
  EXPECT_EQ(blanks(lines[2 * 128 + 1]), 256u);
  EXPECT_EQ(blanks(lines[2 * kDepth - 1]), 256u);
  EXPECT_EQ(lines.back(), "END");
}

TEST(TevPrintLabel, LongSiblingListsAndTexts) {
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  for (int i = 0; i < 100000; ++i) {
    TevPasteObject(TevNewObject("C", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
                   root.get());
  }
  const std::string long_value(1 << 20, 'x');
  TevPasteKeyword(TevNewKeyword(long_value.c_str(), long_value.c_str(), long_value.c_str(),
                                long_value.c_str(), nullptr, 0),
                  root->last_child);
  const std::string out = printed(root.get());
  // Each child writes "OBJECT = C\n" and "END_OBJECT = C\n"; the keyword line holds the
  // comment before it, the indentation, name, " = ", value, blank, comment and line end.
  const std::size_t l = long_value.size();
  EXPECT_EQ(out.size(), 100000u * 26 + (l + 1) + (2 + l + 3 + l + 1 + l + 1) + 4);
}

// Labels that must read back as the same tree, and print as the same text again.
const char* const kRoundTripLabels[] = {
    // Plain attached label.
    "KAL_VERSION_ID = KAL3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 800\n^IMAGE = 2\n"
    "OBJECT = IMAGE\nLINES = 800\nLINE_SAMPLES = 800\nSAMPLE_TYPE = MSB_INTEGER\n"
    "SAMPLE_BITS = 8\nEND_OBJECT = IMAGE\nEND\n",
    // Comments and blank lines in every place a node keeps them.
    "/* header */\n\n\nA = 1 /* line */\n/* one */\n/* two */\n\nB = 2\n"
    "\n/* object */\nOBJECT = TABLE /* table line */\n  C = 3\n\n  /* end comment */\n"
    "END_OBJECT = TABLE /* end line */\n/* last */\nD = 4\nEND\n",
    // Values over several lines, quotes, "/*" inside quotes, units and pointers.
    "NOTE = \"first line /* not a comment\n    second line\n      third\"\n"
    "LIST = (1, 2,\n        3, 4) /* after list */\n"
    "SET = {A, {B, C},\n  D}\n"
    "^TABLE = (\"DATA.TAB\", 12 <BYTES>)\nEXPOSURE = 1.5 <SECONDS>\n"
    "SINGLE = 'quoted symbol'\nEND\n",
    // GROUPs, mixed closers, nesting, long names and long values.
    "GROUP = G1\n  OBJECT = O2\n    GROUP = G3\n      A_KEYWORD_NAME_LONGER_THAN_TWENTY = 1\n"
    "      X = \"a value long enough that the aligned line would pass the width limit\"\n"
    "    END_OBJECT = G3\n  END_GROUP = O2\nEND_GROUP = G1\nEND\n",
    // A data unit line without equals sign first, then a keyword.
    "CCSD3ZF0000100000001NKAL3IF0TEV200000001\nA = 1\nEND\n",
    // Tabs, carriage returns and trailing blanks are cleaned on the first read.
    "A\t=\t1   \r\nOBJECT = X\t/* tab */\r\n\tB = 2\r\nEND_OBJECT\r\nEND\r\n",
    // Odd but accepted statements: a keyword named OBJECT, a value joined to its next line.
    "OBJECT=IMAGE\nEMPTY =\n  5\nDUP = 1\nDUP = 2\nGROUP=G\nEND_OBJECT=X\nEND_GROUP=Y\nEND=1\n",
};

class RoundTrip : public testing::TestWithParam<const char*> {};
TEST_P(RoundTrip, ReadBackGivesTheSameTreeAndText) {
  ScratchDir dir;
  dir.write("in.lbl", GetParam());
  TreeHandle first = parse_file(dir.file("in.lbl"));
  ASSERT_NE(first, nullptr);
  TevPrintLabel(first.get(), dir.file("out1.lbl").c_str(), nullptr, 0, 0);
  TreeHandle second = parse_file(dir.file("out1.lbl"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dump(second.get()), dump(first.get()));
  TevPrintLabel(second.get(), dir.file("out2.lbl").c_str(), nullptr, 0, 0);
  EXPECT_EQ(dir.read("out2.lbl"), dir.read("out1.lbl"));
}
INSTANTIATE_TEST_SUITE_P(Labels, RoundTrip, testing::ValuesIn(kRoundTripLabels));

TEST(RoundTrip, NestingOfOneHundredLevels) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "OBJECT = N\n/* c */\nK = 1 /* k */\n";
  for (int i = 0; i < 100; ++i) text += "END_OBJECT = N\n";
  ScratchDir dir;
  dir.write("in.lbl", text + "END\n");
  TreeHandle first = parse_file(dir.file("in.lbl"));
  TevPrintLabel(first.get(), dir.file("out.lbl").c_str(), nullptr, 0, 0);
  TreeHandle second = parse_file(dir.file("out.lbl"));
  EXPECT_EQ(dump(second.get()), dump(first.get()));
}

// ---- Included files ----

const char kTableLabel[] =
    "KAL_VERSION_ID = KAL3\n"
    "OBJECT = TABLE\n"
    "  ROWS = 4\n"
    "  ^STRUCTURE = \"COLS.FMT\"\n"
    "  ROW_BYTES = 8\n"
    "  OBJECT = COLUMN\n"
    "    NAME = OWN\n"
    "  END_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\n"
    "END\n";
const char kColumns[] =
    "COLUMNS = 2\n"
    "/* first column */\n"
    "OBJECT = COLUMN\n"
    "  NAME = C1\n"
    "END_OBJECT = COLUMN\n"
    "OBJECT = COLUMN\n"
    "  NAME = C2\n"
    "END_OBJECT = COLUMN\n";

TEST(TevSplitIncluded, CutsOutWhatCameFromTheNamedFile) {
  ScratchDir dir;
  dir.write("t.lbl", kTableLabel);
  dir.write("cols.fmt", kColumns);  // found through its lower-case spelling
  TreeHandle root = parse_file(dir.file("t.lbl"), 1);
  ASSERT_NE(root, nullptr);
  TEVTREE* table = root->first_child;
  ASSERT_EQ(TevCountChildren(table), 3);
  TEVKWD* pointer = TevFindKeyword(table, "^STRUCTURE", nullptr, 0, TEV_SCOPE_THIS_OBJECT);
  ASSERT_NE(pointer, nullptr);

  TreeHandle part(TevSplitIncluded(pointer));
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->object_class, "ROOT");
  EXPECT_EQ(std::string(part->source_file), dir.file("cols.fmt"));
  EXPECT_EQ(
      printed(part.get(), TEV_PRINT_NO_END),
      "COLUMNS = 2 \n/* first column */\nOBJECT = COLUMN \n  NAME = C1 \nEND_OBJECT = COLUMN \n"
      "OBJECT = COLUMN \n  NAME = C2 \nEND_OBJECT = COLUMN \n");
  // The label keeps its own statements and the pointer.
  EXPECT_EQ(printed(root.get()),
            "KAL_VERSION_ID = KAL3 \nOBJECT = TABLE \n  ROWS       = 4 \n"
            "  ^STRUCTURE = \"COLS.FMT\" \n  ROW_BYTES  = 8 \n  OBJECT = COLUMN \n"
            "    NAME = OWN \n  END_OBJECT = COLUMN \nEND_OBJECT = TABLE \nEND\n");
  // Nothing is left to split.
  EXPECT_EQ(TevSplitIncluded(pointer), nullptr);
}

TEST(TevSplitIncluded, RefusesPointersIntoTheLabelItself) {
  ScratchDir dir;
  // A bare record number points into the label's own file.
  dir.write("own.lbl", "^STRUCTURE = 3\nA = 1\nB = 2\nEND\n");
  TreeHandle root = parse_file(dir.file("own.lbl"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TevSplitIncluded(root->first_kwd), nullptr);
  // Printing with write-back keeps the label's statements and leaves its file alone.
  const std::string own = dir.read("own.lbl");
  EXPECT_EQ(printed(root.get(), TEV_PRINT_STRUCTURES),
            "^STRUCTURE = 3 \nA          = 1 \nB          = 2 \nEND\n");
  EXPECT_EQ(dir.read("own.lbl"), own);
  // Null and unattached pointers.
  EXPECT_EQ(TevSplitIncluded(nullptr), nullptr);
  TEVKWD* loose = TevNewKeyword("^STRUCTURE", "\"X.FMT\"", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(TevSplitIncluded(loose), nullptr);
  TevFreeKeyword(loose);
}

TEST(TevPrintLabel, WritesIncludedFilesBack) {
  ScratchDir dir;
  dir.write("DATA/t.lbl",
            "OBJECT = TABLE\n  ^STRUCTURE = \"OUTER.FMT\"\n  ^CATALOG = \"CAT.CAT\"\n"
            "END_OBJECT = TABLE\nEND\n");
  // A structure file in the neighbouring LABEL folder that includes another.
  dir.write("LABEL/OUTER.FMT",
            "OBJECT = CONTAINER\n  ^STRUCTURE = \"INNER.FMT\"\n  REPETITIONS = 2\n"
            "END_OBJECT = CONTAINER\n");
  dir.write("LABEL/INNER.FMT", "OBJECT = COLUMN\n  NAME = X\nEND_OBJECT = COLUMN\n");
  dir.write("DATA/CAT.CAT", "MISSION = TEST\n");
  const std::string label = dir.file("DATA/t.lbl");
  TreeHandle root = parse_file(label, 3);
  ASSERT_NE(root, nullptr);
  const std::string expanded = dump(root.get());
  ASSERT_NE(expanded.find("INNER"), std::string::npos);
  ASSERT_NE(expanded.find("MISSION"), std::string::npos);
  // Make the included files differ from what will be written back.
  dir.write("LABEL/INNER.FMT", "stale");
  dir.write("LABEL/OUTER.FMT", "stale");
  dir.write("DATA/CAT.CAT", "stale");

  TevPrintLabel(root.get(), dir.file("out.lbl").c_str(), nullptr, 0,
                TEV_PRINT_STRUCTURES | TEV_PRINT_CATALOGS);
  EXPECT_EQ(dir.read("out.lbl"),
            "OBJECT = TABLE \n  ^STRUCTURE = \"OUTER.FMT\" \n  ^CATALOG   = \"CAT.CAT\" \n"
            "END_OBJECT = TABLE \nEND\n");
  EXPECT_EQ(dir.read("LABEL/OUTER.FMT"),
            "OBJECT = CONTAINER \n  ^STRUCTURE  = \"INNER.FMT\" \n  REPETITIONS = 2 \n"
            "END_OBJECT = CONTAINER \n");
  EXPECT_EQ(dir.read("LABEL/INNER.FMT"), "OBJECT = COLUMN \n  NAME = X \nEND_OBJECT = COLUMN \n");
  EXPECT_EQ(dir.read("DATA/CAT.CAT"), "MISSION = TEST \n");
  // Only the label's own statements are left in the tree.
  EXPECT_EQ(TevCountChildren(root->first_child), 0);

  // The written label, read with expansion from where the label was, gives the same tree.
  dir.write("DATA/t.lbl", dir.read("out.lbl"));
  TreeHandle again = parse_file(label, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(dump(again.get()), expanded);
}

TEST(TevPrintLabel, OnlyTheAskedPassesWriteBack) {
  ScratchDir dir;
  dir.write("t.lbl", "^STRUCTURE = \"S.FMT\"\n^CATALOG = \"C.CAT\"\nEND\n");
  dir.write("S.FMT", "S = 1\n");
  dir.write("C.CAT", "C = 1\n");
  TreeHandle root = parse_file(dir.file("t.lbl"), 3);
  ASSERT_NE(root, nullptr);
  TevPrintLabel(root.get(), dir.file("out.lbl").c_str(), nullptr, 0, TEV_PRINT_CATALOGS);
  EXPECT_EQ(dir.read("C.CAT"), "C = 1 \n");
  EXPECT_EQ(dir.read("S.FMT"), "S = 1\n");  // untouched
  EXPECT_EQ(dir.read("out.lbl"),
            "^STRUCTURE = \"S.FMT\" \nS          = 1 \n^CATALOG   = \"C.CAT\" \nEND\n");
}

TEST(TevPrintLabel, NeverWritesBackOverItsOwnOutput) {
  ScratchDir dir;
  dir.write("t.lbl", "^STRUCTURE = \"S.FMT\"\nA = 1\nEND\n");
  dir.write("S.FMT", "S = 1\n");
  TreeHandle root = parse_file(dir.file("t.lbl"), 1);
  ASSERT_NE(root, nullptr);
  testing::internal::CaptureStderr();
  TevPrintLabel(root.get(), dir.file("S.FMT").c_str(), nullptr, 0, TEV_PRINT_STRUCTURES);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "TevPrintLabel: " + dir.file("S.FMT") + " is the output file itself; not written back\n");
  EXPECT_EQ(dir.read("S.FMT"), "^STRUCTURE = \"S.FMT\" \nA          = 1 \nEND\n");
}

TEST(TevSetSourceFile, ReplacesAndClears) {
  TreeHandle node(TevNewObject("X", nullptr, nullptr, nullptr, nullptr, "old", 0, 0));
  TevSetSourceFile(node.get(), "new/name.fmt");
  EXPECT_STREQ(node->source_file, "new/name.fmt");
  TevSetSourceFile(node.get(), node->source_file);  // its own text is copied before release
  EXPECT_STREQ(node->source_file, "new/name.fmt");
  TevSetSourceFile(node.get(), nullptr);
  EXPECT_EQ(node->source_file, nullptr);
  TevSetSourceFile(nullptr, "x");
}

}  // namespace
