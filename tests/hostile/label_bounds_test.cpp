// Labels that make far more tree than their size suggests, run through the real vornex
// binary under a memory ceiling: a structure file that includes itself twice over, many
// pointers to one large structure file, and plain labels of short lines. Each run stays
// within half a gibibyte and ten seconds, tells which limit cut the label short before
// anything else goes wrong, and writes a bounded amount.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/hostile_labels.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORNEX_LABEL_BOUNDS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNEX_LABEL_BOUNDS_ASAN 1
#endif
#endif

namespace {

namespace t = vornex::test;
using t::ScratchDir;

#ifdef VORNEX_LABEL_BOUNDS_ASAN
// The sanitizer's shadow memory needs a large address space, and its allocator takes
// several times the memory of the normal one: no ceiling there, and more time.
constexpr std::uint64_t kAddressSpace = 0;
constexpr double kSeconds = 120;
#else
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 30;
constexpr double kSeconds = 10;
#endif
constexpr long kMaxRssKb = 512 * 1024;

const char kPreamble[] = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";
const char kNodesCut[] =
    "RyParseLabelFile: label cut short: the label tree has reached its limit of 1000000 "
    "keywords and objects.\n";

struct BoundCase {
  const char* name;
  std::function<void(const ScratchDir&)> write;  // writes IMAGE.LBL and what it needs
  int exit_code;
  std::string err_start;  // standard error begins with this
  std::string err_end;    // and ends with this
  std::size_t max_err_bytes;
  long max_rss_kb;
};

// A plain label of `line` repeated to 15 MiB, with its IMAGE object after them.
std::function<void(const ScratchDir&)> plain_label(const std::string& line) {
  return [line](const ScratchDir& dir) {
    dir.write("IMAGE.LBL", t::repeated_lines(line, std::size_t{15} << 20) +
                               "OBJECT = IMAGE\r\nLINES = 2\r\nEND_OBJECT\r\nEND\r\n");
  };
}

std::vector<BoundCase> cases() {
  std::vector<BoundCase> c;
  // 16,384 keywords and two pointers back to the file itself: every file included adds
  // two more to include. The image itself is sound and is converted.
  c.push_back({"DoublingStructure",
               [](const ScratchDir& dir) {
                 dir.write("dbl64k.fmt", t::self_including_structure("dbl64k.fmt", 16384, 2));
                 dir.write("IMAGE.LBL", t::image_label_including("dbl64k.fmt", 1));
                 dir.write("img.dat", t::image_label_data());
               },
               0,
               std::string(kPreamble) + kNodesCut +
                   "\nOBJECT = IMAGE\n   ^STRUCTURE = \"dbl64k.fmt\"\n   A = 1\n",
               "   LINES = 2\n   LINE_SAMPLES = 2\n   SAMPLE_BITS = 8\n"
               "   SAMPLE_TYPE = UNSIGNED_INTEGER\n\n\n",
               std::size_t{12} << 20, kMaxRssKb});
  // 63 pointers to one structure file of 262,144 keywords (1 MiB).
  c.push_back({"ManyPointersToOneLargeFile",
               [](const ScratchDir& dir) {
                 dir.write("m.fmt", t::repeated_lines("A=1\n", std::size_t{1} << 20));
                 dir.write("IMAGE.LBL", t::image_label_including("m.fmt", 63));
                 dir.write("img.dat", t::image_label_data());
               },
               0,
               std::string(kPreamble) + kNodesCut + "\nOBJECT = IMAGE\n   ^STRUCTURE = \"m.fmt\"\n",
               "   SAMPLE_TYPE = UNSIGNED_INTEGER\n\n\n", std::size_t{12} << 20, kMaxRssKb});
  // Plain labels of 15 MiB: the IMAGE object lies past the node bound.
  const std::string cut_before_image =
      std::string(kPreamble) + kNodesCut + "ERROR - Find image object failed.\n";
  for (const auto& [name, line] :
       {std::pair{"ShortLinesWithLineFeeds", "A=1\n"}, std::pair{"ShortLinesWithCrLf", "A=1\r\n"},
        std::pair{"SpacedLinesWithCrLf", "A = 1\r\n"}}) {
    c.push_back(
        {name, plain_label(line), 3, cut_before_image, "", cut_before_image.size(), 256 * 1024});
  }
  // A label longer than the parser reads, made of comment lines (no nodes at all).
  const std::string too_long = std::string(kPreamble) +
                               "RyParseLabelFile: label cut short: IMAGE.LBL is longer than "
                               "16777216 bytes.\nERROR - Find image object failed.\n";
  c.push_back({"CommentsPastTheSourceBound",
               [](const ScratchDir& dir) {
                 dir.write("IMAGE.LBL", t::repeated_lines("/* a comment line of the label */\r\n",
                                                          (std::size_t{16} << 20) + 4096) +
                                            "OBJECT = IMAGE\r\nLINES = 2\r\nEND_OBJECT\r\nEND\r\n");
               },
               3, too_long, "", too_long.size(), 128 * 1024});
  return c;
}

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class LabelBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(LabelBounds, StayWithinMemoryAndTimeAndSayWhatCutThem) {
  const BoundCase& c = GetParam();
  ScratchDir dir;
  c.write(dir);
  const t::RunResult r = t::run_program_limited(t::vornex_binary(), dir, {"-if", "IMAGE.LBL"},
                                                kAddressSpace, 2 * static_cast<int>(kSeconds));
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
  ASSERT_GE(r.err.size(), c.err_end.size());
  EXPECT_EQ(r.err.substr(r.err.size() - c.err_end.size()), c.err_end);
  EXPECT_LE(r.err.size(), c.max_err_bytes);
  EXPECT_LT(r.seconds, kSeconds);
#ifndef VORNEX_LABEL_BOUNDS_ASAN
  EXPECT_LE(r.max_rss_kb, c.max_rss_kb);
#endif
  if (c.exit_code == 0) {
    const auto picture = t::decode_jpeg(r.out);
    const auto expected = t::decode_jpeg(t::encode_gray_jpeg(2, 2, {1, 2, 3, 4}));
    ASSERT_TRUE(picture.has_value());
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(picture->width, 2);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->pixels, expected->pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelBounds, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
