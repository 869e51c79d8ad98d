// Plans of tables, arrays, collections and other groups: tables read end to end from files,
// each group class planned and converted, BIT_ELEMENT runs, ITEM_OFFSET columns, alignment
// SPAREs, and the refusals with their messages.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "convert_test_util.h"
#include "label/tree_handle.h"
#include "support/file_keywords.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/message_capture.h"
#include "support/object_records.h"
#include "support/plans.h"

namespace {

using convert_test::Bytes;
using convert_test::parse_object;
using convert_test::value_of;
using vornex::test::FileKeywords;
using vornex::test::label_lines;
using vornex::test::MessageCapture;
using vornex::test::plan_of;
using vornex::test::PlanHandle;
using vornex::test::put_be16;
using vornex::test::put_be32;
using vornex::test::put_ieee_be;
using vornex::test::put_le16;
using vornex::test::put_le32;
using vornex::test::ScratchDir;

// Deleter for StreamHandle. unique_ptr calls it only for a non-null stream, so every early return
// in read_table closes what was opened and nothing else.
struct StreamCloser {
  void operator()(stream_id* s) const noexcept { RylCloseStream(s); }
};
using StreamHandle = std::unique_ptr<stream_id, StreamCloser>;

using ObjectHandle = vornex::test::ObjectRecord;

// Reads a table-like object as the library's whole-object readers do: plans a private label
// copy, feeds the stored records through the stripped plan, and rewrites the label copy to
// describe the converted rows (without the row prefix and suffix, which the plan drops).
// Null after a message.
RY_Object* read_table(TEVTREE* table) {
  FileKeywords files;
  // This call must come first: it fills the file name, record layout, offset and interchange
  // format that the rest of the function reads from files.
  if (files.call(table) != 0) return nullptr;
  const std::int32_t src_format = files.interchange;
  // The destination format depends on the stored format through the current profile, so a test
  // that changes Ry_profile must do so before reading. The same value is handed to the label
  // update at the end.
  const int dst_format = src_format == RY_ASCII_INTERCHANGE ? Ry_profile.ascii_src_dst_format
                                                            : Ry_profile.binary_src_dst_format;
  // Planning adds nodes and rewrites keywords, so it works on a duplicate and the caller's tree
  // keeps describing the file. The handle frees the duplicate on each early return.
  PlanHandle copy(RyDuplicateTree(table, 6));
  RyNormalizeObjectKeywords(copy.get());
  if (RylCreateSDT(copy.get(), src_format) == nullptr) return nullptr;
  const SDT_node* plan = plan_of(copy.get());
  // One factor is widened to 64 bits first, so the product cannot wrap before the range check
  // below. A plan that yields no bytes, or more than INT32_MAX, gives null.
  const std::int64_t size = std::int64_t{plan->dst.size} * plan->total_repetitions;
  if (size <= 0 || size > INT32_MAX) return nullptr;
  vornex::RyOwned<unsigned char> block(static_cast<unsigned char*>(RyMalloc(size)));
  // Conversion writes only the bytes that items produce and leaves alignment padding alone, so
  // clearing the block first makes any padding read as zero.
  std::memset(block.get(), 0, static_cast<std::size_t>(size));

  StreamHandle stream(RylOpenStream(files.data_filename, files.record_type, files.record_bytes,
                                    files.file_records, "r"));
  if (!stream) return nullptr;
  unsigned char* piece = nullptr;
  std::int32_t piece_bytes = 0;
  // The first read positions the stream at the object's offset in the file. The reads in the loop
  // pass -1 and carry on from where the previous one stopped.
  if (RylReadStream(stream.get(), 0, &piece, files.file_offset, &piece_bytes) != 0) return nullptr;
  // The conversion runs on a stripped copy of the plan. The full plan stays on copy, where the
  // label update still needs it after the data has been converted.
  PlanHandle processing(RylStripSDT(copy.get()));
  TEVTREE* leaf = RylInitSDT(processing.get(), block.get());
  if (leaf == nullptr) return nullptr;
  // A piece may end in the middle of an item, because leaf and the processing copy carry the state
  // from call to call. The loop ends when the plan reports completion with 1. A read that returns
  // non-zero also ends it, and rows not reached then keep the zeros from the memset.
  while (RylProcessSDT(piece, piece_bytes, &leaf) != 1) {
    if (RylReadStream(stream.get(), 0, &piece, -1, &piece_bytes) != 0) break;
  }
  // leaf can point into the processing copy, so it must not be used after this reset.
  processing.reset();
  // The update uses up the plans and leaves the nodes without them, so plan must not be read from
  // here on. That is why size was worked out before the conversion.
  RylUpdateLabelFromSDT(copy.get(), dst_format);
  RyDeleteKwd("ROW*PREFIX*BYTES", copy.get());
  RyDeleteKwd("ROW*SUFFIX*BYTES", copy.get());

  RY_Object* object = RyNewRyObject();
  // Ownership of the tree and the block passes from the handles to the object here. No return lies
  // between the two releases and the end, so neither can be left without an owner.
  object->tevtree = copy.release();
  object->data_ptr = block.release();
  object->size = size;
  object->is_in_memory = 1;
  // The object keeps its own copy of the profile it was converted under, which stays valid when
  // TearDown restores the global one.
  object->profile = Ry_profile;
  return object;
}

// A detached label T.LBL for a TABLE in T.DAT of fixed-length records.
std::string table_file_label(int record_bytes, int file_records,
                             const std::vector<std::string>& table) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
                                    "RECORD_BYTES = " + std::to_string(record_bytes),
                                    "FILE_RECORDS = " + std::to_string(file_records),
                                    "^TABLE = \"T.DAT\""};
  // The table lines are inserted as given, so the caller supplies the OBJECT and END_OBJECT pair
  // as well as the keywords. Only the closing END is added here.
  lines.insert(lines.end(), table.begin(), table.end());
  lines.emplace_back("END");
  return label_lines(lines);
}

// Keyword lines of a COLUMN object.
std::vector<std::string> column(const std::vector<std::string>& keywords) {
  std::vector<std::string> lines = {"OBJECT = COLUMN"};
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = COLUMN");
  return lines;
}

// Flattens the parts in order. Since column and element return whole line lists, labels can be
// nested by placing those lists between the opening and closing lines of a parent object.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The label text of one object with the given lines inside it, and END.
std::string object_label(const std::vector<std::string>& lines) {
  std::vector<std::string> all = lines;
  all.emplace_back("END");
  return label_lines(all);
}

