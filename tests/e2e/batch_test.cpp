// Batch mode through the binary: every input into one folder, pictures identical to lone
// runs, the summary and exit status with a bad file among good ones, stems that clash,
// camera files decompressed beside their pictures, and the contact sheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/camera_encoder.h"
#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

namespace fs = std::filesystem;

// The picture is `lines * samples` bytes of one value. The cast to char keeps the bit pattern, so
// level 200 is stored as byte 0xC8 even where char is signed.
std::string gray_image(int lines, int samples, std::uint8_t level) {
  return attached_fixed(
      {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(samples),
       "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
      std::string(static_cast<std::size_t>(lines * samples), static_cast<char>(level)), 512);
}

// Sample i holds i * 37, high byte first. For the 6 x 3 picture used below, the values run from 0
// to 17 * 37 = 629 (0x0275), so both bytes of a sample carry data.
std::string ramp16(int lines, int samples) {
  std::string data;
  for (int i = 0; i < lines * samples; ++i) put_be16(data, static_cast<std::uint16_t>(i * 37));
  return attached_fixed(
      {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(samples),
       "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "SAMPLE_BITS = 16"},
      data, 512);
}

std::string camera_input(int width, int count) {
  std::vector<CameraFragment> frags;
  // A fixed seed makes every call with the same arguments build the same bytes.
  std::mt19937 rng(7);
  for (int i = 0; i < count; ++i) {
    CameraFragment f;
    f.number = i;
    f.width = width;
    f.fragment_lines = 16;
    // Each fragment states the height of the whole image, not its own: with `count` 2 that is 32
    // lines, of which the fragment carries 16.
    f.image_lines = 16 * count;
    f.data.resize(static_cast<std::size_t>(width) * 16);
    for (auto& b : f.data) b = static_cast<std::uint8_t>(rng());
    f.last = i + 1 == count;
    frags.push_back(f);
  }
  return camera_file(camera_label(default_camera_label_lines(width, 16 * count)), frags);
}

// Files in `folder` (names only, hidden ones included).
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // directory_iterator gives entries in no specified order, so they are sorted before being
  // compared with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Batch, EveryPictureIsTheLoneRunsAndCameraFilesDecompressBesideThem) {
  ScratchDir dir;
  dir.write("in/a.lbl", gray_image(4, 5, 40));
  dir.write("in/b.img", ramp16(6, 3));
  dir.write("in/cam01.imq", camera_input(32, 2));
  for (const char* threads : {"1", "3"}) {
    // Each thread count gets an output folder of its own (out1, out3), so files left by the first
    // pass cannot satisfy the checks of the second.
    const std::string out = std::string("out") + threads;
    // The trailing slash matters because the folder does not exist yet. Bare names and an -if name
    // are mixed on purpose: all three must be counted as inputs.
    const RunResult r = run_vornex(
        dir, {"-j", threads, "-o", out + "/", "in/a.lbl", "in/b.img", "-if", "in/cam01.imq"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "vornex: converted 3 of 3 files into " + out + "\n");
    EXPECT_EQ(r.out, "");
    // The list is exact and includes hidden names, so a leftover working file in the output folder
    // would fail here as well.
    EXPECT_EQ(names_in(dir.file(out)),
              (std::vector<std::string>{"a.jpg", "b.jpg", "cam01.jpg", "cam01.tmp"}));
    // Only the ordinary images are compared here. A lone run of the camera file also writes
    // cam01.tmp into its working folder, so that comparison gets a separate folder below.
    for (const char* input : {"in/a.lbl", "in/b.img"}) {
      const std::string name = fs::path(input).stem().string() + ".jpg";
      EXPECT_EQ(dir.read(out + "/" + name), run_vornex(dir, {"-if", input}).out) << input;
    }
  }
  // The camera file's lone run, in a folder of its own, leaves the same picture and file.
  ScratchDir lone;
  // The input keeps its name because the decompressed file is named after its stem.
  lone.write("cam01.imq", dir.read("in/cam01.imq"));
  const RunResult r = run_vornex(lone, {"-if", "cam01.imq"});
  EXPECT_EQ(dir.read("out1/cam01.jpg"), r.out);
  EXPECT_EQ(dir.read("out1/cam01.tmp"), lone.read("cam01.tmp"));
}

TEST(Batch, ABadFileAmongGoodOnesIsNamedInTheSummaryAndNothingHalfWrittenStays) {
  ScratchDir dir;
  dir.write("good1.lbl", gray_image(2, 2, 10));
  // The label is readable but asks for 12-bit samples, so this input fails during conversion,
  // while missing.lbl already fails on opening.
  dir.write("short.lbl", attached_fixed({"LINES = 2", "LINE_SAMPLES = 2",
                                         "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "SAMPLE_BITS = 12"},
                                        "abcd", 512));
  dir.write("good2.lbl", gray_image(3, 3, 200));
  const RunResult r =
      run_vornex(dir, {"-o", "pictures", "good1.lbl", "short.lbl", "missing.lbl", "good2.lbl"});
  // "pictures" does not exist and does not end in "/": not a batch, the classic usage.
  EXPECT_EQ(r.exit_code, 15);
  // The same arguments are run again; the only difference is that the folder now exists, which
  // makes them a batch.
  fs::create_directory(dir.file("pictures"));
  const RunResult b =
      run_vornex(dir, {"-o", "pictures", "good1.lbl", "short.lbl", "missing.lbl", "good2.lbl"});
  // The batch has an exit code of its own, 23; the codes of the failed inputs, 8 and 2, appear
  // only in the summary lines, in the order the inputs were given.
  EXPECT_EQ(b.exit_code, 23);
  EXPECT_EQ(b.err,
            "vornex: converted 2 of 4 files into pictures\n"
            "vornex: not converted: short.lbl (exit code 8): ERROR - Image does not have 8, 16, "
            "or 32 bit samples.\n"
            "vornex: not converted: missing.lbl (exit code 2): RylOpenStream: couldn't open "
            "missing.lbl \n");
  EXPECT_EQ(names_in(dir.file("pictures")), (std::vector<std::string>{"good1.jpg", "good2.jpg"}));
}

TEST(Batch, TwoInputsOfOneStemAreRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  dir.write("x/moon.lbl", gray_image(2, 2, 10));
  // Folder and extension both differ from the first input, yet both map to out/moon.jpg, because
  // only the stem goes into the output name.
  dir.write("y/moon.img", gray_image(2, 2, 20));
  const RunResult r = run_vornex(dir, {"-o", "out/", "x/moon.lbl", "y/moon.img"});
  EXPECT_EQ(r.exit_code, 20);
  EXPECT_EQ(r.err,
            "vornex: x/moon.lbl and y/moon.img would both be converted to out/moon.jpg; nothing "
            "was converted\n");
  // Even the output folder is absent, so the clash has to be found before the folder is created.
  EXPECT_FALSE(dir.exists("out"));
}

TEST(Batch, TheContactSheetShowsEveryPictureWithItsShapeAndLabel) {
  ScratchDir dir;
  // One picture is larger than a thumbnail and one is smaller: 600 x 300 pixels must shrink by
  // three to 200 x 100, while the picture 10 pixels wide must keep its width instead of being
  // enlarged.
  dir.write("big.lbl", gray_image(300, 600, 90));
  dir.write("small.lbl", gray_image(20, 10, 160));
  const RunResult r = run_vornex(dir, {"--index", "-o", "sheet/", "big.lbl", "small.lbl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string html = dir.read("sheet/index.html");
  // Shapes are shown as lines by samples, height first, unlike the width and height checked on the
  // decoded thumbnail.
  for (const char* part :
       {"<img src=\"thumbs/big.jpg\"", "<img src=\"thumbs/small.jpg\"",
        "300 \u00d7 600, MSB_UNSIGNED_INTEGER 8-bit", "20 \u00d7 10, MSB_UNSIGNED_INTEGER 8-bit",
        "href=\"big.jpg\"", "href=\"labels/small.txt\""}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(html.find("<script"), std::string::npos);
  const auto thumb = decode_jpeg(dir.read("sheet/thumbs/big.jpg"));
  // The optional is asserted before it is dereferenced, so an undecodable thumbnail ends the test
  // here.
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(thumb->width, 200);
  EXPECT_EQ(thumb->height, 100);
  EXPECT_EQ(decode_jpeg(dir.read("sheet/thumbs/small.jpg"))->width, 10);
  const std::string label = dir.read("sheet/labels/small.txt");
  EXPECT_NE(label.find("LINE_SAMPLES"), std::string::npos);
  EXPECT_NE(label.find("END"), std::string::npos);
}

}  // namespace
}  // namespace vornex::test
