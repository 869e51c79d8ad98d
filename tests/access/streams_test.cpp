// Record streams: opening with name retries and type detection, the file-size checks,
// reading and positioning each record organisation, and damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/ry.h"
#include "support/harness.h"
#include "support/message_capture.h"
#include "support/records.h"

namespace {

using vornex::test::MessageCapture;
using vornex::test::ScratchDir;
using vornex::test::variable_records;

// Lets a unique_ptr close the stream at the end of a test, also when an ASSERT leaves early.
// unique_ptr does not call it for null, so a failed open needs no special care.
struct StreamCloser {
  void operator()(stream_id* s) const noexcept { RylCloseStream(s); }
};
using Stream = std::unique_ptr<stream_id, StreamCloser>;

// Opens for reading. A failed open gives an empty Stream, which compares equal to nullptr, so
// tests can check it directly.
Stream open(const std::string& name, std::int32_t type, std::int32_t record_bytes = 0,
            std::int32_t file_records = 0) {
  return Stream(RylOpenStream(name.c_str(), type, record_bytes, file_records, "r"));
}

// One read into the stream's own buffer; the bytes read, or the status as text.
struct Read {
  // 0 when the read succeeded, 1 at the end of the file, -1 for an error.
  int status;
  // Empty for a failed read and also for a record of length zero, so only the status tells the two
  // apart.
  std::string bytes;
};
// The defaults read the next whole record, or the rest of one already begun: a count of 0 leaves
// the size to the stream, and position -1 means no seek first.
Read read(stream_id* s, std::int32_t bytes_to_read = 0, std::int32_t position = -1) {
  // A null buffer asks for the stream's own one; the reader then stores its address here, which is
  // checked below.
  unsigned char* buf = nullptr;
  // No read can give this count, so a call that leaves it untouched is noticed and yields empty
  // bytes instead of a string of made-up length.
  std::int32_t n = -7;
  const int status = RylReadStream(s, bytes_to_read, &buf, position, &n);
  if (status != 0 || n < 0) return {status, {}};
  EXPECT_EQ(buf, s->buf);
  return {status, std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n))};
}

// ---- Opening ----

TEST(RylOpenStream, ArgumentErrors) {
  MessageCapture capture;
  EXPECT_EQ(RylOpenStream(nullptr, 2, 0, 0, "r"), nullptr);
  EXPECT_EQ(RylOpenStream("x", 7, 0, 0, "r"), nullptr);
  EXPECT_EQ(RylOpenStream("x", 2, 0, 0, "a"), nullptr);
  // Type 0 asks for detection from the file's first bytes, and a file about to be created has
  // none, so it is refused for writing.
  EXPECT_EQ(RylOpenStream("x", 0, 0, 0, "w"), nullptr);
  // Fixed-length records cannot be read without a size, so 0 is refused here, while the other
  // types accept it.
  EXPECT_EQ(RylOpenStream("x", RY_FIXED_LENGTH, 0, 0, "r"), nullptr);
  EXPECT_EQ(capture.text(),
            "RylOpenStream: filename is NULL\n"
            "RylOpenStream: invalid record_type: 7.\n"
            "RylOpenStream: read_write_mode must be \"r\" or \"w\".\n"
            "RylOpenStream: can't create a file for write when record_type\n"
            "is RY_UNKNOWN_RECORD_TYPE \n"
            "RylOpenStream: invalid record_bytes: 0.\n");
}

TEST(RylOpenStream, MissingFileIsReportedWithTrailingBlank) {
  ScratchDir dir;
  MessageCapture capture;
  const std::string name = dir.file("absent.img");
  // The other spellings are tried and fail as well, yet there is one message and it quotes the
  // name that was asked for.
  EXPECT_EQ(open(name, RY_UNDEFINED_RECORD_TYPE), nullptr);
  EXPECT_EQ(capture.text(), "RylOpenStream: couldn't open " + name + " \n");
}