std::string bytes_of(const RY_Object* o) {
  // The length is passed explicitly because converted binary data contains zero bytes, at which a
  // plain C string would be cut short.
  return std::string(reinterpret_cast<const char*>(o->data_ptr), static_cast<std::size_t>(o->size));
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Shared fixture for the table tests. Several of them change the global Ry_profile, so it is saved
// before each test and put back afterwards; otherwise one test's alignment or format would leak
// into the next.
class TablePlans : public testing::Test {
 protected:
  void SetUp() override {
    vornex::reset_conversion_state();
    saved_ = Ry_profile;
  }
  void TearDown() override { Ry_profile = saved_; }

  // Writes the label and data files, parses the label and reads its TABLE; the parsed
  // label is kept until the test ends.
  ObjectHandle read(const std::string& label, const std::string& data) {
    // Both files must exist before the label is parsed and read, because the label names T.DAT and
    // read_table opens it. The EXPECT checks do not stop the function, since it returns a value.
    dir_.write("T.LBL", label);
    dir_.write("T.DAT", data);
    root_.reset(RyParseLabelFile(dir_.file("T.LBL").c_str(), nullptr, 1, 1));
    EXPECT_NE(root_, nullptr);
    TEVTREE* table = TevFindObject(root_.get(), "TABLE", nullptr, nullptr, 0, TEV_SCOPE_SUBTREE);
    EXPECT_NE(table, nullptr);
    return ObjectHandle(read_table(table));
  }

  // Members are destroyed in reverse order, so the parsed label in root_ is released before the
  // scratch directory.
  ScratchDir dir_;
  vornex::TreeHandle root_;
  RY_PROFILE saved_{};
};

// ---- Tables read end to end ----

TEST_F(TablePlans, BinaryTableWithGapsAndTrailingBytes) {
  // Each 12-byte row holds COUNT in bytes 1-2, a gap in 3-4, FLUX in 5-8, TAG in 9-10 and two
  // trailing bytes. The gaps are dropped, so a converted row is 2 + 4 + 2 = 8 bytes.
  const std::string label = table_file_label(
      12, 3,
      join({{"OBJECT = TABLE", "  ROWS = 3", "  ROW_BYTES = 12", "  COLUMNS = 3"},
            column({"NAME = COUNT", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
            column({"NAME = FLUX", "DATA_TYPE = IEEE_REAL", "START_BYTE = 5", "BYTES = 4"}),
            column({"NAME = TAG", "DATA_TYPE = CHARACTER", "START_BYTE = 9", "BYTES = 2"}),
            {"END_OBJECT = TABLE"}}));
  std::string data;
  std::string want;
  const float flux[] = {1.5f, -2.25f, 1024.0f};
  for (int r = 0; r < 3; ++r) {
    // The values 0x0102, 0x0204 and 0x0306 have two different bytes each, so a missing byte swap
    // would show in the comparison.
    put_be16(data, static_cast<std::uint16_t>(0x0102 * (r + 1)));
    data += "\xAA\xAA";
    put_ieee_be(data, flux[r]);
    data += std::string("T") + static_cast<char>('0' + r) + "\xBB\xBB";
    put_le16(want, static_cast<std::uint16_t>(0x0102 * (r + 1)));
    vornex::test::put_ieee_le(want, flux[r]);
    want += std::string("T") + static_cast<char>('0' + r);
  }
  MessageCapture messages;
  ObjectHandle object = read(label, data);
  ASSERT_NE(object, nullptr) << messages.text();
  EXPECT_EQ(bytes_of(object.get()), want);
  // Only the trailing gap is reported. The gap between COUNT and FLUX is also skipped, but without
  // a message, so the text must hold this one line and no more.
  EXPECT_EQ(messages.text(),
            "RylBuildSDTNode: implicit SPARE detected after RightmostChild of repetitions node; "
            "inserted a SPARE COLUMN node after COLUMN node, with src.size: 2 and "
            "src.start_offset = 10.\n");

  TEVTREE* t = object->tevtree;
  // The stored label has no INTERCHANGE_FORMAT, so the update adds it, and puts it ahead of the
  // other keywords.
  EXPECT_STREQ(t->first_kwd->name, "INTERCHANGE_FORMAT");
  EXPECT_EQ(value_of(t, "INTERCHANGE_FORMAT"), "BINARY");
  EXPECT_EQ(value_of(t, "ROWS"), "3");
  EXPECT_EQ(value_of(t, "ROW_BYTES"), "8");
  EXPECT_EQ(value_of(t, "COLUMNS"), "3");
  ASSERT_EQ(TevCountChildren(t), 3);  // both SPAREs are gone
  TEVTREE* count = t->first_child;
  TEVTREE* flux_column = count->right;
  TEVTREE* tag = flux_column->right;
  EXPECT_EQ(value_of(count, "DATA_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(value_of(flux_column, "DATA_TYPE"), "PC_REAL");
  // Start bytes close up over the dropped gaps: FLUX moves from 5 to 3, and TAG from 9 to 7.
  EXPECT_EQ(value_of(flux_column, "START_BYTE"), "3");
  EXPECT_EQ(value_of(tag, "DATA_TYPE"), "CHARACTER");
  EXPECT_EQ(value_of(tag, "START_BYTE"), "7");
  EXPECT_EQ(value_of(tag, "BYTES"), "2");
  EXPECT_EQ(plan_of(count), nullptr);
}

// The stored row is 4 digits, a comma, 7 characters, a comma, 2 characters and CR LF, 17 bytes in
// all. Converted, the integer takes 4 bytes and the real 8, so the columns start at 1, 5 and 13
// and the row is 14 bytes. Commas and line ends lie outside every column and are dropped.
TEST_F(TablePlans, AsciiTableBecomesBinary) {
  const std::string label = table_file_label(
      17, 2,
      join({{"OBJECT = TABLE", "  INTERCHANGE_FORMAT = ASCII", "  ROWS = 2", "  ROW_BYTES = 17"},
            column({"NAME = ID", "DATA_TYPE = ASCII_INTEGER", "START_BYTE = 1", "BYTES = 4"}),
            column({"NAME = VALUE", "DATA_TYPE = ASCII_REAL", "START_BYTE = 6", "BYTES = 7"}),
            column({"NAME = CODE", "DATA_TYPE = CHARACTER", "START_BYTE = 14", "BYTES = 2"}),
            {"END_OBJECT = TABLE"}}));
  const std::string data = "  12,  -1.25,AB\r\n-345, 6.5e-2,CD\r\n";
  std::string want;
  const double values[] = {-1.25, 6.5e-2};
  const std::int32_t ids[] = {12, -345};
  // The expected row is built from the numeric values rather than from the text, so the parsing of
  // the sign, the leading blanks and the exponent is checked too.
  for (int r = 0; r < 2; ++r) {
    put_le32(want, static_cast<std::uint32_t>(ids[r]));
    const Bytes v = convert_test::pc_real8(values[r]);
    want.append(v.begin(), v.end());
    want += r == 0 ? "AB" : "CD";
  }
  MessageCapture messages;
  ObjectHandle object = read(label, data);
  ASSERT_NE(object, nullptr) << messages.text();
  EXPECT_EQ(bytes_of(object.get()), want);
  TEVTREE* t = object->tevtree;
  EXPECT_EQ(value_of(t, "INTERCHANGE_FORMAT"), "BINARY");
  EXPECT_EQ(value_of(t, "ROW_BYTES"), "14");
  // The label given to the parser has no COLUMNS keyword; the update writes the count.
  EXPECT_EQ(value_of(t, "COLUMNS"), "3");
  ASSERT_EQ(TevCountChildren(t), 3);
  EXPECT_EQ(value_of(t->first_child, "DATA_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(value_of(t->first_child->right, "DATA_TYPE"), "PC_REAL");
  EXPECT_EQ(value_of(t->first_child->right, "START_BYTE"), "5");
  EXPECT_EQ(value_of(t->first_child->right, "BYTES"), "8");
  EXPECT_EQ(value_of(t->last_child, "START_BYTE"), "13");
}

// Prefix bytes are skipped, the columns move past them, and the suffix is read where it lies
// even when the columns do not fill ROW_BYTES.
TEST_F(TablePlans, RowPrefixAndSuffixBytes) {
  // A record is 4 prefix bytes, a 6-byte row and 2 suffix bytes, which makes 12. The columns fill
  // only 4 of the 6 row bytes, so the data also has a two-byte gap, written as gg, before the
  // suffix. The converted row is just the two columns, 4 bytes.
  const std::string label = table_file_label(
      12, 2,
      join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 6", "  ROW_PREFIX_BYTES = 4",
             "  ROW_SUFFIX_BYTES = 2"},
            column({"NAME = A", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
            column({"NAME = B", "DATA_TYPE = MSB_UNSIGNED_INTEGER", "START_BYTE = 3", "BYTES = 2"}),
            {"END_OBJECT = TABLE"}}));
  std::string data;
  std::string want;
  for (int r = 0; r < 2; ++r) {
    data += "PPPP";
    // A has its top bit clear and B has it set, so the signed and the unsigned column are both
    // exercised with values that differ per row.
    put_be16(data, static_cast<std::uint16_t>(0x1100 + r));
    put_be16(data, static_cast<std::uint16_t>(0xF200 + r));
    data += "ggSS";
    put_le16(want, static_cast<std::uint16_t>(0x1100 + r));
    put_le16(want, static_cast<std::uint16_t>(0xF200 + r));
  }
  MessageCapture messages;
  ObjectHandle object = read(label, data);
  ASSERT_NE(object, nullptr) << messages.text();
  EXPECT_EQ(bytes_of(object.get()), want);
  EXPECT_EQ(messages.text(), "");
  TEVTREE* t = object->tevtree;
  EXPECT_EQ(value_of(t, "ROW_BYTES"), "4");
  EXPECT_EQ(value_of(t, "ROW_PREFIX_BYTES"), "<none>");
  ASSERT_EQ(TevCountChildren(t), 2);
  // The columns were moved past the prefix for the plan, but the final label counts from the start
  // of the converted row, where no prefix remains.
  EXPECT_EQ(value_of(t->first_child, "START_BYTE"), "1");
  EXPECT_EQ(value_of(t->last_child, "START_BYTE"), "3");
  EXPECT_EQ(value_of(t->last_child, "DATA_TYPE"), "LSB_UNSIGNED_INTEGER");
}

// Each column is stored as a run of ROWS values; the first one here starts after two bytes
// of every row, which are stored as one run before it.
TEST_F(TablePlans, ColumnMajorTable) {
  // The file is 3 x 2 gap bytes, 3 x 2 bytes of A and 3 x 4 bytes of B, 24 bytes or three 8-byte
  // records. The runs cross record boundaries, so a record here is not a row.
  const std::string label = table_file_label(
      8, 3,
      join({{"OBJECT = TABLE", "  ROWS = 3", "  ROW_BYTES = 8",
             "  TABLE_STORAGE_TYPE = COLUMN_MAJOR"},
            column({"NAME = A", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 3", "BYTES = 2"}),
            column({"NAME = B", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 5", "BYTES = 4"}),
            {"END_OBJECT = TABLE"}}));
  std::string data = "gggggg";
  std::string want;
  for (int r = 0; r < 3; ++r) {
    put_be16(data, static_cast<std::uint16_t>(0x0A00 + r));
    put_le16(want, static_cast<std::uint16_t>(0x0A00 + r));
  }
  for (int r = 0; r < 3; ++r) {
    put_be32(data, 0x0B000000u + static_cast<std::uint32_t>(r));
    put_le32(want, 0x0B000000u + static_cast<std::uint32_t>(r));
  }
  MessageCapture messages;
  ObjectHandle object = read(label, data);
  ASSERT_NE(object, nullptr) << messages.text();
  EXPECT_EQ(bytes_of(object.get()), want);
  TEVTREE* t = object->tevtree;
  EXPECT_EQ(value_of(t, "ROWS"), "3");
  EXPECT_EQ(value_of(t, "OLD_ROWS"), "<none>");
  // Without the two unused bytes a row is 2 + 4 = 6 bytes, so A starts at 1 and B at 3. The
  // storage stays column-major: the expected data above is still all of A followed by all of B.
  EXPECT_EQ(value_of(t, "ROW_BYTES"), "6");
  EXPECT_EQ(value_of(t, "TABLE_STORAGE_TYPE"), "COLUMN_MAJOR");
  ASSERT_EQ(TevCountChildren(t), 2);
  for (TEVTREE* c : {t->first_child, t->last_child}) {
    // The plan treats a column as ROWS items side by side. The update returns it to one item per
    // row, so ITEMS must not stay at 3.
    EXPECT_EQ(value_of(c, "ITEMS"), "1");
    EXPECT_EQ(value_of(c, "DATA_TYPE"), "LSB_INTEGER");
  }
  EXPECT_EQ(value_of(t->first_child, "START_BYTE"), "1");
  EXPECT_EQ(value_of(t->first_child, "BYTES"), "2");
  EXPECT_EQ(value_of(t->last_child, "START_BYTE"), "3");
  EXPECT_EQ(value_of(t->last_child, "BYTES"), "4");
}

TEST_F(TablePlans, ItemOffsetColumn) {
  // ITEM_OFFSET runs from the start of one item to the start of the next. Three 2-byte items at
  // offset 3 therefore span 2 x 3 + 2 = 8 bytes, with one spare byte after each item but the last.
  const std::string label = table_file_label(
      10, 2,
      join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 10"},
            column({"NAME = A", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
            column({"NAME = B", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 3", "ITEMS = 3",
                    "ITEM_BYTES = 2", "ITEM_OFFSET = 3", "BYTES = 8"}),
            {"END_OBJECT = TABLE"}}));
  std::string data;
  std::string want;
  for (int r = 0; r < 2; ++r) {
    put_be16(data, static_cast<std::uint16_t>(0x7000 + r));
    put_le16(want, static_cast<std::uint16_t>(0x7000 + r));
    for (int i = 0; i < 3; ++i) {
      put_be16(data, static_cast<std::uint16_t>(0x0100 * (i + 1) + r));
      put_le16(want, static_cast<std::uint16_t>(0x0100 * (i + 1) + r));
      if (i < 2) data += "x";
    }
  }
  MessageCapture messages;
  ObjectHandle object = read(label, data);
  ASSERT_NE(object, nullptr) << messages.text();
  EXPECT_EQ(bytes_of(object.get()), want);
  EXPECT_EQ(messages.text(), "");
  TEVTREE* b = object->tevtree->last_child;
  // The child nodes that planning adds under the column are removed again, and ITEM_OFFSET goes
  // with them because the converted items lie side by side: 3 x 2 = 6 bytes.
  EXPECT_EQ(b->first_child, nullptr);
  EXPECT_EQ(value_of(b, "ITEM_OFFSET"), "<none>");
  EXPECT_EQ(value_of(b, "DATA_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(value_of(b, "START_BYTE"), "3");
  EXPECT_EQ(value_of(b, "ITEMS"), "3");
  EXPECT_EQ(value_of(b, "ITEM_BYTES"), "2");
  EXPECT_EQ(value_of(b, "BYTES"), "6");
  EXPECT_EQ(value_of(object->tevtree, "ROW_BYTES"), "8");
}

// ---- Plans of the table rearrangements ----

TEST_F(TablePlans, ColumnMajorRearrangementAndItsUndo) {
  PlanHandle table(parse_object(
      object_label(join({{"OBJECT = TABLE", "  ROWS = 10", "  ROW_BYTES = 4",
                          "  TABLE_STORAGE_TYPE = \"column_major\""},
                         column({"DATA_TYPE = LSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
                         column({"DATA_TYPE = LSB_INTEGER", "START_BYTE = 3", "BYTES = 2"}),
                         {"END_OBJECT = TABLE"}})),
      "TABLE"));
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  // Planning turns the table into one long row. ROWS becomes 1, the real count is kept in
  // OLD_ROWS, and ROW_BYTES grows from 4 to 4 x 10 = 40. The storage type is accepted here in
  // lower case and in quotes.
  EXPECT_EQ(value_of(table.get(), "ROWS"), "1");
  EXPECT_EQ(value_of(table.get(), "OLD_ROWS"), "10");
  EXPECT_EQ(value_of(table.get(), "ROW_BYTES"), "40");
  TEVTREE* second = table->last_child;
  // A start byte is scaled by the row count: (3 - 1) x 10 + 1 = 21. The column then holds 10 items
  // of 2 bytes, 20 bytes in all.
  EXPECT_EQ(value_of(second, "START_BYTE"), "21");
  EXPECT_EQ(value_of(second, "ITEMS"), "10");
  EXPECT_EQ(value_of(second, "ITEM_BYTES"), "2");
  EXPECT_EQ(value_of(second, "BYTES"), "20");
  EXPECT_EQ(value_of(table->first_child, "START_BYTE"), "1");
  EXPECT_EQ(plan_of(table.get())->total_repetitions, 1);
  EXPECT_EQ(plan_of(table.get())->src.size, 40);
  EXPECT_EQ(plan_of(table.get())->dst.size, 40);
  EXPECT_EQ(plan_of(second)->src.start_offset, 20);
  EXPECT_EQ(plan_of(second)->total_repetitions, 10);

  // The update reverses the rearrangement with OLD_ROWS and removes that keyword. Byte 21 goes
  // back to (21 - 1) / 10 + 1 = 3.
  RylUpdateLabelFromSDT(table.get(), RY_BINARY_INTERCHANGE);
  EXPECT_EQ(value_of(table.get(), "ROWS"), "10");
  EXPECT_EQ(value_of(table.get(), "OLD_ROWS"), "<none>");
  EXPECT_EQ(value_of(table.get(), "ROW_BYTES"), "4");
  EXPECT_EQ(value_of(second, "START_BYTE"), "3");
  EXPECT_EQ(value_of(second, "ITEMS"), "1");
  EXPECT_EQ(value_of(second, "BYTES"), "2");
}

TEST_F(TablePlans, RowPrefixSpareMovesColumnsAndContainers) {
  PlanHandle table(parse_object(
      object_label(
          join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 20", "  ROW_PREFIX_BYTES = 4"},
                column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 10"}),
                {"OBJECT = CONTAINER", "  START_BYTE = 11", "  REPETITIONS = 5", "  BYTES = 2"},
                column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
                {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}})),
      "TABLE"));
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  // The prefix becomes a column of its own, placed first in the row. Its four bytes are read but
  // produce nothing, which is why the source row is 20 + 4 = 24 bytes while the destination row
  // stays at 20.
  TEVTREE* spare = table->first_child;
  EXPECT_EQ(value_of(spare, "NAME"), "SPARE");
  EXPECT_EQ(plan_of(spare)->src.size, 4);
  EXPECT_EQ(plan_of(spare)->conversion_type, SKIP);
  // Direct children of the table move by the prefix length, 1 to 5 for the column and 11 to 15 for
  // the container.
  EXPECT_EQ(value_of(spare->right, "START_BYTE"), "5");
  EXPECT_EQ(value_of(table->last_child, "START_BYTE"), "15");
  // The container's own column is relative to the container and keeps its start.
  EXPECT_EQ(value_of(table->last_child->first_child, "START_BYTE"), "1");
  EXPECT_EQ(plan_of(table.get())->src.size, 24);
  EXPECT_EQ(plan_of(table.get())->dst.size, 20);
}

// ---- Each group class: plan and conversion ----

struct GroupCase {
  const char* name;
  // lines holds the label of one object without the closing END. stored and converted are the
  // exact bytes before and after, and their lengths also serve as the expected plan sizes, so a
  // wrong length fails before any data is compared.
  std::vector<std::string> lines;
  const char* root_class;
  std::string stored;
  std::string converted;
  const char* message;
};

// Writes each value as two big-endian bytes. The cast wraps negative numbers to two's complement,
// so -6 is stored as FF FA.
std::string be16s(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) put_be16(s, static_cast<std::uint16_t>(x));
  return s;
}
// Little-endian counterpart of be16s. A 4-byte integer is written low half first: 0x01020304 is
// the pair 0x0304, 0x0102 and gives 04 03 02 01.
std::string le16s(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) put_le16(s, static_cast<std::uint16_t>(x));
  return s;
}

// Builds the lines of an ELEMENT object in the way column does for COLUMN.
std::vector<std::string> element(const std::vector<std::string>& keywords) {
  std::vector<std::string> lines = {"OBJECT = ELEMENT"};
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = ELEMENT");
  return lines;
}

// BitElementRunIsCarriedByItsLastElement takes the entry at index 6 by number, so add new cases at
// the end or change that index too. In the Collection case, 2 + 4 of the 8 bytes belong to
// elements and the final 0x5566 is dropped. In ContainerWithImplicitSpare the last two bytes of
// each 10-byte repetition go the same way, so 30 stored bytes become 24.
const GroupCase kGroupCases[] = {
    {"Array",
     join({{"OBJECT = ARRAY", "  AXES = 2", "  AXIS_ITEMS = (2, 3)"},
           element({"DATA_TYPE = MSB_INTEGER", "BYTES = 2"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY", be16s({1, 2, 3, 4, 5, -6}), le16s({1, 2, 3, 4, 5, -6}), ""},
    {"Collection",
     join({{"OBJECT = COLLECTION", "  BYTES = 8"},
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 3", "BYTES = 4"}),
           {"END_OBJECT = COLLECTION"}}),
     "COLLECTION", be16s({0x1234, 0x0102, 0x0304, 0x5566}), le16s({0x1234, 0x0304, 0x0102}),
     "RylBuildSDTNode: implicit SPARE detected after RightmostChild of repetitions node; "
     "inserted a SPARE COLUMN node after ELEMENT node, with src.size: 2 and src.start_offset = "
     "6.\n"},
    {"ContainerWithImplicitSpare",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 30", "OBJECT = CONTAINER",
            "  START_BYTE = 1", "  REPETITIONS = 3", "  BYTES = 10"},
           column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 4"}),
           column({"DATA_TYPE = LSB_INTEGER", "START_BYTE = 5", "BYTES = 4"}),
           {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}}),
     "TABLE",
     be16s({0, 1, 0x0403, 0x0201, 0x7777, 0, 2, 0x0403, 0x0201, 0x7777, 0, 3, 0x0403, 0x0201,
            0x7777}),
     le16s({1, 0}) + be16s({0x0403, 0x0201}) + le16s({2, 0}) + be16s({0x0403, 0x0201}) +
         le16s({3, 0}) + be16s({0x0403, 0x0201}),
     "RylBuildSDTNode: implicit SPARE detected after RightmostChild of repetitions node; "
     "inserted a SPARE COLUMN node after COLUMN node, with src.size: 2 and src.start_offset = "
     "8.\n"},
    {"ColumnGroup",
     join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 8", "OBJECT = COLUMN", "  NAME = PAIRS",
            "  START_BYTE = 1", "  ITEMS = 2", "  BYTES = 8"},
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
           element({"DATA_TYPE = MSB_UNSIGNED_INTEGER", "START_BYTE = 3", "BYTES = 2"}),
           {"END_OBJECT = COLUMN", "END_OBJECT = TABLE"}}),
     "TABLE", be16s({1, 2, 3, 4, 5, 6, 7, 8}), le16s({1, 2, 3, 4, 5, 6, 7, 8}), ""},
    {"ElementGroup",
     join({{"OBJECT = COLLECTION", "  BYTES = 6"},
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
           {"OBJECT = ELEMENT", "  NAME = BODY", "  START_BYTE = 3", "  BYTES = 4"},
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
           element({"DATA_TYPE = LSB_INTEGER", "START_BYTE = 3", "BYTES = 2"}),
           {"END_OBJECT = ELEMENT", "END_OBJECT = COLLECTION"}}),
     "COLLECTION", be16s({0x0102, 0x0304, 0x0506}), le16s({0x0102, 0x0304}) + be16s({0x0506}), ""},
    // START_BIT 1 and 4 bits, then 12 bits following it: one 2-byte field carried by the
    // second element.
    {"BitElementRun",
     join({{"OBJECT = COLLECTION", "  BYTES = 3", "OBJECT = BIT_ELEMENT", "  START_BIT = 1",
            "  BITS = 4", "END_OBJECT = BIT_ELEMENT", "OBJECT = BIT_ELEMENT", "  BITS = 12",
            "END_OBJECT = BIT_ELEMENT"},
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 3", "BYTES = 1"}),
           {"END_OBJECT = COLLECTION"}}),
     "COLLECTION", "\xA1\xB2\xC3", "\xA1\xB2\xC3", ""},
    // A run positioned by START_BYTE, a following element, and a START_BIT: bits 9 to 32.
    {"LongBitElementRun",
     join({{"OBJECT = COLLECTION", "  BYTES = 4"},
           element({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 1"}),
           {"OBJECT = BIT_ELEMENT", "  START_BYTE = 2", "  BITS = 3", "END_OBJECT = BIT_ELEMENT",
            "OBJECT = BIT_ELEMENT", "  BITS = 5", "END_OBJECT = BIT_ELEMENT",
            "OBJECT = BIT_ELEMENT", "  START_BIT = 17", "  BITS = 16", "END_OBJECT = BIT_ELEMENT",
            "END_OBJECT = COLLECTION"}}),
     "COLLECTION", "\x01\x02\x03\x04", "\x01\x02\x03\x04", ""},
};

class GroupPlan : public testing::TestWithParam<GroupCase> {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }
};

// Runs one group class through the full cycle: plan, compare sizes, convert, then update the
// label. The conversions must come before the update, because the update removes the plans they
// run on.
TEST_P(GroupPlan, ConvertsAndUpdatesItsLabel) {
  const GroupCase& c = GetParam();
  PlanHandle node(parse_object(object_label(c.lines), c.root_class));
  ASSERT_NE(node, nullptr);
  MessageCapture messages;
  ASSERT_EQ(RylCreateSDT(node.get(), RY_BINARY_INTERCHANGE), node.get()) << messages.text();
  EXPECT_EQ(messages.text(), c.message);
  const SDT_node* s = plan_of(node.get());
  // This is an ASSERT because converted.size() is used below as the length of the output. Going on
  // with a plan of another size would make the comparisons meaningless.
  ASSERT_EQ(static_cast<std::size_t>(s->dst.size) * s->total_repetitions, c.converted.size());
  EXPECT_EQ(static_cast<std::size_t>(s->src.size) * s->total_repetitions, c.stored.size());
  const Bytes stored = to_bytes(c.stored);
  // Whole, and in one-byte pieces so that every item is split across calls.
  EXPECT_EQ(convert_test::run_plan(node.get(), stored, c.converted.size(), {}),
            to_bytes(c.converted));
  // The list has one piece fewer than there are bytes; the last byte is fed as the remainder.
  EXPECT_EQ(convert_test::run_plan(node.get(), stored, c.converted.size(),
                                   std::vector<std::size_t>(stored.size() - 1, 1)),
            to_bytes(c.converted));
  RylUpdateLabelFromSDT(node.get(), RY_BINARY_INTERCHANGE);
  // The walk takes in the whole tree below the node, since plans and SPARE columns can sit at any
  // depth, for instance inside a container within a table.
  for (TEVTREE* n = node.get(); n != nullptr; n = TevNextInWalk(n, node->depth)) {
    EXPECT_EQ(plan_of(n), nullptr);
    EXPECT_NE(value_of(n, "NAME"), "SPARE");
  }
}
INSTANTIATE_TEST_SUITE_P(Classes, GroupPlan, testing::ValuesIn(kGroupCases),
                         [](const testing::TestParamInfo<GroupCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(TablePlans, GroupLabelsDescribeTheDestination) {
  // The array starts at byte 3 of its surroundings, so its source offset is 2. The converted data
  // stands alone, and the updated label must therefore give START_BYTE 1.
  PlanHandle array(parse_object(
      object_label(join({{"OBJECT = ARRAY", "  START_BYTE = 3", "  AXES = 1", "  AXIS_ITEMS = 4"},
                         element({"DATA_TYPE = VAX_REAL", "BYTES = 4"}),
                         {"END_OBJECT = ARRAY"}})),
      "ARRAY"));
  ASSERT_EQ(RylCreateSDT(array.get(), RY_BINARY_INTERCHANGE), array.get());
  // One repetition is planned for each array item, so the count comes from AXIS_ITEMS and not from
  // AXES.
  EXPECT_EQ(plan_of(array.get())->total_repetitions, 4);
  EXPECT_EQ(plan_of(array.get())->src.start_offset, 2);
  RylUpdateLabelFromSDT(array.get(), RY_BINARY_INTERCHANGE);
  EXPECT_EQ(value_of(array.get(), "START_BYTE"), "1");
  EXPECT_EQ(value_of(array.get(), "INTERCHANGE_FORMAT"), "BINARY");
  EXPECT_EQ(value_of(array->first_child, "DATA_TYPE"), "PC_REAL");

  PlanHandle table(parse_object(
      object_label(join(
          {{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 10", "OBJECT = CONTAINER",
            "  START_BYTE = 1", "  REPETITIONS = 2", "  BYTES = 5"},
           column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 4"}),
           {"END_OBJECT = CONTAINER", "OBJECT = COLLECTION", "  START_BYTE = 11", "  BYTES = 2"},
           element({"DATA_TYPE = MSB_INTEGER", "BYTES = 2"}),
           {"END_OBJECT = COLLECTION", "END_OBJECT = TABLE"}})),
      "TABLE"));
  MessageCapture messages;
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  RylUpdateLabelFromSDT(table.get(), RY_BINARY_INTERCHANGE);
  TEVTREE* container = table->first_child;
  // Each 5-byte repetition holds a 4-byte column, so BYTES drops to 4 and the container's two
  // repetitions take 8 bytes. The collection behind it therefore moves from byte 11 to byte 9, and
  // the row comes to 8 + 2 = 10 bytes.
  EXPECT_EQ(value_of(container, "BYTES"), "4");
  EXPECT_EQ(value_of(container, "REPETITIONS"), "2");
  EXPECT_EQ(value_of(container, "START_BYTE"), "1");
  TEVTREE* collection = container->right;
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(value_of(collection, "START_BYTE"), "9");
  EXPECT_EQ(value_of(collection, "BYTES"), "2");
  EXPECT_EQ(value_of(collection->first_child, "DATA_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(value_of(table.get(), "ROW_BYTES"), "10");
  EXPECT_EQ(value_of(table.get(), "COLUMNS"), "2");
}

// Index 6 is the LongBitElementRun case, where one whole byte is followed by bit elements of 3, 5
// and 16 bits. Together they make 24 bits, planned as a single 3-byte field at offset 1.
TEST_F(TablePlans, BitElementRunIsCarriedByItsLastElement) {
  PlanHandle collection(parse_object(object_label(kGroupCases[6].lines), "COLLECTION"));
  ASSERT_EQ(RylCreateSDT(collection.get(), RY_BINARY_INTERCHANGE), collection.get());
  std::vector<TEVTREE*> bits;
  for (TEVTREE* c = collection->first_child; c != nullptr; c = c->right) {
    if (RyGetObjectClass(c) == RY_BIT_ELEMENT) bits.push_back(c);
  }
  ASSERT_EQ(bits.size(), 3u);
  // Earlier members of a run carry no plan at all, so code that walks the children must expect a
  // null plan on a BIT_ELEMENT.
  EXPECT_EQ(plan_of(bits[0]), nullptr);
  EXPECT_EQ(plan_of(bits[1]), nullptr);
  const SDT_node* run = plan_of(bits[2]);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->src.start_offset, 1);
  EXPECT_EQ(run->src.size, 3);
  EXPECT_EQ(run->total_repetitions, 1);
  EXPECT_EQ(run->dst.start_offset, 1);
  // The run is planned as one unsigned big-endian value 3 bytes wide, whatever the widths of the
  // single bit elements in it.
  EXPECT_EQ(run->src.KAL_data_type, RY_MSB_BIT_STRING);
  EXPECT_STREQ(convert_test::q_code_of(run->src.binrep), "MSB_UINT3");
}

// ---- ITEM_OFFSET columns ----

TEST_F(TablePlans, ItemOffsetColumnStructure) {
  // The column is split into a group repeated twice, made of an item and its one-byte spacer, and
  // a final item without a spacer. Stored bytes are 2 x 3 + 2 = 8 and converted bytes 3 x 2 = 6.
  PlanHandle c(
      parse_object(object_label(column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "ITEMS = 3",
                                        "ITEM_BYTES = 2", "ITEM_OFFSET = 3", "BYTES = 8"})),
                   "COLUMN"));
  ASSERT_EQ(RylCreateSDT(c.get(), RY_BINARY_INTERCHANGE), c.get());
  const SDT_node* column_plan = plan_of(c.get());
  EXPECT_EQ(column_plan->total_repetitions, 1);
  EXPECT_EQ(column_plan->src.size, 8);
  EXPECT_EQ(column_plan->dst.size, 6);
  // Having become a group, the column has no data type of its own in the plan; its children hold
  // the types.
  EXPECT_EQ(column_plan->src.KAL_data_type, -1);
  ASSERT_EQ(TevCountChildren(c.get()), 2);
  TEVTREE* repeated = c->first_child;
  TEVTREE* last = c->last_child;
  const SDT_node* r = plan_of(repeated);
  // The repeat count is ITEMS - 1, because the stored column ends right after its last item and a
  // third repetition would read a spacer that is not there.
  EXPECT_EQ(r->total_repetitions, 2);
  EXPECT_EQ(r->src.size, 3);
  EXPECT_EQ(r->dst.size, 2);
  ASSERT_EQ(TevCountChildren(repeated), 2);
  const SDT_node* item = plan_of(repeated->first_child);
  const SDT_node* spacer = plan_of(repeated->last_child);
  EXPECT_EQ(item->conversion_type, BINARY_TO_BINARY);
  EXPECT_EQ(item->src.size, 2);
  EXPECT_EQ(item->dst.size, 2);
  EXPECT_EQ(spacer->conversion_type, SKIP);
  // The spacer fills the distance from the end of an item to the start of the next, 3 - 2 = 1 byte
  // at offset 2. It has a source size but no destination size.
  EXPECT_EQ(spacer->src.start_offset, 2);
  EXPECT_EQ(spacer->src.size, 1);
  EXPECT_EQ(spacer->dst.size, 0);
  const SDT_node* l = plan_of(last);
  // The final item follows both repetitions: 2 x 3 = 6 bytes into the source, and 2 x 2 = 4 bytes
  // into the destination.
  EXPECT_EQ(l->src.start_offset, 6);
  EXPECT_EQ(l->dst.start_offset, 4);
  EXPECT_EQ(l->conversion_type, BINARY_TO_BINARY);
}

struct ItemOffsetCase {
  // item_offset is the distance between item starts, so it is at least item_bytes. bytes_after is
  // kept as text because it is compared with a keyword value from the label.
  const char* data_type;
  int items;
  int item_bytes;
  int item_offset;
  std::string stored;
  std::string converted;
  const char* type_after;
  const char* bytes_after;
};

class ItemOffset : public testing::TestWithParam<ItemOffsetCase> {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }
};

TEST_P(ItemOffset, ConvertsEveryItem) {
  const ItemOffsetCase& c = GetParam();
  // The last item has no gap after it, so only items - 1 offsets count. Two complex items of 8
  // bytes at offset 10 need 1 x 10 + 8 = 18 bytes; a single item needs just its own size.
  const int bytes = (c.items - 1) * c.item_offset + c.item_bytes;
  PlanHandle node(parse_object(
      object_label(column(
          {std::string("DATA_TYPE = ") + c.data_type, "START_BYTE = 1",
           "ITEMS = " + std::to_string(c.items), "ITEM_BYTES = " + std::to_string(c.item_bytes),
           "ITEM_OFFSET = " + std::to_string(c.item_offset), "BYTES = " + std::to_string(bytes)})),
      "COLUMN"));
  ASSERT_EQ(RylCreateSDT(node.get(), RY_BINARY_INTERCHANGE), node.get());
  const Bytes stored = to_bytes(c.stored);
  // Checks the case table itself: stored bytes that do not match the span worked out above would
  // make a conversion failure misleading.
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(bytes));
  EXPECT_EQ(convert_test::run_plan(node.get(), stored, c.converted.size(), {}),
            to_bytes(c.converted));
  RylUpdateLabelFromSDT(node.get(), RY_BINARY_INTERCHANGE);
  EXPECT_EQ(node->first_child, nullptr);
  EXPECT_EQ(value_of(node.get(), "DATA_TYPE"), c.type_after);
  // The expected item size is derived from the converted bytes, for example 16 / 2 = 8 for the
  // complex case.
  EXPECT_EQ(value_of(node.get(), "ITEM_BYTES"), std::to_string(c.converted.size() / c.items));
  EXPECT_EQ(value_of(node.get(), "BYTES"), c.bytes_after);
}

// Writes the floats in the chosen byte order, with gap after every second one except at the end.
// This matches the layout of complex items, whose two parts stay together while the spacing falls
// between whole items.
std::string ieee_pairs(std::initializer_list<float> v, bool big_endian, const char* gap) {
  std::string s;
  std::size_t i = 0;
  for (float x : v) {
    if (big_endian) {
      put_ieee_be(s, x);
    } else {
      vornex::test::put_ieee_le(s, x);
    }
    if (++i % 2 == 0 && i < v.size()) s += gap;
  }
  return s;
}

// The first two cases are the edges of the expansion: one item, where the offset has nothing to
// separate, and an offset equal to the item size, where no spacer bytes are left between items.
const ItemOffsetCase kItemOffsetCases[] = {
    {"MSB_INTEGER", 1, 2, 5, be16s({0x0102}), le16s({0x0102}), "LSB_INTEGER", "2"},
    {"MSB_INTEGER", 4, 2, 2, be16s({1, 2, 3, 4}), le16s({1, 2, 3, 4}), "LSB_INTEGER", "8"},
    // Complex items are two reals each, spaced as whole items.
    {"IEEE_COMPLEX", 2, 8, 10, ieee_pairs({1.0f, -2.0f, 3.5f, 4.0f}, true, "zz"),
     ieee_pairs({1.0f, -2.0f, 3.5f, 4.0f}, false, ""), "PC_COMPLEX", "16"},
};
INSTANTIATE_TEST_SUITE_P(Columns, ItemOffset, testing::ValuesIn(kItemOffsetCases));

// ---- Alignment SPAREs ----

struct AlignmentCase {
  // alignment_type goes into the profile as it stands. padding is the number of bytes then
  // expected between the one-byte column and the container.
  std::int8_t alignment_type;
  int padding;
};

// Keeps its own copy of the profile for the same reason as TablePlans: the test changes the global
// value and the tests after it must not see that.
class AlignmentSpare : public testing::TestWithParam<AlignmentCase> {
 protected:
  void SetUp() override {
    vornex::reset_conversion_state();
    saved_ = Ry_profile;
  }
  void TearDown() override { Ry_profile = saved_; }
  RY_PROFILE saved_{};
};

TEST_P(AlignmentSpare, PlacesTheGroupOnItsAlignment) {
  const AlignmentCase& c = GetParam();
  // The alignment has to be set before RylCreateSDT, because destination offsets are fixed while
  // the plan is built.
  Ry_profile.dst_alignment_type = c.alignment_type;
  PlanHandle table(parse_object(
      object_label(
          join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 5"},
                column({"NAME = A", "DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 1"}),
                {"OBJECT = CONTAINER", "  START_BYTE = 2", "  REPETITIONS = 1", "  BYTES = 4"},
                column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 4"}),
                {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}})),
      "TABLE"));
  MessageCapture messages;
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  const std::string want_message = vornex::format(
      "RylDetermineRepNodeAlignment: SPARE needed for alignment; inserted a SPARE COLUMN node "
      "before CONTAINER node, with dst.size: %d and dst.start_offset: 1.\n",
      c.padding);
  EXPECT_EQ(messages.text(), c.padding > 0 ? want_message : "");
  TEVTREE* container = table->last_child;
  // Column A ends at offset 1, and the container holds a 4-byte integer. Type 0 leaves the
  // container at 1, type 1 moves it to 2 and type 2 moves it to 4, hence paddings of 0, 1 and 3.
  EXPECT_EQ(plan_of(container)->dst.start_offset, 1 + c.padding);
  EXPECT_EQ(plan_of(table.get())->dst.size, 5 + c.padding);
  if (c.padding > 0) {
    const SDT_node* spare = plan_of(container->left);
    EXPECT_EQ(value_of(container->left, "NAME"), "SPARE");
    // This SPARE is the reverse of one made for a gap: it takes no stored bytes and only widens
    // the destination. Its own alignment must be 1, or placing it could call for padding in turn.
    EXPECT_EQ(spare->src.size, 0);
    EXPECT_EQ(spare->dst.size, c.padding);
    EXPECT_EQ(spare->dst.start_offset, 1);
    EXPECT_EQ(spare->total_repetitions, 1);
    EXPECT_EQ(spare->dst.alignment_req, 1);
  }

  const Bytes stored = {0x11, 0x01, 0x02, 0x03, 0x04, 0x22, 0x05, 0x06, 0x07, 0x08};
  Bytes want;
  for (int r = 0; r < 2; ++r) {
    want.push_back(r == 0 ? 0x11 : 0x22);
    want.insert(want.end(), static_cast<std::size_t>(c.padding), 0xEE);  // left as it was
    // The integers are stored as 1 to 4 in the first row and 5 to 8 in the second, so with b = 4 *
    // r the reversed order is b + 4 down to b + 1.
    const unsigned char b = static_cast<unsigned char>(4 * r);
    want.insert(want.end(), {static_cast<unsigned char>(b + 4), static_cast<unsigned char>(b + 3),
                             static_cast<unsigned char>(b + 2), static_cast<unsigned char>(b + 1)});
  }
  // The first piece ends after three bytes, in the middle of the first row's integer, so the
  // padded offset must still hold when an item is completed by a later call.
  EXPECT_EQ(convert_test::run_plan(table.get(), stored, want.size(), {3}), want);

  RylUpdateLabelFromSDT(table.get(), RY_BINARY_INTERCHANGE);
  EXPECT_EQ(value_of(table.get(), "ROW_BYTES"), std::to_string(5 + c.padding));
  // Padding counts as part of the converted row, so the updated label has to include it in
  // ROW_BYTES and in the container's START_BYTE.
  EXPECT_EQ(value_of(table->last_child, "START_BYTE"), std::to_string(2 + c.padding));
}
INSTANTIATE_TEST_SUITE_P(Profiles, AlignmentSpare,
                         testing::Values(AlignmentCase{0, 0}, AlignmentCase{1, 1},
                                         AlignmentCase{2, 3}));

TEST_F(TablePlans, RepNodeAlignmentIsTheLargestOfItsChildren) {
  Ry_profile.dst_alignment_type = 2;
  PlanHandle table(parse_object(
      object_label(join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 14"},
                         column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
                         column({"DATA_TYPE = IEEE_REAL", "START_BYTE = 3", "BYTES = 8"}),
                         column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 11", "BYTES = 4"}),
                         {"END_OBJECT = TABLE"}})),
      "TABLE"));
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  // The 8-byte real sets the requirement for the whole row, although the 2-byte and 4-byte columns
  // on either side need less.
  EXPECT_EQ(plan_of(table.get())->dst.alignment_req, 8);
  // Leaves round their own offsets up: 0, 8 and 16.
  EXPECT_EQ(plan_of(table->last_child)->dst.start_offset, 16);
  // The row ends where its last column ends, 16 + 4 = 20. It is not rounded up to a multiple of 8.
  EXPECT_EQ(plan_of(table.get())->dst.size, 20);
}

// ---- Groups whose last children produce nothing ----

TEST_F(TablePlans, GroupOfNothingHasNoDestination) {
  // With text as the destination for binary data, the sizes below are character widths and no
  // longer the stored widths. The profile must be set before the plan is built.
  Ry_profile.binary_src_dst_format = RY_ASCII_INTERCHANGE;
  PlanHandle table(parse_object(
      object_label(
          join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 10"},
                column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
                {"OBJECT = CONTAINER", "  START_BYTE = 3", "  REPETITIONS = 2", "  BYTES = 4"},
                column({"NAME = SPARE", "DATA_TYPE = FILL", "START_BYTE = 1", "BYTES = 2"}),
                column({"NAME = SPARE", "DATA_TYPE = FILL", "START_BYTE = 3", "BYTES = 2"}),
                {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}})),
      "TABLE"));
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  // Both columns in the container are fill, so two repetitions of four stored bytes yield nothing.
  // The row's 12 bytes all come from the first column, a 2-byte integer written as text.
  EXPECT_EQ(plan_of(table->last_child)->dst.size, 0);
  EXPECT_EQ(plan_of(table.get())->dst.size, 12);
  RylUpdateLabelFromSDT(table.get(), RY_ASCII_INTERCHANGE);
  EXPECT_EQ(TevCountChildren(table.get()), 1);  // the container produced nothing
}

// A group whose last two children produce nothing still holds the bytes of the children
// before them.
TEST_F(TablePlans, GroupKeepsTheDestinationOfEarlierChildren) {
  Ry_profile.binary_src_dst_format = RY_ASCII_INTERCHANGE;
  // The container's 10 bytes are an integer in 1-2, the labelled fill in 3-6 and an uncovered tail
  // in 7-10. The tail gets a SPARE of its own, which makes two empty children in a row at the end.
  PlanHandle table(parse_object(
      object_label(
          join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 10", "OBJECT = CONTAINER",
                 "  START_BYTE = 1", "  REPETITIONS = 1", "  BYTES = 10"},
                column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"}),
                column({"NAME = SPARE", "DATA_TYPE = FILL", "START_BYTE = 3", "BYTES = 4"}),
                {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}})),
      "TABLE"));
  MessageCapture messages;
  ASSERT_EQ(RylCreateSDT(table.get(), RY_BINARY_INTERCHANGE), table.get());
  EXPECT_EQ(messages.text(),
            "RylBuildSDTNode: implicit SPARE detected after RightmostChild of repetitions node; "
            "inserted a SPARE COLUMN node after COLUMN node, with src.size: 4 and "
            "src.start_offset = 6.\n");
  // The size has to come from the integer, the last child that produces anything. Taking it from
  // the final child alone would lose these 12 bytes.
  EXPECT_EQ(plan_of(table->first_child)->dst.size, 12);
  ASSERT_EQ(plan_of(table.get())->dst.size, 12);
  // Each stored row is 10 bytes, so the second integer begins at index 10. The bytes 00 05 are 5
  // and FF FE are -2; the x bytes must not turn up in the output.
  Bytes stored(20, 'x');
  stored[0] = 0x00;
  stored[1] = 0x05;
  stored[10] = 0xFF;
  stored[11] = 0xFE;
  // Two fields of one blank and 11 characters make 24 bytes, and snprintf needs one more for its
  // terminator, which the comparison leaves out.
  char want[25];
  std::snprintf(want, sizeof want, " %11ld %11ld", 5L, -2L);
  EXPECT_EQ(convert_test::run_plan(table.get(), stored, 24, {}), Bytes(want, want + 24));
}

