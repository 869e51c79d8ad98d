// Sources that never end their label: the readers give up after a bounded amount of text
// instead of growing the tree for as long as the source gives bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "label/tev.h"
#include "support/harness.h"
#include "support/random_pipe.h"

namespace {

using vornex::test::ScratchDir;

// A text label of `bytes` bytes (comment lines, so that the parse itself has nothing to
// say) without END.
std::string endless_text(std::size_t bytes) {
  const std::string line = "/* a comment line of the label that never ends */\r\n";
  std::string text;
  text.reserve(bytes);
  while (text.size() + line.size() + 2 <= bytes) text += line;
  text.append(bytes - text.size() - 2, ' ');
  text += "\r\n";
  return text;
}

struct SourceCase {
  const char* name;
  std::size_t bytes;
  bool stopped;  // the parse stops with its message before the end of the source
};

constexpr std::size_t kLimit = std::size_t{16} << 20;
constexpr SourceCase kSourceCases[] = {
    {"AtTheLimit", kLimit, false},
    {"PastTheLimit", kLimit + 20, true},
};

class TevParseLabelFileBound : public testing::TestWithParam<SourceCase> {};

TEST_P(TevParseLabelFileBound, StopsOnlyPastTheLimit) {
  const SourceCase& c = GetParam();
  ScratchDir dir;
  dir.write("LABEL.LBL", endless_text(c.bytes));
  TEVTREE* root =
      TevParseLabelFile(dir.file("LABEL.LBL").c_str(), dir.file("messages").c_str(), 0, 0);
  ASSERT_NE(root, nullptr);
  TevFreeTree(root);
  const std::string messages = dir.read("messages");
  EXPECT_EQ(messages.find("The label is longer than 16777216 bytes.") != std::string::npos,
            c.stopped)
      << messages.substr(0, 2000);
  EXPECT_NE(messages.find("END statement is missing"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TevParseLabelFileBound, testing::ValuesIn(kSourceCases),
                         [](const testing::TestParamInfo<SourceCase>& info) {
                           return std::string(info.param.name);
                         });

// Random bytes hold no END line: without the bound this parse would never return. The
// device is a pipe of seeded random bytes, the same on every run.
TEST(TevParseLabelFile, EndsOnADeviceThatNeverEnds) {
  ScratchDir dir;
  const vornex::test::RandomPipe source(dir, "random.lbl", 1);
  TEVTREE* root = TevParseLabelFile(source.path().c_str(), dir.file("messages").c_str(), 0, 0);
  ASSERT_NE(root, nullptr);
  TevFreeTree(root);
  EXPECT_NE(dir.read("messages").find("The label is longer than 16777216 bytes."),
            std::string::npos);
}

}  // namespace
