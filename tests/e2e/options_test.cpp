// --help, --version, the warning for unknown "--" arguments, and the classic -m/-if rules
// beside the long options, through the real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

// Compared byte for byte in two places: as the opening of the --help text, and as the whole
// standard output of a run that ends with code 15 because it found no -if. A change of one
// character in the program's usage text therefore has to be made here too.
const char* const kUsage =
    "\n\nVORNEX Version 6.0, Nov. 19, 2003\n"
    "\nUsage:\n"
    "vornex -m -if file_name\n"
    "Where:\n"
    "   -m:              indicates this is a compressed ZAN file\n"
    "   -if:<file name>: name of the image file to be converted\n"
    "    output is to standard out\n";

// The rows of --help, in the table's order.
const char* const kHelpRows[] = {
    "   --help, -h             print this text and exit\n",
    "   --version              print the version and exit\n",
    "   --max-size N           scale the picture down so that its longer side is at most N\n",
    "   --json                 write the label as JSON to standard output; convert nothing\n",
    "   --object SELECTOR      read this image object or qube: its number (from 1), class or "
    "NAME\n",
    "   --band N               read band N (from 1) of the image object or qube\n",
    "   --list                 list the image objects and qubes on standard output and exit\n",
    "   -o PATH                write the picture to PATH (whole or not at all) instead of standard "
    "output; with a folder DIR/ and inputs, convert each into DIR\n",
    "   --format FORMAT        jpeg, png or pgm (default jpeg; -o NAME.png gives png, NAME.pgm "
    "pgm)\n",
    "   --quality N            JPEG quality from 1 to 100 (default 75)\n",
    "   -q, --quiet            no progress texts and no keyword listing: only errors\n",
    "   --any-case             match keywords, classes, END statements and symbolic values in any "
    "case\n",
    "   --confine DIR          read only ordinary files inside DIR; refuse others (exit 22)\n",
    "   --nodata [V]           leave special values (the label's, or V) out of the range; write "
    "them as 0\n",
    "   --stretch MODE         minmax, none, percent:LO,HI or range:LO,HI\n",
    "   --palette              a GIF's colours as gray levels in place of its indices\n",
    "   --orient               turn the picture as the label's display directions say\n",
    "   --threads, -j N        use N threads (default 1); in a batch, N inputs at a time\n",
    "   --index                with -o DIR/: also write a contact sheet DIR/index.html\n",
};

// Builds a label with its data attached: one line of two 8-bit samples, 0x10 and 0x20. The PGM
// check at the end of the file relies on these two values and on the 2 by 1 size.
std::string image_file() {
  return attached_fixed(
      {"LINES = 1", "LINE_SAMPLES = 2", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
      std::string("\x10\x20", 2), 16);
}

TEST(Help, PrintsTheUsageAndEveryOptionAndExitsZero) {
  // The whole text is rebuilt from the usage, a heading and the rows in order, then matched
  // exactly, so an option added to the program, removed or moved needs the same edit in kHelpRows.
  std::string expected = std::string(kUsage) + "\nOptions:\n";
  for (const char* row : kHelpRows) expected += row;
  ScratchDir dir;
  // A readable input is supplied so that the run naming x.jpg could really convert; its absence
  // afterwards then shows that --help won, not that the input failed.
  dir.write("img.lbl", image_file());
  // Wherever --help stands, and whatever else is asked, the text is printed and nothing is
  // converted.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {" --help "},
                                             {"-if", "img.lbl", "-o", "x.jpg", "--help"},
                                             {"--version", "-h"}}) {
    const RunResult r = run_vornex(dir, args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, expected) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  EXPECT_FALSE(dir.exists("x.jpg"));
}