struct RetryCase {
  const char* on_disk;
  const char* asked;
};
const RetryCase kRetryCases[] = {
    {"x.dat;1", "x.dat"},      // a version suffix
    {"x.dat;1", "X.DAT"},      // a version suffix and lower case
    {"data.img", "DATA.IMG"},  // lower case alone
};
class NameRetry : public testing::TestWithParam<RetryCase> {};
TEST_P(NameRetry, OpensAnotherSpellingWithWarning) {
  ScratchDir dir;
  dir.write(GetParam().on_disk, std::string("0123456789"));
  MessageCapture capture;
  const std::string asked = dir.file(GetParam().asked);
  const std::string opened = dir.file(GetParam().on_disk);
  Stream s = open(asked, RY_UNDEFINED_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  // The stream records the spelling that really opened, not the one asked for, so whoever uses
  // filename later finds the file.
  EXPECT_EQ(std::string(s->filename), opened);
  EXPECT_EQ(capture.text(),
            "RylOpenStream: couldn't open " + asked + ", but opened " + opened + "\n");
}
INSTANTIATE_TEST_SUITE_P(Spellings, NameRetry, testing::ValuesIn(kRetryCases));

TEST(RylOpenStream, LongNamesAreRetriedWhole) {
  ScratchDir dir;
  // With its extension the name has 254 characters, just under the 255 bytes Linux allows for one
  // name, while the directory in front takes the whole path past 256.
  const std::string tail(250, 'q');  // the path is longer than 256 characters
  dir.write(tail + ".img", std::string("abc"));
  MessageCapture capture;
  std::string upper(250, 'Q');
  Stream s = open(dir.file(upper + ".IMG"), RY_UNDEFINED_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->filename), dir.file(tail + ".img"));
  // No Linux file system in common use takes a name of 5000 characters, so each spelling fails;
  // the call must still return null in the ordinary way.
  const std::string missing = dir.file(std::string(5000, 'Z'));
  EXPECT_EQ(open(missing, RY_UNDEFINED_RECORD_TYPE), nullptr);
}

struct DetectCase {
  const char* what;
  std::string head;
  std::int32_t type;
  std::int32_t record_bytes;
};
class TypeDetection : public testing::TestWithParam<DetectCase> {};
TEST_P(TypeDetection, FromTheFirstSixBytes) {
  ScratchDir dir;
  // The filler makes the file longer than six bytes even for the two-byte head; detection fails on
  // anything shorter.
  dir.write("f", GetParam().head + std::string(20, 'z'));
  // The 77 shows who decides the record size: a text stream keeps it, while variable-length files
  // get 510 and GIF files 512 whatever the caller passed.
  Stream s = open(dir.file("f"), RY_UNKNOWN_RECORD_TYPE, 77);
  ASSERT_NE(s, nullptr) << GetParam().what;
  EXPECT_EQ(s->record_type, GetParam().type) << GetParam().what;
  EXPECT_EQ(s->record_bytes, GetParam().record_bytes) << GetParam().what;
  // The buffer is 512 bytes in all these cases; for variable-length files that is the 510 of the
  // record plus the 2 of its length word.
  EXPECT_EQ(s->buf_siz, 512);
  EXPECT_EQ(s->current_position, 0);
  EXPECT_EQ(s->flags, RY_IS_SEEKABLE);
  // Reading starts again at byte 0.
  char first = 0;
  ASSERT_EQ(std::fread(&first, 1, 1, s->fp), 1u);
  EXPECT_EQ(first, GetParam().head[0]);
}
// The first head is the length 32, low byte first. Its string is built with an explicit size,
// since the zero byte would otherwise end it.
INSTANTIATE_TEST_SUITE_P(Heads, TypeDetection,
                         testing::Values(DetectCase{"length word", std::string("\x20\x00", 2),
                                                    RY_VARIABLE_LENGTH, 510},
                                         DetectCase{"text", "KAL_VERSION_ID", RY_STREAM, 77},
                                         DetectCase{"gif89", "GIF89a", RY_GIF, 512},
                                         DetectCase{"gif87", "GIF87a", RY_GIF, 512}));

// Files that give their bytes only once: detecting the organisation must not lose the
// bytes it read, and must not open the name a second time.
struct OnceCase {
  const char* what;
  std::string bytes;
  std::int32_t type;
  std::vector<std::string> records;  // what reads give from the start
};
// A text read gives at most 511 bytes, so the long case stops at its first piece. Its 20004 bytes
// fit in a Linux pipe of the default 64 KiB, so the writer can finish although most of them are
// never asked for.
const OnceCase kOnceCases[] = {
    {"text lines",
     "KAL_VERSION_ID = KAL3\r\nEND\r\n",
     RY_STREAM,
     {"KAL_VERSION_ID = KAL3\r\n", "END\r\n"}},
    {"variable-length records",
     variable_records({"A = 1", "END"}),
     RY_VARIABLE_LENGTH,
     {"A = 1", "END"}},
    // Past what one buffer of the file holds.
    {"a long text", std::string(20000, 'x') + "\nEND", RY_STREAM, {std::string(511, 'x')}},
};

// Ignores the status on purpose: a read that fails adds an empty string, and the comparison with
// the expected records then shows which one was lost.
std::vector<std::string> read_records(stream_id* s, std::size_t count) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < count; ++i) records.push_back(read(s).bytes);
  return records;
}

