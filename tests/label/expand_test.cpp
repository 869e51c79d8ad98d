// Tests of structure and catalog expansion with files in a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "label_test_util.h"
#include "support/harness.h"

namespace {

using vornex::TreeHandle;
using vornex::test::CapturedStream;
using vornex::test::ScratchDir;

// Naming a message file also turns suppression off: the last argument is 0 with a file and 1
// without. In flags, 1 asks for the structure pass, 2 for the catalog pass and 3 for both.
TreeHandle parse_file(const std::string& path, std::int16_t flags = 1,
                      const char* messages = nullptr) {
  return TreeHandle(TevParseLabelFile(path.c_str(), messages, flags, messages == nullptr ? 1 : 0));
}

// Lists direct children only, in sibling order, so comparing the result checks the order of the
// grafted objects as well as their presence.
std::vector<std::string> child_classes(const TEVTREE* object) {
  std::vector<std::string> out;
  for (const TEVTREE* c = object->first_child; c != nullptr; c = c->right) {
    out.emplace_back(c->object_class);
  }
  return out;
}

// Walks one object's own keyword list from left to right. Keywords of child objects do not appear,
// and a pointer keeps its leading ^ in the name.
std::vector<std::string> keyword_names(const TEVTREE* object) {
  std::vector<std::string> out;
  for (const TEVKWD* k = object->first_kwd; k != nullptr; k = k->right) out.emplace_back(k->name);
  return out;
}

// Two sibling columns told apart only by NAME, so a test can tell which one it reached and whether
// their order was kept.
const char kColumns[] =
    "OBJECT = COLUMN\n  NAME = C1\nEND_OBJECT = COLUMN\n"
    "OBJECT = COLUMN\n  NAME = C2\nEND_OBJECT = COLUMN\nEND\n";

TEST(TevExpandLabelFile, ColumnsGoIntoTheTable) {
  ScratchDir dir;
  dir.write("COLS.FMT", kColumns);
  dir.write("t.lbl",
            "OBJECT = TABLE\n  ^STRUCTURE = \"COLS.FMT\"\n  ROWS = 3\nEND_OBJECT = TABLE\nEND\n");
  TreeHandle root = parse_file(dir.file("t.lbl"));
  ASSERT_NE(root, nullptr);
  TEVTREE* table = root->first_child;
  EXPECT_EQ(child_classes(table), (std::vector<std::string>{"COLUMN", "COLUMN"}));
  // In COLS.FMT the columns stand at the top level. Once grafted they must be numbered from the
  // label's root, where the table is at 1 and its columns at 2.
  EXPECT_EQ(table->first_child->depth, 2u);
  EXPECT_EQ(table->child_statements, 2);
  // The pointer keeps the name written in the label.
  EXPECT_EQ(keyword_names(table), (std::vector<std::string>{"^STRUCTURE", "ROWS"}));
  const std::string located = dir.file("COLS.FMT");
  // Grafted nodes carry the path of the file they were read from, not that of the label that
  // includes it.
  EXPECT_STREQ(table->first_child->source_file, located.c_str());
  // The table has no NAME of its own, so the second occurrence is the one in the second column.
  // Scope 0 therefore has to reach into child objects.
  EXPECT_STREQ(TevFindKeyword(table, "NAME", nullptr, 2, 0)->value, "C2");
}

TEST(TevExpandLabelFile, IncludedColumnsComeBeforeAnExistingColumn) {
  ScratchDir dir;
  dir.write("COLS.FMT", kColumns);
  dir.write("t.lbl",
            "OBJECT = TABLE\n  ^STRUCTURE = \"COLS.FMT\"\n  OBJECT = COLUMN\n    NAME = OWN\n"
            "  END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n");
  TreeHandle root = parse_file(dir.file("t.lbl"));
  ASSERT_NE(root, nullptr);
  TEVTREE* table = root->first_child;
  ASSERT_EQ(TevCountChildren(table), 3);
  EXPECT_STREQ(table->first_child->first_kwd->value, "C1");
  // OWN is written after the pointer in the label, so the two included columns have to be put in
  // front of it, not appended.
  EXPECT_STREQ(table->last_child->first_kwd->value, "OWN");
}

TEST(TevExpandLabelFile, KeywordsFollowThePointerInOrder) {
  ScratchDir dir;
  dir.write("kw.fmt", "X = 1\nY = 2\n");  // no END: optional in an included file
  // The pointer differs from ^STRUCTURE and gives an unquoted upper-case name, while the file on
  // disk is lower case. Both have to be accepted for X and Y to arrive.
  dir.write("k.lbl",
            "OBJECT = IMAGE\n  A = 0\n  ^IMAGE_STRUCTURE = KW.FMT\n  B = 3\n"
            "END_OBJECT = IMAGE\nEND\n");
  const std::string messages = dir.file("m.txt");
  TreeHandle root = parse_file(dir.file("k.lbl"), 1, messages.c_str());
  ASSERT_NE(root, nullptr);
  // X and Y land directly behind their pointer, and B, which the label writes after the pointer,
  // moves behind them.
  EXPECT_EQ(keyword_names(root->first_child),
            (std::vector<std::string>{"A", "^IMAGE_STRUCTURE", "X", "Y", "B"}));
  // No "END statement is missing" for the included file.
  EXPECT_EQ(dir.read("m.txt").find("END statement is missing"), std::string::npos);
  vornex::label::reset_state();
}

TEST(TevExpandLabelFile, MissingFileGivesOneMessageAndLeavesTheTree) {
  ScratchDir dir;
  dir.write("m.lbl", "OBJECT = TABLE\n  ^STRUCTURE = \"NONE.FMT\"\nEND_OBJECT = TABLE\nEND\n");
  const std::string messages = dir.file("msg.txt");
  TreeHandle root = parse_file(dir.file("m.lbl"), 1, messages.c_str());
  ASSERT_NE(root, nullptr);
  const std::string text = dir.read("msg.txt");
  // The line number is that of the pointer in the label, and the name is shown as written there,
  // without its quotes.
  EXPECT_NE(text.find(" Line 2 -- Unable to locate ^*STRUCTURE file:  NONE.FMT\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(keyword_names(root->first_child), (std::vector<std::string>{"^STRUCTURE"}));
  EXPECT_EQ(root->first_child->first_child, nullptr);
  vornex::label::reset_state();
}

// Every spelling under which the file is looked for.
struct SpellingCase {
  const char* stored;   // where the structure file is written, relative to the scratch folder
  const char* label;    // where the label is written
  const char* pointer;  // the name the label gives
};

constexpr SpellingCase kSpellings[] = {
    {"data/cols.fmt", "data/t.lbl", "COLS.FMT"},    // lower case
    {"data/COLS.FMT;1", "data/t.lbl", "COLS.FMT"},  // version suffix
    {"data/cols.fmt;1", "data/t.lbl", "COLS.FMT"},  // both
    {"data/COLS.FMT", "data/t.lbl", "COLS.FMT"},    // the label's folder
    {"LABEL/COLS.FMT", "data/t.lbl", "COLS.FMT"},   // the neighbouring LABEL folder
    {"LABEL/cols.fmt", "data/t.lbl", "COLS.FMT"},
    {"vol/LABEL/COLS.FMT", "vol/data/t.lbl", "COLS.FMT"},
};

class LocateSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(LocateSpelling, StructureIsFound) {
  const SpellingCase& c = GetParam();
  ScratchDir dir;
  // Only this one structure file exists in the scratch folder, so two columns in the table prove
  // that this very spelling and place were tried.
  dir.write(c.stored, kColumns);
  dir.write(c.label, std::string("OBJECT = TABLE\n  ^STRUCTURE = \"") + c.pointer +
                         "\"\nEND_OBJECT = TABLE\nEND\n");
  TreeHandle root = parse_file(dir.file(c.label));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TevCountChildren(root->first_child), 2) << c.stored;
}

INSTANTIATE_TEST_SUITE_P(Spellings, LocateSpelling, testing::ValuesIn(kSpellings));

TEST(TevLocateFile, Rules) {
  ScratchDir dir;
  dir.write("LABEL/X.FMT", "A = 1\n");
  dir.write("CATALOG/X.CAT", "A = 1\n");
  // This label is never written to disk. The search takes only the folder from its path, so the
  // label itself need not exist.
  const std::string label = dir.file("DATA/L.LBL");
  char* found = TevLocateFile("X.FMT", label.c_str(), "^*STRUCTURE");
  ASSERT_NE(found, nullptr);
  // The neighbour folder replaces DATA in the path: DATA/L.LBL leads to LABEL/X.FMT beside it,
  // with no DATA part left in the result.
  EXPECT_EQ(std::string(found), dir.path() + "/LABEL/X.FMT");
  // The path found is allocated for the caller, who releases it with RyFree.
  RyFree(found);
  // Without a pattern the neighbour folder is not tried.
  EXPECT_EQ(TevLocateFile("X.FMT", label.c_str(), nullptr), nullptr);
  // A catalog pattern looks in the CATALOG folder.
  found = TevLocateFile("X.CAT", label.c_str(), "^*CATALOG");
  ASSERT_NE(found, nullptr);
  RyFree(found);
  // The pattern decides which neighbour folder is searched. X.CAT exists only under CATALOG, so a
  // structure pattern must miss it.
  EXPECT_EQ(TevLocateFile("X.CAT", label.c_str(), "^*STRUCTURE"), nullptr);
  EXPECT_EQ(TevLocateFile(nullptr, label.c_str(), "^*STRUCTURE"), nullptr);
  // An empty name would make the label's folder itself: folders are not label files.
  EXPECT_EQ(TevLocateFile("", label.c_str(), "^*STRUCTURE"), nullptr);
  // Nor are devices, which could give text without end.
  EXPECT_EQ(TevLocateFile("/dev/zero", nullptr, nullptr), nullptr);
  // Names far longer than any path buffer are simply not found.
  const std::string long_name(5000, 'N');
  EXPECT_EQ(TevLocateFile(long_name.c_str(), (std::string(3000, 'd') + "/x/y.lbl").c_str(),
                          "^*STRUCTURE"),
            nullptr);
}

TEST(TevPathTail, Separators) {
  EXPECT_STREQ(TevPathTail("a/b/c.lbl"), "c.lbl");
  EXPECT_STREQ(TevPathTail("a\\b/c\\d.lbl"), "d.lbl");  // a backslash wins
  EXPECT_STREQ(TevPathTail("plain"), "plain");
  // A trailing separator leaves an empty tail, which is distinct from the null returned for a null
  // path.
  EXPECT_STREQ(TevPathTail("dir/"), "");
  EXPECT_EQ(TevPathTail(nullptr), nullptr);
}

TEST(TevExpandLabelFile, StartLocations) {
  ScratchDir dir;
  dir.write("s.fmt", "SKIP = 1\nSKIP2 = 2\nWANTED = 3\nEND\n");
  dir.write("b.lbl",
            "OBJECT = T\n  ^STRUCTURE = (\"s.fmt\", 3)\nEND_OBJECT = T\n"
            "OBJECT = U\n  ^STRUCTURE = (\"s.fmt\", 1 <BYTES>)\nEND_OBJECT = U\n"
            "OBJECT = V\n  ^STRUCTURE = (\"s.fmt\", 10 <BYTES>)\nEND_OBJECT = V\n"
            "OBJECT = W\n  ^STRUCTURE = (\"s.fmt\", 9)\nEND_OBJECT = W\nEND\n");
  TreeHandle root = parse_file(dir.file("b.lbl"));
  ASSERT_NE(root, nullptr);
  TEVTREE* t = root->first_child;
  EXPECT_EQ(keyword_names(t), (std::vector<std::string>{"^STRUCTURE", "WANTED"}));
  EXPECT_EQ(keyword_names(t->right),
            (std::vector<std::string>{"^STRUCTURE", "SKIP", "SKIP2", "WANTED"}));
  EXPECT_EQ(keyword_names(t->right->right),
            (std::vector<std::string>{"^STRUCTURE", "SKIP2", "WANTED"}));
  // A start past the end of the file includes nothing.
  EXPECT_EQ(keyword_names(t->right->right->right), (std::vector<std::string>{"^STRUCTURE"}));
}

TEST(TevExpandLabelFile, FlagsChooseThePasses) {
  ScratchDir dir;
  dir.write("S.FMT", "FROM_STRUCTURE = 1\n");
  // The catalog brings in a structure pointer of its own, which makes the order of the two passes
  // visible in the resulting keyword list.
  dir.write("C.CAT", "FROM_CATALOG = 1\n^STRUCTURE = \"S.FMT\"\n");
  const std::string label =
      "OBJECT = T\n  ^STRUCTURE = \"S.FMT\"\n  ^DATA_CATALOG = \"C.CAT\"\nEND_OBJECT = T\nEND\n";
  dir.write("l.lbl", label);
  TreeHandle none = parse_file(dir.file("l.lbl"), 0);
  EXPECT_EQ(keyword_names(none->first_child),
            (std::vector<std::string>{"^STRUCTURE", "^DATA_CATALOG"}));
  TreeHandle both = parse_file(dir.file("l.lbl"), 3);
  // The structure pass runs first, so the structure pointer the catalog brings stays.
  EXPECT_EQ(keyword_names(both->first_child),
            (std::vector<std::string>{"^STRUCTURE", "FROM_STRUCTURE", "^DATA_CATALOG",
                                      "FROM_CATALOG", "^STRUCTURE"}));
  // With the catalog pass alone neither structure pointer is expanded, so FROM_STRUCTURE must not
  // appear anywhere in the object.
  TreeHandle catalog = parse_file(dir.file("l.lbl"), 2);
  EXPECT_EQ(
      keyword_names(catalog->first_child),
      (std::vector<std::string>{"^STRUCTURE", "^DATA_CATALOG", "FROM_CATALOG", "^STRUCTURE"}));
  // A null tree is accepted and handed back as null, whatever passes are asked for.
  EXPECT_EQ(TevExpandLabelFile(nullptr, nullptr, 3, 1), nullptr);
}

TEST(TevExpandLabelFile, NestedStructuresExpandInTheSamePass) {
  ScratchDir dir;
  // The second pointer becomes part of the tree only once OUTER.FMT has been grafted, and it sits
  // one object deeper. The running pass has to go on into what it has just added.
  dir.write("OUTER.FMT",
            "OBJECT = CONTAINER\n  ^STRUCTURE = \"INNER.FMT\"\nEND_OBJECT = CONTAINER\n");
  dir.write("INNER.FMT", "INNER = 1\n");
  dir.write("n.lbl", "OBJECT = T\n  ^STRUCTURE = \"OUTER.FMT\"\nEND_OBJECT = T\nEND\n");
  TreeHandle root = parse_file(dir.file("n.lbl"));
  ASSERT_NE(root, nullptr);
  TEVTREE* container = root->first_child->first_child;
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(keyword_names(container), (std::vector<std::string>{"^STRUCTURE", "INNER"}));
}

TEST(TevExpandLabelFile, SelfIncludingStructuresStop) {
  ScratchDir dir;
  // Each file adds one plain keyword and one pointer to the other file, so the expansion has no
  // natural end and only the limit on included files stops it.
  dir.write("SELF.FMT", "A = 1\n^STRUCTURE = \"OTHER.FMT\"\n");
  dir.write("OTHER.FMT", "B = 2\n^STRUCTURE = \"SELF.FMT\"\n");
  dir.write("s.lbl", "OBJECT = T\n  ^STRUCTURE = \"SELF.FMT\"\nEND_OBJECT = T\nEND\n");
  const std::string messages = dir.file("m.txt");
  TreeHandle root = parse_file(dir.file("s.lbl"), 1, messages.c_str());
  ASSERT_NE(root, nullptr);
  const std::string text = dir.read("m.txt");
  EXPECT_NE(text.find("Too many ^*STRUCTURE files included (1000 files"), std::string::npos);
  // Every handled pointer has its own name back.
  EXPECT_EQ(TevFindKeyword(root.get(), "*_TEMPORARILY_RENAMED", nullptr, 0, 0), nullptr);
  // The included files hold keywords and no objects, so everything is grafted into T itself, and
  // its keyword list alone shows the result.
  EXPECT_EQ(TevCountChildren(root->first_child), 0);
  int pointers = 0;
  for (TEVKWD* k = root->first_child->first_kwd; k != nullptr; k = k->right) {
    if (k->is_pointer != 0) ++pointers;
  }
  // The label gives one pointer and each of the 1000 included files adds one more, which makes
  // 1001. The last one is left unexpanded by the limit.
  EXPECT_EQ(pointers, 1001);
  vornex::label::reset_state();

  // A label whose bare-number pointer names itself.
  dir.write("own.lbl", "OBJECT = T\n  ^STRUCTURE = 1\nEND_OBJECT = T\nEND\n");
  // Position 1 is the start of the label, so each inclusion brings in another T holding the same
  // pointer. The check is only that parsing ends and still returns a tree.
  TreeHandle own = parse_file(dir.file("own.lbl"));
  ASSERT_NE(own, nullptr);
}

}  // namespace
