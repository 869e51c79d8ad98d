// The command line, the exit codes of the early steps and the keyword listing, through the
// real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

// Each test makes its own scratch folder, writes there the label files it needs, runs the
// converter with a list of arguments and compares the exit code, standard output and standard
// error with texts spelled out here. Two tables drive the parameterised tests, one with command
// lines and one with labels whose image object is missing or empty. The other tests build a single
// label or name a missing one, then check the keyword listing or the last error line. Where a
// whole text is compared, one changed space or newline is enough to fail.
const char* const kUsage =
    "\n\nVORNEX Version 6.0, Nov. 19, 2003\n"
    "\nUsage:\n"
    "vornex -m -if file_name\n"
    "Where:\n"
    "   -m:              indicates this is a compressed ZAN file\n"
    "   -if:<file name>: name of the image file to be converted\n"
    "    output is to standard out\n";

// Standard error begins with this text once the command line is accepted, and it ends with a
// newline so that further expected text can be appended directly. The row with exit code 10 has no
// such start, because the decompression asked for by -m is refused before the preamble is printed.
const char* const kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

struct CommandCase {
  const char* what;
  std::vector<std::string> args;
  int exit_code;
  const char* out;
  // Null leaves standard error unchecked, while an empty string demands that nothing was written
  // there.
  const char* err;
};

