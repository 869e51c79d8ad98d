// Tests of the syntax checks and the message writer: texts to the character, wrapping,
// destinations and suppression.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "label_test_util.h"
#include "support/harness.h"

namespace {

using vornex::TreeHandle;
using vornex::test::CapturedStream;
using vornex::test::MessagesOn;
using vornex::test::ScratchDir;

const std::string kDashes(74, '-');

// Expected opening banner of a message file. It is compared to the character, so its blank lines
// before and after the dashes count as well.
std::string header(const std::string& name) {
  return "\n" + kDashes + "\nParsing File:  " + name + "\n" + kDashes + "\n\n";
}
// Same layout as the header with different words. The parser must write it even when the label
// could not be opened.
std::string footer(const std::string& name) {
  return "\n" + kDashes + "\nEnd of Parsing File:  " + name + "\n" + kDashes + "\n\n";
}

// Runs TevFormatMessage on a copy of the text. The copy comes from RyMalloc, with one byte more
// for the terminator, because it is handed over to the function; only the returned buffer is
// released here.
std::string wrapped(const char* text) {
  const std::size_t n = std::strlen(text);
  char* copy = static_cast<char*>(RyMalloc(static_cast<std::int64_t>(n) + 1));
  std::memcpy(copy, text, n + 1);
  char* out = TevFormatMessage(copy);
  std::string result(out);
  RyFree(out);
  return result;
}

TEST(TevFormatMessage, WrapsAtSeventyFiveColumns) {
  EXPECT_EQ(wrapped("short"), "short\n");
  // Even an empty message gets its line end.
  EXPECT_EQ(wrapped(""), "\n");
  // Continuation lines align under the first character after the line prefix.
  EXPECT_EQ(wrapped(" Line 12 -- KEYWORD identifier:  \"AB-CD-EF\"  contains 2 embedded "
                    "non-alphanumeric or \"_\" characters"),
            " Line 12 -- KEYWORD identifier:  \"AB-CD-EF\"  contains 2 embedded\n"
            "            non-alphanumeric or \"_\" characters\n");
  // Exactly 75 characters stay on one line; 76 break at the last blank.
  const std::string a74(74, 'a');
  EXPECT_EQ(wrapped((a74 + "b").c_str()), a74 + "b\n");
  // 69 + 1 + 5 characters make exactly 75 and fit. The next case has one more and must move the
  // last word down.
  EXPECT_EQ(wrapped((std::string(69, 'a') + " bbbbb").c_str()), std::string(69, 'a') + " bbbbb\n");
  EXPECT_EQ(wrapped((std::string(70, 'a') + " bbbbb").c_str()), std::string(70, 'a') + "\nbbbbb\n");
  // A blank just past the room is a break too, and only one blank is dropped.
  EXPECT_EQ(wrapped((std::string(75, 'a') + "  c").c_str()), std::string(75, 'a') + "\n c\n");
  // Without a blank the line is cut at the room.
  EXPECT_EQ(wrapped(std::string(80, 'x').c_str()), std::string(75, 'x') + "\nxxxxx\n");
  // A " -- " too far to the right gives no indent.
  const std::string far = std::string(70, 'y') + " -- " + std::string(10, 'z');
  // The line breaks after 73 characters, at the blank behind the dashes. Indenting by the full 74
  // characters of this prefix would leave a single column for the text.
  EXPECT_EQ(wrapped(far.c_str()), std::string(70, 'y') + " --\n" + std::string(10, 'z') + "\n");
  EXPECT_EQ(TevFormatMessage(nullptr), nullptr);
}

TEST(TevPrintMessage, PrefixAndSuppression) {
  // Suppression is shared state, so it is switched off first. The destructor resets the state at
  // the end, including the change made halfway through this test.
  MessagesOn on;
  CapturedStream out;
  TevPrintMessage(nullptr, out.get(), 5, "Extra END_OBJECT encountered");
  // Line number 0 stands for no line, and the prefix is left out.
  TevPrintMessage(nullptr, out.get(), 0, "No line");
  // TevPrintText adds neither prefix nor line end, which is why the expected output stops right
  // after "as is".
  TevPrintText(nullptr, out.get(), "as is");
  vornex::label::state().suppress_messages = 1;
  TevPrintMessage(nullptr, out.get(), 6, "not written");
  TevPrintText(nullptr, out.get(), "not written");
  EXPECT_EQ(out.text(), " Line 5 -- Extra END_OBJECT encountered\nNo line\nas is");
}

TEST(TevPrintMessage, NamedFileIsAppendedAndUnopenableFileFallsBack) {
  MessagesOn on;
  ScratchDir dir;
  const std::string path = dir.file("messages.txt");
  TevPrintMessage(path.c_str(), nullptr, 1, "first");
  TevPrintMessage(path.c_str(), nullptr, 2, "second");
  // Both messages are there in call order, so the second call must add to the named file and not
  // start it anew.
  EXPECT_EQ(dir.read("messages.txt"), " Line 1 -- first\n Line 2 -- second\n");
  vornex::label::state().suppress_messages = 1;
  TevPrintMessage(dir.file("never.txt").c_str(), nullptr, 1, "x");
  // Suppression has to act before the file is opened, otherwise an empty file would be left
  // behind.
  EXPECT_FALSE(dir.exists("never.txt"));

  // Standard output receives the terminal message and then the message itself.
  vornex::label::state().suppress_messages = 0;
  testing::internal::CaptureStdout();
  // The folder does not exist, so the file cannot be created and the output has to go to the
  // terminal.
  TevPrintMessage(dir.file("no/such/folder/m.txt").c_str(), nullptr, 3, "to the terminal");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to open the output file.  Messages will be written to the terminal\n"
            " Line 3 -- to the terminal\n");
}

