// The hand-off of camera-compressed input: detection, the temporary name and its refusals.
#include "driver/prepare_input.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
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
    vornex::driver::PrepareInputFile(buffer, decomp_zan);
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

// The name a run of this process gives its own decompressed file first.
std::string own_name(const std::string& temporary, int n = 0) {
  return "." + temporary + "." + std::to_string(::getpid()) + "." + std::to_string(n);
}

TEST_F(PrepareInput, ImqNamingTheSpacecraftIsDecompressedIntoAFileOfItsOwn) {
  dir_.write("data/ab123.IMQ", camera_file());
  // The run converts the file it made, by its own name; the temporary name comes last.
  EXPECT_EQ(prepare("data/ab123.IMQ", 0), own_name("ab123.tmp"));
  EXPECT_FALSE(dir_.exists("ab123.tmp"));
  const std::string out = dir_.read(own_name("ab123.tmp"));
  EXPECT_EQ(out.size(), 2048u + 32 * 16);
  EXPECT_EQ(out.substr(2048), std::string(32 * 16, '\x5A'));
  // The label names the file by the name it is put in place as.
  EXPECT_NE(out.find("FILE_NAME = \"ab123.tmp\"\r\n"), std::string::npos);

  vornex::put_decompressed_file_in_place();
  EXPECT_EQ(dir_.read("ab123.tmp"), out);
  EXPECT_FALSE(dir_.exists(own_name("ab123.tmp")));
  EXPECT_FALSE(dir_.exists("data/ab123.tmp"));
  vornex::put_decompressed_file_in_place();  // once only
  EXPECT_EQ(dir_.read("ab123.tmp"), out);
}

TEST_F(PrepareInput, CompressedFlagDecompressesWhateverTheName) {
  dir_.write("ab123.img", camera_file());
  EXPECT_EQ(prepare("ab123.img", 1), own_name("ab123.tmp"));
  vornex::put_decompressed_file_in_place();
  EXPECT_EQ(dir_.read("ab123.tmp").size(), 2048u + 32 * 16);
}

TEST_F(PrepareInput, OldTemporaryFileStaysUntilTheNewOneReplacesIt) {
  dir_.write("ab123.img", camera_file());
  dir_.write("ab123.tmp", std::string("stale"));
  EXPECT_EQ(prepare("ab123.img", 1), own_name("ab123.tmp"));
  EXPECT_EQ(dir_.read("ab123.tmp"), "stale");
  vornex::put_decompressed_file_in_place();
  EXPECT_EQ(dir_.read("ab123.tmp").size(), 2048u + 32 * 16);
}

TEST_F(PrepareInput, LinksAreNeverFollowed) {
  dir_.write("ab123.img", camera_file());
  dir_.write("victim", std::string("keep"));
  ASSERT_EQ(::symlink("victim", "ab123.tmp"), 0);
  // A link planted at the first own name makes the run take the next one.
  ASSERT_EQ(::symlink("victim", own_name("ab123.tmp").c_str()), 0);
  EXPECT_EQ(prepare("ab123.img", 1), own_name("ab123.tmp", 1));
  EXPECT_EQ(dir_.read(own_name("ab123.tmp", 1)).size(), 2048u + 32 * 16);
  vornex::put_decompressed_file_in_place();
  EXPECT_EQ(dir_.read("victim"), "keep");
  EXPECT_EQ(dir_.read("ab123.tmp").size(), 2048u + 32 * 16);  // the link itself is replaced
}

TEST_F(PrepareInput, FileThatCannotBePutInPlaceIsKept) {
  dir_.write("ab123.img", camera_file());
  dir_.write("ab123.tmp/inside", std::string("x"));  // a folder takes the name
  EXPECT_EQ(prepare("ab123.img", 1), own_name("ab123.tmp"));
  vornex::put_decompressed_file_in_place();
  EXPECT_EQ(dir_.read(own_name("ab123.tmp")).size(), 2048u + 32 * 16);
  EXPECT_EQ(dir_.read("ab123.tmp/inside"), "x");
}

TEST_F(PrepareInput, EachCallPutsTheFileOfTheCallBeforeInPlace) {
  dir_.write("one.img", camera_file());
  dir_.write("two.img", camera_file());
  EXPECT_EQ(prepare("one.img", 1), own_name("one.tmp"));
  EXPECT_EQ(prepare("two.img", 1), own_name("two.tmp"));
  EXPECT_TRUE(dir_.exists("one.tmp"));
  EXPECT_FALSE(dir_.exists("two.tmp"));
  vornex::put_decompressed_file_in_place();
  EXPECT_TRUE(dir_.exists("two.tmp"));
}

TEST_F(PrepareInput, MessagesShowTheNameTheFileIsPutInPlaceAs) {
  dir_.write("ab123.img", camera_file());
  const std::string own = prepare("ab123.img", 1);
  std::FILE* captured = std::tmpfile();
  ASSERT_NE(captured, nullptr);
  std::FILE* messages = vornex::messages_naming_final_file(captured);
  ASSERT_NE(messages, nullptr);
  // Pieces as a buffered stream may hand them on: a name split between two writes.
  const std::string text = "RylOpenStream: couldn't open " + own + " twice: " + own + "\nnext ";
  std::fwrite(text.data(), 1, 40, messages);
  std::fflush(messages);
  std::fwrite(text.data() + 40, 1, text.size() - 40, messages);
  std::fputs("line\n", messages);
  std::fflush(messages);
  std::rewind(captured);
  char buf[256] = {};
  const std::size_t got = std::fread(buf, 1, sizeof buf - 1, captured);
  EXPECT_EQ(std::string(buf, got),
            "RylOpenStream: couldn't open ab123.tmp twice: ab123.tmp\nnext line\n");
  std::fclose(captured);
  vornex::put_decompressed_file_in_place();
  EXPECT_EQ(vornex::messages_naming_final_file(stderr), nullptr) << "no file waits";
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

TEST_F(PrepareInputDeath, NoFileOfItsOwnEndsWithCode2AndConvertsNothing) {
  // The working folder is gone: nothing can be created in it, and a file of the temporary
  // name elsewhere is never taken for the run's own.
  dir_.write("in/ab123.img", camera_file());
  dir_.write("gone/keep", std::string("x"));
  ASSERT_EQ(::chdir("gone"), 0);
  ASSERT_EQ(::unlink("keep"), 0);
  ASSERT_EQ(::rmdir(dir_.file("gone").c_str()), 0);
  const std::string input = dir_.file("in/ab123.img");
  EXPECT_EXIT(
      {
        vornex::camera::set_camera_message_stream(nullptr);
        prepare(input.c_str(), 1);
      },
      testing::ExitedWithCode(2),
      "^read_zan write_header: can't create ab123.tmp, error 1008"
      "ERROR - From RyReadLabelFile\n$");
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
