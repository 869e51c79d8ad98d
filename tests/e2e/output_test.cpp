// Where the picture goes and in which format, through the real binary: -o whole or not at
// all (on success, on every kind of failure, when killed midway), PNG and PGM samples,
// --quality, -q, and the refusal to write a picture to a terminal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/picture_files.h"

namespace vornex::test {
namespace {

const char* const kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

// Every entry of the folder, hidden ones too, sorted.
std::vector<std::string> entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto pos = t.rfind('\n');
  return pos == std::string::npos ? t : t.substr(pos + 1);
}

// An 8-bit picture of 5 samples by 3 lines whose bytes are all different.
const std::vector<std::uint8_t> k8 = {0, 1, 2, 3, 4, 10, 32, 9, 13, 50, 100, 128, 200, 254, 255};

std::string image8() {
  return attached_fixed(
      {"LINES = 3", "LINE_SAMPLES = 5", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
      std::string(k8.begin(), k8.end()), 32);
}

// 64 x 64 seeded noise: a picture too large for a small file-size limit.
std::string noise_image() {
  std::string data;
  std::uint32_t state = 12345;
  for (int i = 0; i < 64 * 64; ++i) {
    state = state * 1103515245u + 12345u;
    data.push_back(static_cast<char>(state >> 24));
  }
  return attached_fixed(
      {"LINES = 64", "LINE_SAMPLES = 64", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
      data, 64);
}

TEST(OutputFile, HoldsExactlyWhatStandardOutputWouldAndNothingElseIsLeft) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  const RunResult to_stdout = run_vornex(dir, {"-if", "img.lbl"});
  ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  dir.write("out.jpg", "an older picture");
  const RunResult to_file = run_vornex(dir, {"-o", "out.jpg", "-if", "img.lbl"});
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(to_file.err, to_stdout.err);
  EXPECT_EQ(dir.read("out.jpg"), to_stdout.out);
  EXPECT_EQ(to_stdout.out, encode_gray_jpeg(3, 5, k8));
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"img.lbl", "out.jpg"}));
}