TEST(TevParseLabelString, SyntaxMessagesToTheCharacter) {
  ScratchDir dir;
  const std::string messages = dir.file("m.txt");
  // Kept in a variable that can be changed, because the parser works on the text in place.
  std::string label =
      "OBJECT = IMAGE\n"
      "  BAD-NAME-X = 1\n"
      "  ONE-HYPHEN = 2\n"
      "  A = 1\n"
      "  A = 2\n"
      "  T = \"ab\"cd\"e\"\n"
      "  L = (1, 2, \"x\"y\")\n"
      "  N = n/a\n"
      "  U = 5 <M>x\n"
      "  P = (1, 2) 3\n"
      "  OBJECT = 9X\n"
      "  END_OBJECT\n"
      "END_OBJECT = IMAGEX\n"
      "END_OBJECT\n"
      "= 5\n"
      "Q =\n"
      "\x01\n";
  TreeHandle root(TevParseLabelString(label.data(), messages.c_str(), 0, 0));
  ASSERT_NE(root, nullptr);
  const std::string expected =
      header("(no file name provided)") +
      " Line 2 -- KEYWORD identifier:  \"BAD-NAME-X\"  contains 2 embedded\n"
      "           non-alphanumeric or \"_\" characters\n"
      " Line 3 -- KEYWORD identifier:  \"ONE-HYPHEN\"  contains 1 embedded\n"
      "           non-alphanumeric or \"_\" character\n"
      " Line 5 -- Duplicate KEYWORD identifier:  \"A\"\n"
      " Line 6 -- Embedded double quote in VALUE\n"
      " Line 7 -- Embedded double quote in VALUE LIST element 3\n"
      " Line 9 -- Extraneous characters found after the closing '>' character in\n"
      "           the UNITS expression: \"<M>x\", for VALUE:  \"5 \"\n"
      " Line 10 -- VALUE LIST not properly enclosed in braces or parentheses\n"
      " Line 11 -- OBJECT class identifier:  \"9X\"  does not begin with a letter\n"
      " Line 13 -- OBJECT and END_OBJECT class identifiers do not match\n"
      " Line 14 -- Extra END_OBJECT encountered\n"
      " Line 15 -- KEYWORD identifier is missing\n"
      " Line 17 -- KEYWORD identifier:  \"Q\"  is missing a VALUE\n"
      " Line 17 -- END statement is missing\n" +
      footer("(no file name provided)");
  EXPECT_EQ(dir.read("m.txt"), expected);
  // Both definitions of A stay in the tree.
  TEVTREE* image = root->first_child;
  // The first two keywords of IMAGE are BAD-NAME-X and ONE-HYPHEN, so the two definitions of A are
  // the third and the fourth.
  EXPECT_STREQ(image->first_kwd->right->right->name, "A");
  EXPECT_STREQ(image->first_kwd->right->right->right->name, "A");
  // The statement "= 5" is reported but not dropped: it becomes the root's first keyword, with an
  // empty name.
  EXPECT_STREQ(root->first_kwd->name, "");
  vornex::label::reset_state();
}

