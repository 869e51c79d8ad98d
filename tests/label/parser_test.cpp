// Tests of the label statement parser: tree shape, comments, statements and line numbers.
#include <gtest/gtest.h>

#include <string>

#include "label_test_util.h"
#include "support/harness.h"

namespace {

using vornex::TreeHandle;
using vornex::test::parse_text;
using vornex::test::ScratchDir;

TEST(TevParseLabelString, FiveLineLabel) {
  TreeHandle root =
      parse_text("OBJECT = IMAGE\n  LINES = 10\n  LINE_SAMPLES = 20\nEND_OBJECT = IMAGE\nEND\n");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->object_class, "ROOT");
  EXPECT_EQ(root->source_line, 0);
  EXPECT_EQ(root->child_statements, 1);
  EXPECT_EQ(root->comment_before, nullptr);
  // A tree parsed from a text has no source file. The file test further down expects the path on
  // the root, the object and the keyword.
  EXPECT_EQ(root->source_file, nullptr);
  TEVTREE* image = root->first_child;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->right, nullptr);
  EXPECT_STREQ(image->object_class, "IMAGE");
  EXPECT_EQ(image->source_line, 1);
  EXPECT_EQ(image->depth, 1u);
  EXPECT_STREQ(image->comment_before, "");
  EXPECT_STREQ(image->line_comment, "");
  EXPECT_STREQ(image->comment_before_end, "");
  EXPECT_STREQ(image->end_line_comment, "");
  TEVKWD* lines = image->first_kwd;
  ASSERT_NE(lines, nullptr);
  EXPECT_STREQ(lines->name, "LINES");
  EXPECT_STREQ(lines->value, "10");
  EXPECT_EQ(lines->source_line, 2);
  ASSERT_NE(lines->right, nullptr);
  EXPECT_STREQ(lines->right->name, "LINE_SAMPLES");
  EXPECT_EQ(lines->right->source_line, 3);
  // last_kwd must point at the very node that ends the chain of right links, not at a copy of it.
  EXPECT_EQ(image->last_kwd, lines->right);
}

// The blank before the equals sign is what makes OBJECT open an object. Without it the line is an
// ordinary keyword that happens to be named OBJECT.
TEST(TevParseLabelString, ObjectWithoutBlankIsAKeyword) {
  TreeHandle root = parse_text("OBJECT=IMAGE\nEND\n");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->first_child, nullptr);
  ASSERT_NE(root->first_kwd, nullptr);
  EXPECT_STREQ(root->first_kwd->name, "OBJECT");
  EXPECT_STREQ(root->first_kwd->value, "IMAGE");
}

TEST(TevParseLabelString, MultiLineValuesAndComments) {
  TreeHandle root = parse_text(
      "A = (1,\n     2)\n"
      "B = \"one /* not a comment\n   two /* a comment\n   three\"\n"
      "C = 5 /* five */\n"
      "\n\n/* about D */\nD = 1\n"
      "/* one */\n/* two */\nE = 2\n"
      "G = {1, 2}\n"
      "END\n");
  ASSERT_NE(root, nullptr);
  TEVKWD* a = root->first_kwd;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->value, "(1,\n     2)");
  EXPECT_EQ(a->source_line, 2);
  EXPECT_EQ(a->is_list, 1);
  TEVKWD* b = a->right;
  ASSERT_NE(b, nullptr);
  // Quotes protect a comment mark only on the line where they open. The second line of B has no
  // quote of its own, so its text from the mark on is cut, along with the blank before it.
  EXPECT_STREQ(b->value, "\"one /* not a comment\n   two\n   three\"");
  EXPECT_EQ(b->source_line, 5);
  EXPECT_STREQ(b->line_comment, "");  // only the comment of the statement's last line is kept
  TEVKWD* c = b->right;
  EXPECT_STREQ(c->value, "5");
  EXPECT_STREQ(c->line_comment, "/* five */");
  TEVKWD* d = c->right;
  // Blank lines of a text only advance the line number.
  EXPECT_STREQ(d->comment_before, "/* about D */");
  EXPECT_EQ(d->source_line, 10);
  TEVKWD* e = d->right;
  // Comments on consecutive lines are collected with a line break between them until the next
  // statement takes them.
  EXPECT_STREQ(e->comment_before, "/* one */\n/* two */");
  EXPECT_STREQ(e->right->value, "{1, 2}");
}

