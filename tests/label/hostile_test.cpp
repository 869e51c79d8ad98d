// Hostile label inputs: huge lines, deep nesting, binary garbage, unbalanced quotes and
// brackets, and a run of the parser over random and mutated inputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "label_test_util.h"
#include "support/harness.h"

namespace {

using vornex::TreeHandle;
using vornex::test::parse_text;
using vornex::test::ScratchDir;

// The steady clock does not jump when the system time is set, so a limit checked with this cannot
// fail or pass because of a clock change.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(HostileLabel, HugeLineWithoutLineEnd) {
  ScratchDir dir;
  // 50 MB of an unclosed list without any line end, in a file and in a text.
  std::string huge = "A = (";
  // 50u << 20 is 52,428,800, so the statement opens over 52 million brackets and closes none. It
  // can therefore not complete before the input ends.
  huge.append(50u << 20, '(');
  dir.write("huge.lbl", huge);
  const auto start = std::chrono::steady_clock::now();
  TreeHandle from_file(TevParseLabelFile(dir.file("huge.lbl").c_str(), nullptr, 1, 1));
  ASSERT_NE(from_file, nullptr);
  EXPECT_EQ(from_file->first_kwd, nullptr);  // the unfinished statement is dropped
  TreeHandle from_text = parse_text(huge, 1);
  ASSERT_NE(from_text, nullptr);
  EXPECT_EQ(from_text->first_kwd, nullptr);
  // The clock started before the file parse and was not restarted, so the 60 seconds cover both
  // parses and the copy made by parse_text.
  EXPECT_LT(seconds_since(start), 60.0);
}

TEST(HostileLabel, HugeValuesAndComments) {
  // A long single-line value, a long comment and a long name, all complete.
  const std::string value(5u << 20, '7');
  std::string text = "A = " + value + " /* " + std::string(1u << 20, 'c') + " */\n";
  // The second statement puts 1,048,576 characters in the name and as many inside the quotes, so
  // name and value are both stretched, not just the value.
  text += std::string(1u << 20, 'N') + " = \"" + std::string(1u << 20, 'q') + "\"\nEND\n";
  const auto start = std::chrono::steady_clock::now();
  TreeHandle root = parse_text(text, 1);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->first_kwd, nullptr);
  EXPECT_EQ(root->first_kwd->value_length, value.size());
  EXPECT_EQ(std::string(root->first_kwd->right->name).size(), 1u << 20);
  EXPECT_LT(seconds_since(start), 30.0);
}

TEST(HostileLabel, DeepNesting) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "OBJECT = N\n K = 1\n";
  ScratchDir dir;
  dir.write("deep.lbl", text + "END\n");
  TreeHandle root(TevParseLabelFile(dir.file("deep.lbl").c_str(), nullptr, 1, 1));
  ASSERT_NE(root, nullptr);
  std::uint32_t depth = 0;
  // The last node that still has a child decides the result. The innermost object's parent is at
  // depth 9999, so the loop ends with 9999 + 1 = 10000, taken from the stored depth fields and not
  // from counting steps.
  for (TEVTREE* n = root.get(); n->first_child != nullptr; n = n->first_child) depth = n->depth + 1;
  EXPECT_EQ(depth, 10000u);
  EXPECT_NE(TevFindObject(root.get(), "N", nullptr, nullptr, 10000, 0), nullptr);
  // With messages on, the missing END_OBJECTs are reported once.
  const std::string messages = dir.file("m.txt");
  TreeHandle loud(TevParseLabelFile(dir.file("deep.lbl").c_str(), messages.c_str(), 1, 0));
  ASSERT_NE(loud, nullptr);
  EXPECT_NE(dir.read("m.txt").find(" Line 20001 -- Not enough END_OBJECT statements."),
            std::string::npos);
  // The parse with messages on works through shared label state, so it is reset here to keep this
  // test from influencing later ones.
  vornex::label::reset_state();
}

TEST(HostileLabel, ManyKeywordsInOneObjectStayLinear) {
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    text += 'K';
    // The names repeat after K999, so 200000 statements share 1000 names and nearly all of them
    // are duplicates.
    text += std::to_string(i % 1000);
    text += " = 1\n";
  }
  ScratchDir dir;
  dir.write("many.lbl", text);
  const auto start = std::chrono::steady_clock::now();
  // Messages on: the duplicate check runs for every statement.
  TreeHandle root(TevParseLabelFile(dir.file("many.lbl").c_str(), dir.file("m.txt").c_str(), 1, 0));
  ASSERT_NE(root, nullptr);
  // Comparing each statement with all earlier ones would take about 200000 * 200000 / 2 = 20
  // billion comparisons. The limit is there to expose such quadratic growth.
  EXPECT_LT(seconds_since(start), 30.0);
  // K999 is written at i = 999, 1999 and so on up to 199999, which makes exactly 200 statements,
  // the number passed here.
  EXPECT_STREQ(TevFindKeyword(root.get(), "K999", nullptr, 200, 0)->name, "K999");
  vornex::label::reset_state();
}

