// Camera-compressed input through the real binary: detection, the decompressed file left
// in the working folder, its conversion, runs side by side in one folder, files planted at
// the decompressed file's name, and the refusals of unusable names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <latch>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/camera_encoder.h"
#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

// Builds the whole expected stderr of a successful run. LINES is listed twice: the first follows
// the argument, the closing LINES = 7 is fixed. The arguments are width then lines, the reverse of
// encode_gray_jpeg, so take care when passing both.
std::string listing(int width, int lines) {
  return kPreamble + "\nOBJECT = IMAGE\n   LINES = " + std::to_string(lines) +
         "\n   LINE_SAMPLES = " + std::to_string(width) +
         "\n   SAMPLE_TYPE = UNSIGNED_INTEGER\n   SAMPLE_BITS = 8\n   LINES = 7\n\n\n";
}

// Returns the low bytes of a seeded generator, so a test can rebuild the same data and different
// seeds keep fragments distinguishable.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// An uncompressed camera file of `count` fragments of 16 lines; returns its pixels.
std::string uncompressed_file(int width, int count, std::vector<std::uint8_t>& pixels) {
  // Pixels are appended to the caller's vector, which is not cleared first; pass an empty one to
  // get just this file's picture.
  std::vector<CameraFragment> frags;
  for (int i = 0; i < count; ++i) {
    CameraFragment f;
    f.number = i;
    f.width = width;
    f.fragment_lines = 16;
    f.image_lines = 16 * count;
    // The seed changes with the fragment, so fragments dropped, repeated or put in the wrong order
    // would alter the picture.
    f.data = noise(static_cast<std::size_t>(width) * 16, static_cast<unsigned>(i + 1));
    f.last = i + 1 == count;
    pixels.insert(pixels.end(), f.data.begin(), f.data.end());
    frags.push_back(f);
  }
  return camera_file(camera_label(default_camera_label_lines(width, 16 * count)), frags);
}

TEST(CameraInput, MinusMDecompressesIntoTheWorkingFolderAndConverts) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels;
  // This call also fills `pixels`, so it has to come before the expected JPEG and file are built
  // from them.
  dir.write("ab123.img", uncompressed_file(32, 3, pixels));
  // The .img name is not one of the .imq names the other tests rely on for detection, so -m asks
  // for decompression.
  const RunResult r = run_vornex(dir, {"-m", "-if", "ab123.img"});
  EXPECT_EQ(r.err, listing(32, 48));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, encode_gray_jpeg(48, 32, pixels));
  ASSERT_TRUE(dir.exists("ab123.tmp"));
  const auto expected_label =
      expected_camera_label(default_camera_label_lines(32, 48), 32, 48, "ab123.tmp");
  // The decompressed file is exactly its new label followed by the raw pixels, here 32 * 48 = 1536
  // bytes, with nothing after them.
  EXPECT_EQ(dir.read("ab123.tmp"), expected_label + std::string(pixels.begin(), pixels.end()));
}

TEST(CameraInput, ImqNameWithTheSpacecraftIsDetectedAndWrittenHereNotBesideIt) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels;
  // The input sits in a subfolder while the program runs in the folder above, which separates
  // "beside the input" from "in the working folder" for the checks below.
  dir.write("raw/ab123.imq", uncompressed_file(48, 2, pixels));
  const RunResult r = run_vornex(dir, {"-if", "raw/ab123.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(32, 48, pixels));
  EXPECT_TRUE(dir.exists("ab123.tmp"));
  EXPECT_FALSE(dir.exists("raw/ab123.tmp"));
}

TEST(CameraInput, PredictiveFilesDecodeAcrossSynchronisationLines) {
  ScratchDir dir;
  const int width = 32;
  const int lines = 272;
  std::mt19937 rng(7);
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> above(width);
  for (int y = 0; y < lines; ++y) {
    std::uint8_t sum = 0;
    for (int x = 0; x < width; ++x) {
      std::uint8_t p = static_cast<std::uint8_t>(rng());
      if (y % 128 != 0) {
        // The subtraction is unsigned and wraps: a remainder of 0 gives a huge number whose low
        // byte is 254, which adds as -2 modulo 256.
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(rng() % 5 - 2));
        // Sums wrap at 256 too: a running sum of 10 under a pixel of 250 gives 4.
        p = static_cast<std::uint8_t>(sum + above[static_cast<std::size_t>(x)]);
      }
      pixels.push_back(p);
      // One row buffer is enough, since above[x] has been read for this pixel before it is
      // overwritten for the next line.
      above[static_cast<std::size_t>(x)] = p;
    }
  }
  const auto stream = encode_predictive(pixels, width, lines, 3, 0);
  CameraFragment f;
  // A single fragment carries the stream for all 272 lines, although its fragment_lines says 16.
  // The 3 and 0 set below must match those passed to encode_predictive.
  f.width = width;
  f.image_lines = lines;
  f.fragment_lines = 16;
  f.predictive_mode = 3;
  f.code_table = 0;
  f.data = stream;
  f.last = true;
  dir.write("pr001.imq", camera_file(camera_label(default_camera_label_lines(width, lines)), {f}));
  const RunResult r = run_vornex(dir, {"-if", "pr001.imq"});
  EXPECT_EQ(r.err, listing(width, lines));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, encode_gray_jpeg(lines, width, pixels));
}