class ReadOnce : public testing::TestWithParam<OnceCase> {};

TEST_P(ReadOnce, APipeKeepsTheBytesReadToDetectItsType) {
  const OnceCase& c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The writer needs its own thread, because the open below waits for the first bytes. The jthread
  // joins when the test ends, so the case it refers to outlives it.
  const std::jthread writer([&] {
    (void)!write(fds[1], c.bytes.data(), c.bytes.size());
    // Closing the write end is what lets the reader see the end of the file; with it open, a read
    // past the data would wait for ever.
    close(fds[1]);
  });
  MessageCapture capture;
  // Opening the /proc name gives the stream a descriptor of its own on the same pipe, so the test
  // still has to close fds[0] itself.
  Stream s = open("/proc/self/fd/" + std::to_string(fds[0]), RY_UNKNOWN_RECORD_TYPE);
  ASSERT_NE(s, nullptr) << c.what << capture.text();
  EXPECT_EQ(s->record_type, c.type) << c.what;
  EXPECT_EQ(s->flags & RY_IS_SEEKABLE, 0u) << "a pipe cannot seek";
  EXPECT_EQ(read_records(s.get(), c.records.size()), c.records) << c.what;
  s.reset();
  close(fds[0]);
  EXPECT_EQ(capture.text(), "");
}

// The writer takes the name away before it writes, so the name is gone by the time the
// reader has its first bytes: the stream goes on with the file it opened.
TEST_P(ReadOnce, AFifoWhoseNameIsGoneAfterTheOpen) {
  const OnceCase& c = GetParam();
  ScratchDir dir;
  const std::string fifo = dir.file("label.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::jthread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the reader
    ::unlink(fifo.c_str());
    (void)!write(fd, c.bytes.data(), c.bytes.size());
    close(fd);
  });
  MessageCapture capture;
  // Opening a FIFO waits until the other side opens it too, so the writer thread must already be
  // started here. A second open by name would fail or hang, as the name is removed before any byte
  // arrives.
  Stream s = open(fifo, RY_UNKNOWN_RECORD_TYPE);
  ASSERT_NE(s, nullptr) << c.what << capture.text();
  EXPECT_EQ(s->record_type, c.type) << c.what;
  EXPECT_EQ(read_records(s.get(), c.records.size()), c.records) << c.what;
  EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, ReadOnce, testing::ValuesIn(kOnceCases));

TEST(RylOpenStream, TooShortToDetect) {
  ScratchDir dir;
  // Five bytes are one fewer than detection needs.
  dir.write("short", std::string("abcde"));
  MessageCapture capture;
  EXPECT_EQ(open(dir.file("short"), RY_UNKNOWN_RECORD_TYPE), nullptr);
  EXPECT_EQ(capture.text(),
            "RylOpenStream: FREAD() failed to read 6 bytes to determine actual record type.\n");
}

struct SizeCase {
  std::size_t size;
  std::uint32_t flags;
  const char* messages;
};
// All cases declare 100 records of 80 bytes, 8000 in total. 7900 is short by exactly one byte per
// record and turns on RY_ADD_LF; 8001 fits neither pattern and gets only the warning.
const SizeCase kSizeCases[] = {
    {100 * 80, RY_IS_SEEKABLE, ""},
    {100 * 79, RY_IS_SEEKABLE | RY_ADD_LF,
     "RylOpenStream: Warning: file size is less than FILE_RECORDS * RECORD_BYTES\n"
     "by exactly FILE_RECORDS bytes. RylReadStream will add an LF at the end of\n"
     " each record;  assumed to have been stripped off by binary-mode ftp.\n"},
    {100 * 80 + 1, RY_IS_SEEKABLE,
     "RylOpenStream: Warning: file size is not equal to  FILE_RECORDS * RECORD_BYTES.\n"
     "File may have been corrupted by network transfer from another machine.\n"},
};
class FileSizeCheck : public testing::TestWithParam<SizeCase> {};
TEST_P(FileSizeCheck, WarnsAndStillOpens) {
  ScratchDir dir;
  dir.write("f", std::string(GetParam().size, 'x'));
  MessageCapture capture;
  Stream s = open(dir.file("f"), RY_FIXED_LENGTH, 80, 100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, GetParam().flags);
  EXPECT_EQ(s->buf_siz, 80);
  EXPECT_EQ(capture.text(), GetParam().messages);
}
INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeCheck, testing::ValuesIn(kSizeCases));