TEST(Version, PrintsTheVersionAndExitsZero) {
  ScratchDir dir;
  // The folder stays empty on purpose: img.lbl does not exist, so exit code 0 with no error text
  // shows that --version is answered without needing the input.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"-if", "img.lbl", "--version"}}) {
    const RunResult r = run_vornex(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "vornex 6.0\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(UnknownArguments, DoubleDashGetsAWarningAndIsPassedOverLikeAnyOther) {
  ScratchDir dir;
  dir.write("img.lbl", image_file());
  // The baseline for both later runs. With -q its error stream carries no progress texts, which
  // lets the warnings below be matched as the complete stream.
  const RunResult plain = run_vornex(dir, {"-q", "-if", "img.lbl"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // Warnings come in argument order and -q does not silence them, even though it is given. The
  // lone "--" is reported like any unknown option, while -x adds no line.
  const RunResult warned = run_vornex(dir, {"--frobnicate", "-q", "-if", "img.lbl", "-x", "--"});
  EXPECT_EQ(warned.exit_code, 0);
  EXPECT_EQ(warned.err,
            "vornex: unknown option \"--frobnicate\" passed over (see vornex --help)\n"
            "vornex: unknown option \"--\" passed over (see vornex --help)\n");
  EXPECT_EQ(warned.out, plain.out);
  // A single-dash argument the converter does not know is passed over without a word.
  const RunResult silent = run_vornex(dir, {"-x", "-Q", "-if", "img.lbl", "-q"});
  EXPECT_EQ(silent.exit_code, 0);
  EXPECT_EQ(silent.err, "");
  EXPECT_EQ(silent.out, plain.out);
}

// The classic rules stand beside the new options.
struct ClassicCase {
  // Appended to each failed check, since the parameterized test's own name does not tell which row
  // it ran.
  const char* what;
  std::vector<std::string> args;
  int exit_code;
  // Standard output and, in the next field, standard error are compared whole, so an empty string
  // demands that nothing was written.
  const char* out;
  const char* err;
};

// The first two rows share their message and differ only in exit code: 11 when nothing follows
// -if, 12 when another option does. In the fifth row -o consumes "-if" as its path, leaving
// img.lbl as a stray argument and no input, hence code 15 and the usage text. The last row shows
// that a message quotes the option with its padding, as typed.
const ClassicCase kClassicCases[] = {
    {"-if last after -o",
     {"-o", "x.jpg", "-if"},
     11,
     "",
     "Command line option \"-if\" must be followed by a file name\n"},
    {"-if then -o",
     {"-if", "-o", "x.jpg"},
     12,
     "",
     "Command line option \"-if\" must be followed by a file name\n"},
    {"name of 2 characters with -q",
     {"-q", "-if", "ab"},
     14,
     "",
     "ERROR - Invalid name for the input file\n"},
    {"no -if with new options", {"-q", "--format", "png", "-o", "x.png"}, 15, kUsage, ""},
    {"-o takes the next argument whatever it is", {"-o", "-if", "img.lbl"}, 15, kUsage, ""},
    {"-o last",
     {"-if", "img.lbl", "-o"},
     20,
     "",
     "Command line option \"-o\" must be followed by PATH\n"},
    {"--format last",
     {"-if", "img.lbl", "--format"},
     20,
     "",
     "Command line option \"--format\" must be followed by FORMAT\n"},
    {"padded options and a later -if replacing an earlier one",
     {" -if ", "missing.lbl", " -q ", "  -if", "img.lbl", "-o  "},
     20,
     "",
     "Command line option \"-o  \" must be followed by PATH\n"},
};

class Classic : public testing::TestWithParam<ClassicCase> {};

TEST_P(Classic, ExitCodeAndTexts) {
  const ClassicCase& c = GetParam();
  ScratchDir dir;
  // Present for every row, so a failure comes from the command line and not from a missing
  // img.lbl.
  dir.write("img.lbl", image_file());
  const RunResult r = run_vornex(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
  EXPECT_EQ(r.out, c.out) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  // These two names are the only output paths ending in a picture extension that the table uses; a
  // row with another output name needs its own check here.
  EXPECT_FALSE(dir.exists("x.jpg")) << c.what;
  EXPECT_FALSE(dir.exists("x.png")) << c.what;
}

// Each row becomes a separate test numbered by its position, so a new row needs no further code.
INSTANTIATE_TEST_SUITE_P(Cases, Classic, testing::ValuesIn(kClassicCases));

TEST(ClassicRules, PaddedOptionsAndALaterIfReplacingAnEarlierOne) {
  ScratchDir dir;
  dir.write("img.lbl", image_file());
  // missing.lbl is never created, so success is possible only if the second -if replaced the
  // first. The empty error stream likewise shows that the padded -q took effect.
  const RunResult r =
      run_vornex(dir, {" -if ", "missing.lbl", " -q ", "  -if", "img.lbl", " -o ", "out.pgm"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The length 13 is 3 bytes for "P5\n", 4 for "2 1\n", 4 for "255\n" and the 2 samples, which
  // must come through unchanged.
  EXPECT_EQ(dir.read("out.pgm"), std::string("P5\n2 1\n255\n\x10\x20", 13));
}

}  // namespace
}  // namespace vornex::test
