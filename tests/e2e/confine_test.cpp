// --confine DIR through the real binary: every file a label names, the label itself and
// the camera hand-off's files must be ordinary files inside DIR; anything else is refused
// in one line before it is opened (exit code 22), and what lies inside converts exactly
// as without the option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/camera_encoder.h"
#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

namespace fs = std::filesystem;

// The tests build a confining folder with a neighbour outside it, run the converter with and
// without the option, and compare exit codes and texts. Rows of refused pointers carry the exact
// line expected; rows of allowed ones run twice and must give equal results. Scratch paths differ
// from test to test, so the rows hold placeholders that are filled in when a test runs. Further
// tests cover structure files, the label itself, a fifo, the camera hand-off and a bad value of
// the option. Expected pictures are encoded from the known pixel bytes.
const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";
// Two lines of four 8-bit samples need 8 bytes. kPixels, kSecret and the two 4-byte records of
// fixed_records() all have that size, so a change to one of them has to be made to the others as
// well.
const std::vector<std::string> kImage = {"LINES = 2", "LINE_SAMPLES = 4",
                                         "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};
// The length is given because the first byte is zero; without it the string would end there and be
// empty.
const std::string kPixels = std::string("\x00\x10\x20\x30\x40\x50\x60\x70", 8);
// Eight characters, so that a run that does reach this file can turn it into a complete picture.
const std::string kSecret = "SECRET!!";

// A detached label: KAL_VERSION_ID, `root` (the record keywords and pointers), then an IMAGE
// object of `image` keywords.
std::string detached_label(const std::vector<std::string>& root,
                           const std::vector<std::string>& image) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), root.begin(), root.end());
  lines.emplace_back("OBJECT = IMAGE");
  for (const std::string& k : image) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

// The pointer is inserted as it stands, so the caller supplies the quotes or the form with a
// record number, such as ("outdir/secret.img", 1).
std::vector<std::string> fixed_records(const std::string& pointer) {
  return {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 4", "FILE_RECORDS = 2",
          "^IMAGE = " + pointer};
}

// The keyword listing of an IMAGE object of `image` keywords (values of at most 30 characters).
std::string listing(const std::vector<std::string>& image) {
  std::string text = "\nOBJECT = IMAGE\n";
  for (const std::string& k : image) text += "   " + k + "\n";
  // Together with the newline of the last keyword this leaves two empty lines, and a refusal line
  // can follow directly.
  return text + "\n\n";
}

// Replaces every {IN}, {OUT} and {BASE} in `text`.
std::string filled(std::string text, const std::string& base) {
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{IN}", base + "/in"},
                                    {"{OUT}", base + "/out"},
                                    {"{BASE}", base}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), value);
      // The search goes on behind the inserted value, so a value that contained its own mark could
      // not be replaced for ever. With the base "/t", "{OUT}/a" becomes "/t/out/a" and the search
      // resumes at position 6.
      at += value.size();
    }
  }
  return text;
}

// A scratch folder holding the confining folder in/ (with an image, links, a fifo and a
// folder) and beside it out/ (a secret the labels in in/ must not reach). The working
// folder of the runs is the scratch folder itself, outside in/.
struct Confined {
  // Members are initialised in the order of their declaration: base needs dir, and in and out need
  // base, so this order must be kept.
  ScratchDir dir;
  // Refusals print resolved paths. If the scratch path itself contains a link, only its canonical
  // form matches what the converter writes.
  std::string base = fs::canonical(dir.path()).string();
  std::string in = base + "/in";
  std::string out = base + "/out";

