// The bounds of one parse: the nodes and text a label and the files it includes may make,
// the messages it may write, and the texts the nodes of a parsed label share.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "access/ry.h"
#include "label_test_util.h"
#include "support/harness.h"
#include "support/hostile_labels.h"
#include "support/message_capture.h"
#include "support/records.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORNEX_BOUNDS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNEX_BOUNDS_ASAN 1
#endif
#endif

namespace {

namespace label = vornex::label;
using vornex::TreeHandle;
using vornex::test::repeated_lines;
using vornex::test::ScratchDir;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t count_nodes(const TEVTREE* root) {
  std::uint64_t nodes = 0;
  for (TEVTREE* n = const_cast<TEVTREE*>(root); n != nullptr; n = TevNextInWalk(n, 0)) {
    ++nodes;
    for (const TEVKWD* k = n->first_kwd; k != nullptr; k = k->right) ++nodes;
  }
  return nodes;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

const char kNodeLimit[] = "the label tree has reached its limit of 1000000 keywords and objects";
// Whatever the width of the line number, this much stays on the message's first line.
const char kNodeLimitStart[] = " -- The label tree has reached its limit of 1000000 keywords";

// A label of `keywords` keyword lines and END: with the root, one node more.
struct NodeBoundCase {
  const char* name;
  std::size_t keywords;
  std::size_t kept;  // keywords in the tree
  bool cut;
};

constexpr NodeBoundCase kNodeBoundCases[] = {
    {"OneBelowTheLimit", label::kMaxTreeNodes - 2, label::kMaxTreeNodes - 2, false},
    {"AtTheLimit", label::kMaxTreeNodes - 1, label::kMaxTreeNodes - 1, false},
    {"OnePastTheLimit", label::kMaxTreeNodes, label::kMaxTreeNodes - 1, true},
};

class TreeNodeBound : public testing::TestWithParam<NodeBoundCase> {};

TEST_P(TreeNodeBound, StopsOnlyWhenANodeWouldPassIt) {
  const NodeBoundCase& c = GetParam();
  ScratchDir dir;
  dir.write("LABEL.LBL", repeated_lines("A=1\n", c.keywords * 4) + "END\n");
  const std::string messages = dir.file("m.txt");
  TreeHandle root(TevParseLabelFile(dir.file("LABEL.LBL").c_str(), messages.c_str(), 0, 0));
  const char* limit = TevGetParseLimit();
  EXPECT_EQ(limit != nullptr ? std::string(limit) : "", c.cut ? kNodeLimit : "");
  label::reset_state();
  ASSERT_NE(root, nullptr);
  std::size_t kept = 0;
  for (const TEVKWD* k = root->first_kwd; k != nullptr; k = k->right) ++kept;
  EXPECT_EQ(kept, c.kept);
  const std::string text = dir.read("m.txt");
  if (!c.cut) {
    EXPECT_EQ(text.find("limit of"), std::string::npos);
    return;
  }
  // Written past the bound on messages (the duplicates have used it up long before).
  EXPECT_EQ(count_of(text,
                     " Line 1000000 -- The label tree has reached its limit of 1000000 "
                     "keywords\n                 and objects.  Parsing stops here\n"),
            1u);
  // With messages suppressed, as the converter reads labels, the cut is the same.
  root.reset();
  TreeHandle quiet(TevParseLabelFile(dir.file("LABEL.LBL").c_str(), nullptr, 0, 1));
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->last_kwd->source_line, static_cast<std::int32_t>(c.kept));
  ASSERT_NE(TevGetParseLimit(), nullptr);
  EXPECT_STREQ(TevGetParseLimit(), kNodeLimit);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TreeNodeBound, testing::ValuesIn(kNodeBoundCases),
                         [](const testing::TestParamInfo<NodeBoundCase>& info) {
                           return std::string(info.param.name);
                         });

// A structure file that names itself twice doubles with every pass through it: the
// expansion stops at the node bound, says so once, and leaves every pointer its name.
TEST(TevExpandLabelFile, DoublingStructureStopsAtTheNodeBound) {
  ScratchDir dir;
  dir.write("dbl.fmt", vornex::test::self_including_structure("dbl.fmt", 2048, 2));
  dir.write("L.LBL", "OBJECT = IMAGE\n  ^STRUCTURE = \"dbl.fmt\"\n  LINES = 2\nEND_OBJECT\nEND\n");
  const std::string messages = dir.file("m.txt");
  const auto start = std::chrono::steady_clock::now();
  TreeHandle root(TevParseLabelFile(dir.file("L.LBL").c_str(), messages.c_str(), 1, 0));
  label::reset_state();
  const double seconds = seconds_since(start);
  ASSERT_NE(root, nullptr);
  EXPECT_LE(count_nodes(root.get()), label::kMaxTreeNodes);
  EXPECT_GT(count_nodes(root.get()), label::kMaxTreeNodes - 5000);
  const std::string text = dir.read("m.txt");
  EXPECT_EQ(count_of(text, kNodeLimitStart), 1u);
  EXPECT_NE(text.find("objects.  Parsing stops here\n"), std::string::npos);
  EXPECT_EQ(TevFindKeyword(root.get(), "*_TEMPORARILY_RENAMED", nullptr, 0, 0), nullptr);
  // The label's own keywords stay, after what was grafted.
  EXPECT_STREQ(root->first_child->last_kwd->name, "LINES");
  EXPECT_LT(seconds, 60.0);
}

// The bound on text counts across the structure and the catalog pass, each of which
// stays below its own bound on included text.
TEST(TevExpandLabelFile, TextBoundSpansBothPasses) {
  ScratchDir dir;
  const std::size_t value_bytes = std::size_t{7} << 20;
  dir.write("BIG.FMT", "V = \"" + std::string(value_bytes, 'x') + "\"\n");
  std::string text = "OBJECT = T\n";
  for (int i = 0; i < 5; ++i) text += "  ^STRUCTURE = \"BIG.FMT\"\n";
  for (int i = 0; i < 6; ++i) text += "  ^CATALOG = \"BIG.FMT\"\n";
  dir.write("L.LBL", text + "END_OBJECT\nEND\n");
  const std::string messages = dir.file("m.txt");
  TreeHandle root(TevParseLabelFile(dir.file("L.LBL").c_str(), messages.c_str(), 3, 0));
  label::reset_state();
  ASSERT_NE(root, nullptr);
  int values = 0;
  for (const TEVKWD* k = root->first_child->first_kwd; k != nullptr; k = k->right) {
    if (std::string_view(k->name) == "V" && k->value_length > value_bytes) ++values;
  }
  EXPECT_EQ(values, 10);  // 63 MiB of text before the tenth, 70 MiB after it
  EXPECT_NE(
      dir.read("m.txt").find(" Line 12 -- The texts of the label tree have reached their limit of\n"
                             "            67108864 bytes.  Expansion stops here\n"),
      std::string::npos)
      << dir.read("m.txt");
}

// A label in variable-length records is parsed from its text and expanded afterwards;
// both steps count in one account, so the label and what it includes stay bounded.
TEST(RyParseLabelFile, RecordLabelAndItsIncludesShareTheBound) {
  ScratchDir dir;
  dir.write("HALF.FMT", repeated_lines("B=2\n", 600000 * 4));
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3",
                                    "^STRUCTURE = \"" + dir.file("HALF.FMT") + "\""};
  for (int i = 0; i < 600000; ++i) lines.emplace_back("A=1");
  dir.write("V.LBL", vornex::test::variable_label(lines));
  vornex::test::MessageCapture capture;
  TreeHandle root(RyParseLabelFile(dir.file("V.LBL").c_str(), nullptr, 1, 1));
  ASSERT_NE(root, nullptr);
  EXPECT_LE(count_nodes(root.get()), label::kMaxTreeNodes);
  EXPECT_EQ(capture.text(),
            "RyParseLabelFile: label cut short: " + std::string(kNodeLimit) + ".\n");
}

