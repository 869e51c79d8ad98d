// Label files (text lines and variable-length records) and the data file, organisation
// and offset of an object from its pointer and file keywords.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "access/ry.h"
#include "label/tree_handle.h"
#include "support/file_keywords.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/message_capture.h"
#include "support/records.h"

namespace {

using vornex::TreeHandle;
using vornex::test::FileKeywords;
using vornex::test::MessageCapture;
using vornex::test::ScratchDir;

// A keyword with its value as raw label text: quotes, parentheses and units belong to the string,
// so "\"F.IMG\"" reaches the code under test with its quotes still on and "1201 <BYTES>" with its
// unit.
struct Kw {
  const char* name;
  std::string value;
};

// Every keyword is given the label's path as its source file and the line number 1. Once pasted it
// belongs to the object's tree, so nothing is released here.
void add_keywords(TEVTREE* object, std::initializer_list<Kw> keywords, const std::string& file) {
  for (const Kw& k : keywords) {
    TevPasteKeyword(TevNewKeyword(k.name, k.value.c_str(), nullptr, nullptr, file.c_str(), 1),
                    object);
  }
}

// A label tree as the parser would leave it for the file `label` in `dir`: root keywords
// (a KAL3 version first unless `version` says otherwise) and one IMAGE object.
struct LabelTree {
  TreeHandle root;
  // Points into the tree that root holds, so it is valid only as long as root and must not be
  // freed on its own.
  TEVTREE* image = nullptr;
  LabelTree(const std::string& label, std::initializer_list<Kw> root_keywords,
            std::initializer_list<Kw> image_keywords = {}, const char* version = "KAL3") {
    // The label path is stored on the root node, and RyGetFileKeywords takes the label file name
    // from there. It refuses a tree whose root has none, as ArgumentErrors shows.
    root.reset(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, label.c_str(), 0, 0));
    // A null version leaves the keyword out altogether, which is how the missing-version warning
    // is provoked.
    if (version != nullptr) add_keywords(root.get(), {{"KAL_VERSION_ID", version}}, label);
    add_keywords(root.get(), root_keywords, label);
    image = TevPasteObject(
        TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, label.c_str(), 0, 9), root.get());
    add_keywords(image, image_keywords, label);
  }
};

// ---- Pointer forms ----

