// Confinement of the files the libraries read, as a program that calls them sees it: the
// call that sets the folder, the count and handler of refusals, the names in the refusal
// texts, and files swapped for links or other files while they are being opened.
#include "common/confine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "access/ry.h"
#include "common/base.h"
#include "label/tev.h"
#include "support/fixtures.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using vornex::test::ScratchDir;

struct Received {
  std::vector<std::string> refusals;
  std::vector<std::string> messages;
};

void collect_refusal(void* context, const char* text) {
  static_cast<Received*>(context)->refusals.emplace_back(text);
}

void collect_message(void* context, const char* text) {
  static_cast<Received*>(context)->messages.emplace_back(text);
}

class Confinement : public testing::Test {
 protected:
  void SetUp() override {
    vornex_set_message_handler(collect_message, &received_);
    vornex_set_refusal_handler(collect_refusal, &received_);
    dir_.write("in/x.lbl", vornex::test::label_lines({"A = 1", "END"}));
    dir_.write("out/x.lbl", vornex::test::label_lines({"B = 2", "END"}));
  }
  void TearDown() override {
    vornex_set_confine_root(nullptr);
    vornex_set_refusal_handler(nullptr, nullptr);
    vornex_set_message_handler(nullptr, nullptr);
  }

  ScratchDir dir_;
  std::string base_ = fs::canonical(dir_.path()).string();
  Received received_;
};

TEST_F(Confinement, TheRootIsAFolderResolvedOnce) {
  EXPECT_EQ(vornex_confine_root(), nullptr);
  EXPECT_EQ(vornex_set_confine_root(dir_.file("missing").c_str()), -1);
  EXPECT_EQ(vornex_set_confine_root(dir_.file("in/x.lbl").c_str()), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(vornex_confine_root(), nullptr);
  ASSERT_EQ(vornex_set_confine_root((dir_.path() + "/out/../in/").c_str()), 0);
  EXPECT_EQ(std::string(vornex_confine_root()), base_ + "/in");
  EXPECT_EQ(vornex_set_confine_root(nullptr), 0);
  EXPECT_EQ(vornex_confine_root(), nullptr);
}

TEST_F(Confinement, ARefusedLabelIsReportedCountedAndToldAndTheParseFails) {
  ASSERT_EQ(vornex_set_confine_root(dir_.file("in").c_str()), 0);
  TEVTREE* inside = TevParseLabelFile(dir_.file("in/x.lbl").c_str(), nullptr, 1, 1);
  EXPECT_NE(inside, nullptr);
  TevFreeTree(inside);
  EXPECT_EQ(vornex_confine_refusals(), 0u);

  const std::string outside = dir_.file("out/x.lbl");
  EXPECT_EQ(TevParseLabelFile(outside.c_str(), nullptr, 1, 1), nullptr);
  EXPECT_EQ(RyParseLabelFile(outside.c_str(), nullptr, 1, 1), nullptr);
  const std::string line =
      "Refused to open the input file " + outside + ": it lies outside " + base_ + "/in";
  EXPECT_EQ(vornex_confine_refusals(), 2u);
  EXPECT_EQ(received_.refusals, (std::vector<std::string>{line, line}));
  ASSERT_FALSE(received_.messages.empty());
  EXPECT_EQ(received_.messages.front(), line);

  // Lifted: the same file opens again, and the count starts again.
  vornex_set_confine_root(nullptr);
  EXPECT_EQ(vornex_confine_refusals(), 0u);
  TEVTREE* root = TevParseLabelFile(outside.c_str(), nullptr, 1, 1);
  EXPECT_NE(root, nullptr);
  TevFreeTree(root);
}

TEST_F(Confinement, RefusalsNameTheInnermostKeyword) {
  ASSERT_EQ(vornex_set_confine_root(dir_.file("in").c_str()), 0);
  const auto refusal_for = [](const char* path) {
    vornex::confine::Outcome outcome{};
    EXPECT_EQ(vornex::confine::open_for_reading(path, "r", &outcome), nullptr);
    EXPECT_EQ(outcome, vornex::confine::Outcome::refused);
  };
  {
    const vornex::confine::Naming image("^IMAGE");
    refusal_for("/dev/null");
    {
      const vornex::confine::Naming structure("^STRUCTURE");
      refusal_for("/dev/null");
    }
    refusal_for("/dev/null");
  }
  refusal_for("/dev/null");
  const std::string device = " /dev/null: it is a device, not an ordinary file";
  EXPECT_EQ(received_.refusals,
            (std::vector<std::string>{"Refused to open the ^IMAGE file" + device,
                                      "Refused to open the ^STRUCTURE file" + device,
                                      "Refused to open the ^IMAGE file" + device,
                                      "Refused to open the input file" + device}));
  // A pipe has no name to resolve, but leads to something: refused as what it is.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string pipe_name = "/proc/self/fd/" + std::to_string(ends[0]);
  refusal_for(pipe_name.c_str());
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(received_.refusals.back(),
            "Refused to open the input file " + pipe_name + ": it is a fifo, not an ordinary file");
  received_.refusals.pop_back();
  // A name with a line end is shown on one line.
  {
    ScratchDir other;
    other.write("a\nb", "x");
    refusal_for(other.file("a\nb").c_str());
    const std::string& last = received_.refusals.back();
    EXPECT_EQ(last.find('\n'), std::string::npos) << last;
    EXPECT_NE(last.find("/a?b: it lies outside"), std::string::npos) << last;
    received_.refusals.pop_back();
  }
  // A name that resolves to nothing is absent, as a failed open is: no refusal.
  vornex::confine::Outcome outcome{};
  EXPECT_EQ(vornex::confine::open_for_reading(dir_.file("in/none").c_str(), "r", &outcome),
            nullptr);
  EXPECT_EQ(outcome, vornex::confine::Outcome::absent);
  EXPECT_EQ(vornex_confine_refusals(), 6u);
}

// Opens `path` again and again while `flip` changes what it names, and checks that no open
// ever gives the secret's bytes. Returns how many opens succeeded.
template <typename Flip>
int opens_while_flipping(const std::string& path, const std::string& secret, Flip flip) {
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (int i = 0; !done; ++i) flip(i);
  });
  int opened = 0;
  for (int i = 0; i < 3000; ++i) {
    std::FILE* f = vornex::confine::open_for_reading(path.c_str(), "rb");
    if (f == nullptr) continue;
    ++opened;
    char bytes[64] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    EXPECT_NE(std::string(bytes, got), secret) << "an open reached the file outside";
  }
  done = true;
  flipper.join();
  return opened;
}