// ---- Refusals ----

struct RefusalCase {
  const char* name;
  // lines is a label that parses but cannot be planned, and message is the complete text expected,
  // including the name of the reporting function and the final newline.
  std::vector<std::string> lines;
  const char* object_class;
  const char* message;
};

class TablePlanRefusal : public testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }
};

TEST_P(TablePlanRefusal, ReportsAndGivesNone) {
  const RefusalCase& c = GetParam();
  PlanHandle node(parse_object(object_label(c.lines), c.object_class));
  ASSERT_NE(node, nullptr);
  // Capturing starts after the label has been parsed, so only messages from planning are compared.
  MessageCapture messages;
  // A refusal returns null but does not take the tree away from its owner: node still holds it and
  // frees it at the end of the test.
  EXPECT_EQ(RylCreateSDT(node.get(), RY_BINARY_INTERCHANGE), nullptr);
  // The whole text is compared, so a refusal that reports twice, or adds a further message on its
  // way out, fails as well.
  EXPECT_EQ(messages.text(), c.message);
}

// A valid column for the cases whose fault lies elsewhere. It must stay defined ahead of
// kRefusalCases, since objects in one file are initialised in order of definition and the table
// copies these lines.
const std::vector<std::string> kShortColumn =
    column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "BYTES = 2"});