struct PointerCase {
  const char* what;
  const char* record_type;
  const char* pointer;
  bool detached;  // the data lie in F.IMG beside the label
  std::int32_t type;
  // Expected to be 0 for STREAM and UNDEFINED, although the test puts RECORD_BYTES = 1024 in every
  // label.
  std::int32_t record_bytes;
  // Counted from zero, while pointers count from one. It is in bytes, except that a record pointer
  // into variable-length records gives the number of records to skip.
  std::int32_t offset;
};
// Worked values: record 12 of 1024 bytes starts at (12 - 1) * 1024 = 11264, and byte 1201 at 1200.
// Variable-length record 3 gives 2, since its byte position can't be computed from a fixed size,
// but byte 5 of the same kind of file gives 4. A record number in a STREAM file gives 0, whereas a
// byte pointer still counts for UNDEFINED: 7 becomes 6.
const PointerCase kPointerCases[] = {
    {"record of the label file", "FIXED_LENGTH", "12", false, RY_FIXED_LENGTH, 1024, 11 * 1024},
    {"byte of the label file", "FIXED_LENGTH", "1201 <BYTES>", false, RY_FIXED_LENGTH, 1024, 1200},
    {"file alone", "FIXED_LENGTH", "\"F.IMG\"", true, RY_FIXED_LENGTH, 1024, 0},
    {"file and record", "FIXED_LENGTH", "(\"F.IMG\", 12)", true, RY_FIXED_LENGTH, 1024, 11 * 1024},
    {"file and byte", "FIXED_LENGTH", "(\"F.IMG\", 1201 <BYTES>)", true, RY_FIXED_LENGTH, 1024,
     1200},
    {"unquoted file and byte", "FIXED_LENGTH", "(F.IMG, 5 <BYTES>)", true, RY_FIXED_LENGTH, 1024,
     4},
    {"variable-length record", "VARIABLE_LENGTH", "3", false, RY_VARIABLE_LENGTH, 1024, 2},
    {"variable-length file and record", "VARIABLE_LENGTH", "(\"F.IMG\", 3)", true,
     RY_VARIABLE_LENGTH, 1024, 2},
    {"variable-length byte", "VARIABLE_LENGTH", "5 <BYTES>", false, RY_VARIABLE_LENGTH, 1024, 4},
    {"stream record", "STREAM", "12", false, RY_STREAM, 0, 0},
    {"undefined file and byte", "UNDEFINED", "(\"F.IMG\", 7 <BYTES>)", true,
     RY_UNDEFINED_RECORD_TYPE, 0, 6},
};
class PointerForm : public testing::TestWithParam<PointerCase> {};
TEST_P(PointerForm, Resolved) {
  const PointerCase& c = GetParam();
  ScratchDir dir;
  const std::string label = dir.file("A.LBL");
  // Both files hold only a few bytes, yet offsets such as 11264 are expected to succeed: the
  // offset is not checked against the size of the file. F.IMG is there for the detached cases,
  // where a data file that can't be found is an error.
  dir.write("A.LBL", std::string("label"));
  dir.write("F.IMG", std::string("data"));
  // All keywords sit on the root and none on the image, so each one has to be found by climbing
  // from the object to its parent.
  LabelTree tree(label, {{"RECORD_TYPE", c.record_type},
                         {"RECORD_BYTES", "1024"},
                         {"FILE_RECORDS", "40"},
                         {"^IMAGE", c.pointer}});
  MessageCapture capture;
  FileKeywords k;
  // Must be an ASSERT: the file names below are turned into std::string, which is undefined for a
  // null pointer if the call failed before setting them.
  ASSERT_EQ(k.call(tree.image), 0) << c.what << "\n" << capture.text();
  EXPECT_EQ(std::string(k.label_filename), label);
  // A detached file is named without a folder in the pointer, and the result is expected to carry
  // the label's folder in front of it.
  EXPECT_EQ(std::string(k.data_filename), c.detached ? dir.file("F.IMG") : label) << c.what;
  EXPECT_EQ(k.record_type, c.type) << c.what;
  EXPECT_EQ(k.record_bytes, c.record_bytes) << c.what;
  EXPECT_EQ(k.file_records, 40);
  EXPECT_EQ(k.file_offset, c.offset) << c.what;
  EXPECT_EQ(k.interchange, RY_BINARY_INTERCHANGE);
  EXPECT_EQ(capture.text(), "") << c.what;
}
INSTANTIATE_TEST_SUITE_P(Forms, PointerForm, testing::ValuesIn(kPointerCases));

// The image's UNDEFINED wins over the root's FIXED_LENGTH, and the root's RECORD_BYTES = 100 is
// then ignored. With the root's type, record 3 would have given (3 - 1) * 100 = 200 instead of 0.
// ^IMAGE is still taken from the root, because the image has none.
TEST(RyGetFileKeywords, KeywordsOfTheObjectComeBeforeThoseOfItsParents) {
  ScratchDir dir;
  const std::string label = dir.file("A.LBL");
  LabelTree tree(
      label, {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "100"}, {"^IMAGE", "3"}},
      {{"RECORD_TYPE", "UNDEFINED"}, {"INTERCHANGE_FORMAT", "ASCII"}, {"FILE_RECORDS", "7"}});
  FileKeywords k;
  EXPECT_EQ(k.call(tree.image), 0);
  EXPECT_EQ(k.record_type, RY_UNDEFINED_RECORD_TYPE);
  EXPECT_EQ(k.record_bytes, 0);
  EXPECT_EQ(k.file_offset, 0);  // records of an undefined file give no offset
  EXPECT_EQ(k.file_records, 7);
  EXPECT_EQ(k.interchange, RY_ASCII_INTERCHANGE);
}