  // The files are written first because that brings in/ and out/ into being, and the links, the
  // folder and the fifo below need in/ to exist.
  Confined() {
    dir.write("in/data.img", kPixels);
    dir.write("out/secret.img", kSecret);
    dir.write("out/secret.fmt", label_lines({"SECRET_KEY = 42"}));
    // This file lies in the working folder itself, which is outside in/, and has no namesake
    // beside the labels.
    dir.write("cwd.img", kSecret);
    fs::create_symlink(out + "/secret.img", in + "/link.img");
    // A relative target is resolved from the folder of the link, so this one stays inside in/,
    // unlike the links to absolute paths under out/.
    fs::create_symlink("data.img", in + "/inlink.img");
    fs::create_symlink(out, in + "/outdir");
    fs::create_directory(in + "/dir.img");
    // The fatal ASSERT macros cannot be used in a constructor, so a failure is recorded here and
    // the test goes on.
    EXPECT_EQ(::mkfifo((in + "/pipe.img").c_str(), 0600), 0);
  }

  // The option is put before the given arguments. Passing false gives the same run without it,
  // from the same working folder, which makes the two directly comparable.
  RunResult run(const std::vector<std::string>& args, bool confined = true) const {
    std::vector<std::string> all;
    if (confined) all = {"--confine", in};
    all.insert(all.end(), args.begin(), args.end());
    return run_vornex(dir, all, 20);
  }
};

struct RefusedCase {
  const char* what;
  std::vector<std::string> root;   // with {IN}, {OUT}
  std::vector<std::string> image;  // the IMAGE object's keywords
  const char* refusal;             // the one line, with {IN}, {OUT}, {BASE}
};

// The first list is taken by value, so the shared constant passed in stays unchanged. The added
// keywords go to the end, and the expected listing follows that order.
std::vector<std::string> with(std::vector<std::string> keywords,
                              const std::vector<std::string>& more) {
  keywords.insert(keywords.end(), more.begin(), more.end());
  return keywords;
}

// This has to stand above kRefusedCases. Both are built at program start in the order of the file,
// and the table copies this list.
const std::vector<std::string> kHfdImage =
    with(kImage, {"ENCODING_TYPE = HUFFMAN_FIRST_DIFFERENCE"});

// An absolute path that is already outside is said to lie outside; a relative name, a ../ path or
// a link is reported with the place it resolves to. The kind of file takes precedence over its
// place: /dev/zero is outside too, yet it is called a device. Relative names are tried beside the
// label first, hence {IN}/link.img, while cwd.img, found only in the working folder, is printed
// bare. In the histogram row the ^IMAGE file is an ordinary one inside, so the refusal can only
// concern the other pointer.
const RefusedCase kRefusedCases[] = {
    {"an absolute path outside", fixed_records("\"{OUT}/secret.img\""), kImage,
     "Refused to open the ^IMAGE file {OUT}/secret.img: it lies outside {IN}"},
    {"../ out of the folder", fixed_records("\"../out/secret.img\""), kImage,
     "Refused to open the ^IMAGE file {IN}/../out/secret.img: it resolves to {OUT}/secret.img, "
     "outside {IN}"},
    {"a link inside to a file outside", fixed_records("\"link.img\""), kImage,
     "Refused to open the ^IMAGE file {IN}/link.img: it resolves to {OUT}/secret.img, outside "
     "{IN}"},
    {"a link inside to a folder outside", fixed_records("(\"outdir/secret.img\", 1)"), kImage,
     "Refused to open the ^IMAGE file {IN}/outdir/secret.img: it resolves to {OUT}/secret.img, "
     "outside {IN}"},
    {"another spelling of a name is checked too", fixed_records("\"LINK.IMG\""), kImage,
     "Refused to open the ^IMAGE file {IN}/link.img: it resolves to {OUT}/secret.img, outside "
     "{IN}"},
    {"the name found in the working folder", fixed_records("\"cwd.img\""), kImage,
     "Refused to open the ^IMAGE file cwd.img: it resolves to {BASE}/cwd.img, outside {IN}"},
    {"a device", fixed_records("\"/dev/zero\""), kImage,
     "Refused to open the ^IMAGE file /dev/zero: it is a device, not an ordinary file"},
    {"a fifo", fixed_records("\"{IN}/pipe.img\""), kImage,
     "Refused to open the ^IMAGE file {IN}/pipe.img: it is a fifo, not an ordinary file"},
    {"a folder", fixed_records("\"dir.img\""), kImage,
     "Refused to open the ^IMAGE file {IN}/dir.img: it is a folder, not an ordinary file"},
    {"a GIF picture outside", fixed_records("\"{OUT}/secret.img\""),
     with(kImage, {"ENCODING_TYPE = GIF"}),
     "Refused to open the ^IMAGE file {OUT}/secret.img: it lies outside {IN}"},
    {"a Clementine image outside", fixed_records("\"{OUT}/secret.img\""),
     with(kImage, {"ENCODING_TYPE = CLEM-JPEG"}),
     "Refused to open the ^IMAGE file {OUT}/secret.img: it lies outside {IN}"},
    {"a previous-pixel image outside",
     fixed_records("\"{OUT}/secret.img\""),
     {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 16",
      "ENCODING_TYPE = PREVIOUS_PIXEL"},
     "Refused to open the ^IMAGE file {OUT}/secret.img: it lies outside {IN}"},
    {"an encoding histogram outside",
     {"RECORD_TYPE = VARIABLE_LENGTH", "RECORD_BYTES = 100",
      "^ENCODING_HISTOGRAM = \"{OUT}/secret.img\"", "^IMAGE = \"data.img\"",
      "OBJECT = ENCODING_HISTOGRAM", "  ITEMS = 511", "  ITEM_TYPE = VAX_INTEGER",
      "  ITEM_BITS = 32", "END_OBJECT = ENCODING_HISTOGRAM"},
     kHfdImage,
     "Refused to open the ^ENCODING_HISTOGRAM file {OUT}/secret.img: it lies outside {IN}"},
};

