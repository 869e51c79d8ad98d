// Labels in lower or mixed case through the real binary: --any-case reads them as their
// upper-case spelling reads, and a run without it says when it would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/image_files.h"
#include "support/records.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";
const std::string kNoImage = "ERROR - Find image object failed.\n";
const std::string kHint =
    "vornex - The label writes its statements, keywords or classes in lower or mixed case; "
    "vornex --any-case reads it.\n";

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A label of fixed-length records with its data attached: `lines` (CR LF each) padded to
// `label_records` records of `record_bytes`, then the data padded to whole records.
std::string attached(const std::vector<std::string>& lines, int record_bytes, int label_records,
                     const std::string& data) {
  std::string label = label_lines(lines);
  EXPECT_LE(label.size(), static_cast<std::size_t>(record_bytes * label_records));
  label.resize(static_cast<std::size_t>(record_bytes * label_records), ' ');
  std::string body = data;
  body.resize((data.size() + record_bytes - 1) / record_bytes * record_bytes, '\0');
  return label + body;
}

// A product as one widely used processing system exports it: mixed-case keyword names,
// classes, END_OBJECT and END, and symbolic values in mixed case; the data file is named
// in lower case.
struct Product {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes (label first)
  int lines;
  int samples;
  std::vector<std::uint8_t> expected;  // the picture's bytes
  // What a run without --any-case says after the preamble (its exit code is 3, or 2 when
  // the label never ends as spelled).
  std::string plain_err = kNoImage + kHint;
  // The label is held in variable-length records (else it is all of a text file, or the
  // first `label_bytes` of the file).
  bool records = false;
  std::size_t label_bytes = std::string::npos;
};

std::string be16s(const std::vector<std::uint16_t>& v) {
  std::string s;
  for (auto x : v) put_be16(s, x);
  return s;
}
std::string le16s(const std::vector<std::uint16_t>& v) {
  std::string s;
  for (auto x : v) put_le16(s, x);
  return s;
}