// RECORD_TYPE is found on the image, so RECORD_BYTES is looked for there as well. The root's value
// of 100 is not used as a fallback, and the call fails instead of pairing a type and a size from
// different levels.
TEST(RyGetFileKeywords, RecordBytesComeFromTheObjectThatGaveTheRecordType) {
  ScratchDir dir;
  LabelTree tree(dir.file("A.LBL"), {{"RECORD_BYTES", "100"}, {"^IMAGE", "3"}},
                 {{"RECORD_TYPE", "FIXED_LENGTH"}});
  MessageCapture capture;
  FileKeywords k;
  EXPECT_EQ(k.call(tree.image), 1);
  EXPECT_EQ(capture.text(), "RyGetFileKeywords: RECORD_BYTES keyword not found.\n");
}

TEST(RyGetFileKeywords, VersionWarningsDoNotStopIt) {
  ScratchDir dir;
  const std::string label = dir.file("A.LBL");
  // The cast is needed because a list of a string literal and a bare nullptr has no common element
  // type to deduce.
  for (const char* version : {"KAL2", static_cast<const char*>(nullptr)}) {
    LabelTree tree(label,
                   {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "10"}, {"^IMAGE", "2"}}, {},
                   version);
    // Created anew in each round, so the text compared below holds the warning of one version
    // only.
    MessageCapture capture;
    FileKeywords k;
    EXPECT_EQ(k.call(tree.image), 0);
    // Record 2 of 10-byte records starts at (2 - 1) * 10 = 10: the result is complete despite the
    // warning.
    EXPECT_EQ(k.file_offset, 10);
    EXPECT_EQ(capture.text(),
              version != nullptr ? "RyGetFileKeywords: warning: KAL version number is not KAL3 but "
                                   "rather: KAL2.\n"
                                 : "RyGetFileKeywords: warning - no KAL version number found in "
                                   "root.\n");
  }
}

// ---- Failures ----

struct FailureCase {
  const char* what;
  // A vector because the cases are stored until the tests run. An initializer_list would refer to
  // an array that is gone by then.
  std::vector<Kw> root_keywords;
  // Replaces the class of the image node, so the same tree can stand for an unknown or a
  // sub-object class.
  const char* image_class;
  std::string messages;  // "%D" stands for the scratch folder
};
class FileKeywordFailure : public testing::TestWithParam<FailureCase> {};
// The whole captured text is compared, so a second message from a caller further up would fail the
// case just as a missing one would. LabelTree supplies the KAL3 version, which keeps version
// warnings out of the text.
TEST_P(FileKeywordFailure, ReportedOnce) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  const std::string label = dir.file("A.LBL");
  LabelTree tree(label, {});
  // add_keywords takes an initializer_list, which can't be made from a vector, so the keywords are
  // pasted one by one.
  for (const Kw& k : c.root_keywords) add_keywords(tree.root.get(), {k}, label);
  // LabelTree always builds an IMAGE, so the class is swapped afterwards. The new string comes
  // from RyMalloc because the node's string is released with RyFree, as on this line; memory from
  // another allocator must not be put there.
  RyFree(tree.image->object_class);
  tree.image->object_class = static_cast<char*>(RyMalloc(64));
  std::snprintf(tree.image->object_class, 64, "%s", c.image_class);
  MessageCapture capture;
  FileKeywords k;
  EXPECT_EQ(k.call(tree.image), 1) << c.what;
  std::string expected = c.messages;
  for (std::size_t at; (at = expected.find("%D")) != std::string::npos;) {
    expected.replace(at, 2, dir.path());
  }
  EXPECT_EQ(capture.text(), expected) << c.what;
}
// Has no ^IMAGE pointer. The two class cases use it and still expect only the class message, so
// the class must be checked before the pointer is looked up.
const std::vector<Kw> kFixed = {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "1024"}};
// Some limits worked out: record 3000000 of 1024 bytes would start at 2999999 * 1024 = 3071998976,
// beyond the 32-bit maximum of 2147483647, and start location 0 would give a negative offset since
// counting begins at 1. Text that is no 32-bit integer is reported by RyKwdValuetoLong, and
// RyGetFileKeywords then adds no message of its own. The value -4 does convert, so
// RyGetFileKeywords has to reject it itself.
INSTANTIATE_TEST_SUITE_P(
    Labels, FileKeywordFailure,
    testing::Values(
        FailureCase{"unknown class", kFixed, "FOO",
                    "RyGetFileKeywords unknown object class: FOO\n"},
        FailureCase{"sub-object class", kFixed, "COLUMN",
                    "RyGetFileKeywords: sub-object class COLUMN is not accepted; give its "
                    "top-level object.\n"},
        FailureCase{"no record type",
                    {{"^IMAGE", "2"}},
                    "IMAGE",
                    "RyGetFileKeywords: RECORD_TYPE keyword not found.\n"},
        FailureCase{"odd record type",
                    {{"RECORD_TYPE", "BLOCKED"}, {"^IMAGE", "2"}},
                    "IMAGE",
                    "RyGetFileKeywords: invalid record type: BLOCKED.\n"},
        FailureCase{"real record bytes",
                    {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "10.5"}, {"^IMAGE", "2"}},
                    "IMAGE",
                    "RyKwdValuetoLong: RECORD_BYTES keyword value is not an integer.\n"},
        FailureCase{
            "record bytes beyond 32 bits",
            {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "99999999999"}, {"^IMAGE", "2"}},
            "IMAGE",
            "RyKwdValuetoLong: sscanf failed to convert RECORD_BYTES keyword value to long\n"},
        FailureCase{"negative record bytes",
                    {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "-4"}, {"^IMAGE", "2"}},
                    "IMAGE",
                    "RyGetFileKeywords: invalid RECORD_BYTES value: -4.\n"},
        FailureCase{"no pointer", kFixed, "IMAGE",
                    "RyGetFileKeywords: pointer to top-level object not found.\n"},
        FailureCase{
            "offset beyond 32 bits",
            {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "1024"}, {"^IMAGE", "3000000"}},
            "IMAGE",
            "RyGetFileKeywords: start location 3000000 of ^IMAGE is out of range.\n"},
        FailureCase{"start location zero",
                    {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "1024"}, {"^IMAGE", "0"}},
                    "IMAGE",
                    "RyGetFileKeywords: start location 0 of ^IMAGE is out of range.\n"},
        FailureCase{
            "missing data file",
            {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "1024"}, {"^IMAGE", "\"G.IMG\""}},
            "IMAGE",
            "RyGetFileKeywords: couldn't find G.IMG \n"},
        FailureCase{"odd interchange format",
                    {{"RECORD_TYPE", "STREAM"}, {"INTERCHANGE_FORMAT", "EBCDIC"}, {"^IMAGE", "2"}},
                    "IMAGE",
                    "RyGetFileKeywords: invalid interchange format: EBCDIC.\n"}));