// The limit allows for a stripped line end: 2000000000 is refused against 100 bytes, but one
// record of 101 opens, because 101 - 1 is just what the file holds.
TEST(RylOpenStream, RecordLongerThanTheFileIsRefused) {
  ScratchDir dir;
  dir.write("f", std::string(100, 'x'));
  MessageCapture capture;
  EXPECT_EQ(open(dir.file("f"), RY_FIXED_LENGTH, 2000000000), nullptr);
  EXPECT_EQ(capture.text(), "RylOpenStream: RECORD_BYTES = 2000000000 is larger than the file " +
                                dir.file("f") + " (100 bytes).\n");
  // One record whose line end was stripped still opens.
  EXPECT_NE(open(dir.file("f"), RY_FIXED_LENGTH, 101, 1), nullptr);
}

// Opens that fail after the file has opened, also under a retried spelling, give the file
// back: a label reader that tries many damaged files must not run out of descriptors.
struct FailedOpenCase {
  const char* on_disk;
  const char* asked;
  std::string bytes;
  std::int32_t type;
  std::int32_t record_bytes;
};
const FailedOpenCase kFailedOpenCases[] = {
    {"short", "short", "abcde", RY_UNKNOWN_RECORD_TYPE, 0},      // too short to detect
    {"short", "SHORT", "abcde", RY_UNKNOWN_RECORD_TYPE, 0},      // the same, found in lower case
    {"f", "f", std::string(100, 'x'), RY_FIXED_LENGTH, 5000},    // a record longer than the file
    {"f;1", "F", std::string(100, 'x'), RY_FIXED_LENGTH, 5000},  // the same, found as F;1 -> f;1
};
// Counts the entries of /proc/self/fd. The iterator holds a descriptor of its own while it runs,
// which adds the same one to every count and so drops out when two counts are compared.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}
class FailedOpen : public testing::TestWithParam<FailedOpenCase> {};
TEST_P(FailedOpen, ClosesTheFile) {
  const FailedOpenCase& c = GetParam();
  ScratchDir dir;
  dir.write(c.on_disk, c.bytes);
  MessageCapture capture;
  // Taken once the directory and the capture exist, so whatever descriptors they hold are in both
  // counts.
  const std::size_t before = open_descriptors();
  // Three rounds make a leak plain: one descriptor lost per open would leave the count three
  // higher.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(open(dir.file(c.asked), c.type, c.record_bytes), nullptr) << c.asked;
  }
  EXPECT_EQ(open_descriptors(), before) << c.asked;
  // Shows that the opens failed with a report, so the equal counts do not come from calls that did
  // nothing.
  EXPECT_NE(capture.text(), "");
}
INSTANTIATE_TEST_SUITE_P(Cases, FailedOpen, testing::ValuesIn(kFailedOpenCases));

TEST(RylOpenStream, VariableLengthBufferNeverExceedsTheLongestRecord) {
  ScratchDir dir;
  dir.write("v", variable_records({"abc"}));
  // The length word is a signed 16-bit number, so no record can pass 32767 bytes. The absurd size
  // is cut to that, and 2 bytes are added for the length word.
  Stream s = open(dir.file("v"), RY_VARIABLE_LENGTH, 2000000000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->buf_siz, 32767 + 2);
  EXPECT_EQ(read(s.get()).bytes, "abc");
}

// ---- Reading ----

TEST(RylReadStream, ArgumentErrors) {
  MessageCapture capture;
  unsigned char* buf = nullptr;
  std::int32_t n = 0;
  stream_id* none = nullptr;
  EXPECT_EQ(RylReadStream(none, 0, &buf, -1, &n), -1);
  // The descriptor has no file open, so these two calls show that the pointers are checked before
  // the file is touched.
  stream_id* s = RylNewStreamDescriptor();
  EXPECT_EQ(RylReadStream(s, 0, nullptr, -1, &n), -1);
  EXPECT_EQ(RylReadStream(s, 0, &buf, -1, nullptr), -1);
  RylCloseStream(s);
  EXPECT_EQ(capture.text(),
            "RylReadStream: stream_id is NULL.\n"
            "RylReadStream: buf_ptr is NULL.\n"
            "RylReadStream: bytes_read is NULL.\n");
}