TEST(TevParseLabelString, CommentsOfObjectsAndEnds) {
  TreeHandle root = parse_text(
      "/* before */\nOBJECT = T /* on object */\n  A = 1\n/* before end */\n"
      "END_OBJECT = T /* on end */\n/* before END */\nEND = 1\n");
  ASSERT_NE(root, nullptr);
  TEVTREE* t = root->first_child;
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->comment_before, "/* before */");
  EXPECT_STREQ(t->line_comment, "/* on object */");
  // A comment directly before the end statement belongs to the object being closed, not to the
  // statement that follows it.
  EXPECT_STREQ(t->comment_before_end, "/* before end */");
  EXPECT_STREQ(t->end_line_comment, "/* on end */");
  // END joined to a value is still the END statement, and keeps the comment before it.
  EXPECT_STREQ(root->comment_before_end, "/* before END */");
}

TEST(TevParseLabelString, TabsTrailingBlanksAndControlCharacters) {
  // Tabs count as blanks around the name and the value. The control byte and the byte 0x80 at the
  // end of the line are removed together with the blanks before them.
  TreeHandle root = parse_text("\tA\t=\t1\t  \x01\x80\r\nB = 'X' /* c */   \nEND");
  ASSERT_NE(root, nullptr);
  TEVKWD* a = root->first_kwd;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "A");
  EXPECT_STREQ(a->value, "1");
  EXPECT_STREQ(a->right->value, "'X'");
  // The blanks after the comment are dropped, so the comment ends with its closing mark.
  EXPECT_STREQ(a->right->line_comment, "/* c */");
}

TEST(TevParseLabelString, TextLineBreaksCountLines) {
  TreeHandle one = parse_text("A = 1\r\nB = 2\r\nEND");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->first_kwd->source_line, 1);
  EXPECT_EQ(one->first_kwd->right->source_line, 2);
  TreeHandle two = parse_text("A = 1\r\n\r\nB = 2\rC = 3\n\r\n\nD = 4\nEND");
  ASSERT_NE(two, nullptr);
  TEVKWD* a = two->first_kwd;
  EXPECT_EQ(a->source_line, 1);
  EXPECT_EQ(a->right->source_line, 3);
  EXPECT_EQ(a->right->right->source_line, 4);
  EXPECT_EQ(a->right->right->right->source_line, 7);
  // Blank lines of a text never reach the comment.
  EXPECT_STREQ(a->right->comment_before, "");
}

TEST(TevParseLabelString, StandardFormattedDataUnitLine) {
  TreeHandle first = parse_text("CCSD3ZF0000100000001NKAL3IF0TEV200000001 \nA = 1\nEND\n");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->first_kwd, nullptr);
  // A first line without an equals sign is accepted as a keyword: the whole line without its
  // trailing blank is the name, and the value is empty.
  EXPECT_STREQ(first->first_kwd->name, "CCSD3ZF0000100000001NKAL3IF0TEV200000001");
  EXPECT_STREQ(first->first_kwd->value, "");
  EXPECT_STREQ(first->first_kwd->right->name, "A");

  // On a later line it is joined to the following lines until a statement completes.
  TreeHandle second = parse_text("A = 1\nCCSD3ZF\nB = 2\nEND\n");
  ASSERT_NE(second, nullptr);
  TEVKWD* joined = second->first_kwd->right;
  ASSERT_NE(joined, nullptr);
  // The joined text is split at the first equals sign, so everything before it, the line break
  // included, ends up in the name.
  EXPECT_STREQ(joined->name, "CCSD3ZF\nB");
  EXPECT_STREQ(joined->value, "2");
}

