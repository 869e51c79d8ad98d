// tevcheck on labels that make far more tree or far more messages than their size
// suggests: the checker stays within its memory and time, says which limit cut a label
// short, and writes a bounded number of messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/hostile_labels.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORNEX_TEVCHECK_BOUNDS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNEX_TEVCHECK_BOUNDS_ASAN 1
#endif
#endif

namespace {

namespace t = vornex::test;
using t::ScratchDir;

#ifdef VORNEX_TEVCHECK_BOUNDS_ASAN
constexpr std::uint64_t kAddressSpace = 0;  // the sanitizer needs its shadow memory
constexpr double kSeconds = 120;
#else
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 30;
constexpr double kSeconds = 10;
#endif

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct CheckCase {
  const char* name;
  std::function<void(const ScratchDir&)> write;  // writes CHECK.LBL and what it needs
  std::vector<std::string> once;                 // texts the messages hold exactly once
  std::size_t max_out_bytes;
  long max_rss_kb;
};

const char kTooManyMessages[] = "More than 100000 messages for this label.  No further";

std::vector<CheckCase> cases() {
  std::vector<CheckCase> c;
  // The structure file that includes itself twice, checked on its own.
  c.push_back({"DoublingStructure",
               [](const ScratchDir& dir) {
                 dir.write("CHECK.LBL", t::self_including_structure("CHECK.LBL", 16384, 2));
               },
               {"The label tree has reached its limit of 1000000 keywords", kTooManyMessages},
               std::size_t{8} << 20,
               512 * 1024});
  // 15 MiB of short keyword lines, each a duplicate of the first.
  c.push_back({"ShortKeywordLines",
               [](const ScratchDir& dir) {
                 dir.write("CHECK.LBL", t::repeated_lines("A = 1\r\n", std::size_t{15} << 20));
               },
               {"The label tree has reached its limit of 1000000 keywords", kTooManyMessages},
               std::size_t{8} << 20,
               256 * 1024});
  // One list of 15 MiB whose every element is a message: a small tree, many messages.
  c.push_back({"ListOfBadElements",
               [](const ScratchDir& dir) {
                 dir.write("CHECK.LBL", "A = (" + t::repeated_lines("-,\n", std::size_t{15} << 20) +
                                            "1)\nEND\n");
               },
               {kTooManyMessages},
               std::size_t{12} << 20,
               128 * 1024});
  return c;
}

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class TevcheckBounds : public testing::TestWithParam<CheckCase> {};

TEST_P(TevcheckBounds, StayWithinMemoryAndTime) {
  const CheckCase& c = GetParam();
  ScratchDir dir;
  c.write(dir);
  const t::RunResult r = t::run_program_limited(TEVCHECK_BINARY, dir, {"CHECK.LBL"}, kAddressSpace,
                                                2 * static_cast<int>(kSeconds));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "");
  for (const std::string& text : c.once) {
    EXPECT_EQ(count_of(r.out, text), 1u) << text;
  }
  EXPECT_LE(r.out.size(), c.max_out_bytes);
  EXPECT_LT(r.seconds, kSeconds);
#ifndef VORNEX_TEVCHECK_BOUNDS_ASAN
  EXPECT_LE(r.max_rss_kb, c.max_rss_kb);
#endif
}

INSTANTIATE_TEST_SUITE_P(Labels, TevcheckBounds, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