// The last cases test 32-bit limits. ROWS x ROW_BYTES is 10^10 in RowsTimesRowBytes, and
// HugePrefix reaches 2147484000, which is 353 above INT32_MAX. 65536 x 65536 is 2^32, which would
// wrap to 0 in 32 bits. A column-major run of 1000000 x 4000 is 4 x 10^9 bytes, and ItemOffsetSpan
// needs 99999 x 100000 + 2. The message names the keyword whose value made the result too large,
// even where that value is small on its own.
const RefusalCase kRefusalCases[] = {
    {"PrefixWithoutRowBytes",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_PREFIX_BYTES = 2"},
           kShortColumn,
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: ROW_BYTES keyword value not found for TABLE object.\n"},
    {"SuffixWithoutColumns",
     {"OBJECT = SERIES", "  ROWS = 1", "  ROW_BYTES = 2", "  ROW_SUFFIX_BYTES = 2",
      "END_OBJECT = SERIES"},
     "SERIES",
     "RylCreateSDT: TABLE-like object without any COLUMNs!\n"},
    {"ColumnMajorWithoutRows",
     join({{"OBJECT = TABLE", "  ROW_BYTES = 2", "  TABLE_STORAGE_TYPE = COLUMN_MAJOR"},
           kShortColumn,
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: couldn't find ROWS keyword\n"},
    {"ColumnMajorContainer",
     join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 2",
            "  TABLE_STORAGE_TYPE = COLUMN_MAJOR", "OBJECT = CONTAINER"},
           kShortColumn,
           {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: object class: CONTAINER not allowed in a column-major TABLE\n"},
    {"ColumnMajorWithoutStartByte",
     join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 2",
            "  TABLE_STORAGE_TYPE = COLUMN_MAJOR"},
           column({"DATA_TYPE = MSB_INTEGER", "BYTES = 2"}),
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: START_BYTE keyword value not found for COLUMN object.\n"},
    // The prefix SPARE is a column without START_BYTE: prefixes and column-major storage
    // do not combine.
    {"ColumnMajorWithPrefix",
     join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 2", "  ROW_PREFIX_BYTES = 2",
            "  TABLE_STORAGE_TYPE = COLUMN_MAJOR"},
           kShortColumn,
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: START_BYTE keyword value not found for COLUMN object.\n"},
    {"ColumnMajorWithoutBytes",
     join({{"OBJECT = TABLE", "  ROWS = 2", "  ROW_BYTES = 2",
            "  TABLE_STORAGE_TYPE = COLUMN_MAJOR"},
           column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1"}),
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: BYTES keyword value not found for COLUMN object.\n"},
    {"TableWithoutRows",
     join({{"OBJECT = TABLE", "  ROW_BYTES = 2"}, kShortColumn, {"END_OBJECT = TABLE"}}), "TABLE",
     "RyGetTableKeywords: ROWS keyword missing.\n"},
    {"TableWithoutRowsAtAll",
     join({{"OBJECT = TABLE", "  ROWS = 0", "  ROW_BYTES = 2"},
           kShortColumn,
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: ROWS keyword value 0 is out of range.\n"},
    {"ArrayWithoutAxes",
     join({{"OBJECT = ARRAY", "  AXIS_ITEMS = 2"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY", "RylBuildSDTNode: AXES keyword value not found for ARRAY object.\n"},
    {"ArrayWithoutAxisItems",
     join({{"OBJECT = ARRAY", "  AXES = 1"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY", "RylBuildSDTNode: AXIS_ITEMS keyword value not found for ARRAY object.\n"},
    {"ArrayAxesDisagree",
     join({{"OBJECT = ARRAY", "  AXES = 3", "  AXIS_ITEMS = (4, 5)"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY",
     "RylBuildSDTNode: number of sequence elements in AXIS_ITEMS: 2 does not agree with AXES "
     "keyword value: 3.\n"},
    {"ArrayAxisItemsNotIntegers",
     join({{"OBJECT = ARRAY", "  AXES = 2", "  AXIS_ITEMS = (4, X)"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY", "RySequencetoLongArray: error converting sequence value to long.\n"},
    {"ArrayEmptyAxis",
     join({{"OBJECT = ARRAY", "  AXES = 2", "  AXIS_ITEMS = (4, 0)"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY", "RylBuildSDTNode: AXIS_ITEMS keyword value 0 is out of range.\n"},
    {"CollectionWithoutBytes",
     join({{"OBJECT = COLLECTION"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = COLLECTION"}}),
     "COLLECTION", "RylBuildSDTNode: BYTES keyword value not found for COLLECTION object.\n"},
    {"ContainerWithoutStartByte",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 2", "OBJECT = CONTAINER",
            "  REPETITIONS = 1", "  BYTES = 2"},
           kShortColumn,
           {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: START_BYTE keyword value not found for CONTAINER object.\n"},
    {"ContainerWithoutRepetitions",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 2", "OBJECT = CONTAINER",
            "  START_BYTE = 1", "  BYTES = 2"},
           kShortColumn,
           {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: REPETITIONS keyword value not found for CONTAINER object.\n"},
    {"ContainerWithoutBytes",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 2", "OBJECT = CONTAINER",
            "  START_BYTE = 1", "  REPETITIONS = 1"},
           kShortColumn,
           {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: BYTES keyword value not found for CONTAINER object.\n"},
    {"ContainerWithoutRepetitionsAtAll",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 2", "OBJECT = CONTAINER",
            "  START_BYTE = 1", "  REPETITIONS = 0", "  BYTES = 2"},
           kShortColumn,
           {"END_OBJECT = CONTAINER", "END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: REPETITIONS keyword value 0 is out of range.\n"},
    {"ElementGroupWithoutBytes",
     join({{"OBJECT = COLLECTION", "  BYTES = 1", "OBJECT = ELEMENT"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ELEMENT", "END_OBJECT = COLLECTION"}}),
     "COLLECTION", "RylBuildSDTNode: BYTES keyword value not found for ELEMENT object.\n"},
    {"ColumnGroupWithoutStartByte",
     join({{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 2", "OBJECT = COLUMN", "  BYTES = 2"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 2"}),
           {"END_OBJECT = COLUMN", "END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: START_BYTE keyword value not found for COLUMN object.\n"},
    {"ItemOffsetWithoutItemBytes",
     column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "ITEMS = 2", "ITEM_OFFSET = 4",
             "BYTES = 6"}),
     "COLUMN", "RylBuildSDTNode: ITEM_BYTES keyword value not found for COLUMN object.\n"},
    {"ItemOffsetBelowItemBytes",
     column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "ITEMS = 2", "ITEM_BYTES = 2",
             "ITEM_OFFSET = 1", "BYTES = 3"}),
     "COLUMN", "RylExpandItemOffsetColumn: ITEM_OFFSET keyword value 1 is out of range.\n"},
    {"BitsNotWholeBytes",
     {"OBJECT = COLLECTION", "  BYTES = 1", "OBJECT = BIT_ELEMENT", "  START_BIT = 1", "  BITS = 3",
      "END_OBJECT = BIT_ELEMENT", "OBJECT = BIT_ELEMENT", "  BITS = 4", "END_OBJECT = BIT_ELEMENT",
      "END_OBJECT = COLLECTION"},
     "COLLECTION",
     "RylBuildSDTNode: Total number of bits in adjacent BIT_ELEMENTS must be a multiple of 8.\n"},
    {"BitElementWithoutBits",
     {"OBJECT = COLLECTION", "  BYTES = 1", "OBJECT = BIT_ELEMENT", "  START_BIT = 1",
      "END_OBJECT = BIT_ELEMENT", "END_OBJECT = COLLECTION"},
     "COLLECTION",
     "RylBuildSDTNode: couldn't find BITS keyword in BIT_ELEMENT object.\n"},
    {"BitElementUnderArray",
     {"OBJECT = ARRAY", "  AXES = 1", "  AXIS_ITEMS = 2", "OBJECT = BIT_ELEMENT", "  BITS = 8",
      "END_OBJECT = BIT_ELEMENT", "END_OBJECT = ARRAY"},
     "ARRAY",
     "RylBuildSDTNode: can't handle a BIT_ELEMENT node directly under an ARRAY node.\n"},
    {"BitElementUnderContainer",
     {"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 1", "OBJECT = CONTAINER", "  START_BYTE = 1",
      "  REPETITIONS = 1", "  BYTES = 1", "OBJECT = BIT_ELEMENT", "  BITS = 8",
      "END_OBJECT = BIT_ELEMENT", "END_OBJECT = CONTAINER", "END_OBJECT = TABLE"},
     "TABLE",
     "RylBuildSDTNode: can't handle a BIT_ELEMENT under a CONTAINER.\n"},
    // Sizes beyond the plan's 32-bit fields.
    {"RowsTimesRowBytes",
     join({{"OBJECT = TABLE", "  ROWS = 100000", "  ROW_BYTES = 100000"},
           kShortColumn,
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylBuildSDTNode: ROWS keyword value 100000 is out of range.\n"},
    {"HugePrefix",
     join(
         {{"OBJECT = TABLE", "  ROWS = 1", "  ROW_BYTES = 1000", "  ROW_PREFIX_BYTES = 2147483000"},
          kShortColumn,
          {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: ROW_BYTES keyword value 1000 is out of range.\n"},
    {"AxisItemsProduct",
     join({{"OBJECT = ARRAY", "  AXES = 2", "  AXIS_ITEMS = (65536, 65536)"},
           element({"DATA_TYPE = CHARACTER", "BYTES = 1"}),
           {"END_OBJECT = ARRAY"}}),
     "ARRAY", "RylBuildSDTNode: AXIS_ITEMS keyword value 65536 is out of range.\n"},
    {"ColumnMajorRun",
     join({{"OBJECT = TABLE", "  ROWS = 1000000", "  ROW_BYTES = 4000",
            "  TABLE_STORAGE_TYPE = COLUMN_MAJOR"},
           column({"DATA_TYPE = CHARACTER", "START_BYTE = 1", "BYTES = 4000"}),
           {"END_OBJECT = TABLE"}}),
     "TABLE", "RylCreateSDT: BYTES keyword value 4000 is out of range.\n"},
    {"ItemOffsetSpan",
     column({"DATA_TYPE = MSB_INTEGER", "START_BYTE = 1", "ITEMS = 100000", "ITEM_BYTES = 2",
             "ITEM_OFFSET = 100000", "BYTES = 2"}),
     "COLUMN", "RylExpandItemOffsetColumn: ITEMS keyword value 100000 is out of range.\n"},
};
INSTANTIATE_TEST_SUITE_P(Labels, TablePlanRefusal, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and use only characters that GoogleTest accepts.
                           return std::string(info.param.name);
                         });

}  // namespace