TEST(TevParseLabelString, GroupsAndMismatchedEnds) {
  TreeHandle root =
      parse_text("GROUP = G\n A = 1\nEND_OBJECT = G\nOBJECT = O\nEND_GROUP\nEND_OBJECT\nEND\n");
  ASSERT_NE(root, nullptr);
  TEVTREE* g = root->first_child;
  ASSERT_NE(g, nullptr);
  // The flag follows the opening statement: G stays a group although END_OBJECT closed it.
  EXPECT_EQ(g->is_group, 1);
  ASSERT_NE(g->right, nullptr);
  EXPECT_EQ(g->right->is_group, 0);
  EXPECT_EQ(g->right->first_child, nullptr);
  EXPECT_EQ(root->child_statements, 2);
}

TEST(TevParseLabelString, DuplicatesAndUnfinishedStatements) {
  TreeHandle root = parse_text("A = 1\nA = 2\nB = (1,\n2\nEND\n");
  ASSERT_NE(root, nullptr);
  // The duplicate does not replace the first definition. Both stay, in the order in which they
  // were written.
  EXPECT_STREQ(root->first_kwd->value, "1");
  EXPECT_STREQ(root->first_kwd->right->value, "2");
  // The unclosed list swallowed END and was dropped.
  EXPECT_EQ(root->first_kwd->right->right, nullptr);
}

TEST(TevParseLabelString, EmptySourcesGiveNull) {
  EXPECT_EQ(parse_text(""), nullptr);
  EXPECT_EQ(TevParseLabelString(nullptr, nullptr, 0, 1), nullptr);
  EXPECT_EQ(TevParseLabelFile(nullptr, nullptr, 0, 1), nullptr);
}

TEST(TevParseLabelFile, ReadsFromAFileAndStopsAtEnd) {
  ScratchDir dir;
  std::string bytes = "OBJECT = IMAGE\r\n  LINES = 2\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
  // The length is given because the bytes contain zeros and would otherwise end at the first one:
  // 3 leading bytes, 12 for OBJECT = BAD, a line end and a final zero make 17.
  bytes += std::string("\x00\xff\x01OBJECT = BAD\n\x00", 17);
  dir.write("a.lbl", bytes);
  const std::string path = dir.file("a.lbl");
  TreeHandle root(TevParseLabelFile(path.c_str(), nullptr, 0, 1));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->source_file, path.c_str());
  ASSERT_NE(root->first_child, nullptr);
  // The object written after END must not appear in the tree.
  EXPECT_EQ(root->first_child->right, nullptr);
  EXPECT_STREQ(root->first_child->source_file, path.c_str());
  EXPECT_STREQ(root->first_child->first_kwd->source_file, path.c_str());
  EXPECT_STREQ(root->first_child->first_kwd->value, "2");

  // In a file, blank lines join the comment of the next statement.
  dir.write("blank.lbl", "A = 1\n\n\n/* about B */\nB = 2\nEND\n");
  TreeHandle blank(TevParseLabelFile(dir.file("blank.lbl").c_str(), nullptr, 0, 1));
  ASSERT_NE(blank, nullptr);
  EXPECT_STREQ(blank->first_kwd->right->comment_before, "\n\n/* about B */");
  EXPECT_EQ(blank->first_kwd->right->source_line, 5);

  dir.write("empty.lbl", "");
  EXPECT_EQ(TevParseLabelFile(dir.file("empty.lbl").c_str(), nullptr, 0, 1), nullptr);
  EXPECT_EQ(TevParseLabelFile(dir.file("missing.lbl").c_str(), nullptr, 0, 1), nullptr);
}

