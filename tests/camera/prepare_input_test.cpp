// The hand-off of camera-compressed input: detection, the temporary name and its refusals.
#include "driver/prepare_input.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "camera_fixture.h"
#include "support/camera_encoder.h"
#include "support/harness.h"

namespace {

using vornex::test::CameraFragment;
using vornex::test::ScratchDir;

struct NameCase {
  const char* input;
  const char* temporary;  // null: refused
};
constexpr NameCase kNameCases[] = {
    {"ab123.imq", "ab123.tmp"},
    {"ab123.IMQ", "ab123.tmp"},
    {"dir/ab123.imq", "ab123.tmp"},        // written in the working folder, not in dir/
    {"d:\\data\\ab123.imq", "ab123.tmp"},  // either separator
    {"../x.imq", "x.tmp"},                 // the dots of ".." are not the file's own
    {"dir.d/name", "nametmp"},             // a dot in a directory name does not count
    {"dir.d\\sub/name.q", "name.tmp"},
    {"ab123", "ab123tmp"},  // no dot
    {"a.b.c", "a.tmp"},     // the first dot of the file's own name
    {"abcdefghijklmnopqrstuvwxyz0123.imq",
     "abcdefghijklmnopqrstuvwxyz0123.tmp"},  // 30 before the dot
    {"abcdefghijklmnopqrstuvwxyz01234.imq",
     "abcdefghijklmnopqrstuvwxyz01234tmp"},  // 31: first 31, no dot
    {"abcdefghijklmnopqrstuvwxyz0123456789.imq", "abcdefghijklmnopqrstuvwxyz01234tmp"},
    {"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz01234tmp"},
    {".imq", nullptr},  // begins with a dot
    {"dir/.hidden.imq", nullptr},
    {"dir/", nullptr},  // no file name at all
    {"..", nullptr},
};

class TemporaryName : public testing::TestWithParam<NameCase> {};
TEST_P(TemporaryName, FromTheFilesOwnName) {
  const NameCase& c = GetParam();
  const std::optional<std::string> name = vornex::temporary_file_name(c.input);
  if (c.temporary == nullptr) {
    EXPECT_FALSE(name.has_value()) << c.input << " gave " << name.value_or("");
  } else {
    ASSERT_TRUE(name.has_value()) << c.input;
    EXPECT_EQ(*name, c.temporary) << c.input;
    EXPECT_LE(name->size(), 34u);
  }
}
INSTANTIATE_TEST_SUITE_P(Names, TemporaryName, testing::ValuesIn(kNameCases));

// Runs the test body with the scratch folder as working folder.
class PrepareInput : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_NE(::getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(old_), 0);
    CameraTest::TearDown();
  }
  // A one-fragment camera file of 32 x 16 pixels.
  static std::string camera_file() {
    CameraFragment f;
    f.width = 32;
    f.fragment_lines = 16;
    f.image_lines = 16;
    f.data.assign(32 * 16, 0x5A);
    f.last = true;
    return vornex::test::camera_file(
        vornex::test::camera_label(vornex::test::default_camera_label_lines(32, 16)), {f});
  }
  // Calls PrepareInputFile on a 101-byte buffer holding `name`; returns the buffer's text.
  static std::string prepare(const char* name, int decomp_zan) {
    char buffer[101] = {};
    std::strncpy(buffer, name, 100);
    PrepareInputFile(buffer, decomp_zan);
    return buffer;
  }

  ScratchDir dir_;
  char old_[PATH_MAX] = {};
};

TEST_F(PrepareInput, NameWithoutImqIsNotOpened) {
  EXPECT_EQ(prepare("missing.img", 0), "missing.img");
  EXPECT_FALSE(dir_.exists("missing.tmp"));
}

TEST_F(PrepareInput, ImqWithoutTheSpacecraftIsLeftAlone) {
  dir_.write("x.imq", std::string("KAL_VERSION_ID = KAL3\r\nEND\r\n"));
  EXPECT_EQ(prepare("x.imq", 0), "x.imq");
  EXPECT_FALSE(dir_.exists("x.tmp"));
}