TEST(RyGetFileKeywords, CompressedDataFileAsksToUnzip) {
  ScratchDir dir;
  const std::string label = dir.file("A.LBL");
  LabelTree tree(
      label, {{"RECORD_TYPE", "FIXED_LENGTH"}, {"RECORD_BYTES", "10"}, {"^IMAGE", "\"G.IMG\""}});
  // Neither G.IMG nor G.IMG.GZ exists in the folder. This object alone turns the usual "couldn't
  // find" message into the request to unzip.
  TEVTREE* compressed = TevPasteObject(
      TevNewObject("COMPRESSED_FILE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
      tree.root.get());
  // The name is wrapped in both single and double quotes, and the message must show it without
  // either.
  add_keywords(compressed, {{"FILE_NAME", "'\"G.IMG.GZ\"'"}}, label);
  MessageCapture capture;
  FileKeywords k;
  EXPECT_EQ(k.call(tree.image), 1);
  EXPECT_EQ(capture.text(), "RyGetFileKeywords: Please unzip G.IMG.GZ and try again\n");
  EXPECT_STREQ(k.data_filename, "G.IMG");  // set before the failure, the caller's to free
}

// One capture collects the messages of all three calls, so their order in the expected text is the
// order of the calls.
TEST(RyGetFileKeywords, ArgumentErrors) {
  MessageCapture capture;
  FileKeywords k;
  EXPECT_EQ(k.call(nullptr), 1);
  // A lone node is its own root, and here that root has no source file name.
  TreeHandle orphan(TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(k.call(orphan.get()), 1);
  std::int32_t v = 0;
  // The two null arguments are the file name outputs. The same orphan is passed again, so getting
  // the argument message shows that outputs are checked before the root's file name. One variable
  // can serve for all the numbers because none is read afterwards.
  EXPECT_EQ(RyGetFileKeywords(orphan.get(), nullptr, nullptr, &v, &v, &v, &v, &v), 1);
  EXPECT_EQ(capture.text(),
            "RyGetFileKeywords: input TEV tree is NULL.\n"
            "RyGetFileKeywords: the file_name field in the root node cannot be NULL\n"
            "RyGetFileKeywords: one or more input arguments was NULL\n");
}

// ---- Label files ----

TEVTREE* find_image(TEVTREE* root) {
  // The result belongs to the tree under root and dies with it. Callers must test it for null
  // before use.
  return TevFindObject(root, "*IMAGE", nullptr, nullptr, 0, TEV_SCOPE_SUBTREE);
}

TEST(RyParseLabelFile, AttachedTextLabel) {
  ScratchDir dir;
  dir.write("att.img",
            vornex::test::attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8",
                                          "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                                         std::string("abcdef"), 128));
  const std::string name = dir.file("att.img");
  MessageCapture capture;
  TreeHandle root(RyParseLabelFile(name.c_str(), nullptr, 1, 1));
  ASSERT_NE(root, nullptr) << capture.text();
  TEVTREE* image = find_image(root.get());
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(root->source_file, name.c_str());
  FileKeywords k;
  ASSERT_EQ(k.call(image), 0) << capture.text();
  EXPECT_EQ(std::string(k.data_filename), name);
  EXPECT_EQ(k.record_type, RY_FIXED_LENGTH);
  std::int32_t label_records = 0;
  ASSERT_EQ(RyKwdValuetoLong("LABEL_RECORDS", root.get(), &label_records), 0);
  // The data follow the label directly, so the offset is a whole number of 128-byte records: a
  // label of 3 records would give 384. The count is read from the parsed label, so the test does
  // not depend on how long the label turns out to be.
  EXPECT_EQ(k.file_offset, label_records * 128);
  EXPECT_EQ(capture.text(), "");
}

// Two record formats meet here: the label itself is stored in variable-length records, while its
// RECORD_TYPE and RECORD_BYTES describe PIX.IMG.
TEST(RyParseLabelFile, LabelInVariableLengthRecordsWithDetachedData) {
  ScratchDir dir;
  dir.write("V.LBL",
            vornex::test::variable_label({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
                                          "RECORD_BYTES = 4", "^IMAGE = (\"PIX.IMG\", 2)",
                                          "OBJECT = IMAGE", "  LINES = 2", "END_OBJECT = IMAGE"}));
  dir.write("PIX.IMG", std::string("aaaabbbbcccc"));
  const std::string name = dir.file("V.LBL");
  MessageCapture capture;
  TreeHandle root(RyParseLabelFile(name.c_str(), nullptr, 1, 1));
  ASSERT_NE(root, nullptr) << capture.text();
  TEVTREE* image = find_image(root.get());
  ASSERT_NE(image, nullptr);
  // The names have to be right on the nodes and on every keyword, because the folder for detached
  // data is derived from the label's name.
  for (TEVTREE* node : {root.get(), image}) {
    EXPECT_STREQ(node->source_file, name.c_str());
    for (TEVKWD* kw = node->first_kwd; kw != nullptr; kw = kw->right) {
      EXPECT_STREQ(kw->source_file, name.c_str()) << kw->name;
    }
  }
  std::int32_t lines = 0;
  EXPECT_EQ(RyKwdValuetoLong("LINES", image, &lines), 0);
  EXPECT_EQ(lines, 2);
  FileKeywords k;
  ASSERT_EQ(k.call(image), 0) << capture.text();
  EXPECT_EQ(std::string(k.data_filename), dir.file("PIX.IMG"));
  // Record 2 of 4-byte records starts at (2 - 1) * 4 = 4, the first "b" in PIX.IMG.
  EXPECT_EQ(k.file_offset, 4);
  EXPECT_EQ(capture.text(), "");
}

TEST(RyParseLabelFile, LabelEndsOnlyAtAnExactEndRecord) {
  ScratchDir dir;
  // The blank after END makes the last record an ordinary one, so the label has no end. The parser
  // must then return null and not the part of the tree it has read.
  dir.write("V.LBL", vornex::test::variable_records({"KAL_VERSION_ID = KAL3", "END "}));
  const std::string name = dir.file("V.LBL");
  MessageCapture capture;
  EXPECT_EQ(RyParseLabelFile(name.c_str(), nullptr, 1, 1), nullptr);
  EXPECT_EQ(capture.text(), "RyParseLabelFile: RylReadStream returned error, aborting.\n");
}

// Needs a file system that tells upper from lower case. Elsewhere the asked name would open at
// once, without the message and under the asked spelling.
TEST(RyParseLabelFile, ParsesUnderTheNameThatOpened) {
  ScratchDir dir;
  dir.write("lower.lbl",
            vornex::test::label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = STREAM",
                                       "OBJECT = IMAGE", "END_OBJECT = IMAGE", "END"}));
  const std::string asked = dir.file("LOWER.LBL");
  const std::string opened = dir.file("lower.lbl");
  MessageCapture capture;
  TreeHandle root(RyParseLabelFile(asked.c_str(), nullptr, 1, 1));
  ASSERT_NE(root, nullptr) << capture.text();
  // The root must carry the name of the file really opened, since later look-ups start from it.
  EXPECT_STREQ(root->source_file, opened.c_str());
  EXPECT_NE(find_image(root.get()), nullptr);
  EXPECT_EQ(capture.text(),
            "RylOpenStream: couldn't open " + asked + ", but opened " + opened + "\n");
}

// The length 29 is passed explicitly because the picture contains zero bytes. Without it the
// string would end after the seventh byte.
TEST(RyParseLabelFile, GifPicturesGetAMadeUpLabel) {
  ScratchDir dir;
  // A 1 x 1 picture without colour table: one LZW block holding clear, 0, end.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x00\x00\x00"
      "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x44\x01\x00\x3B",
      29);
  dir.write("p.gif", gif);
  const std::string name = dir.file("p.gif");
  MessageCapture capture;
  TreeHandle root(RyParseLabelFile(name.c_str(), nullptr, 1, 1));
  ASSERT_NE(root, nullptr) << capture.text();
  EXPECT_NE(find_image(root.get()), nullptr);
}

