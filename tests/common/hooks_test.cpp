// The program's hooks: the message handler that receives every report instead of the
// message stream, and the out-of-memory handler that is told instead of the process
// ending with the library's own text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "access/ry.h"
#include "common/base.h"
#include "common/report.h"
#include "support/message_capture.h"

namespace {

struct Received {
  std::vector<std::string> texts;
};

void collect(void* context, const char* text) {
  static_cast<Received*>(context)->texts.emplace_back(text);
}

class MessageHandler : public testing::Test {
 protected:
  void TearDown() override { vornex_set_message_handler(nullptr, nullptr); }
  // The message stream of every test, put back when the test ends.
  vornex::test::MessageCapture stream_;
};

TEST_F(MessageHandler, ReceivesEveryReportInsteadOfTheStream) {
  Received received;
  vornex_set_message_handler(collect, &received);
  RyReportError("first line\nsecond line");
  vornex::report("%s: %d", "RyTest", 42);
  // A real failure of the object access library, reported by the operation that failed.
  EXPECT_EQ(RylOpenStream("no-such-dir/no-such-file.lbl", RY_STREAM, 0, 0, "r"), nullptr);
  ASSERT_GE(received.texts.size(), 3u);
  EXPECT_EQ(received.texts[0], "first line\nsecond line");  // no line end added
  EXPECT_EQ(received.texts[1], "RyTest: 42");
  EXPECT_EQ(received.texts.back(), "RylOpenStream: couldn't open no-such-dir/no-such-file.lbl ");
  EXPECT_EQ(stream_.text(), "");
}

TEST_F(MessageHandler, NullGivesTheReportsBackToTheStream) {
  Received received;
  vornex_set_message_handler(collect, &received);
  RyReportError("to the handler");
  vornex_set_message_handler(nullptr, &received);
  RyReportError("to the stream");
  EXPECT_EQ(received.texts, std::vector<std::string>{"to the handler"});
  EXPECT_EQ(stream_.text(), "to the stream\n");
}

// The handler of a program that takes over: it shows the text its own way and ends the
// process with its own status.
void take_over(void* context, const char* text) {
  std::fprintf(stderr, "%s told: %s\n", static_cast<const char*>(context), text);
  std::exit(7);
}

// A handler that only takes note and returns.
void take_note(void* context, const char* text) {
  std::fprintf(stderr, "%s noted: %s\n", static_cast<const char*>(context), text);
}

TEST(OutOfMemoryHandler, IsToldInsteadOfTheLibraryEndingTheProcess) {
  EXPECT_EXIT(
      {
        vornex_set_out_of_memory_handler(take_over, const_cast<char*>("viewer"));
        vornex::die_text_out_of_memory();
      },
      testing::ExitedWithCode(7), "^viewer told: I'm out of memory and I can't get up!\n$");
  EXPECT_EXIT(
      {
        vornex_set_out_of_memory_handler(take_over, const_cast<char*>("viewer"));
        vornex::die_reported("RyNewRyObject: RyMalloc returned error! Out of memory!");
      },
      testing::ExitedWithCode(7),
      "^viewer told: RyNewRyObject: RyMalloc returned error! Out of memory!\n$");
}

TEST(OutOfMemoryHandler, ReturningAbandonsTheOperationAfterOneReport) {
  Received reports;
  vornex_set_message_handler(collect, &reports);
  vornex_set_out_of_memory_handler(take_note, const_cast<char*>("viewer"));
  testing::internal::CaptureStderr();
  EXPECT_THROW(vornex::die_reported("RyOpenImage: RyMalloc failed! Out of memory!"),
               vornex::OutOfMemory);
  EXPECT_THROW(vornex::die_text_out_of_memory(), vornex::OutOfMemory);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "viewer noted: RyOpenImage: RyMalloc failed! Out of memory!\n"
            "viewer noted: I'm out of memory and I can't get up!\n");
  EXPECT_EQ(reports.texts, (std::vector<std::string>{"RyOpenImage: RyMalloc failed! Out of memory!",
                                                     "I'm out of memory and I can't get up!"}));
  vornex_set_out_of_memory_handler(nullptr, nullptr);
  vornex_set_message_handler(nullptr, nullptr);
}

TEST(OutOfMemoryHandler, DefaultKeepsTheTextsAndStatusOne) {
  // The text-copy message goes to standard output; it is sent to standard error here so
  // that the death test sees it.
  EXPECT_EXIT(
      {
        vornex_set_out_of_memory_handler(nullptr, nullptr);
        dup2(2, 1);
        vornex::die_text_out_of_memory();
      },
      testing::ExitedWithCode(1), "^I'm out of memory and I can't get up!\n$");
  EXPECT_EXIT(
      {
        vornex_set_out_of_memory_handler(take_over, const_cast<char*>("viewer"));
        vornex_set_out_of_memory_handler(nullptr, nullptr);
        RySetMessageStream(nullptr, stderr);
        vornex::die_reported("RyReadImage: RyMalloc failed! Out of memory!");
      },
      testing::ExitedWithCode(1), "^RyReadImage: RyMalloc failed! Out of memory!\n$");
}

}  // namespace