TEST_F(Confinement, AFileSwappedForALinkWhileItIsOpenedIsNeverReadOutside) {
  dir_.write("out/secret", "SECRET");
  ASSERT_EQ(vornex_set_confine_root(dir_.file("in").c_str()), 0);
  const std::string in = base_ + "/in";
  // The file itself becomes a link to the secret, and an ordinary file again.
  dir_.write("in/f", "inside");
  const int file_opens = opens_while_flipping(in + "/f", "SECRET", [&](int i) {
    const std::string next = in + "/f.next";
    if (i % 2 == 0) {
      ::symlink((base_ + "/out/secret").c_str(), next.c_str());
    } else {
      std::FILE* f = std::fopen(next.c_str(), "wb");
      std::fputs("inside", f);
      std::fclose(f);
    }
    ::rename(next.c_str(), (in + "/f").c_str());
  });
  // A folder on the way becomes a link to the folder outside, and a folder again.
  dir_.write("in/sub/secret", "inside");
  const int folder_opens = opens_while_flipping(in + "/sub/secret", "SECRET", [&](int) {
    ::rename((in + "/sub").c_str(), (in + "/sub.saved").c_str());
    ::symlink((base_ + "/out").c_str(), (in + "/sub").c_str());
    ::unlink((in + "/sub").c_str());
    ::rename((in + "/sub.saved").c_str(), (in + "/sub").c_str());
  });
  // The runs must have opened the file inside some of the time to mean anything.
  EXPECT_GT(file_opens, 0);
  EXPECT_GT(folder_opens, 0);
}

}  // namespace