// The codes tell the failures apart. 15 goes with the usage text on standard output, 11 with -if
// as the last argument, 12 with an option where the file name should be, and 14 with a name whose
// length is outside 3 to 100. An argument is quoted in the message with its padding, although the
// padding is ignored when the option is recognised.
const CommandCase kCommandCases[] = {
    {"no arguments", {}, 15, kUsage, ""},
    {"only -m", {"-m"}, 15, kUsage, ""},
    {"bare name without -if", {"x.lbl"}, 15, kUsage, ""},
    {"options are case-sensitive", {"-IF", "x.lbl"}, 15, kUsage, ""},
    {"-if last", {"-if"}, 11, "", "Command line option \"-if\" must be followed by a file name\n"},
    {"-if padded and last names the argument as given",
     {" -if "},
     11,
     "",
     "Command line option \" -if \" must be followed by a file name\n"},
    {"-if then an option",
     {"-if", "-m", "x.lbl"},
     12,
     "",
     "Command line option \"-if\" must be followed by a file name\n"},
    {"name of 2 characters", {"-if", "ab"}, 14, "", "ERROR - Invalid name for the input file\n"},
    {"name of 101 characters",
     {"-if", std::string(101, 'n')},
     14,
     "",
     "ERROR - Invalid name for the input file\n"},
    // A name that begins with a dot is refused only when the input is decompressed, so these
    // show whether the padded -m was taken as -m.
    {"padded -m counts as -m", {" -m ", "-if", ".abc"}, 10, "", "ERROR - Invalid file id"},
    {"upper-case -M is ignored", {"-M", "-if", ".abc"}, 2, "", nullptr},
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

// The folder stays empty, so a run whose name is accepted ends at the label read with code 2. That
// is how the -M row shows that the option was passed over: had it counted as -m, the code would be
// 10.
TEST_P(CommandLine, ExitCodeAndTexts) {
  const CommandCase& c = GetParam();
  ScratchDir dir;
  const RunResult r = run_vornex(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
  EXPECT_EQ(r.out, c.out) << c.what;
  if (c.err != nullptr) {
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kCommandCases));

// Trailing newlines are dropped before the search, otherwise the result would be empty for text
// that ends in one. "a\nb\n" gives "b", text of one line is returned whole, and empty text stays
// empty.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto pos = t.rfind('\n');
  return pos == std::string::npos ? t : t.substr(pos + 1);
}

// These lengths are the two ends of the accepted range; the command table holds 2 and 101, just
// outside it, which give code 14.
TEST(CommandLineNames, ThreeAndHundredCharacterNamesAreAccepted) {
  for (const std::size_t length : {std::size_t{3}, std::size_t{100}}) {
    ScratchDir dir;
    const RunResult r = run_vornex(dir, {"-if", std::string(length, 'q')});
    EXPECT_EQ(r.exit_code, 2) << length;  // accepted, then the missing file stops the run
    // A reverse search that starts at position 0 can match only there, so this checks that the
    // text begins with the preamble.
    EXPECT_EQ(r.err.rfind(kPreamble, 0), 0u) << r.err;
    EXPECT_EQ(last_line(r.err), "ERROR - From RyReadLabelFile");
  }
}

// The first name does not exist in the folder, so using it would end the run with code 2. Code 0
// is possible only if the second -if won.
TEST(CommandLineNames, LaterIfReplacesEarlier) {
  ScratchDir dir;
  dir.write("img.lbl", attached_fixed({"LINES = 1", "LINE_SAMPLES = 2", "SAMPLE_BITS = 8",
                                       "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                                      std::string("\x10\x20", 2), 16));
  const RunResult r = run_vornex(dir, {"-if", "missing.lbl", "-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The cut counts the opening quote. The 42-character quoted value keeps its quote and 29 letters
// and loses the closing quote, whereas the 28 letters of EXACT with both quotes make exactly 30
// and stay whole. The keyword name is longer than 30 characters and is not cut.
TEST(Listing, ListsEveryKeywordWithValuesCutTo30Characters) {
  ScratchDir dir;
  const std::string long_value = std::string("\"").append(40, 'v').append("\"");
  const std::string long_name = "A_KEYWORD_NAME_THAT_IS_MUCH_LONGER_THAN_THIRTY_CHARACTERS";
  dir.write("img.lbl",
            attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8",
                            "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "NOTE = " + long_value,
                            long_name + " = 7", "EXACT = \"" + std::string(28, 'x') + "\""},
                           std::string(6, '\x7f'), 32));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string expected = std::string(kPreamble) +
                               "\nOBJECT = IMAGE\n"
                               "   LINES = 2\n"
                               "   LINE_SAMPLES = 3\n"
                               "   SAMPLE_BITS = 8\n"
                               "   SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\n"
                               "   NOTE = \"" +
                               std::string(29, 'v') +
                               "\n"
                               "   " +
                               long_name +
                               " = 7\n"
                               "   EXACT = \"" +
                               std::string(28, 'x') +
                               "\"\n"
                               "\n\n";
  EXPECT_EQ(r.err, expected);
}

// LINES and LINE_SAMPLES stand only in the structure file, so a successful run also shows that its
// keywords count as the image's own. They are listed at the place of the pointer, right after it
// and before the keywords that follow it in the label.
TEST(Listing, StructurePointerKeywordsAreListed) {
  ScratchDir dir;
  dir.write("lines.fmt", label_lines({"LINES = 2", "LINE_SAMPLES = 2"}));
  const std::string label =
      label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED", "^IMAGE = (\"img.dat\", 1)",
                   "OBJECT = IMAGE", "  ^STRUCTURE = \"lines.fmt\"", "  SAMPLE_BITS = 8",
                   "  SAMPLE_TYPE = UNSIGNED_INTEGER", "END_OBJECT = IMAGE", "END"});
  dir.write("img.lbl", label);
  dir.write("img.dat", std::string("\x01\x02\x03\x04", 4));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, std::string(kPreamble) +
                       "\nOBJECT = IMAGE\n"
                       "   ^STRUCTURE = \"lines.fmt\"\n"
                       "   LINES = 2\n"
                       "   LINE_SAMPLES = 2\n"
                       "   SAMPLE_BITS = 8\n"
                       "   SAMPLE_TYPE = UNSIGNED_INTEGER\n"
                       "\n\n");
}

struct EarlyExitCase {
  const char* what;
  std::string file;
  int exit_code;
  // The whole text expected after the preamble, not just a part of it.
  const char* err_after_preamble;
};

class EarlyExit : public testing::TestWithParam<EarlyExitCase> {};

// The OBJECT line is printed before the first keyword is looked for. This is why it appears in the
// texts for code 4 but not in the one for code 3.
TEST_P(EarlyExit, StopsWithItsCode) {
  const EarlyExitCase& c = GetParam();
  ScratchDir dir;
  dir.write("in.lbl", c.file);
  const RunResult r = run_vornex(dir, {"-if", "in.lbl"});
  EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
  EXPECT_EQ(r.err, std::string(kPreamble) + c.err_after_preamble) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
}

const EarlyExitCase kEarlyExitCases[] = {
    {"no image object",
     label_lines(
         {"RECORD_TYPE = STREAM", "OBJECT = TABLE", "  ROWS = 1", "END_OBJECT = TABLE", "END"}),
     3, "ERROR - Find image object failed.\n"},
    {"image object without keywords",
     label_lines({"RECORD_TYPE = STREAM", "OBJECT = IMAGE", "END_OBJECT = IMAGE", "END"}), 4,
     "\nOBJECT = IMAGE\nERROR - Find first image keyword failed.\n"},
    {"a browse image is found by the *IMAGE pattern",
     label_lines(
         {"RECORD_TYPE = STREAM", "OBJECT = BROWSE_IMAGE", "END_OBJECT = BROWSE_IMAGE", "END"}),
     4, "\nOBJECT = BROWSE_IMAGE\nERROR - Find first image keyword failed.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EarlyExit, testing::ValuesIn(kEarlyExitCases));

// The label says 12 bits while each sample is stored in two big-endian bytes. The message comes
// from the check made after the read, so the data must be long enough for the read itself to
// succeed.
TEST(EarlyExitCodes, TwelveBitSamplesStopAfterTheImageIsRead) {
  ScratchDir dir;
  std::string data;
  for (int i = 0; i < 4; ++i) put_be16(data, static_cast<std::uint16_t>(i));
  dir.write("in.lbl", attached_fixed({"LINES = 2", "LINE_SAMPLES = 2", "SAMPLE_BITS = 12",
                                      "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER"},
                                     data, 32));
  const RunResult r = run_vornex(dir, {"-if", "in.lbl"});
  EXPECT_EQ(r.exit_code, 8) << r.err;
  // Only the last line is compared, because the keyword listing comes before it.
  EXPECT_EQ(last_line(r.err), "ERROR - Image does not have 8, 16, or 32 bit samples.");
}

TEST(EarlyExitCodes, MissingLabelFileIsCodeTwo) {
  ScratchDir dir;
  const RunResult r = run_vornex(dir, {"-if", "nothing.lbl"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(last_line(r.err), "ERROR - From RyReadLabelFile");
}

}  // namespace
}  // namespace vornex::test