// Past its bound a parse writes one message that says so and no more, but still the
// messages of the limits that cut it short.
TEST(TevPrintMessage, OneParseWritesABoundedNumberOfMessages) {
  ScratchDir dir;
  const std::size_t lines = label::kMaxMessagesPerParse + 3;
  dir.write("DUP.LBL", repeated_lines("A=1\n", lines * 4));
  TreeHandle root(TevParseLabelFile(dir.file("DUP.LBL").c_str(), dir.file("m.txt").c_str(), 0, 0));
  label::reset_state();
  ASSERT_NE(root, nullptr);
  const std::string text = dir.read("m.txt");
  // Lines 2 to 100003 repeat A: the first 100000 of them are written.
  EXPECT_EQ(count_of(text, "Duplicate KEYWORD identifier"), label::kMaxMessagesPerParse);
  EXPECT_NE(text.find(" Line 100001 -- Duplicate"), std::string::npos);
  EXPECT_NE(text.find(" Line 100002 -- More than 100000 messages for this label.  No further\n"
                      "                messages are written\n"),
            std::string::npos);
  EXPECT_EQ(text.find(" Line 100003 -- "), std::string::npos);
  EXPECT_EQ(text.find("END statement is missing"), std::string::npos);
  // Each parse has its own bound: a small label after it has all its messages.
  dir.write("TWO.LBL", "A = 1\nA = 2\n");
  TreeHandle small(TevParseLabelFile(dir.file("TWO.LBL").c_str(), dir.file("n.txt").c_str(), 0, 0));
  label::reset_state();
  EXPECT_NE(dir.read("n.txt").find(" Line 2 -- Duplicate KEYWORD identifier:  \"A\"\n"
                                   " Line 2 -- END statement is missing\n"),
            std::string::npos);
}