TEST(RylReadStream, VariableLengthRecordsSkipTheirPadByte) {
  ScratchDir dir;
  dir.write("v", variable_records({"HELLO", "", "ab", std::string(300, 'r')}));
  Stream s = open(dir.file("v"), RY_UNKNOWN_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->record_type, RY_VARIABLE_LENGTH);
  Read r = read(s.get());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.bytes, "HELLO");
  // For variable-length files the position counts records, not bytes: one record read is 1,
  // although the file itself stands at byte 8.
  EXPECT_EQ(s->current_position, 1);
  EXPECT_EQ(std::ftell(s->fp), 8);  // 2 + 5 + 1 pad
  // A record of length zero is a good read with a count of 0; it must not be taken for the end of
  // the file.
  EXPECT_EQ(read(s.get()).bytes, "");
  EXPECT_EQ(read(s.get()).bytes, "ab");
  // 300 is 0x012C, so this record needs both bytes of the length word, stored as 2C 01.
  EXPECT_EQ(read(s.get()).bytes, std::string(300, 'r'));
  EXPECT_EQ(s->current_position, 4);
  EXPECT_EQ(read(s.get()).status, 1);
}

TEST(RylReadStream, VariableLengthIntoTheCallersBuffer) {
  ScratchDir dir;
  dir.write("v", variable_records({"abc", "defg"}));
  Stream s = open(dir.file("v"), RY_VARIABLE_LENGTH, 100);
  ASSERT_NE(s, nullptr);
  // Larger than the 100-byte record limit given at the open, so any record that passes the length
  // check fits.
  unsigned char mine[128] = {};
  unsigned char* dest = mine;
  std::int32_t n = 0;
  // The count of 999 has no effect here: the length word decides, and 4 bytes arrive. The seek has
  // to step over "abc" together with its pad byte.
  EXPECT_EQ(RylReadStream(s.get(), 999, &dest, 1, &n), 0);  // seek to record 1 first
  // A buffer that is not null is filled in place, and the pointer is not turned to the stream's
  // own buffer.
  EXPECT_EQ(dest, mine);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mine), static_cast<std::size_t>(n)), "defg");
}

struct BadRecordCase {
  const char* what;
  std::string bytes;
  std::int32_t record_bytes;
  int status;
  const char* messages;
};
// An impossible length is an error with a message, while a file that stops before a whole length
// word is simply at its end and stays silent.
class DamagedVariableRecords : public testing::TestWithParam<BadRecordCase> {};
TEST_P(DamagedVariableRecords, FailWithoutReadingPastTheData) {
  const BadRecordCase& c = GetParam();
  ScratchDir dir;
  dir.write("v", c.bytes);
  Stream s = open(dir.file("v"), RY_VARIABLE_LENGTH, c.record_bytes);
  ASSERT_NE(s, nullptr);
  MessageCapture capture;
  EXPECT_EQ(read(s.get()).status, c.status) << c.what;
  EXPECT_EQ(capture.text(), c.messages) << c.what;
}
// FF FF is -1 as a signed length, and 0B 00 is 11, over the limit of 10 even though the data is
// there. The literals are split because a hex escape would otherwise swallow the letters a to f
// that follow it.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedVariableRecords,
    testing::Values(
        BadRecordCase{"negative length",
                      std::string("\xFF\xFF"
                                  "abcd",
                                  6),
                      510, -1,
                      "RylReadStream: invalid current variable-length record size: -1\n"
                      " stream_id->record_bytes = 510,  stream_id->current_position = 0.\n"},
        BadRecordCase{"longer than allowed",
                      std::string("\x0B\x00"
                                  "abcdefghijkl",
                                  14),
                      10, -1,
                      "RylReadStream: invalid current variable-length record size: 11\n"
                      " stream_id->record_bytes = 10,  stream_id->current_position = 0.\n"},
        BadRecordCase{"half a length word", std::string("\x03", 1), 510, 1, ""},
        BadRecordCase{"empty file", std::string(), 510, 1, ""}));

// A line feed takes one directly following CR or LF with it, so "A" and the empty line after it
// come as one record. The position counts bytes: 5 + 3 + 3 + 1 = 12.
TEST(RylReadStream, TextLinesKeepBothLineEnds) {
  ScratchDir dir;
  dir.write("t", std::string("END\r\nA\n\nB\n\rC"));
  Stream s = open(dir.file("t"), RY_STREAM);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read(s.get()).bytes, "END\r\n");
  EXPECT_EQ(read(s.get()).bytes, "A\n\n");  // followed by an empty line
  EXPECT_EQ(read(s.get()).bytes, "B\n\r");  // LF CR
  EXPECT_EQ(read(s.get()).bytes, "C");
  EXPECT_EQ(s->current_position, 12);
  EXPECT_EQ(read(s.get()).status, 1);
}

