// tevcheck reads labels as the converter does and says first what the converter will do
// with them; by default it passes over forms that real labels use and readers accept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/records.h"

namespace vornex::test {
namespace {

RunResult tevcheck(const ScratchDir& dir, const std::vector<std::string>& args) {
  return run_program(TEVCHECK_BINARY, dir, args);
}

// Builds the whole frame printed round one file's messages. Each message must bring its own line
// end; with no messages, two blank lines stand between the rules. tevcheck_test.cpp holds the same
// function, so a change to the frame belongs in both.
std::string framed(const std::string& name, const std::string& messages = "") {
  const std::string dashes(74, '-');
  return "\n" + dashes + "\nParsing File:  " + name + "\n" + dashes + "\n\n" + messages + "\n" +
         dashes + "\nEnd of Parsing File:  " + name + "\n" + dashes + "\n\n";
}

// Forms of real labels: namespaced keyword names, a sequence with its commas on new lines,
// times of day without a date; and one real fault among them.
const char kRealForms[] =
    "PDS_VERSION_ID = PDS3\n"
    "ORB:TDI = 128\n"
    "SPC:SUBF_X2 = 5\n"
    "BAD:NAME:TWO = 1\n"
    "FILTERS = (RED\n"
    "           , GREEN\n"
    "           , BLUE)\n"
    "START = 12:00\n"
    "MID = 12:00:45\n"
    "STOP = 15:24:12Z\n"
    "LATE = 25:61:61.5\n"
    "OBJECT = TABLE\n"
    "END_OBJECT = TABLE\n"
    "END\n";

// Shared by the lenient and the strict expectation, since a name with two colons is reported in
// both modes. The 4 is the place of BAD:NAME:TWO in kRealForms, so a line added above it there
// shifts this number and the later ones.
const char kFault[] =
    " Line 4 -- KEYWORD identifier:  \"BAD:NAME:TWO\"  contains 2 embedded\n"
    "           non-alphanumeric or \"_\" characters\n";

TEST(TevcheckForms, RealLabelFormsPassUnlessStrict) {
  ScratchDir dir;
  dir.write("forms.lbl", kRealForms);
  const std::string summary = "vornex: forms.lbl: no image object\n";
  const RunResult lenient = tevcheck(dir, {"forms.lbl"});
  EXPECT_EQ(lenient.exit_code, 1);
  EXPECT_EQ(lenient.out,
            summary + framed("forms.lbl", std::string(kFault) +
                                              " Line 11 -- Unable to determine the data type "
                                              "of VALUE: \"25:61:61.5\"\n"));
  const RunResult strict = tevcheck(dir, {"--strict", "forms.lbl"});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out,
            summary + framed("forms.lbl",
                             " Line 2 -- KEYWORD identifier:  \"ORB:TDI\"  contains 1 embedded\n"
                             "           non-alphanumeric or \"_\" character\n"
                             " Line 3 -- KEYWORD identifier:  \"SPC:SUBF_X2\"  contains 1 "
                             "embedded\n"
                             "           non-alphanumeric or \"_\" character\n" +
                                 std::string(kFault) +
                                 " Line 7 -- Unable to determine the data type of VALUE LIST "
                                 "element 1:\n"
                                 "           \"RED\n\"\n"
                                 " Line 7 -- Unable to determine the data type of VALUE LIST "
                                 "element 2:\n"
                                 "           \"GREEN\n\"\n"
                                 " Line 8 -- Unable to determine the data type of VALUE: "
                                 "\"12:00\"\n"
                                 " Line 9 -- Unable to determine the data type of VALUE: "
                                 "\"12:00:45\"\n"
                                 " Line 10 -- Unable to determine the data type of VALUE: "
                                 "\"15:24:12Z\"\n"
                                 " Line 11 -- Unable to determine the data type of VALUE: "
                                 "\"25:61:61.5\"\n"));
}

// Only the three forms pass: their near misses are still reported.
TEST(TevcheckForms, NearMissesAreStillReported) {
  struct Case {
    const char* statement;
    const char* message;  // empty: none
  };
  // One colon passes when a name stands on both sides, so "A:" fails; "1A:B" begins with a digit,
  // loses the pass and gets both messages. A time may have a one-digit hour and a second of 60,
  // but hour 24, a one-digit minute and a trailing colon are reported. The "A:" message breaks
  // later than the "1A:B" one because its first line fills 74 characters, where the longer name
  // would need 76.
  const Case cases[] = {
      {"A:B = 1", ""},
      {"A_1:B_2 = 1", ""},
      {"A: = 1",
       " Line 1 -- KEYWORD identifier:  \"A:\"  contains 1 embedded non-alphanumeric\n"
       "           or \"_\" character\n"},
      {"1A:B = 1",
       " Line 1 -- KEYWORD identifier:  \"1A:B\"  does not begin with a letter\n"
       " Line 1 -- KEYWORD identifier:  \"1A:B\"  contains 1 embedded\n"
       "           non-alphanumeric or \"_\" character\n"},
      {"T = 9:05", ""},
      {"T = 23:59:60.25", ""},
      {"T = 24:00", " Line 1 -- Unable to determine the data type of VALUE: \"24:00\"\n"},
      {"T = 12:5", " Line 1 -- Unable to determine the data type of VALUE: \"12:5\"\n"},
      {"T = 12:00:", " Line 1 -- Unable to determine the data type of VALUE: \"12:00:\"\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("x.lbl", std::string(c.statement) + "\nEND\n");
    const RunResult r = tevcheck(dir, {"x.lbl"});
    EXPECT_EQ(r.out, "vornex: x.lbl: no image object\n" + framed("x.lbl", c.message))
        << c.statement;
    // An empty message means exit code 0, so having no image object does not by itself count as a
    // fault.
    EXPECT_EQ(r.exit_code, c.message[0] == '\0' ? 0 : 1) << c.statement;
  }
}

// The image objects and qubes, the one vornex reads, and the state of each data file.
TEST(TevcheckSummary, SaysWhatVornexReadsAndWhetherTheDataAreThere) {
  ScratchDir dir;
  dir.write("p.lbl", label_lines({"KAL_VERSION_ID = KAL3",
                                  "RECORD_TYPE = FIXED_LENGTH",
                                  "RECORD_BYTES = 6",
                                  "^CALIBRATION_IMAGE = \"cal.dat\"",
                                  "^IMAGE = (\"sci.dat\", 2)",
                                  "^BROWSE_IMAGE = \"gone.dat\"",
                                  "^QUBE = \"q.dat\"",
                                  "OBJECT = CALIBRATION_IMAGE",
                                  "  LINES = 2",
                                  "  LINE_SAMPLES = 3",
                                  "  SAMPLE_BITS = 8",
                                  "  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER",
                                  "END_OBJECT",
                                  "OBJECT = IMAGE",
                                  "  LINES = 2",
                                  "  LINE_SAMPLES = 3",
                                  "  SAMPLE_BITS = 16",
                                  "  SAMPLE_TYPE = MSB_INTEGER",
                                  "END_OBJECT",
                                  "OBJECT = BROWSE_IMAGE",
                                  "  LINES = 1",
                                  "  LINE_SAMPLES = 1",
                                  "  SAMPLE_BITS = 8",
                                  "  SAMPLE_TYPE = UNSIGNED_INTEGER",
                                  "END_OBJECT",
                                  "OBJECT = QUBE",
                                  "  CORE_ITEMS = (3, 2, 2)",
                                  "  CORE_ITEM_BYTES = 2",
                                  "  CORE_ITEM_TYPE = MSB_INTEGER",
                                  "END_OBJECT",
                                  "END"}));
  // The sizes follow from the label: 2 lines of 3 one-byte samples are 6 bytes, and a (3, 2, 2)
  // core of 2-byte items is 24. The IMAGE pointer names record 2 of 6-byte records, so its data
  // begin at byte 7. No gone.dat is written, which brings out the message for an absent file.
  dir.write("cal.dat", std::string(6, '\x01'));
  dir.write("sci.dat", std::string(6 + 10, '\x02'));  // 10 of the 12 bytes after record 1
  dir.write("q.dat", std::string(24, '\x03'));
  const RunResult r = tevcheck(dir, {"p.lbl"});
  // The short and the absent data file show in the summary, yet the exit code stays 0 because the
  // label itself has no messages.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "vornex: p.lbl: reads CALIBRATION_IMAGE (line 8)\n"
            "  image object 1: CALIBRATION_IMAGE (line 8), the one vornex reads\n"
            "    2 lines, 3 samples, 1 band, 8-bit MSB_UNSIGNED_INTEGER, uncompressed\n"
            "    data: cal.dat from byte 1: 6 bytes declared, the file holds them\n"
            "  image object 2: IMAGE (line 14)\n"
            "    2 lines, 3 samples, 1 band, 16-bit MSB_INTEGER, uncompressed\n"
            "    data: sci.dat from byte 7: 12 bytes declared, the file holds only 10\n"
            "  image object 3: BROWSE_IMAGE (line 20)\n"
            "    1 lines, 1 samples, 1 band, 8-bit UNSIGNED_INTEGER, uncompressed\n"
            "    data: RyGetFileKeywords: couldn't find gone.dat \n"
            "  qube 1: QUBE (line 26)\n"
            "    CORE_ITEMS = (3, 2, 2), CORE_ITEM_BYTES = 2, CORE_ITEM_TYPE = MSB_INTEGER\n"
            "    data: q.dat from byte 1: 24 bytes declared, the file holds them\n" +
                framed("p.lbl"));
}

// Why there is none: a label in mixed case, or one that holds only a qube.
TEST(TevcheckSummary, SaysWhyThereIsNoImageObject) {
  ScratchDir dir;
  dir.write("mixed.lbl", label_lines({"Object = Image", "  Lines = 1", "End_Object", "End"}));
  dir.write("qube.lbl", label_lines({"OBJECT = SPECTRAL_QUBE", "  CORE_ITEMS = (1, 1, 1)",
                                     "END_OBJECT", "END"}));
  const RunResult mixed = tevcheck(dir, {"mixed.lbl"});
  // Only the first line is compared. Without a line end, npos + 1 wraps to 0 and the empty text
  // fails the comparison.
  EXPECT_EQ(mixed.out.substr(0, mixed.out.find('\n') + 1),
            "vornex: mixed.lbl: no image object as the label is spelled: it writes its "
            "statements, keywords or classes in lower or mixed case (vornex --any-case reads "
            "it)\n");
  const RunResult qube = tevcheck(dir, {"qube.lbl"});
  EXPECT_EQ(qube.exit_code, 0);
  // The label has neither RECORD_TYPE nor a pointer to its data, so the data line carries an error
  // text, and the two absent core keywords show as (none).
  EXPECT_EQ(qube.out,
            "vornex: qube.lbl: no image object, only a qube (vornex --object QUBE reads it)\n"
            "  qube 1: SPECTRAL_QUBE (line 1)\n"
            "    CORE_ITEMS = (1, 1, 1), CORE_ITEM_BYTES = (none), CORE_ITEM_TYPE = (none)\n"
            "    data: RyGetFileKeywords: RECORD_TYPE keyword not found.\n" +
                framed("qube.lbl"));
}

// A label in variable-length records is read as its records, not as text (whose length
// words would become identifiers), and its messages name the file.
TEST(TevcheckReading, VariableLengthRecordsAreReadAsRecords) {
  ScratchDir dir;
  // Records take the place of text lines in the numbering: "OBJECT = IMAGE" is the fifth and the
  // second "A" the eleventh. Odd lengths, as in "A = 1" (5 bytes and a pad), mix with even ones,
  // as in "OBJECT = IMAGE" (14), so the pad bytes must be skipped correctly to find the next
  // length word.
  dir.write("v.lbl",
            variable_label({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
                            "RECORD_BYTES = 3", "^IMAGE = \"v.dat\"", "OBJECT = IMAGE", "LINES = 2",
                            "LINE_SAMPLES = 3", "SAMPLE_BITS = 8",
                            "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "A = 1", "A = 2", "END_OBJECT"}));
  dir.write("v.dat", std::string(6, '\x05'));
  const RunResult r = tevcheck(dir, {"v.lbl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "vornex: v.lbl: reads IMAGE (line 5)\n"
            "  image object 1: IMAGE (line 5), the one vornex reads\n"
            "    2 lines, 3 samples, 1 band, 8-bit MSB_UNSIGNED_INTEGER, uncompressed\n"
            "    data: v.dat from byte 1: 6 bytes declared, the file holds them\n" +
                framed("v.lbl", " Line 11 -- Duplicate KEYWORD identifier:  \"A\"\n"));
}

// A GIF picture is read through the label vornex makes from it: nothing is parsed, and -p
// prints that label.
TEST(TevcheckReading, GifPictureGivesTheLabelMadeFromIt) {
  GifFile gif;
  gif.width = 2;
  gif.height = 1;
  gif.global_table = gif_color_table(2);
  GifImage image;
  image.width = 2;
  image.height = 1;
  image.indices = {0, 1};
  // GIF allows no code size below 2, even for two colours. Codes then start 3 bits wide, and
  // clear, 0, 1 and end make 12 bits, which need 2 bytes.
  image.min_code_size = 2;
  gif.images.push_back(image);
  ScratchDir dir;
  dir.write("pic.gif", encode_gif(gif));
  const RunResult r = tevcheck(dir, {"pic.gif"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The image data begin at byte 30, after 6 bytes of signature, 7 of screen descriptor, 6 of
  // colour table (2 entries) and 10 of image descriptor. The 6 bytes from there are the code size,
  // a block length, 2 bytes of codes, the block terminator and the file trailer.
  EXPECT_EQ(r.out,
            "vornex: pic.gif: a GIF picture, read through the label made from it; reads "
            "GIF_IMAGE\n"
            "  image object 1: GIF_IMAGE, the one vornex reads\n"
            "    1 lines, 2 samples, 1 band, 8-bit UNSIGNED_INTEGER, GIF\n"
            "    data: pic.gif from byte 30: the file holds 6 bytes from there\n");
  const RunResult printed = tevcheck(dir, {"-p", "pic.gif"});
  EXPECT_EQ(printed.exit_code, 0);
  // With -p standard output is kept for the label, so the same summary moves to standard error
  // unchanged.
  EXPECT_EQ(printed.err, r.out);
  EXPECT_NE(printed.out.find("\nOBJECT = GIF_IMAGE\n  LINES         = 1\n"), std::string::npos)
      << printed.out;
  EXPECT_EQ(printed.out.find("GIF89a"), std::string::npos);
}

}  // namespace
}  // namespace vornex::test