// ---- Shared texts ----

class SharedTexts : public testing::Test {
 protected:
  void SetUp() override {
    dir_.write("S.FMT", "C = 3\n");
    dir_.write("L.LBL",
               "A = 1\n"
               "B = 2 /* own comment */\n"
               "OBJECT = IMAGE\n"
               "  ^STRUCTURE = \"S.FMT\"\n"
               "  D = 4\n"
               "END_OBJECT\n"
               "END\n");
    before_ = label::shared_text_count();
    root_.reset(TevParseLabelFile(dir_.file("L.LBL").c_str(), nullptr, 1, 1));
    ASSERT_NE(root_, nullptr);
  }
  ScratchDir dir_;
  std::size_t before_ = 0;
  TreeHandle root_;
};

TEST_F(SharedTexts, ParsedNodesShareFileNamesAndEmptyComments) {
  const TEVKWD* a = root_->first_kwd;
  const TEVKWD* b = a->right;
  const TEVTREE* image = root_->first_child;
  const TEVKWD* c = image->first_kwd->right;  // from S.FMT
  const TEVKWD* d = c->right;
  EXPECT_STREQ(c->name, "C");
  EXPECT_EQ(a->source_file, root_->source_file);
  EXPECT_EQ(b->source_file, image->source_file);
  EXPECT_EQ(d->source_file, a->source_file);
  EXPECT_STREQ(c->source_file, dir_.file("S.FMT").c_str());
  EXPECT_NE(c->source_file, a->source_file);
  EXPECT_EQ(a->comment_before, a->line_comment);
  EXPECT_EQ(a->comment_before, image->end_line_comment);
  EXPECT_STREQ(a->comment_before, "");
  EXPECT_STREQ(b->line_comment, "/* own comment */");
  EXPECT_FALSE(label::is_shared_text(b->line_comment));
  EXPECT_TRUE(label::is_shared_text(a->source_file));
  // The label's and the structure file's names; released with the last node using them.
  EXPECT_EQ(label::shared_text_count(), before_ + 2);
  root_.reset();
  EXPECT_EQ(label::shared_text_count(), before_);
}

TEST_F(SharedTexts, CopiesOutliveTheTreeTheyCameFrom) {
  // Object copies own every text: a deep copy without comments releases them one by one.
  TreeHandle copy(RyDuplicateTree(root_.get(), RY_DUP_NO_COMMENTS));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->source_file, nullptr);
  EXPECT_FALSE(label::is_shared_text(copy->first_child->comment_before));
  TEVKWD* keyword = TevCopyKeyword(root_->first_kwd->right);
  TEVTREE* object = TevCopyObject(root_->first_child);
  TevSetSourceFile(root_->first_child, "OTHER.LBL");
  root_.reset();
  EXPECT_STREQ(keyword->name, "B");
  EXPECT_STREQ(keyword->source_file, dir_.file("L.LBL").c_str());
  EXPECT_STREQ(keyword->line_comment, "/* own comment */");
  EXPECT_STREQ(copy->first_kwd->source_file, dir_.file("L.LBL").c_str());
  EXPECT_STREQ(object->source_file, dir_.file("L.LBL").c_str());
  RyFree(object->source_file);  // an object copy's texts are its own
  object->source_file = nullptr;
  TevFreeTree(object);
  TevFreeKeyword(keyword);
  copy.reset();
  EXPECT_EQ(label::shared_text_count(), before_);
}

#ifndef VORNEX_BOUNDS_ASAN
// A keyword of a short statement takes its node and two short texts and no more: the
// file name and the empty comments are shared, the parser keeps nothing per statement.
TEST(TevParseLabelFile, ShortKeywordsTakeTheirNodeAndTwoShortTexts) {
  ScratchDir dir;
  constexpr std::size_t kKeywords = 200000;
  dir.write("a-label-file-with-a-name-of-some-length.lbl",
            repeated_lines("A = 1\r\n", kKeywords * 7));
  const std::string path = dir.file("a-label-file-with-a-name-of-some-length.lbl");
  malloc_trim(0);
  const std::size_t before = mallinfo2().uordblks;
  TreeHandle root(TevParseLabelFile(path.c_str(), nullptr, 1, 1));
  const std::size_t after = mallinfo2().uordblks;
  ASSERT_NE(root, nullptr);
  // 112 bytes of node, 32 for each of the two texts.
  EXPECT_LE((after - before) / kKeywords, 180u);
}
#endif

}  // namespace