TEST_F(PrepareInput, SpacecraftPastTheFirst500BytesIsNotSeen) {
  dir_.write("x.imq", std::string(500, ' ') + "TALVERAN");
  EXPECT_EQ(prepare("x.imq", 0), "x.imq");
}

TEST_F(PrepareInput, ImqNamingTheSpacecraftIsDecompressed) {
  dir_.write("data/ab123.IMQ", camera_file());
  EXPECT_EQ(prepare("data/ab123.IMQ", 0), "ab123.tmp");
  ASSERT_TRUE(dir_.exists("ab123.tmp"));
  EXPECT_FALSE(dir_.exists("data/ab123.tmp"));
  const std::string out = dir_.read("ab123.tmp");
  EXPECT_EQ(out.size(), 2048u + 32 * 16);
  EXPECT_EQ(out.substr(2048), std::string(32 * 16, '\x5A'));
}

TEST_F(PrepareInput, CompressedFlagDecompressesWhateverTheName) {
  dir_.write("ab123.img", camera_file());
  EXPECT_EQ(prepare("ab123.img", 1), "ab123.tmp");
  EXPECT_TRUE(dir_.exists("ab123.tmp"));
}

TEST_F(PrepareInput, OldTemporaryFileIsReplaced) {
  dir_.write("ab123.img", camera_file());
  dir_.write("ab123.tmp", std::string("stale"));
  EXPECT_EQ(prepare("ab123.img", 1), "ab123.tmp");
  EXPECT_EQ(dir_.read("ab123.tmp").size(), 2048u + 32 * 16);
}

TEST_F(PrepareInput, LinkAtTheTemporaryNameIsRemovedNotFollowed) {
  dir_.write("ab123.img", camera_file());
  dir_.write("victim", std::string("keep"));
  ASSERT_EQ(::symlink("victim", "ab123.tmp"), 0);
  EXPECT_EQ(prepare("ab123.img", 1), "ab123.tmp");
  EXPECT_EQ(dir_.read("victim"), "keep");
  EXPECT_EQ(dir_.read("ab123.tmp").size(), 2048u + 32 * 16);
}

using PrepareInputDeath = PrepareInput;

TEST_F(PrepareInputDeath, UnopenableImqEndsWithCode9) {
  EXPECT_EXIT(prepare("absent.IMQ", 0), testing::ExitedWithCode(9),
              "^vornex could not open absent.IMQ\n$");
}

TEST_F(PrepareInputDeath, LeadingDotEndsWithCode10) {
  dir_.write(".x.imq", camera_file());
  EXPECT_EXIT(prepare(".x.imq", 1), testing::ExitedWithCode(10), "^ERROR - Invalid file id$");
}

TEST_F(PrepareInputDeath, InputThatIsItsOwnTemporaryFileIsRefusedAndKept) {
  dir_.write("abc.tmp", camera_file());
  EXPECT_EXIT(prepare("abc.tmp", 1), testing::ExitedWithCode(10),
              "^ERROR - The decompressed file abc.tmp would replace the input file\n$");
  EXPECT_EQ(dir_.read("abc.tmp"), camera_file());
  // the same file reached through a path
  EXPECT_EXIT(prepare("./abc.tmp", 1), testing::ExitedWithCode(10), "would replace the input file");
  EXPECT_EQ(dir_.read("abc.tmp"), camera_file());
}

TEST_F(PrepareInputDeath, InputLinkAtTheTemporaryNameIsRefusedAndKept) {
  dir_.write("real.img", camera_file());
  ASSERT_EQ(::symlink("real.img", "abc.tmp"), 0);
  EXPECT_EXIT(prepare("abc.tmp", 1), testing::ExitedWithCode(10),
              "^ERROR - The decompressed file abc.tmp would replace the input file\n$");
  char target[16] = {};
  EXPECT_EQ(::readlink("abc.tmp", target, sizeof target - 1), 8) << "the input link was removed";
  EXPECT_STREQ(target, "real.img");
}

}  // namespace