// The line has 1201 bytes with its line feed and arrives as 511 + 511 + 179. A piece without a
// line feed at its end is therefore not a whole line.
TEST(RylReadStream, LongTextLinesComeInPieces) {
  ScratchDir dir;
  dir.write("t", std::string(1200, 'x') + "\n");
  Stream s = open(dir.file("t"), RY_STREAM);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read(s.get()).bytes.size(), 511u);
  EXPECT_EQ(read(s.get()).bytes.size(), 511u);
  EXPECT_EQ(read(s.get()).bytes, std::string(178, 'x') + "\n");
}

TEST(RylReadStream, TextLinesCountZeroBytes) {
  ScratchDir dir;
  // The explicit size keeps the zero byte in the middle, where a plain literal would stop.
  dir.write("t", std::string("a\0b\nc\n", 6));
  Stream s = open(dir.file("t"), RY_STREAM);
  ASSERT_NE(s, nullptr);
  // All 4 bytes must be counted. A length taken up to the first zero would give 1 and put the
  // position out of step with the file.
  EXPECT_EQ(read(s.get()).bytes, std::string("a\0b\n", 4));
  EXPECT_EQ(s->current_position, 4);
  EXPECT_EQ(read(s.get(), 0, 2).bytes, "b\n");  // positions stay in file bytes
}

TEST(RylReadStream, FixedLengthRecordsAndTheirRests) {
  ScratchDir dir;
  dir.write("f", std::string("0123456789abcdefghijKLMNOPQRST"));
  Stream s = open(dir.file("f"), RY_FIXED_LENGTH, 10, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read(s.get()).bytes, "0123456789");
  EXPECT_EQ(read(s.get(), 4).bytes, "abcd");
  // A count of 0 reads to the end of the current record, not a full record's length: from byte 14
  // that is 6 bytes, up to 20.
  EXPECT_EQ(read(s.get()).bytes, "efghij");  // the rest of the record
  // Position 25 is a byte offset inside the third record, so the read gives its last 5 bytes and
  // ends at 30.
  EXPECT_EQ(read(s.get(), 0, 25).bytes, "PQRST");
  EXPECT_EQ(s->current_position, 30);
  EXPECT_EQ(read(s.get()).status, 1);
  // The 100 bytes asked for are cut to the 10 of the buffer. The seek to 0 also works after the
  // end of the file was met.
  EXPECT_EQ(read(s.get(), 100, 0).bytes, "0123456789");  // cut to the buffer
}

TEST(RylReadStream, StrippedLineEndsAreRestored) {
  ScratchDir dir;
  // Two records of 10 should take 20 bytes; 18 is short by one per record, which turns on
  // RY_ADD_LF.
  dir.write("f", std::string("abcdefghiABCDEFGHI"));  // two records of 10 with LF stripped
  MessageCapture capture;
  Stream s = open(dir.file("f"), RY_FIXED_LENGTH, 10, 2);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->flags & RY_ADD_LF, 0u);
  // A count of -1 reads one record as it was before stripping: 9 bytes from the file and the line
  // feed put back.
  EXPECT_EQ(read(s.get(), -1).bytes, "abcdefghi\n");
  EXPECT_EQ(read(s.get(), -1).bytes, "ABCDEFGHI\n");
  // The position counts bytes of the file, 9 per record, and leaves out the added line feeds;
  // counting them would send later seeks astray.
  EXPECT_EQ(s->current_position, 18);
  EXPECT_EQ(read(s.get(), -1).status, 1);
}