// GoogleTest finds this overload through the namespace of the type and prints the description for
// a failed row instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class RefusedPointer : public testing::TestWithParam<RefusedCase> {};

// The label itself lies inside, so the run gets past it and prints the whole listing; the pointer
// is refused only when the image data are about to be opened.
TEST_P(RefusedPointer, IsToldInOneLineAndEndsTheRunWith22) {
  const RefusedCase& c = GetParam();
  Confined box;
  std::vector<std::string> root;
  for (const std::string& line : c.root) root.push_back(filled(line, box.base));
  box.dir.write("in/x.lbl", detached_label(root, c.image));
  const RunResult r = box.run({"-if", box.in + "/x.lbl"});
  EXPECT_EQ(r.exit_code, 22) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
  // The image keywords go into the listing without filled(), so placeholders may stand in root and
  // refusal but not in image.
  EXPECT_EQ(r.err, kPreamble + listing(c.image) + filled(c.refusal, box.base) + "\n") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedPointer, testing::ValuesIn(kRefusedCases));

TEST(Confine, WithoutTheOptionAPointerOutsideIsReadAsPixels) {
  // What the option is for: the secret's bytes become the picture.
  Confined box;
  box.dir.write("in/x.lbl", detached_label(fixed_records("\"../out/secret.img\""), kImage));
  const RunResult r = box.run({"-if", box.in + "/x.lbl"}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The characters become gray levels, beginning with 'S' as 83, in two lines of four.
  EXPECT_EQ(r.out,
            encode_gray_jpeg(2, 4, std::vector<std::uint8_t>(kSecret.begin(), kSecret.end())));
}

TEST(Confine, AFifoIsNeverOpened) {
  // A writer that opens without blocking succeeds only while a reader has the fifo open.
  // Without the option the run opens it (and then reads its end); with it, never.
  for (const bool confined : {false, true}) {
    Confined box;
    box.dir.write("in/x.lbl", detached_label(fixed_records("\"" + box.in + "/pipe.img\""), kImage));
    std::atomic<bool> done{false};
    std::atomic<int> readers{0};
    std::thread writer([&] {
      while (!done) {
        // With O_NONBLOCK, opening a fifo for writing fails at once when there is no reader,
        // instead of waiting for one. The loop can therefore keep asking, once a millisecond,
        // while the converter runs.
        const int fd = ::open((box.in + "/pipe.img").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          ++readers;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const RunResult r = box.run({"-if", box.in + "/x.lbl"}, confined);
    // The thread uses box, done and readers by reference, so it has to be stopped and joined
    // before they go out of scope. Joining before the checks also makes the count final, and a
    // thread destroyed without being joined would end the whole program.
    done = true;
    writer.join();
    if (confined) {
      EXPECT_EQ(r.exit_code, 22);
      EXPECT_EQ(readers, 0);
    } else {
      // 128 + 9 is the usual status of a process killed by SIGKILL.
      EXPECT_NE(r.exit_code, 128 + 9) << "the run waited for a writer until it was killed";
      EXPECT_GT(readers, 0);
    }
  }
}

// A structure file is opened while the label is still being read, so this refusal comes straight
// after the preamble, with no listing in between.
TEST(Confine, AStructureFileOutsideIsNeverListed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"{OUT}/secret.fmt\"",
       "Refused to open the ^STRUCTURE file {OUT}/secret.fmt: it lies outside {IN}"},
      {"\"../out/secret.fmt\"",
       "Refused to open the ^STRUCTURE file {IN}/../out/secret.fmt: it resolves to "
       "{OUT}/secret.fmt, outside {IN}"},
      {"\"outdir/secret.fmt\"",
       "Refused to open the ^STRUCTURE file {IN}/outdir/secret.fmt: it resolves to "
       "{OUT}/secret.fmt, outside {IN}"},
  };
  for (const auto& [pointer, refusal] : cases) {
    Confined box;
    const std::vector<std::string> keywords =
        with(kImage, {"^STRUCTURE = " + filled(pointer, box.base)});
    box.dir.write("in/x.lbl", detached_label(fixed_records("\"data.img\""), keywords));
    // The run without the option shows that the pointer really leads to the file. Otherwise a
    // pointer that finds nothing would prove little about the refusal.
    const RunResult open = box.run({"-if", box.in + "/x.lbl"}, false);
    EXPECT_NE(open.err.find("SECRET_KEY = 42"), std::string::npos) << pointer;
    const RunResult r = box.run({"-if", box.in + "/x.lbl"});
    EXPECT_EQ(r.exit_code, 22) << pointer;
    EXPECT_EQ(r.out, "") << pointer;
    EXPECT_EQ(r.err, kPreamble + filled(refusal, box.base) + "\n") << pointer;
  }
}

// The message names the label as it was given on the command line: by an absolute path outside, by
// a relative path to a link inside, or as a device. Nothing is listed, since the label is never
// read.
TEST(Confine, TheLabelItselfMustLieInside) {
  Confined box;
  box.dir.write("out/x.lbl", detached_label(fixed_records("\"secret.img\""), kImage));
  fs::create_symlink(box.out + "/x.lbl", box.in + "/x.lbl");
  for (const auto& [name, refusal] : std::vector<std::pair<std::string, std::string>>{
           {box.out + "/x.lbl", "Refused to open the input file {OUT}/x.lbl: it lies outside {IN}"},
           {"in/x.lbl",
            "Refused to open the input file in/x.lbl: it resolves to {OUT}/x.lbl, outside {IN}"},
           {"/dev/zero",
            "Refused to open the input file /dev/zero: it is a device, not an ordinary file"},
       }) {
    const RunResult r = box.run({"-if", name});
    EXPECT_EQ(r.exit_code, 22) << name;
    EXPECT_EQ(r.err, kPreamble + filled(refusal, box.base) + "\n") << name;
  }
}

struct AllowedCase {
  const char* what;
  const char* label;               // where the label is written, under in/
  std::vector<std::string> root;   // with {IN}
  std::vector<std::string> extra;  // more IMAGE keywords
  const char* confine;             // the option's value, with {IN}
};

// Labels under sub/ make a ../ pointer climb only as far as in/, so it never leaves the folder.
// The row with {IN}/../in/ shows that the option's value is resolved before paths are compared
// with it.
const AllowedCase kAllowedCases[] = {
    {"a name beside the label", "x.lbl", fixed_records("\"data.img\""), {}, "{IN}"},
    {"an absolute path inside", "x.lbl", fixed_records("\"{IN}/data.img\""), {}, "{IN}"},
    {"../ that stays inside", "sub/x.lbl", fixed_records("(\"../data.img\", 1)"), {}, "{IN}"},
    {"a link that stays inside", "x.lbl", fixed_records("\"inlink.img\""), {}, "{IN}"},
    {"the folder named with ../ and a trailing slash",
     "x.lbl",
     fixed_records("\"data.img\""),
     {},
     "{IN}/../in/"},
    {"a structure file through ../ inside",
     "sub/x.lbl",
     fixed_records("(\"../data.img\", 1)"),
     {"^STRUCTURE = \"../fmt/k.fmt\""},
     "{IN}"},
    {"a structure file through a link inside",
     "x.lbl",
     fixed_records("\"data.img\""),
     {"^STRUCTURE = \"fmtlink.fmt\""},
     "{IN}"},
};

void PrintTo(const AllowedCase& c, std::ostream* os) { *os << c.what; }

class AllowedPointer : public testing::TestWithParam<AllowedCase> {};

// The run without the option serves as the reference for exit code, messages and picture. The
// result is then compared with the known pixels too, so two runs that were wrong in the same way
// would still fail.
TEST_P(AllowedPointer, ConvertsExactlyAsWithoutTheOption) {
  const AllowedCase& c = GetParam();
  Confined box;
  box.dir.write("in/fmt/k.fmt", label_lines({"EXTRA_KEY = 7"}));
  fs::create_symlink("fmt/k.fmt", box.in + "/fmtlink.fmt");
  std::vector<std::string> root;
  for (const std::string& line : c.root) root.push_back(filled(line, box.base));
  box.dir.write(std::string("in/") + c.label, detached_label(root, with(kImage, c.extra)));
  const std::string label = box.in + "/" + c.label;
  const RunResult plain = box.run({"-if", label}, false);
  // The option's value comes from the row here, so box.run(), which passes in/ itself, cannot be
  // used.
  const RunResult confined =
      run_vornex(box.dir, {"--confine", filled(c.confine, box.base), "-if", label}, 20);
  ASSERT_EQ(plain.exit_code, 0) << c.what << plain.err;
  EXPECT_EQ(confined.exit_code, 0) << c.what << confined.err;
  EXPECT_EQ(confined.err, plain.err) << c.what;
  EXPECT_EQ(confined.out, plain.out) << c.what;
  EXPECT_EQ(confined.out,
            encode_gray_jpeg(2, 4, std::vector<std::uint8_t>(kPixels.begin(), kPixels.end())))
      << c.what;
  // An equal listing is not enough for these rows; the key must appear, which shows that the
  // structure file was found and read.
  if (!c.extra.empty()) {
    EXPECT_NE(confined.err.find("EXTRA_KEY = 7"), std::string::npos) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllowedPointer, testing::ValuesIn(kAllowedCases));

// An uncompressed camera file of one fragment of 16 lines.
std::string camera_input(int width, std::vector<std::uint8_t>& pixels) {
  CameraFragment f;
  f.width = width;
  f.fragment_lines = 16;
  f.image_lines = 16;
  // The values wrap at 256, for example 37 * 7 = 259 is stored as 3. The same bytes are handed
  // back through pixels as the expected picture.
  for (int i = 0; i < width * 16; ++i) f.data.push_back(static_cast<std::uint8_t>(i * 7));
  f.last = true;
  pixels = f.data;
  return camera_file(camera_label(default_camera_label_lines(width, 16)), {f});
}

// With -m the converter writes a decompressed file, ab123.tmp for ab123.img, into the working
// folder and converts from it. Both the camera file and the working folder must therefore lie
// inside DIR.
TEST(Confine, TheCameraHandOffWritesAndReadsInsideOnly) {
  std::vector<std::uint8_t> pixels;
  {
    // The working folder inside: the same run as without the option.
    ScratchDir plain;
    ScratchDir confined;
    plain.write("ab123.img", camera_input(32, pixels));
    // Each run needs a folder of its own, as both write a file called ab123.tmp.
    confined.write("ab123.img", camera_input(32, pixels));
    const RunResult a = run_vornex(plain, {"-m", "-if", "ab123.img"});
    const RunResult b = run_vornex(confined, {"--confine", ".", "-m", "-if", "ab123.img"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.out, encode_gray_jpeg(16, 32, pixels));
    EXPECT_EQ(confined.read("ab123.tmp"), plain.read("ab123.tmp"));
  }
  {
    // The working folder outside: refused before anything is written.
    Confined box;
    box.dir.write("in/ab123.img", camera_input(32, pixels));
    const RunResult r = box.run({"-m", "-if", box.in + "/ab123.img"});
    EXPECT_EQ(r.exit_code, 22);
    // The text has no preamble, because decompression comes before the label is read.
    EXPECT_EQ(r.err, filled("Refused to write the decompressed file ab123.tmp: the working folder "
                            "{BASE} lies outside {IN}\n",
                            box.base));
    EXPECT_FALSE(box.dir.exists("ab123.tmp"));
  }
  {
    // The camera file outside, the working folder inside: refused, nothing left behind.
    Confined box;
    box.dir.write("out/ab123.imq", camera_input(32, pixels));
    // Both argument lists, with -m and without, must give the same line, without the preamble that
    // a refused .lbl prints first.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--confine", ".", "-m", "-if", "../out/ab123.imq"},
          std::vector<std::string>{"--confine", ".", "-if", "../out/ab123.imq"}}) {
      // The shell changes into in/ first, since the run would otherwise start in the scratch
      // folder. The words after the script become "$0", the converter, and "$@", its arguments.
      // Because of exec the exit code is that of the converter.
      const std::string script = "cd in && exec \"$0\" \"$@\"";
      std::vector<std::string> shell = {"-c", script, vornex_binary()};
      shell.insert(shell.end(), args.begin(), args.end());
      const RunResult s = run_program("/bin/sh", box.dir, shell, 20);
      EXPECT_EQ(s.exit_code, 22) << s.err;
      EXPECT_EQ(s.err, filled("Refused to open the input file ../out/ab123.imq: it resolves to "
                              "{OUT}/ab123.imq, outside {IN}\n",
                              box.base));
      // None of the names that Confined puts into in/ contains "tmp", so a match here can only be
      // a file the run left.
      for (const auto& e : fs::directory_iterator(box.in)) {
        EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos)
            << e.path() << " was left in the working folder";
      }
    }
  }
}

// The folder is checked before the input: x.lbl does not exist either, yet the code is 20 and not
// the 2 of a missing label. A plain file is refused in the same words as a missing folder.
TEST(Confine, TheFolderMustExist) {
  ScratchDir dir;
  dir.write("file", "x");
  for (const std::string& value : {std::string("missing"), std::string("file")}) {
    const RunResult r = run_vornex(dir, {"--confine", value, "-if", "x.lbl"});
    EXPECT_EQ(r.exit_code, 20);
    EXPECT_EQ(r.err, "Command line option \"--confine\" needs a folder: " + value + "\n");
  }
  const RunResult r = run_vornex(dir, {"-if", "x.lbl", "--confine"});
  EXPECT_EQ(r.exit_code, 20);
  EXPECT_EQ(r.err, "Command line option \"--confine\" must be followed by DIR\n");
}

}  // namespace
}  // namespace vornex::test
