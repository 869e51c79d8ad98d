// Tests of the tevcheck label checker: the real binary run in a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using vornex::test::RunResult;
using vornex::test::ScratchDir;

RunResult tevcheck(const ScratchDir& dir, const std::vector<std::string>& args) {
  return vornex::test::run_program(TEVCHECK_BINARY, dir, args);
}

// The header and footer that frame the messages of every file the parser reads.
std::string framed(const std::string& name, const std::string& messages = "") {
  const std::string dashes(74, '-');
  return "\n" + dashes + "\nParsing File:  " + name + "\n" + dashes + "\n\n" + messages + "\n" +
         dashes + "\nEnd of Parsing File:  " + name + "\n" + dashes + "\n\n";
}

const char kClean[] =
    "KAL_VERSION_ID = KAL3\n"
    "OBJECT = IMAGE\n"
    "  LINES = 2\n"
    "  LINE_SAMPLES = 3\n"
    "END_OBJECT = IMAGE\n"
    "END\n";

// What tevcheck says first about kClean, which names no data file.
std::string clean_summary(const std::string& name) {
  return "vornex: " + name +
         ": reads IMAGE (line 2)\n"
         "  image object 1: IMAGE (line 2), the one vornex reads\n"
         "    keywords: RyGetImageKeywords: SAMPLE_BITS keyword missing.\n"
         "    data: RyGetFileKeywords: RECORD_TYPE keyword not found.\n";
}

// The summary for a label with neither an image object nor a qube, as with the TABLE and bare
// keyword labels below.
std::string no_image(const std::string& name) { return "vornex: " + name + ": no image object\n"; }