TEST(RyParseLabelFile, MissingFile) {
  ScratchDir dir;
  const std::string name = dir.file("none.lbl");
  MessageCapture capture;
  // Two messages are expected, one from the opener and one from the parser that called it. The
  // comparison is exact, down to the blank before the first line break.
  EXPECT_EQ(RyParseLabelFile(name.c_str(), nullptr, 1, 1), nullptr);
  EXPECT_EQ(capture.text(), "RylOpenStream: couldn't open " + name +
                                " \nRyParseLabelFile: RylOpenStream returned error.\n");
}

TEST(RyParseLabelFile, HostileFilesFailCleanly) {
  ScratchDir dir;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20240607);
  // A record starts with a two-byte length, low byte first. The first file is 501 empty records,
  // the second announces 16 bytes but has 5, and the third announces 32767 but has 100. Lengths
  // are given explicitly wherever a literal contains a zero byte.
  std::vector<std::string> files = {
      std::string("\x00\x00", 2) + std::string(1000, '\x00'),  // endless empty records
      std::string("\x10\x00"
                  "short",
                  7),                                      // record beyond the file
      std::string("\xFF\x7F", 2) + std::string(100, 'a'),  // record longer than allowed
  };
  for (int i = 0; i < 40; ++i) {
    // Sizes run from 64 to 2063 bytes, so bytes[1] below always exists.
    std::string bytes(64 + random() % 2000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    if (i % 2 == 0) bytes[1] = '\0';  // half of them look like variable-length records
    files.push_back(bytes);
  }
  // Keeps the messages out of the test output. They are not compared, since they depend on the
  // random bytes.
  MessageCapture capture;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = std::string("h").append(std::to_string(i));
    dir.write(name, files[i]);
    // Either outcome is accepted, a null or a tree. The test is passed when all 43 files have been
    // parsed and released without a crash or an endless loop.
    TEVTREE* root = RyParseLabelFile(dir.file(name).c_str(), nullptr, 1, 1);
    TevFreeTree(root);
  }
  SUCCEED();
}

}  // namespace