// The file with the letters of the records of its label, up to and including its END
// record, in upper (or lower) case; the length words and what follows the label are left
// as they are.
std::string recase_label_records(const std::string& file, bool to_upper) {
  std::string out = file;
  std::size_t at = 0;
  while (at + 2 <= out.size()) {
    const std::size_t n = static_cast<unsigned char>(out[at]) |
                          (static_cast<std::size_t>(static_cast<unsigned char>(out[at + 1])) << 8);
    for (std::size_t i = at + 2; i < at + 2 + n && i < out.size(); ++i) {
      const char c = out[i];
      if (to_upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
      if (!to_upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    const bool end = n == 3 && upper(out.substr(at + 2, 3)) == "END";
    at += 2 + n + n % 2;
    if (end) break;
  }
  return out;
}

// The product's first file with its label upper-cased.
std::string upper_label(const Product& product) {
  const std::string& file = product.files.front().second;
  if (product.records) return recase_label_records(file, true);
  const std::size_t n = std::min(file.size(), product.label_bytes);
  return upper(file.substr(0, n)) + file.substr(n);
}

std::vector<Product> products() {
  std::vector<Product> p;
  p.push_back(
      {"attached 8-bit, fixed records",
       {{"cal.img",
         attached({"PDS_VERSION_ID = PDS3", "Kal_Version_Id = kal3", "Record_Type = Fixed_Length",
                   "Record_Bytes = 80", "File_Records = 5", "Label_Records = 4", "^Image = 5",
                   "/* Image description */", "Object = Image", "  Lines = 2", "  Line_Samples = 3",
                   "  Sample_Type = Msb_Unsigned_Integer", "  Sample_Bits = 8",
                   "  Name = \"Moon Image\"", "End_Object", "End"},
                  80, 4, std::string("\x00\x10\x80\xff\x7f\x01", 6))}},
       2,
       3,
       {0x00, 0x10, 0x80, 0xff, 0x7f, 0x01},
       kNoImage + kHint,
       false,
       320});
  p.push_back(
      {"detached 16-bit little-endian, data named in lower case, a group before",
       {{"moon.lbl",
         label_lines({"PDS_VERSION_ID = PDS3", "Record_Type = Fixed_Length", "Record_Bytes = 6",
                      "File_Records = 2", "^Image = (\"moon16.dat\", 1)", "Group = Dimensions",
                      "  Samples = 3", "End_Group", "Object = Image", "  Lines = 2",
                      "  Line_Samples = 3", "  Sample_Type = lsb_integer", "  Sample_Bits = 16",
                      "  Interchange_Format = Binary", "End_Object = Image", "End"})},
        {"moon16.dat", le16s({100, 1099, 600, 100, 1099, 600})}},
       2,
       3,
       {0, 255, 128, 0, 255, 128}});
  p.push_back(
      {"variable-length records ending in an End record",
       {{"var.lbl", variable_records({"Record_Type = Fixed_Length", "Record_Bytes = 6",
                                      "^Image = \"var16.dat\"", "Object = Image", "  Lines = 2",
                                      "  Line_Samples = 3", "  Sample_Type = Msb_Integer",
                                      "  Sample_Bits = 16", "End_Object", "End"})},
        {"var16.dat", be16s({0, 1, 0, 1, 1, 0})}},
       2,
       3,
       {0, 128, 0, 128, 128, 0},
       "RyParseLabelFile: RylReadStream returned error, aborting.\n"
       "ERROR - From RyReadLabelFile\n",
       true});
  // An HFD image: its label, encoding histogram (found by its class and name) and lines in
  // variable-length records, the label all in lower case, the histogram's item type too.
  HfdLayout layout;
  layout.lines = {{10, 12, 11, 200, 0, 255}, {9, 9, 9, 9, 9, 9}};
  const HfdFile hfd = hfd_file(layout);
  p.push_back({"HFD compressed, label all in lower case",
               {{"hfd.img", recase_label_records(hfd.bytes, false)}},
               2,
               6,
               {10, 12, 11, 200, 0, 255, 9, 9, 9, 9, 9, 9},
               "RylReadStream: invalid current variable-length record size: 999\n"
               " stream_id->record_bytes = 510,  stream_id->current_position = 20.\n"
               "RyParseLabelFile: RylReadStream returned error, aborting.\n"
               "ERROR - From RyReadLabelFile\n",
               true});
  return p;
}

class AnyCase : public testing::TestWithParam<Product> {};

// The label and its upper-cased copy give the same JPEG, and the same run apart from the
// spelling the listing shows; --any-case changes nothing for the upper-case copy.
TEST_P(AnyCase, ReadsAsTheUpperCaseSpellingReads) {
  const Product& product = GetParam();
  ScratchDir mixed;
  ScratchDir upper_dir;
  for (const auto& [name, bytes] : product.files) {
    mixed.write(name, bytes);
    // Only the label is upper-cased; the data file keeps its name (the upper-case name in
    // the label copy finds it under its lower-case spelling).
    upper_dir.write(name, &name == &product.files.front().first ? upper_label(product) : bytes);
  }
  const std::string label = product.files.front().first;
  const RunResult plain = run_vornex(mixed, {"-if", label});
  EXPECT_EQ(plain.exit_code, product.plain_err == kNoImage + kHint ? 3 : 2);
  EXPECT_EQ(plain.err, kPreamble + product.plain_err);
  EXPECT_EQ(plain.out, "");

  const RunResult read = run_vornex(mixed, {"--any-case", "-if", label});
  const RunResult reference = run_vornex(upper_dir, {"-if", label});
  const RunResult reference_any = run_vornex(upper_dir, {"-if", label, "--any-case"});
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(reference.out, encode_gray_jpeg(product.lines, product.samples, product.expected));
  EXPECT_EQ(read.out, reference.out);
  EXPECT_EQ(upper(read.err), upper(reference.err));
  EXPECT_NE(read.err, reference.err);  // the listing shows the names as the label writes them
  EXPECT_EQ(reference_any.exit_code, 0);
  EXPECT_EQ(reference_any.out, reference.out);
  EXPECT_EQ(reference_any.err, reference.err);
}

INSTANTIATE_TEST_SUITE_P(Products, AnyCase, testing::ValuesIn(products()),
                         [](const testing::TestParamInfo<Product>& info) {
                           return std::to_string(info.index);
                         });

TEST(AnyCaseListing, ShowsTheLabelsOwnSpelling) {
  ScratchDir dir;
  dir.write("cal.img", products().front().files.front().second);
  const RunResult r = run_vornex(dir, {"--any-case", "-if", "cal.img"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, kPreamble +
                       "\nOBJECT = Image\n"
                       "   Lines = 2\n"
                       "   Line_Samples = 3\n"
                       "   Sample_Type = Msb_Unsigned_Integer\n"
                       "   Sample_Bits = 8\n"
                       "   Name = \"Moon Image\"\n"
                       "\n\n");
}

// The hint comes only when the mode would find an image object.
TEST(AnyCaseHint, OnlyWhenTheModeWouldReadTheLabel) {
  struct Case {
    const char* what;
    std::string label;
    bool hint;
  };
  const std::vector<Case> cases = {
      {"classes in lower case", label_lines({"OBJECT = image", "LINES = 1", "END_OBJECT", "END"}),
       true},
      {"mixed case without any image object",
       label_lines({"Object = Table", "  Rows = 1", "End_Object", "End"}), false},
      {"upper case without any image object",
       label_lines({"OBJECT = TABLE", "ROWS = 1", "END_OBJECT", "END"}), false},
      {"written without a blank before the equals sign, in any case",
       label_lines({"Object= IMAGE", "End_Object", "End"}), false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("x.lbl", c.label);
    const RunResult r = run_vornex(dir, {"-if", "x.lbl"});
    EXPECT_EQ(r.exit_code, 3) << c.what;
    EXPECT_EQ(r.err, kPreamble + kNoImage + (c.hint ? kHint : "")) << c.what;
    const RunResult any = run_vornex(dir, {"-if", "x.lbl", "--any-case"});
    if (!c.hint) {
      EXPECT_EQ(any.exit_code, 3) << c.what;
      EXPECT_EQ(any.err, kPreamble + kNoImage) << c.what;
    }
  }
}

TEST(AnyCaseOption, IsInTheHelp) {
  ScratchDir dir;
  const RunResult r = run_vornex(dir, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("   --any-case             match keywords, classes, END statements and "
                       "symbolic values in any case\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace vornex::test