TEST(Tevcheck, CleanLabelEndsWithZero) {
  ScratchDir dir;
  dir.write("clean.lbl", kClean);
  const RunResult r = tevcheck(dir, {"clean.lbl"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, clean_summary("clean.lbl") + framed("clean.lbl"));
  EXPECT_EQ(r.err, "");
}

TEST(Tevcheck, MessagesAreWrittenAndEndWithOne) {
  ScratchDir dir;
  dir.write("bad.lbl",
            "A = 1\n"
            "A = 2\n"
            "BAD-NAME-HERE = \"a text with an \"embedded\" quote that is long enough to wrap\"\n"
            "OBJECT = IMAGE\n"
            "END\n");
  const RunResult r = tevcheck(dir, {"bad.lbl"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "vornex: bad.lbl: reads IMAGE (line 4)\n"
            "  image object 1: IMAGE (line 4), the one vornex reads\n"
            "    keywords: RyGetImageKeywords: LINES keyword missing.\n"
            "    data: RyGetFileKeywords: RECORD_TYPE keyword not found.\n" +
                framed("bad.lbl",
                       " Line 2 -- Duplicate KEYWORD identifier:  \"A\"\n"
                       " Line 3 -- KEYWORD identifier:  \"BAD-NAME-HERE\"  contains 2 embedded\n"
                       "           non-alphanumeric or \"_\" characters\n"
                       " Line 3 -- Embedded double quote in VALUE\n"
                       " Line 5 -- Not enough END_OBJECT statements.  Some objects may be\n"
                       "           incomplete\n"));
  EXPECT_EQ(r.err, "");
}

// An empty file is no label for vornex: it says so as vornex does.
TEST(Tevcheck, EmptyFileCannotBeRead) {
  ScratchDir dir;
  dir.write("empty.lbl", "");
  const RunResult r = tevcheck(dir, {"empty.lbl"});
  // The file holds 0 of the 6 bytes needed to tell its record type, so nothing is parsed and no
  // frame follows. This outcome gives 1 with the text on standard output, whereas a missing file
  // gives 2 with the text on standard error.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "vornex: empty.lbl: the label cannot be read\n"
            "  RylOpenStream: FREAD() failed to read 6 bytes to determine actual record type.\n"
            "  RyParseLabelFile: RylOpenStream returned error.\n");
}

TEST(Tevcheck, FollowsStructurePointers) {
  ScratchDir dir;
  dir.write("t.lbl",
            "OBJECT = TABLE\n"
            "  ^STRUCTURE = \"COLS.FMT\"\n"
            "  OBJECT = CONTAINER\n"
            "    ^STRUCTURE = \"GONE.FMT\"\n"
            "  END_OBJECT = CONTAINER\n"
            "END_OBJECT = TABLE\n"
            "END\n");
  dir.write("COLS.FMT", "OBJECT = COLUMN\n  NAME = _X\nEND_OBJECT = COLUMN\n");
  const RunResult r = tevcheck(dir, {"t.lbl"});
  EXPECT_EQ(r.exit_code, 1);
  // The messages of the label come first, then those of the included file (found in the
  // working folder, under the name the label gives) in its own frame, then the pointer
  // that could not be followed.
  EXPECT_EQ(r.out,
            no_image("t.lbl") + framed("t.lbl") +
                framed("COLS.FMT", " Line 2 -- First character is an underscore in VALUE\n") +
                " Line 4 -- Unable to locate ^*STRUCTURE file:  GONE.FMT\n");
}

TEST(Tevcheck, CleanStructureFileKeepsZero) {
  ScratchDir dir;
  dir.write("t.lbl", "OBJECT = TABLE\n  ^STRUCTURE = \"COLS.FMT\"\nEND_OBJECT = TABLE\nEND\n");
  dir.write("COLS.FMT", "OBJECT = COLUMN\n  NAME = X\nEND_OBJECT = COLUMN\n");
  const RunResult r = tevcheck(dir, {"t.lbl"});
  // An included file adds its own frame but, with no messages in it, leaves the exit code at 0.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, no_image("t.lbl") + framed("t.lbl") + framed("COLS.FMT"));
}

// Several files: the worst outcome decides the exit code.
struct ManyCase {
  std::vector<std::string> files;
  // 0 when no file has messages, 1 when one has, 2 when a file cannot be read.
  int exit_code;
};
class TevcheckFiles : public testing::TestWithParam<ManyCase> {};
TEST_P(TevcheckFiles, WorstOutcomeWins) {
  ScratchDir dir;
  dir.write("clean.lbl", kClean);
  dir.write("dup.lbl", "A = 1\nA = 1\nEND\n");
  // This file is what makes "folder" exist, so that a directory can be passed as an argument.
  dir.write("folder/inside.lbl", kClean);
  const RunResult r = tevcheck(dir, GetParam().files);
  EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.out << r.err;
  // Every readable file is checked, whatever comes before it.
  for (const std::string& f : GetParam().files) {
    // missing.lbl and folder are left out, as they have no frame to find.
    if (f == "clean.lbl" || f == "dup.lbl") {
      EXPECT_NE(r.out.find("Parsing File:  " + f + "\n"), std::string::npos) << f;
    }
  }
}
// The worse outcome comes first in some sets and last in another, so taking the code of the last
// file alone, or stopping at the first bad one, would fail. In the last set the outcomes are 1, 2
// and 0, and the 2 must survive the clean file.
INSTANTIATE_TEST_SUITE_P(Sets, TevcheckFiles,
                         testing::Values(ManyCase{{"clean.lbl", "clean.lbl"}, 0},
                                         ManyCase{{"clean.lbl", "dup.lbl"}, 1},
                                         ManyCase{{"dup.lbl", "clean.lbl"}, 1},
                                         ManyCase{{"missing.lbl", "dup.lbl"}, 2},
                                         ManyCase{{"dup.lbl", "folder", "clean.lbl"}, 2}));

TEST(Tevcheck, UnreadableFilesSayWhy) {
  ScratchDir dir;
  dir.write("folder/x.lbl", kClean);
  const RunResult missing = tevcheck(dir, {"missing.lbl"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  // The part after the file name is the system's error text, so these expectations depend on the
  // wording of the platform's C library.
  EXPECT_EQ(missing.err, "tevcheck: cannot read missing.lbl: No such file or directory\n");
  const RunResult folder = tevcheck(dir, {"folder"});
  EXPECT_EQ(folder.exit_code, 2);
  EXPECT_EQ(folder.err, "tevcheck: cannot read folder: Is a directory\n");
}

TEST(Tevcheck, CommandLine) {
  ScratchDir dir;
  dir.write("a.lbl", kClean);
  dir.write("-dash.lbl", kClean);
  const RunResult help = tevcheck(dir, {"-h"});
  EXPECT_EQ(help.exit_code, 0);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the help text is left open.
  EXPECT_EQ(help.out.rfind("Usage: tevcheck [-p] [--strict] FILE...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
  struct Bad {
    std::vector<std::string> args;
    const char* complaint;
  };
  // An option does not count as a file, so "-p" alone is answered like an empty command line.
  // Repeating the same name after -p still makes two files.
  const Bad bad[] = {
      {{}, "tevcheck: no label file given\n"},
      {{"-x", "a.lbl"}, "tevcheck: unknown option -x\n"},
      {{"-p"}, "tevcheck: no label file given\n"},
      {{"-p", "a.lbl", "a.lbl"}, "tevcheck: -p prints one label file\n"},
  };
  for (const Bad& b : bad) {
    const RunResult r = tevcheck(dir, b.args);
    EXPECT_EQ(r.exit_code, 2) << b.complaint;
    EXPECT_EQ(r.out, "");
    // The complaint comes before the same help text that -h prints, but on standard error. With -x
    // the good a.lbl beside it is not checked either, as standard output stays empty.
    EXPECT_EQ(r.err, b.complaint + help.out);
  }
  // After "--" a name that begins with "-" is a file.
  const RunResult dash = tevcheck(dir, {"--", "-dash.lbl"});
  EXPECT_EQ(dash.exit_code, 0);
  EXPECT_EQ(dash.out, clean_summary("-dash.lbl") + framed("-dash.lbl"));
}

TEST(TevcheckPrint, PrintsTheLabelTidy) {
  ScratchDir dir;
  // GROUP and END_GROUP come out as OBJECT and END_OBJECT, bare ends gain their name, and what
  // follows END is dropped. Equals signs line up within one object: ROWS is padded to the 10
  // characters of ^STRUCTURE. The second line of the quoted note keeps its 4 spaces, since they
  // belong to the value.
  dir.write("messy.lbl",
            "KAL_VERSION_ID=KAL3\n"
            "\n"
            "/* the table */\n"
            "OBJECT = TABLE\n"
            "ROWS=2   /* rows */\n"
            "\t^STRUCTURE=\"COLS.FMT\"\n"
            "GROUP = G\n"
            "    NOTE =   \"two\n"
            "    lines\"\n"
            "END_GROUP\n"
            "END_OBJECT\n"
            "END\n"
            "binary data after the label \x01\x02\n");
  dir.write("COLS.FMT", "OBJECT = COLUMN\n  NAME = X\nEND_OBJECT = COLUMN\n");
  const RunResult r = tevcheck(dir, {"-p", "messy.lbl"});
  EXPECT_EQ(r.exit_code, 0);
  // The included columns stay in their own file.
  EXPECT_EQ(r.out,
            "KAL_VERSION_ID = KAL3 \n"
            "\n"
            "/* the table */\n"
            "OBJECT = TABLE \n"
            "  ROWS       = 2 /* rows */\n"
            "  ^STRUCTURE = \"COLS.FMT\" \n"
            "  OBJECT = G \n"
            "    NOTE = \"two\n"
            "    lines\" \n"
            "  END_OBJECT = G \n"
            "END_OBJECT = TABLE \n"
            "END\n");
  EXPECT_EQ(r.err, no_image("messy.lbl") + framed("messy.lbl") + framed("COLS.FMT"));

  // The tidy text checks clean and prints the same again.
  dir.write("tidy.lbl", r.out);
  const RunResult again = tevcheck(dir, {"-p", "tidy.lbl"});
  EXPECT_EQ(again.exit_code, 0);
  // A layout that added a space or an indent on each pass would differ here.
  EXPECT_EQ(again.out, r.out);
}

TEST(TevcheckPrint, MessagesGoToStandardError) {
  ScratchDir dir;
  dir.write("dup.lbl", "A = 1\nA = 1\nEND\n");
  const RunResult r = tevcheck(dir, {"-p", "dup.lbl"});
  EXPECT_EQ(r.exit_code, 1);
  // The label is printed although it has a message, and both A lines are kept: -p changes the
  // layout and does not remove duplicates.
  EXPECT_EQ(r.out, "A = 1 \nA = 1 \nEND\n");
  EXPECT_EQ(r.err, no_image("dup.lbl") +
                       framed("dup.lbl", " Line 2 -- Duplicate KEYWORD identifier:  \"A\"\n"));
  const RunResult missing = tevcheck(dir, {"-p", "missing.lbl"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
}

}  // namespace