TEST(TevParseFile, StreamIsReadFromWhereItStands) {
  std::FILE* f = std::tmpfile();
  std::fputs("X = 0\nA = 1\nEND\nB = 2\n", f);
  // Six bytes are the length of "X = 0" and its line end, so parsing starts at A. The call is also
  // required between writing to and reading from the same stream.
  std::fseek(f, 6, SEEK_SET);
  TreeHandle root(TevParseFile("given.lbl", f, nullptr, nullptr, 1, 0));
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->first_kwd->name, "A");
  EXPECT_EQ(root->first_kwd->right, nullptr);
  // Nothing after END was read.
  char rest[16] = {};
  // The next read returns the line after END, so the parser must stop reading there and leave the
  // stream open. Closing it remains the caller's task.
  ASSERT_NE(std::fgets(rest, sizeof rest, f), nullptr);
  EXPECT_STREQ(rest, "B = 2\n");
  std::fclose(f);
}

// Lines of a file are read in pieces of 255 characters; each piece counts as a line.
TEST(TevParseLabelFile, LongLinesComeInPieces) {
  ScratchDir dir;
  const std::string value(300, 'X');
  dir.write("long.lbl", "A = \"" + value + "\"\nB = 1\nEND\n");
  TreeHandle root(TevParseLabelFile(dir.file("long.lbl").c_str(), nullptr, 0, 1));
  ASSERT_NE(root, nullptr);
  TEVKWD* a = root->first_kwd;
  ASSERT_NE(a, nullptr);
  std::string expected = "\"";
  // The first piece holds 5 characters up to the opening quote and 250 of the value. The other 50
  // and the closing quote come in the second piece, and joining the two puts a line break into the
  // value.
  expected.append(value, 0, 250).append("\n").append(value, 250).append("\"");
  EXPECT_EQ(std::string(a->value), expected);
  EXPECT_EQ(a->source_line, 2);
  EXPECT_EQ(a->right->source_line, 3);

  // A line of exactly 255 characters: its line break arrives as a blank line.
  const std::string exact = "C = " + std::string(251, '9');
  dir.write("exact.lbl", exact + "\nD = 1\nEND\n");
  TreeHandle r2(TevParseLabelFile(dir.file("exact.lbl").c_str(), nullptr, 0, 1));
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(std::string(r2->first_kwd->value), std::string(251, '9'));
  EXPECT_EQ(r2->first_kwd->right->source_line, 3);
  EXPECT_STREQ(r2->first_kwd->right->comment_before, "\n");
  // One character less fits in one read with its line break.
  dir.write("short.lbl", exact.substr(1) + "\nD = 1\nEND\n");
  TreeHandle r3(TevParseLabelFile(dir.file("short.lbl").c_str(), nullptr, 0, 1));
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->first_kwd->right->source_line, 2);
}

// A text keeps its long lines whole.
TEST(TevParseLabelString, LongTextLinesStayWhole) {
  // 1000 characters are far more than one piece of a file line, and the value must still come back
  // without added line breaks.
  const std::string value(1000, 'Y');
  TreeHandle root = parse_text("A = " + value + "\nEND");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(std::string(root->first_kwd->value), value);
}

// A statement is complete when no double quote is open and the opening and closing brackets
// outside quotes are equal in number, whatever their type. A single quote does not hold a
// statement open: "A = ('x" is unfinished because of its bracket, while "A = 'x" is complete.
TEST(TevValueComplete, Rules) {
  EXPECT_EQ(TevValueComplete("A = 1"), 1);
  EXPECT_EQ(TevValueComplete("A = (1,"), 0);
  EXPECT_EQ(TevValueComplete("A = (1,\n2)"), 1);
  EXPECT_EQ(TevValueComplete("A = {(1)}"), 1);
  EXPECT_EQ(TevValueComplete("A = {1)"), 1);  // the sum decides
  EXPECT_EQ(TevValueComplete("A = \"x"), 0);
  EXPECT_EQ(TevValueComplete("A = \"x\""), 1);
  EXPECT_EQ(TevValueComplete("A = \"(x\""), 1);  // brackets inside quotes do not count
  EXPECT_EQ(TevValueComplete("A = ('x"), 0);
  EXPECT_EQ(TevValueComplete("A = 'x"), 1);
  EXPECT_EQ(TevValueComplete(nullptr), 1);
}

}  // namespace