TEST(TevParseLabelFile, MessagesOfAnUnopenableLabelAndMissingEnds) {
  ScratchDir dir;
  const std::string messages = dir.file("m.txt");
  const std::string missing = dir.file("missing.lbl");
  // The result is null, yet the header and the footer are written around the message.
  EXPECT_EQ(TevParseLabelFile(missing.c_str(), messages.c_str(), 0, 0), nullptr);
  EXPECT_EQ(dir.read("m.txt"), header(missing) +
                                   "Unable to open the label file.  Parsing cannot continue\n" +
                                   footer(missing));

  dir.write("open.lbl", "OBJECT = A\n  X = 1\n");
  const std::string open = dir.file("open.lbl");
  // A second message file is needed because messages are appended; the first one already holds the
  // text of the failed parse.
  const std::string messages2 = dir.file("m2.txt");
  TreeHandle root(TevParseLabelFile(open.c_str(), messages2.c_str(), 0, 0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(dir.read("m2.txt"),
            header(open) +
                " Line 2 -- Not enough END_OBJECT statements.  Some objects may be\n"
                "           incomplete\n"
                " Line 2 -- END statement is missing\n" +
                footer(open));

  // Suppressed: no message file is made, and the tree is the same.
  TreeHandle quiet(TevParseLabelFile(open.c_str(), dir.file("m3.txt").c_str(), 0, 1));
  ASSERT_NE(quiet, nullptr);
  EXPECT_FALSE(dir.exists("m3.txt"));
  vornex::label::reset_state();
}

struct ValueCase {
  const char* value;
  // 0 checks a whole value. A larger number is the position in a list and changes the wording from
  // VALUE to VALUE LIST element n.
  std::int32_t element;
  const char* messages;  // what TevCheckValue writes for line 4
};

// Double and single quotes differ: a lone double quote passes, a lone single quote is unpaired.
// One value can give several messages, as "__" gives three. Units are split off first and the
// value keeps the blank before them. For X-Y this makes a line of 76 characters whose last blank
// is inside the quotes, so the closing quote moves to the next line.
constexpr ValueCase kValueCases[] = {
    {"\"a\"b\"", 0, " Line 4 -- Embedded double quote in VALUE\n"},
    {"\"a\"b\"", 3, " Line 4 -- Embedded double quote in VALUE LIST element 3\n"},
    {"\"text\"", 0, ""},
    {"\"", 0, ""},
    {"'a'b'", 0, " Line 4 -- Embedded single quote in VALUE\n"},
    {"'sym'", 0, ""},
    {"'", 0, " Line 4 -- Unpaired single quote in VALUE\n"},
    {"'abc", 0, " Line 4 -- Unpaired single quote in VALUE\n"},
    {"abc'", 2, " Line 4 -- Unpaired single quote in VALUE LIST element 2\n"},
    {"abc\"", 0, " Line 4 -- Unpaired double quote in VALUE\n"},
    {"n/a", 0, ""},
    {"N/A", 0, ""},
    {"n/A", 0, " Line 4 -- Unable to determine the data type of VALUE: \"n/A\"\n"},
    {"A__B", 0, " Line 4 -- Multiple underscores in VALUE\n"},
    {"_A_", 0,
     " Line 4 -- First character is an underscore in VALUE\n"
     " Line 4 -- Last character is an underscore in VALUE\n"},
    {"__", 0,
     " Line 4 -- Multiple underscores in VALUE\n"
     " Line 4 -- First character is an underscore in VALUE\n"
     " Line 4 -- Last character is an underscore in VALUE\n"},
    {"A-B", 0, " Line 4 -- Unable to determine the data type of VALUE: \"A-B\"\n"},
    {"5 <M>", 0, ""},
    {"5 <M<S>", 0,
     " Line 4 -- Embedded '<' character found in the UNITS expression: \"<M<S>\",\n"
     "           for VALUE:  \"5 \"\n"},
    {"5 <M", 0,
     " Line 4 -- Missing the closing '>' character in the UNITS expression: \"<M\",\n"
     "           for VALUE:  \"5 \"\n"},
    {"X-Y <M>>", 1,
     " Line 4 -- Unable to determine the data type of VALUE LIST element 1: \"X-Y\n"
     "           \"\n"
     " Line 4 -- Extraneous characters found after the closing '>' character in\n"
     "           the UNITS expression: \"<M>>\", for VALUE LIST element 1:  \"X-Y \"\n"},
    {"", 0, ""},
};

class CheckValue : public testing::TestWithParam<ValueCase> {};

TEST_P(CheckValue, Messages) {
  const ValueCase& c = GetParam();
  MessagesOn on;
  CapturedStream out;
  TevCheckValue(c.value, nullptr, out.get(), 4, c.element);
  // An empty expected text demands silence, so accepted values are tested just as strictly as
  // rejected ones.
  EXPECT_EQ(out.text(), c.messages) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Values, CheckValue, testing::ValuesIn(kValueCases));

struct ListCase {
  const char* value;
  const char* messages;  // what TevCheckListElements and TevCheckValueList write for line 2
};

// Bad nesting is reported once, at the first wrong closing character: in "({1, 2)}" the brace
// after the parenthesis does not match either, but gives no second message. A list that is not
// closed gives no message from these two checks. "(1) (2)" fails although it begins and ends with
// parentheses, because the first pair closes too early.
constexpr ListCase kListCases[] = {
    {"(1, 2)", ""},
    {"{(1, 2), (3, 4)}", ""},
    {"(1, A-B)", " Line 2 -- Unable to determine the data type of VALUE LIST element 2: \"A-B\"\n"},
    {"({1, 2)}",
     " Line 2 -- Bad nesting in VALUE LIST.  Expected a right brace and found a\n"
     "           parenthesis instead.\n"},
    {"((1, 2}}",
     " Line 2 -- Bad nesting in VALUE LIST.  Expected a right parenthesis and\n"
     "           found a brace instead.\n"},
    {"(1) (2)", " Line 2 -- VALUE LIST not properly enclosed in braces or parentheses\n"},
    {"(1, 2", ""},
    // A comma inside a quoted text splits it: the first half passes as a quoted text,
    // the second has an unpaired quote.
    {"(\"a,b\")", " Line 2 -- Unpaired double quote in VALUE LIST element 2\n"},
};

class CheckList : public testing::TestWithParam<ListCase> {};

TEST_P(CheckList, Messages) {
  const ListCase& c = GetParam();
  MessagesOn on;
  CapturedStream out;
  // Both checks write to the same stream one after the other, so a row has to account for the
  // output of both, elements first.
  TevCheckListElements(c.value, nullptr, out.get(), 2);
  TevCheckValueList(c.value, nullptr, out.get(), 2);
  EXPECT_EQ(out.text(), c.messages) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Lists, CheckList, testing::ValuesIn(kListCases));

TEST(TevCheckIdentifier, TrimsEvenWhenSuppressed) {
  // With messages off, only the change to the identifier itself remains to be seen. Both checks
  // edit their argument in place, hence the char arrays.
  vornex::label::state().suppress_messages = 1;
  char object_class[] = "IMAGE  \x01";
  TevCheckObject(object_class, nullptr, nullptr, 1);
  EXPECT_STREQ(object_class, "IMAGE  ");  // the blanks go first, the control last
  char keyword[] = "^NAME  = 5";
  // The third argument points at the equals sign inside the same buffer. The name must end before
  // it, with the blanks in between removed as well.
  TevCheckKeyword(nullptr, keyword, std::strchr(keyword, '='), "5", nullptr, nullptr, 1);
  EXPECT_STREQ(keyword, "^NAME");
  // The flag was set directly and no MessagesOn object is there to undo it.
  vornex::label::reset_state();
}

}  // namespace