TEST(CameraInput, ImqWithoutTheSpacecraftIsAnOrdinaryLabel) {
  ScratchDir dir;
  // The .imq ending alone must not trigger decompression: the file has to convert as it stands and
  // leave no plain.tmp behind.
  dir.write("plain.imq", attached_fixed({"LINES = 1", "LINE_SAMPLES = 2",
                                         "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
                                        std::string("\x11\x22", 2), 32));
  const RunResult r = run_vornex(dir, {"-if", "plain.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(1, 2, {0x11, 0x22}));
  EXPECT_FALSE(dir.exists("plain.tmp"));
}

TEST(CameraInput, MissingFragmentsArePaddedAndTold) {
  ScratchDir dir;
  std::vector<CameraFragment> frags;
  std::vector<std::uint8_t> pixels;
  // Fragment 1 is left out, and fragment 2 is marked as the last, so the gap lies inside the file
  // and not at its end.
  for (int n : {0, 2}) {
    CameraFragment f;
    f.number = n;
    f.width = 512;
    f.fragment_lines = 16;
    f.image_lines = 512;
    f.data = noise(512 * 16, static_cast<unsigned>(n + 3));
    f.last = n == 2;
    frags.push_back(f);
  }
  pixels.insert(pixels.end(), frags[0].data.begin(), frags[0].data.end());
  // The padding is larger than the 16 lines of the missing fragment. With 16 real lines on either
  // side, 16 + 480 + 16 gives exactly the 512 lines of the image.
  pixels.resize(pixels.size() + 512 * 480, 0);  // one padding block of 512 x 480
  pixels.insert(pixels.end(), frags[1].data.begin(), frags[1].data.end());
  dir.write("gap01.imq", camera_file(camera_label(default_camera_label_lines(512, 512)), frags));
  const RunResult r = run_vornex(dir, {"-if", "gap01.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // rfind with position 0 matches only at the start, so this requires the message to come first
  // and leaves the rest of stderr unchecked.
  EXPECT_EQ(r.err.rfind("padding 1 frags\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(512, 512, pixels));
}

// Headers that claim more lines than a JPEG can hold (16-pixel lines here, so that the
// 65500 lines that can be converted stay small): the decompressed file stops at those
// lines, says so, and the picture is converted.
struct ClaimCase {
  const char* what;
  // A plain function pointer, which the captureless lambdas of the table convert to; the fragments
  // are therefore built when a test runs, not when the table is initialised.
  std::vector<CameraFragment> (*fragments)();
  // Use an empty string for no message, not null: the test builds a std::string from it.
  const char* padding;  // the padding message, if any
};

CameraFragment claiming(int number, int fragment_lines, unsigned seed) {
  CameraFragment f;
  f.number = number;
  f.width = 16;
  f.fragment_lines = fragment_lines;
  // The claim is 65535 * 16 = 1048560 lines, about sixteen times what is kept, while the data
  // below is only 256 bytes: 16 lines of 16 pixels, whatever `fragment_lines` says.
  f.image_lines = 0xFFFF * 16;
  f.data = noise(256, seed);
  return f;
}

const ClaimCase kClaims[] = {
    {"one short uncompressed fragment of every line",
     [] {
       CameraFragment f = claiming(0, 0xFFFF * 16, 1);
       f.last = true;
       return std::vector<CameraFragment>{f};
     },
     ""},
    {"a gap in the fragment numbers",
     [] {
       CameraFragment late = claiming(60000, 16, 2);
       late.last = true;
       return std::vector<CameraFragment>{claiming(0, 16, 1), late};
     },
     "padding 5 frags\n"},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description
// instead of the raw bytes of the struct.
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.what; }

class CameraClaims : public testing::TestWithParam<ClaimCase> {};

TEST_P(CameraClaims, StopAtTheLinesAJpegHolds) {
  const ClaimCase& c = GetParam();
  ScratchDir dir;
  const std::vector<CameraFragment> frags = c.fragments();
  dir.write("huge1.imq",
            camera_file(camera_label(default_camera_label_lines(16, 0xFFFF * 16)), frags));
  const RunResult r = run_vornex(dir, {"-if", "huge1.imq"});
  // The order is part of the check: padding is reported first, then the cut, then the listing,
  // which already gives the reduced height.
  EXPECT_EQ(r.err, std::string(c.padding) +
                       "read_zan: image cut at 65500 lines, the most that can be converted, "
                       "error 1034\n" +
                       listing(16, 65500))
      << c.what;
  ASSERT_EQ(r.exit_code, 0) << c.what;
  std::vector<std::uint8_t> pixels(frags[0].data);
  pixels.resize(16 * 65500, 0);
  EXPECT_EQ(r.out, encode_gray_jpeg(65500, 16, pixels)) << c.what;
  const std::string tmp = dir.read("huge1.tmp");
  EXPECT_EQ(tmp.size(), 2048u + 16 * 65500) << c.what;
  // The source label still claims 1048560 lines, but the label written must state the 65500 lines
  // the file really holds.
  EXPECT_EQ(tmp.substr(0, 2048), expected_camera_label(default_camera_label_lines(16, 0xFFFF * 16),
                                                       16, 65500, "huge1.tmp"))
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraClaims, testing::ValuesIn(kClaims));

// ---- runs side by side, and files planted where the decompressed file goes ----

// A camera file of 512 x 512 pixels, with the JPEG and the decompressed file a lone run
// makes of it.
struct CameraCase {
  std::string file;
  std::string jpeg;
  std::string decompressed;  // without its label
};

CameraCase camera_case(unsigned seed) {
  std::vector<CameraFragment> frags;
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 8; ++i) {
    CameraFragment f;
    f.number = i;
    f.width = 512;
    f.fragment_lines = 64;
    f.image_lines = 512;
    // Seeds are spaced by 100 so that cases share no fragment data: case 2 uses 200 to 207 and
    // case 3 uses 300 to 307.
    f.data = noise(512 * 64, seed * 100 + static_cast<unsigned>(i));
    f.last = i == 7;
    pixels.insert(pixels.end(), f.data.begin(), f.data.end());
    frags.push_back(f);
  }
  return {camera_file(camera_label(default_camera_label_lines(512, 512)), frags),
          encode_gray_jpeg(512, 512, pixels), std::string(pixels.begin(), pixels.end())};
}

std::string decompressed_file(const CameraCase& c, const std::string& name) {
  // The name is a parameter because the label itself contains it; `CameraCase` therefore stores
  // only the pixels.
  return expected_camera_label(default_camera_label_lines(512, 512), 512, 512, name) +
         c.decompressed;
}

// The names in the folder that begin with a dot: the files runs made for themselves.
std::vector<std::string> hidden_files(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // The iterator already skips "." and "..", so an empty result really means that no dot files
    // are left.
    if (name.front() == '.') names.push_back(name);
  }
  return names;
}

// Runs vornex once for each argument list, all at the same time, in `dir`.
std::vector<RunResult> run_together(const ScratchDir& dir,
                                    const std::vector<std::vector<std::string>>& runs) {
  // The vector has its full size before any thread starts and each thread writes only its own
  // element, so no lock is needed and no reference is invalidated.
  std::vector<RunResult> results(runs.size());
  std::latch start(static_cast<std::ptrdiff_t>(runs.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which is valid only because every thread is joined before this function returns.
    threads.emplace_back([&, i] {
      // Each thread waits until all have arrived, so the programs start as close together as
      // possible and really compete for the same file name.
      start.arrive_and_wait();
      results[i] = run_vornex(dir, runs[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  return results;
}

TEST(CameraRunsSideBySide, OnOneFileEachConvertWhatItDecompressed) {
  ScratchDir dir;
  const CameraCase c = camera_case(1);
  dir.write("ab123.imq", c.file);
  // From the second round on, ab123.tmp already exists, so the runs must cope with replacing an
  // earlier file as well as creating one.
  for (int round = 0; round < 4; ++round) {
    const std::vector<RunResult> results =
        run_together(dir, std::vector<std::vector<std::string>>(8, {"-if", "ab123.imq"}));
    for (const RunResult& r : results) {
      ASSERT_EQ(r.exit_code, 0) << "round " << round << ": " << r.err;
      EXPECT_EQ(r.err, listing(512, 512)) << "round " << round;
      // Comparing inside ASSERT_TRUE keeps the bytes of two JPEGs out of the failure message.
      ASSERT_TRUE(r.out == c.jpeg) << "round " << round << ": another picture";
    }
    // The file left behind is whole, and no run's own file is left over.
    EXPECT_EQ(dir.read("ab123.tmp"), decompressed_file(c, "ab123.tmp")) << "round " << round;
    EXPECT_TRUE(hidden_files(dir).empty());
  }
}

TEST(CameraRunsSideBySide, InputsOfOneStemEachGiveTheirOwnPicture) {
  struct Pair {
    const char* first;
    const char* second;
  };
  // Two ways to reach the same x.tmp: names that differ only after their first dot, and equal
  // names in different folders.
  for (const Pair& p : {Pair{"x.a.imq", "x.b.imq"}, Pair{"dir1/x.imq", "dir2/x.imq"}}) {
    ScratchDir dir;
    const CameraCase one = camera_case(2);
    const CameraCase two = camera_case(3);
    dir.write(p.first, one.file);
    dir.write(p.second, two.file);
    for (int round = 0; round < 4; ++round) {
      std::vector<std::vector<std::string>> runs;
      // The inputs alternate, so even results belong to the first file and odd ones to the second;
      // the picture check below depends on this order.
      for (int i = 0; i < 4; ++i) {
        runs.push_back({"-if", p.first});
        runs.push_back({"-if", p.second});
      }
      const std::vector<RunResult> results = run_together(dir, runs);
      for (std::size_t i = 0; i < results.size(); ++i) {
        const RunResult& r = results[i];
        ASSERT_EQ(r.exit_code, 0) << p.first << ", round " << round << ": " << r.err;
        ASSERT_TRUE(r.out == (i % 2 == 0 ? one.jpeg : two.jpeg))
            << runs[i][1] << ", round " << round << ": another picture";
      }
      // x.tmp is the whole decompressed file of one of them, the one put in place last.
      const std::string left = dir.read("x.tmp");
      EXPECT_TRUE(left == decompressed_file(one, "x.tmp") ||
                  left == decompressed_file(two, "x.tmp"))
          << p.first << ", round " << round;
      EXPECT_TRUE(hidden_files(dir).empty());
    }
  }
}

// The line that tells where a decompressed file that could not be put in place is kept;
// the file is the folder's one hidden file.
std::string kept_line(const ScratchDir& dir, const std::string& temporary, const char* why) {
  const std::vector<std::string> hidden = hidden_files(dir);
  // The rest of the hidden name is not predictable, so it is read from the folder. If there is not
  // exactly one file of the expected form, the returned text cannot match the program's message
  // and the caller's comparison fails.
  if (hidden.size() != 1 || hidden[0].rfind("." + temporary + ".", 0) != 0) return "(no kept file)";
  return "vornex could not put the decompressed file in place as " + temporary + " (" + why +
         "); it is kept as " + hidden[0] + "\n";
}

TEST(CameraPlantedFiles, AFolderAtTheNameLeavesTheFileUnderItsOwnName) {
  ScratchDir dir;
  const CameraCase c = camera_case(4);
  dir.write("victim.imq", c.file);
  // Writing a file below victim.tmp makes that name a non-empty folder, which a file cannot be
  // renamed over.
  dir.write("victim.tmp/notes", std::string("someone's"));
  const RunResult r = run_vornex(dir, {"-if", "victim.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == c.jpeg) << "another picture";
  // The failed move is reported after the listing and does not change the exit code, as the
  // picture itself was converted.
  EXPECT_EQ(r.err, listing(512, 512) + kept_line(dir, "victim.tmp", "Is a directory"));
  const std::vector<std::string> hidden = hidden_files(dir);
  ASSERT_EQ(hidden.size(), 1u);
  // The label inside the kept file still says victim.tmp, not the hidden name the file ended up
  // with.
  EXPECT_EQ(dir.read(hidden[0]), decompressed_file(c, "victim.tmp"));
  EXPECT_EQ(dir.read("victim.tmp/notes"), "someone's");
}

TEST(CameraPlantedFiles, APlantedPictureIsNeverConverted) {
  ScratchDir dir;
  const CameraCase c = camera_case(5);
  dir.write("victim.imq", c.file);
  // The planted file is a valid picture of two pixels, so reading it by mistake would succeed and
  // show up as another listing and another JPEG.
  dir.write("victim.tmp", attached_fixed({"LINES = 1", "LINE_SAMPLES = 2",
                                          "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
                                         std::string("\x11\x22", 2), 32));
  const RunResult r = run_vornex(dir, {"-if", "victim.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, listing(512, 512));
  EXPECT_TRUE(r.out == c.jpeg) << "another picture";
  EXPECT_EQ(dir.read("victim.tmp"), decompressed_file(c, "victim.tmp"));
}

TEST(CameraPlantedFiles, AnotherUsersFileInAStickyFolderIsNeitherConvertedNorReplaced) {
  // The run is made as "nobody" in a folder where everyone may create files and only the
  // owner may remove them; victim.tmp belongs to root.
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  ScratchDir dir;
  // In a sticky folder a file can be renamed over only by its owner, the folder's owner or a
  // privileged process. The test runs as root, so the folder and the planted file are both out of
  // reach for the other user.
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const CameraCase c = camera_case(6);
  dir.write("victim.imq", c.file);
  const std::string planted = attached_fixed(
      {"LINES = 1", "LINE_SAMPLES = 2", "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
      std::string("\x11\x22", 2), 32);
  dir.write("victim.tmp", planted);
  // Supplementary groups are cleared too, so the child does not keep access through root's groups.
  const RunResult r = run_program(
      "/usr/bin/setpriv", dir,
      {"--reuid=65534", "--regid=65534", "--clear-groups", vornex_binary(), "-if", "victim.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == c.jpeg) << "another picture";
  EXPECT_EQ(r.err, listing(512, 512) + kept_line(dir, "victim.tmp", "Operation not permitted"));
  EXPECT_EQ(dir.read("victim.tmp"), planted);
}

TEST(CameraMessages, NameTheDecompressedFileByItsTemporaryName) {
  // An indented RECORD_BYTES is copied as it stands: the converter finds it larger than
  // the file and says so, naming the file.
  ScratchDir dir;
  std::vector<std::string> label = default_camera_label_lines(32, 16);
  for (std::string& line : label) {
    // Only a line that starts with the keyword is replaced, and the new one is indented, so a
    // match on the start of the line no longer finds it.
    if (line.rfind("RECORD_BYTES", 0) == 0) line = "  RECORD_BYTES = 999999";
  }
  CameraFragment f;
  f.width = 32;
  f.fragment_lines = 16;
  f.image_lines = 16;
  f.data = noise(512, 9);
  f.last = true;
  dir.write("ab123.imq", camera_file(camera_label(label), {f}));
  const RunResult r = run_vornex(dir, {"-if", "ab123.imq"});
  EXPECT_EQ(r.exit_code, 16);
  // The size reported is the 2048-byte label plus 32 * 16 = 512 pixels, that is 2560 bytes.
  EXPECT_NE(r.err.find("RylOpenStream: RECORD_BYTES = 999999 is larger than the file ab123.tmp "
                       "(2560 bytes).\n"),
            std::string::npos)
      << r.err;
  // The decompressed file is in place even though its conversion failed.
  EXPECT_TRUE(dir.exists("ab123.tmp"));
}

struct RefusalCase {
  const char* what;
  std::vector<std::string> args;
  int exit_code;
  const char* err;
};

// The first case has no -m, so the upper-case .IMQ ending must be recognised by itself. In
// "dir.d/.x" the part after the slash begins with a dot, so it is refused just like ".hidden". The
// messages are compared whole, including whether they end in a newline.
const RefusalCase kRefusals[] = {
    {"an unopenable .IMQ input", {"-if", "absent.IMQ"}, 9, "vornex could not open absent.IMQ\n"},
    {"a name beginning with a dot", {"-m", "-if", ".hidden"}, 10, "ERROR - Invalid file id"},
    {"a directory's dot does not count", {"-m", "-if", "dir.d/.x"}, 10, "ERROR - Invalid file id"},
    {"the temporary file would be the input",
     {"-m", "-if", "abc.tmp"},
     10,
     "ERROR - The decompressed file abc.tmp would replace the input file\n"},
};

class CameraRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(CameraRefusals, StopWithTheirCode) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  // Only the last case uses abc.tmp as input, but the file is present in all of them, so each
  // refusal is also checked for leaving it untouched.
  dir.write("abc.tmp", "precious");
  const RunResult r = run_vornex(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(dir.read("abc.tmp"), "precious") << "the input is never removed";
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraRefusals, testing::ValuesIn(kRefusals));

}  // namespace
}  // namespace vornex::test