TEST(HostileLabel, GarbageAndUnbalancedText) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string garbage(1u << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(rng() & 0xFF);
  ScratchDir dir;
  // The bytes include zeros. A text handed over as a plain char pointer would end at the first
  // zero, so the garbage goes through a file.
  dir.write("garbage.lbl", garbage);
  // No result is expected for the garbage. The handle only releases whatever tree comes back.
  TreeHandle g(TevParseLabelFile(dir.file("garbage.lbl").c_str(), nullptr, 3, 1));
  const char* unbalanced[] = {
      "A = \"open\nB = 1\nEND\n",
      "A = ((((\nEND\n",
      "A = )))\nEND\n",
      "A = {)\nEND\n",
      "= \n=\n==\nEND\n",
      "OBJECT = \nEND_OBJECT = X\nEND_GROUP\n",
      "\"/*\"/*\"\n/*\n*/\nEND\n",
      "^STRUCTURE = (\nEND\n",
      "^STRUCTURE = \"\"\nEND\n",
  };
  for (const char* text : unbalanced) {
    TreeHandle root = parse_text(text, 3);
    // Damaged statements must still give a tree, unlike an empty text, which gives null. EXPECT
    // lets the loop go on to the remaining texts after a failure.
    EXPECT_NE(root, nullptr) << text;
  }
}

// Random inputs built from label fragments and mutations, parsed from texts.
TEST(HostileLabel, RandomInputs) {
  std::mt19937 rng(20240611);
  const char* fragments[] = {
      "OBJECT = IMAGE\n",
      "END_OBJECT = IMAGE\n",
      "GROUP = G\n",
      "END_GROUP\n",
      "END\n",
      "A = 1\n",
      "B = (1, 2,\n",
      "3)\n",
      "C = \"x\n",
      "y\"\n",
      "/* c */\n",
      "\n",
      "\r\n",
      "D = {a, (b}\n",
      "^STRUCTURE = X.FMT\n",
      "E = 16#FF# <B>\n",
      "F = '\n",
      "CCSD\n",
      "=\n",
      "G = 1.5E-3\n",
      "H = 2024-01-01T10:20:30Z\n",
      "\t",
      "  ",
      "\x01",
      "\xff",
  };
  constexpr std::size_t kFragments = sizeof fragments / sizeof fragments[0];
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int pieces = static_cast<int>(rng() % 40);
    // Fragments are joined without a separator, so those without a line end, such as the tab or
    // the control byte, run into the next one.
    for (int i = 0; i < pieces; ++i) text += fragments[rng() % kFragments];
    const int mutations = static_cast<int>(rng() % 8);
    // Erasing can use up the whole text, and rng() % text.size() would then divide by zero, hence
    // the check for an empty text before each mutation.
    for (int i = 0; i < mutations && !text.empty(); ++i) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = static_cast<char>(rng() & 0xFF);
          break;
        case 1:
          // Near the end fewer than four characters may be left; std::string::erase then removes
          // just those.
          text.erase(at, 1 + rng() % 4);
          break;
        default:
          // The literal has 13 characters before its terminator, so the modulus must change along
          // with it.
          text.insert(at, 1, "(){}\"'=/*<>#\n"[rng() % 13]);
          break;
      }
    }
    TreeHandle root = parse_text(text, 1);
    // Null is a valid outcome, for instance when pieces is 0 and the text is empty.
    if (root != nullptr) {
      // Every walk and search must stay inside the tree.
      TevFindObject(root.get(), "*IMAGE", "*", "*", 0, 0);
      TevFindKeyword(root.get(), "^*", nullptr, 2, 1);
      // Nothing is asserted in this walk over the root's own keywords. A failure shows as a crash,
      // a hang or a report from a memory checker.
      for (TEVKWD* k = root->first_kwd; k != nullptr; k = k->right) {
        std::uint32_t start = 0;
        std::int16_t type = 0;
        RyFree(TevGetFileName(k, &start, &type));
        TevGetKeywordValueKind(k);
      }
    }
  }
}

}  // namespace