TEST(OutputFile, ALaterOReplacesAnEarlierOneAndAFolderPathWorks) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  dir.write("sub/keep", "");
  const RunResult r = run_vornex(dir, {"-o", "first.jpg", "-if", "img.lbl", "-o", "sub/x.pgm"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("first.jpg"));
  const auto picture = decode_pgm(dir.read("sub/x.pgm"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->samples, std::vector<std::uint16_t>(k8.begin(), k8.end()));
}

// A device or a FIFO is written to, never replaced by a file.
TEST(OutputFile, DevicesAndFifosAreWrittenAsTheyStand) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  const RunResult r = run_vornex(dir, {"-q", "-o", "/dev/null", "-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat status {};
  ASSERT_EQ(stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(entries(dir), std::vector<std::string>{"img.lbl"});

  ASSERT_EQ(mkfifo(dir.file("view.fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open(dir.file("view.fifo").c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, n);
    if (fd >= 0) close(fd);
  });
  const RunResult piped = run_vornex(dir, {"-q", "-o", "view.fifo", "-if", "img.lbl"});
  // Should the run never have opened the FIFO, this lets the reader go on to an end.
  const int release = open(dir.file("view.fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(received, encode_gray_jpeg(3, 5, k8));
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"img.lbl", "view.fifo"}));
}

// Runs that fail after the output was opened: each leaves no picture, no temporary, and an
// older file of the name untouched.
struct FailureCase {
  const char* what;
  std::string file;  // in.lbl; empty: none
  int exit_code;
  const char* last_error;
};

const FailureCase kFailures[] = {
    {"no label file", "", 2, "ERROR - From RyReadLabelFile"},
    {"no image object",
     label_lines(
         {"RECORD_TYPE = STREAM", "OBJECT = TABLE", "  ROWS = 1", "END_OBJECT = TABLE", "END"}),
     3, "ERROR - Find image object failed."},
    {"damaged: a sample type no number format has",
     attached_fixed(
         {"LINES = 2", "LINE_SAMPLES = 2", "SAMPLE_BITS = 16", "SAMPLE_TYPE = GARBLED_INTEGER"},
         std::string(8, '\x11'), 32),
     16, "ERROR - Read image failed."},
    {"12-bit samples",
     attached_fixed({"LINES = 1", "LINE_SAMPLES = 2", "SAMPLE_BITS = 12",
                     "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER"},
                    std::string(4, '\x01'), 32),
     8, "ERROR - Image does not have 8, 16, or 32 bit samples."},
    // Refused once the band is open, after the picture's temporary exists.
    {"wider than a JPEG can be",
     attached_fixed(
         {"LINES = 1", "LINE_SAMPLES = 70000", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
         std::string(70000, '\x42'), 70000),
     26, "ERROR - The image is 70000 x 1 samples; a JPEG holds at most 65500 x 65500."},
};

class OutputOnFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(OutputOnFailure, LeavesNoPictureAndNoTemporary) {
  const FailureCase& c = GetParam();
  for (const bool older : {false, true}) {
    ScratchDir dir;
    if (!c.file.empty()) dir.write("in.lbl", c.file);
    if (older) dir.write("out.jpg", "older");
    const std::vector<std::string> before = entries(dir);
    const RunResult r = run_vornex(dir, {"-o", "out.jpg", "-if", "in.lbl"});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
    EXPECT_EQ(last_line(r.err), c.last_error) << c.what;
    EXPECT_EQ(entries(dir), before) << c.what;
    if (older) {
      EXPECT_EQ(dir.read("out.jpg"), "older") << c.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputOnFailure, testing::ValuesIn(kFailures));

// A picture that cannot be written whole (the file-size limit stands for a full disk) ends
// with exit code 25 in every format, the JPEG library's write path among them.
TEST(OutputFile, AWriteErrorIsCode25AndLeavesNothing) {
  for (const char* name : {"out.jpg", "out.png", "out.pgm"}) {
    ScratchDir dir;
    dir.write("img.lbl", noise_image());
    RunLimits limits;
    limits.file_bytes = 1500;
    const RunResult r =
        run_program_with(vornex_binary(), dir, {"-q", "-o", name, "-if", "img.lbl"}, limits);
    EXPECT_EQ(r.exit_code, 25) << name << "\n" << r.err;
    EXPECT_EQ(r.err,
              std::string("vornex: cannot write the picture to ") + name + ": File too large\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"img.lbl"}) << name;
  }
}

// A place the picture cannot go is told before anything is read: no progress text.
TEST(OutputFile, AnUnwritablePlaceIsCode25BeforeAnythingIsRead) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  dir.write("folder/keep", "");
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {{"missing/out.jpg", "No such file or directory"}};
  // (An -o that names a folder, or ends in "/", is batch mode.)
  for (const auto& c : cases) {
    const RunResult r = run_vornex(dir, {"-o", c.path, "-if", "img.lbl"});
    EXPECT_EQ(r.exit_code, 25) << c.path;
    EXPECT_EQ(r.err, std::string("vornex: cannot write the picture to ") + c.path + ": " +
                         c.reason + "\n");
  }
  // The input itself, by any name, is never replaced by its picture.
  for (const char* path : {"img.lbl", "./img.lbl", "folder/../img.lbl"}) {
    const RunResult r = run_vornex(dir, {"-o", path, "-if", "img.lbl"});
    EXPECT_EQ(r.exit_code, 25) << path;
    EXPECT_EQ(r.err, std::string("vornex: cannot write the picture to ") + path +
                         ": it is the input file\n");
  }
  EXPECT_EQ(dir.read("img.lbl"), image8());
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"folder", "img.lbl"}));
  EXPECT_EQ(run_vornex(dir, {"-o", "", "-if", "img.lbl"}).err, "vornex: -o needs a file name\n");
}

// Killed midway: the run reads its label from a FIFO that is fed half a label and then
// waits, so the signal comes while the picture's temporary is open. SIGINT, SIGTERM and
// SIGHUP remove it; SIGKILL cannot be caught and leaves only the hidden temporary.
TEST(OutputFile, KilledMidwayLeavesNoPartialPicture) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    ScratchDir dir;
    dir.write("img.dat", std::string(k8.begin(), k8.end()));
    const std::string label = label_lines(
        {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED", "^IMAGE = (\"img.dat\", 1)",
         "OBJECT = IMAGE", "  LINES = 3", "  LINE_SAMPLES = 5", "  SAMPLE_BITS = 8",
         "  SAMPLE_TYPE = UNSIGNED_INTEGER", "END_OBJECT = IMAGE", "END"});
    ASSERT_EQ(mkfifo(dir.file("lab.fifo").c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(vornex_binary(), vornex_binary(), "-o", "out.jpg", "-if", "lab.fifo", nullptr);
      _exit(127);
    }
    const int fifo = open(dir.file("lab.fifo").c_str(), O_WRONLY);  // waits for the reader
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, label.data(), label.size() / 2), static_cast<ssize_t>(label.size() / 2));
    // The temporary is made before the label is opened; give the run a moment to read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> during = entries(dir);
    ASSERT_EQ(during.size(), 3u) << during.size();  // img.dat, lab.fifo and the temporary
    EXPECT_EQ(during[0].rfind(".out.jpg.", 0), 0u) << during[0];
    ASSERT_EQ(kill(pid, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fifo);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    std::vector<std::string> expected = {"img.dat", "lab.fifo"};
    if (signal_number == SIGKILL) expected.insert(expected.begin(), during[0]);
    EXPECT_EQ(entries(dir), expected) << signal_number;
  }
}

// Formats: the samples of each come back exactly; the extension of -o picks the format and
// --format overrides it.
struct FormatCase {
  const char* what;
  std::vector<std::string> options;
  const char* file;  // where the picture is, or null for standard output
  const char* kind;  // "png", "pgm" or "jpeg"
};

const FormatCase kFormats[] = {
    {"-o .png", {"-o", "p.png"}, "p.png", "png"},
    {"-o .PNG in capitals", {"-o", "P.PNG"}, "P.PNG", "png"},
    {"-o .pgm", {"-o", "p.pgm"}, "p.pgm", "pgm"},
    {"--format png to standard output", {"--format", "png"}, nullptr, "png"},
    {"--format pgm to standard output", {"--format", "pgm"}, nullptr, "pgm"},
    {"--format overrides the extension", {"--format", "pgm", "-o", "p.png"}, "p.png", "pgm"},
    {"--format jpeg overrides the extension", {"-o", "p.png", "--format", "jpeg"}, "p.png", "jpeg"},
    {"any other extension is jpeg", {"-o", "p.jpeg.bak"}, "p.jpeg.bak", "jpeg"},
};

class PictureFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(PictureFormats, SamplesComeBackExactly) {
  const FormatCase& c = GetParam();
  ScratchDir dir;
  dir.write("img.lbl", image8());
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-if", "img.lbl"});
  const RunResult r = run_vornex(dir, args);
  ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
  const std::string bytes = c.file != nullptr ? dir.read(c.file) : r.out;
  if (std::string(c.kind) == "jpeg") {
    EXPECT_EQ(bytes, encode_gray_jpeg(3, 5, k8)) << c.what;
    return;
  }
  const auto picture = std::string(c.kind) == "png" ? decode_png(bytes) : decode_pgm(bytes);
  ASSERT_TRUE(picture) << c.what;
  EXPECT_EQ(picture->width, 5);
  EXPECT_EQ(picture->height, 3);
  EXPECT_EQ(picture->bits, 8);
  EXPECT_EQ(picture->samples, std::vector<std::uint16_t>(k8.begin(), k8.end())) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureFormats, testing::ValuesIn(kFormats));

// The chosen format's sink takes the scaled-down picture: the samples 10, 20, 30 and 40
// become their mean.
TEST(PictureFormats, MaxSizeScalesWhatThePngAndPgmHold) {
  ScratchDir dir;
  std::string data;
  for (int i = 0; i < 4; ++i) data.append({static_cast<char>(10 * (i + 1))});
  dir.write("img.lbl", attached_fixed({"LINES = 2", "LINE_SAMPLES = 2", "SAMPLE_BITS = 8",
                                       "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                                      data, 32));
  for (const char* name : {"s.png", "s.pgm"}) {
    const RunResult r = run_vornex(dir, {"-q", "--max-size", "1", "-o", name, "-if", "img.lbl"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bytes = dir.read(name);
    const auto picture =
        std::string(name).ends_with(".png") ? decode_png(bytes) : decode_pgm(bytes);
    ASSERT_TRUE(picture) << name;
    EXPECT_EQ(picture->width, 1);
    EXPECT_EQ(picture->height, 1);
    EXPECT_EQ(picture->samples, std::vector<std::uint16_t>{25}) << name;  // (10+20+30+40)/4
  }
}

// 16-bit samples go through the classic map first: the PNG holds its 8-bit picture.
TEST(PictureFormats, SixteenBitImagesArePngOfTheMappedSamples) {
  ScratchDir dir;
  std::string data;
  const std::vector<std::uint16_t> values = {100, 1099, 600, 101, 350, 1000};
  for (const std::uint16_t v : values) put_be16(data, v);
  dir.write("img.lbl", attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 16",
                                       "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER"},
                                      data, 32));
  const RunResult r = run_vornex(dir, {"-o", "p.png", "-if", "img.lbl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto picture = decode_png(dir.read("p.png"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->bits, 8);
  // range 1000, scale 3.90625: (v - 100) / 3.90625 truncated.
  EXPECT_EQ(picture->samples, (std::vector<std::uint16_t>{0, 255, 128, 0, 64, 230}));
}

double mean_error(const GrayImage& image, const std::string& noise_data) {
  double sum = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    sum += std::abs(static_cast<int>(image.pixels[i]) - static_cast<std::uint8_t>(noise_data[i]));
  }
  return sum / static_cast<double>(image.pixels.size());
}

TEST(Quality, ChangesTheBytesAndKeepsAValidJpeg) {
  ScratchDir dir;
  const std::string file = noise_image();
  dir.write("img.lbl", file);
  const std::string data = file.substr(file.size() - 64 * 64);
  const RunResult plain = run_vornex(dir, {"-q", "-if", "img.lbl"});
  const RunResult same = run_vornex(dir, {"-q", "--quality", "75", "-if", "img.lbl"});
  ASSERT_EQ(plain.exit_code, 0);
  EXPECT_EQ(same.out, plain.out);
  double previous_error = 1e9;
  for (const char* quality : {"1", "50", "100"}) {
    const RunResult r = run_vornex(dir, {"-q", "--quality", quality, "-if", "img.lbl"});
    ASSERT_EQ(r.exit_code, 0) << quality << r.err;
    EXPECT_NE(r.out, plain.out) << quality;
    const auto image = decode_jpeg(r.out);
    ASSERT_TRUE(image) << quality;
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
    const double error = mean_error(*image, data);
    EXPECT_LT(error, previous_error) << quality;  // a higher quality stays closer to the data
    previous_error = error;
  }
}

TEST(Quality, OutOfRangeOrMalformedIsCode20) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  for (const char* value : {"0", "101", "1000", "", "abc", "7.5", "+75", " 75", "-5"}) {
    const RunResult r = run_vornex(dir, {"--quality", value, "-if", "img.lbl"});
    EXPECT_EQ(r.exit_code, 20) << value;
    EXPECT_EQ(r.err, std::string("vornex: --quality must be a whole number from 1 to 100, not \"") +
                         value + "\"\n");
    EXPECT_EQ(r.out, "");
  }
  const RunResult last = run_vornex(dir, {"-if", "img.lbl", "--quality"});
  EXPECT_EQ(last.exit_code, 20);
  EXPECT_EQ(last.err, "Command line option \"--quality\" must be followed by N\n");
  const RunResult format = run_vornex(dir, {"--format", "gif", "-if", "img.lbl"});
  EXPECT_EQ(format.exit_code, 20);
  EXPECT_EQ(format.err, "vornex: --format must be jpeg, png or pgm, not \"gif\"\n");
}

// -q: no progress texts and no listing; every error text stays.
TEST(Quiet, OnlyErrorsAreWritten) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  dir.write("nokw.lbl",
            label_lines({"RECORD_TYPE = STREAM", "OBJECT = IMAGE", "END_OBJECT = IMAGE", "END"}));
  for (const char* spelling : {"-q", "--quiet", " -q "}) {
    const RunResult ok = run_vornex(dir, {spelling, "-if", "img.lbl"});
    EXPECT_EQ(ok.exit_code, 0) << spelling;
    EXPECT_EQ(ok.err, "") << spelling;
    EXPECT_EQ(ok.out, encode_gray_jpeg(3, 5, k8));
  }
  const RunResult missing = run_vornex(dir, {"-q", "-if", "none.lbl"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err,
            "RylOpenStream: couldn't open none.lbl \n"
            "RyParseLabelFile: RylOpenStream returned error.\n"
            "ERROR - From RyReadLabelFile\n");
  const RunResult no_keywords = run_vornex(dir, {"-q", "-if", "nokw.lbl"});
  EXPECT_EQ(no_keywords.exit_code, 4);
  EXPECT_EQ(no_keywords.err, "ERROR - Find first image keyword failed.\n");
  const RunResult loud = run_vornex(dir, {"-if", "nokw.lbl"});
  EXPECT_EQ(loud.err, std::string(kPreamble) +
                          "\nOBJECT = IMAGE\nERROR - Find first image keyword failed.\n");
}

// Runs vornex with `args` in `dir` on a pseudo-terminal (standard input, output and error),
// and returns its exit code and everything it wrote to the terminal.
std::pair<int, std::string> run_on_terminal(const ScratchDir& dir,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> store = {vornex_binary()};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  termios raw{};
  cfmakeraw(&raw);  // no line-end translation: the texts come through as written
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return {-1, "forkpty failed"};
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execv(vornex_binary(), argv.data());
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

TEST(Terminal, APictureIsNotWrittenToATerminal) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  const auto [code, text] = run_on_terminal(dir, {"-if", "img.lbl"});
  EXPECT_EQ(code, 21);
  // Refused before anything is read: no progress text, no listing.
  EXPECT_EQ(text,
            "vornex: standard output is a terminal: redirect it to a file or name one with -o "
            "PATH\n");
  // -q keeps the refusal (an error); the command line's own outcomes come first.
  EXPECT_EQ(run_on_terminal(dir, {"-q", "-if", "img.lbl"}).first, 21);
  EXPECT_EQ(run_on_terminal(dir, {"-if"}).first, 11);
  EXPECT_EQ(run_on_terminal(dir, {}).first, 15);
  EXPECT_EQ(run_on_terminal(dir, {"--version"}), std::make_pair(0, std::string("vornex 6.0\n")));
  // The label as JSON is text: a terminal takes it, and -o is passed over.
  const auto [json_code, json_text] =
      run_on_terminal(dir, {"--json", "-o", "x.jpg", "-if", "img.lbl"});
  EXPECT_EQ(json_code, 0);
  EXPECT_EQ(json_text.rfind("{", 0), 0u) << json_text;
  EXPECT_EQ(entries(dir), std::vector<std::string>{"img.lbl"});
}

TEST(Terminal, WithOTheTerminalSeesOnlyTheTexts) {
  ScratchDir dir;
  dir.write("img.lbl", image8());
  const auto [code, text] = run_on_terminal(dir, {"-q", "-o", "out.jpg", "-if", "img.lbl"});
  EXPECT_EQ(code, 0) << text;
  EXPECT_EQ(text, "");
  EXPECT_EQ(dir.read("out.jpg"), encode_gray_jpeg(3, 5, k8));
}

// --stretch none keeps 16-bit samples in a PNG or PGM: unsigned ones as stored, signed ones
// offset by 32768, and the label's special values as 0 with --nodata.
TEST(PictureFormats, SixteenBitSamplesStayWhatTheDataHold) {
  ScratchDir dir;
  const std::vector<std::uint16_t> stored = {0, 1, 65535, 40000, 1234, 32768};
  std::string data;
  for (const std::uint16_t v : stored) put_be16(data, v);
  dir.write("u.lbl", attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 16",
                                     "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER"},
                                    data, 32));
  dir.write("s.lbl", attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 16",
                                     "SAMPLE_TYPE = MSB_INTEGER", "MISSING_CONSTANT = 1234"},
                                    data, 32));
  struct {
    const char* input;
    std::vector<std::string> extra;
    std::vector<std::uint16_t> want;
  } cases[] = {
      {"u.lbl", {}, stored},
      // Stored 0, 1, -1, -25536, 1234, -32768 offset by 32768.
      {"s.lbl", {}, {32768, 32769, 32767, 7232, 34002, 0}},
      {"s.lbl", {"--nodata"}, {32768, 32769, 32767, 7232, 0, 0}},
  };
  for (const auto& c : cases) {
    for (const char* out : {"p.png", "p.pgm"}) {
      std::vector<std::string> args = {"--stretch", "none", "-o", out, "-if", c.input};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      const RunResult r = run_vornex(dir, args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::string bytes = dir.read(out);
      const auto picture =
          std::string(out).ends_with(".png") ? decode_png(bytes) : decode_pgm(bytes);
      ASSERT_TRUE(picture) << out;
      EXPECT_EQ(picture->bits, 16) << c.input << " " << out;
      EXPECT_EQ(picture->samples, c.want) << c.input << " " << out;
    }
  }
  // A JPEG holds 8 bits: the mode is refused there.
  EXPECT_EQ(run_vornex(dir, {"--stretch", "none", "-o", "p.jpg", "-if", "u.lbl"}).exit_code, 20);
  EXPECT_FALSE(dir.exists("p.jpg"));
}

// In batch mode on a terminal the progress line counts the files; without a terminal there
// is none (the other batch tests see only the summary).
TEST(Terminal, ABatchShowsItsProgressOnATerminal) {
  ScratchDir dir;
  dir.write("a.lbl", image8());
  dir.write("b.lbl", image8());
  const auto [code, text] = run_on_terminal(dir, {"-o", "out/", "a.lbl", "b.lbl"});
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find("\rvornex: converted 1 of 2 files, "), std::string::npos) << text;
  EXPECT_NE(text.find("\rvornex: converted 2 of 2 files, "), std::string::npos) << text;
  EXPECT_NE(text.find(" files/s, "), std::string::npos) << text;
  EXPECT_NE(text.find("vornex: converted 2 of 2 files into out\n"), std::string::npos) << text;
  EXPECT_TRUE(dir.exists("out/a.jpg"));
}

}  // namespace
}  // namespace vornex::test