TEST(RylReadStream, UndefinedFilesAcceptShortPieces) {
  ScratchDir dir;
  dir.write("u", std::string(700, 'u'));
  Stream s = open(dir.file("u"), RY_UNDEFINED_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  // No record size was given, so 512 is filled in. Of the 700 bytes the first read takes 512, and
  // the second gets the remaining 188 however many it asks for.
  EXPECT_EQ(s->record_bytes, 512);
  EXPECT_EQ(read(s.get()).bytes.size(), 512u);
  EXPECT_EQ(read(s.get(), 1000).bytes.size(), 188u);
  EXPECT_EQ(s->current_position, 700);
  EXPECT_EQ(read(s.get()).status, 1);
}

TEST(RylReadStream, GifStreamsReadNothing) {
  ScratchDir dir;
  dir.write("g", std::string("GIF89a") + std::string(10, '\0'));
  Stream s = open(dir.file("g"), RY_UNKNOWN_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  unsigned char* buf = nullptr;
  std::int32_t n = -7;
  // The read reports success but sets no count, so a caller must not rely on the count for a GIF
  // stream. The call is made directly because the read helper would hide the untouched -7.
  EXPECT_EQ(RylReadStream(s.get(), 0, &buf, -1, &n), 0);
  EXPECT_EQ(n, -7);
}

// ---- Positioning ----

TEST(RylSeek, VariableLengthPositionsCountRecords) {
  ScratchDir dir;
  dir.write("v", variable_records({"r0", "r1x", "r2", "r3"}));
  Stream s = open(dir.file("v"), RY_VARIABLE_LENGTH, 10);
  ASSERT_NE(s, nullptr);
  // Positions start at 0, so 2 is the third record. The lengths differ, and each must be read from
  // its length word to find the next.
  EXPECT_EQ(RylSeek(s.get(), 2), 0);
  EXPECT_EQ(read(s.get()).bytes, "r2");
  EXPECT_EQ(RylSeek(s.get(), 1), 0);  // backwards: from the start again
  EXPECT_EQ(read(s.get()).bytes, "r1x");
  EXPECT_EQ(RylSeek(s.get(), 9), 1);  // end of file while skipping
  MessageCapture capture;
  // The failed seek gives 1, but the read turns it into -1: a position that cannot be reached is
  // an error, not an ordinary end of file.
  EXPECT_EQ(read(s.get(), 0, 7).status, -1);
  EXPECT_EQ(capture.text(), "RylReadStream: RylSeek returned error: 1.\n");
}

TEST(RylSeek, DamagedRecordWhileSkipping) {
  ScratchDir dir;
  dir.write("v", variable_records({"ok"}) + std::string("\x40\x00"
                                                        "zz",
                                                        4));
  Stream s = open(dir.file("v"), RY_VARIABLE_LENGTH, 10);
  ASSERT_NE(s, nullptr);
  MessageCapture capture;
  // The bad length, 64 against a limit of 10, stops the skipping at record 1, so the message names
  // position 1 and not the 3 asked for.
  EXPECT_EQ(RylSeek(s.get(), 3), -1);
  EXPECT_EQ(capture.text(),
            "RylSeek: invalid current variable-length record size: 64\n"
            " stream_id->record_bytes = 10,  stream_id->current_position = 1.\n");
}

TEST(RylSeek, CurrentPositionAlwaysSucceeds) {
  ScratchDir dir;
  dir.write("g", std::string("GIF87a") + std::string(10, '\0'));
  Stream s = open(dir.file("g"), RY_UNKNOWN_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  // Seeking to where the stream already stands succeeds before its type is looked at, so it works
  // even for a GIF stream, which refuses any other position.
  EXPECT_EQ(RylSeek(s.get(), 0), 0);
  MessageCapture capture;
  EXPECT_EQ(RylSeek(s.get(), 4), -1);
  EXPECT_EQ(capture.text(), "RylSeek: unknown record_type: 5.\n");
}

TEST(RylSeek, ByteStreamsWithoutSeekingSkipForward) {
  ScratchDir dir;
  dir.write("u", std::string("0123456789"));
  Stream s = open(dir.file("u"), RY_UNDEFINED_RECORD_TYPE);
  ASSERT_NE(s, nullptr);
  // Clearing the flag makes an ordinary file behave like a pipe, so seeks must go by reading and
  // dropping bytes.
  s->flags &= ~RY_IS_SEEKABLE;
  EXPECT_EQ(RylSeek(s.get(), 6), 0);
  EXPECT_EQ(read(s.get(), 2).bytes, "67");
  MessageCapture capture;
  // The stream stands at 8 after skipping 6 and reading 2, so 1 lies behind it and fails with a
  // message. Position 20 lies past the 10 bytes and gives 1 without one.
  EXPECT_EQ(RylSeek(s.get(), 1), -1);
  EXPECT_EQ(RylSeek(s.get(), 20), 1);
  EXPECT_EQ(
      capture.text(),
      "RylSeek: can't seek backwards because RY_IS_SEEKABLE bit in stream_id->flags isn't set\n");
}

}  // namespace

namespace {

TEST(RylReadStream, APartialLastRecordKeepsThePositionInStepWithTheFile) {
  ScratchDir dir;
  dir.write("f", std::string("012345"));  // one whole 4-byte record and half of another
  MessageCapture capture;                 // the file-size warning
  // The 6 bytes are 2 * 4 less one per record, so the open takes the file for a stripped one. The
  // counted reads below still give the file's own bytes with no line feed added.
  Stream s = open(dir.file("f"), RY_FIXED_LENGTH, 4, 2);
  ASSERT_NE(s, nullptr);
  const Read partial = read(s.get(), 4, 4);
  EXPECT_EQ(partial.status, 0);
  EXPECT_EQ(partial.bytes, "45");
  // The position moves by the 2 bytes that came, not the 4 asked for, and the failed read after it
  // leaves it at 6.
  EXPECT_EQ(s->current_position, 6);
  EXPECT_EQ(read(s.get()).status, 1);
  EXPECT_EQ(s->current_position, 6);
  const Read again = read(s.get(), 4, 0);  // seeking back lands on the first byte
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.bytes, "0123");
}

// A file that ends inside its last record: every organisation hands on the bytes that are
// there as a short last record, and gives the end of the file at the next read.
struct ShortEndCase {
  const char* what;
  std::string bytes;
  std::int32_t type;
  std::int32_t record_bytes;
  // The count passed to every read; 0 takes whole records.
  std::int32_t bytes_to_read;
  std::vector<std::string> records;  // what the reads give before the end of the file
  std::int32_t position;             // current_position at the end
};
// The last column is in bytes, except for variable-length files, where it counts records. The
// counted reads of 3 run across the 4-byte record border, as "345" shows. A length word with no
// data after it is the end of the file, not an empty record, and is not counted.
const ShortEndCase kShortEndCases[] = {
    {"fixed-length, cut inside the last record",
     "0123456789",
     RY_FIXED_LENGTH,
     4,
     0,
     {"0123", "4567", "89"},
     10},
    {"fixed-length, counted read past the end",
     "0123456",
     RY_FIXED_LENGTH,
     4,
     3,
     {"012", "345", "6"},
     7},
    {"variable-length, cut inside the data",
     variable_records({"abc"}) + std::string("\x05\x00xy", 4),
     RY_VARIABLE_LENGTH,
     510,
     0,
     {"abc", "xy"},
     2},
    {"variable-length, odd length without its pad byte",
     std::string("\x03\x00"
                 "END",
                 5),
     RY_VARIABLE_LENGTH,
     510,
     0,
     {"END"},
     1},
    {"variable-length, cut after the length word",
     variable_records({"ab"}) + std::string("\x04\x00", 2),
     RY_VARIABLE_LENGTH,
     510,
     0,
     {"ab"},
     1},
    {"text lines, last line without its line end",
     "A\r\nEND",
     RY_STREAM,
     0,
     0,
     {"A\r\n", "END"},
     6},
    {"undefined records",
     std::string(600, 'u'),
     RY_UNDEFINED_RECORD_TYPE,
     0,
     0,
     {std::string(512, 'u'), std::string(88, 'u')},
     600},
};
class ShortLastRecord : public testing::TestWithParam<ShortEndCase> {};
TEST_P(ShortLastRecord, IsHandedOnThenTheEndOfTheFile) {
  const ShortEndCase& c = GetParam();
  ScratchDir dir;
  dir.write("f", c.bytes);
  Stream s = open(dir.file("f"), c.type, c.record_bytes);
  ASSERT_NE(s, nullptr) << c.what;
  // Begins after the open, so it catches only what the reads report, and a short end must be
  // passed over in silence.
  MessageCapture capture;
  for (const std::string& record : c.records) {
    const Read r = read(s.get(), c.bytes_to_read);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.bytes, record) << c.what;
  }
  EXPECT_EQ(read(s.get(), c.bytes_to_read).status, 1) << c.what;
  // The read that met the end must not have moved the position.
  EXPECT_EQ(s->current_position, c.position) << c.what;
  EXPECT_EQ(capture.text(), "") << c.what;
}
INSTANTIATE_TEST_SUITE_P(Files, ShortLastRecord, testing::ValuesIn(kShortEndCases));

TEST(RylSeek, PassesALastRecordThatLacksOnlyItsPadByte) {
  ScratchDir dir;
  // The length 3 is odd, so a pad byte should follow, but the file ends with the data.
  dir.write("v", variable_records({"r0"}) + std::string("\x03\x00"
                                                        "r1x",
                                                        5));
  Stream s = open(dir.file("v"), RY_VARIABLE_LENGTH, 10);
  ASSERT_NE(s, nullptr);
  // Position 2 is just behind the last record, and reaching it is no error even though the pad
  // byte cannot be skipped. Only 3, which would need another record, gives 1.
  EXPECT_EQ(RylSeek(s.get(), 2), 0);
  EXPECT_EQ(s->current_position, 2);
  EXPECT_EQ(read(s.get()).status, 1);
  // Going back must still work after a read has met the end of the file.
  EXPECT_EQ(RylSeek(s.get(), 1), 0);
  EXPECT_EQ(read(s.get()).bytes, "r1x");
  EXPECT_EQ(RylSeek(s.get(), 3), 1);  // beyond the last record
}

}  // namespace
