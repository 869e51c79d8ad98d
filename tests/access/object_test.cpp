// The object record, the message stream and the memory wrappers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/ry.h"
#include "support/message_capture.h"

namespace {

using vornex::test::MessageCapture;

TEST(RyMalloc, RefusesSizesBelowOne) {
  EXPECT_EQ(RyMalloc(0), nullptr);
  EXPECT_EQ(RyMalloc(-5), nullptr);
  // One byte is the smallest size that gets a block; 0 and negative sizes come back as null
  // instead of a pointer that must be freed.
  void* block = RyMalloc(1);
  ASSERT_NE(block, nullptr);
  RyFree(block);
  RyFree(nullptr);  // ignored
}

TEST(RyRealloc, KeepsContentsAndRefusesBadArguments) {
  EXPECT_EQ(RyRealloc(nullptr, 0, 10), nullptr);
  auto* block = static_cast<char*>(RyMalloc(10));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcdefghij", 10);
  // A refused new size of 0 does not free the block, so the old pointer is still compared, grown
  // and owned here.
  EXPECT_EQ(RyRealloc(block, 10, 0), nullptr);  // the block stays valid
  EXPECT_EQ(std::memcmp(block, "abcdefghij", 10), 0);
  // The old size, 10, goes along with the new one, 4000. Once this succeeds only the returned
  // pointer may be used or freed, because the block may have moved.
  auto* grown = static_cast<char*>(RyRealloc(block, 10, 4000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "abcdefghij", 10), 0);
  RyFree(grown);
}

TEST(RyReportError, AddsOneLineEndPerReport) {
  MessageCapture capture;
  EXPECT_EQ(RyReportError("first"), 0);
  // The line feed inside the text passes through unchanged and one more is added at the end, so
  // these two reports make three lines.
  EXPECT_EQ(RyReportError("two\nlines"), 0);
  EXPECT_EQ(capture.text(), "first\ntwo\nlines\n");
}

TEST(RyReportError, LongMessagesAreWrittenWhole) {
  MessageCapture capture;
  const std::string long_text(100000, 'x');
  RyReportError(long_text.c_str());
  EXPECT_EQ(capture.text(), long_text + "\n");
}

TEST(RyReportErrorDeathTest, FirstReportGoesToStandardError) {
  // The "threadsafe" style starts the test program afresh for the child, so no earlier test has
  // chosen a message stream and this report really is the first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RyReportError("early report");
        RyReportError("second report");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "early report\nsecond report\n");
}

TEST(RySetMessageStreamDeathTest, UnopenableFileFallsBackToStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression searched for in the child's standard error, so it
  // also fixes the order: the warning about the name, then the report.
  EXPECT_EXIT(
      {
        RySetMessageStream("/nonexistent-folder/messages.txt", nullptr);
        RyReportError("after fallback");
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "Couldn't open file: /nonexistent-folder/messages.txt. Messages will be written to "
      "stderr\nafter fallback\n");
}

TEST(RySetMessageStream, FileNameIsOpenedForAppending) {
  char name[] = "/tmp/vornex-messages-XXXXXX";
  // mkstemp creates the file and writes its real name over the X characters, which is why the name
  // is a writable array and not a literal.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::FILE* seed = fdopen(fd, "w");
  std::fputs("kept\n", seed);
  std::fclose(seed);
  RySetMessageStream(name, nullptr);
  RyReportError("appended");
  // The switch comes before the file is opened for reading, because the appended line must have
  // reached the file by then.
  RySetMessageStream(nullptr, nullptr);  // back to standard error
  std::FILE* f = std::fopen(name, "r");
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  std::remove(name);
  EXPECT_EQ(std::string(text, got), "kept\nappended\n");
}

// A capture puts back the stream that was in use when it began: an enclosing capture,
// or a stream the test chose itself.
TEST(MessageCapture, RestoresTheStreamInUseWhenItBegan) {
  {
    MessageCapture outer;
    {
      // The inner capture ends first and hands the stream back to the outer one, whose text then
      // holds "outer" but not "inner".
      MessageCapture inner;
      RyReportError("inner");
      EXPECT_EQ(inner.text(), "inner\n");
    }
    RyReportError("outer");
    EXPECT_EQ(outer.text(), "outer\n");
  }
  EXPECT_EQ(RyMessageStream(), stderr);

  std::FILE* own = std::tmpfile();
  ASSERT_NE(own, nullptr);
  RySetMessageStream(nullptr, own);
  {
    MessageCapture capture;
    RyReportError("captured");
    // Clearing drops "captured" but leaves the capture running, so the next report is still
    // caught.
    capture.clear();
    RyReportError("after clear");
    EXPECT_EQ(capture.text(), "after clear\n");
  }
  EXPECT_EQ(RyMessageStream(), own);
  RyReportError("own");
  // The test's own stream must be out of use before it is closed below, or later reports would
  // write to a closed stream.
  RySetMessageStream(nullptr, nullptr);  // back to standard error
  EXPECT_EQ(RyMessageStream(), stderr);
  // C requires repositioning between writing and reading one stream; rewind does that and also
  // returns to the first byte.
  std::rewind(own);
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, own);
  std::fclose(own);
  EXPECT_EQ(std::string(text, got), "own\n");
}

TEST(RyNewRyObject, StartsEmpty) {
  RY_Object* object = RyNewRyObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->tevtree, nullptr);
  EXPECT_EQ(object->data_ptr, nullptr);
  EXPECT_EQ(object->size, 0);
  EXPECT_EQ(object->stream_id, nullptr);
  EXPECT_EQ(object->is_in_memory, 0);
  EXPECT_EQ(object->appl1, nullptr);
  EXPECT_EQ(RyDeleteObject(object), 0);
  EXPECT_EQ(RyDeleteObject(nullptr), 0);
}

TEST(RyDeleteObject, ReleasesWhatTheRecordOwns) {
  // Run under the leak checker: everything below must be given back.
  RY_Object* object = RyNewRyObject();
  object->tevtree = TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, "x.lbl", 0, 1);
  object->data_ptr = static_cast<unsigned char*>(RyMalloc(16));
  object->size = 16;
  object->stream_id = RylNewStreamDescriptor();
  // Nothing here frees the parts one by one: a single RyDeleteObject call has to release the tree,
  // the data, the descriptor and the descriptor's two buffers.
  object->stream_id->buf = static_cast<unsigned char*>(RyMalloc(32));
  object->stream_id->filename = static_cast<char*>(RyMalloc(8));
  EXPECT_EQ(RyDeleteObject(object), 0);
}

}  // namespace
