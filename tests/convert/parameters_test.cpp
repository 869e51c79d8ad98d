// Conversion parameters of one field: conversion type, destination, descriptions, print
// format and alignment.
#include <string>

#include "convert_test_util.h"
#include "support/message_capture.h"
#include "support/plans.h"

namespace {

using convert_test::q_code_of;
using convert_test::value_of;
using vornex::test::MessageCapture;
using vornex::test::plan_of;

// A COLUMN node with a fresh plan node holding the source type and size.
class Field {
 public:
  // The plan gets one repetition, the type code and the size in bytes. FORMAT and NAME are left
  // out of the node when null, which the default-format cases rely on.
  Field(std::int8_t type, std::int32_t size, const char* format = nullptr,
        const char* name = nullptr) {
    node_ = TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (name != nullptr) RyStrtoKwdValue("NAME", node_, name);
    if (format != nullptr) RyStrtoKwdValue("FORMAT", node_, format);
    SDT_node* s = RylNewSDTNode();
    s->total_repetitions = 1;
    s->src.KAL_data_type = type;
    s->src.size = size;
    node_->app_slot1 = s;
  }
  // The node and its plan belong to this object. Copying is deleted because two owners would
  // release the same node twice.
  ~Field() { RylFreeSDT(node_); }
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  // Returns 0 when the field can be planned and 1 when it is refused. The results land in the
  // plan, and for a bit string printed without a FORMAT also in that keyword of the node.
  int determine(int src_format, int dst_format) {
    return RylDetermineConvertParameters(node_, src_format, dst_format);
  }
  SDT_node* plan() const { return plan_of(node_); }
  TEVTREE* node() const { return node_; }

 private:
  TEVTREE* node_;
};

constexpr int kAscii = RY_ASCII_INTERCHANGE;
constexpr int kBinary = RY_BINARY_INTERCHANGE;

TEST(RylDetermineConvertParameters, BinaryToBinary) {
  Field same(RY_LSB_INTEGER, 2);
  EXPECT_EQ(same.determine(kBinary, kBinary), 0);
  EXPECT_EQ(same.plan()->conversion_type, BINARY_TO_BINARY);
  // Compares pointers: both sides share one description when nothing has to change.
  EXPECT_EQ(same.plan()->src.binrep, same.plan()->dst.binrep);
  EXPECT_EQ(same.plan()->dst.alignment_req, 1);

  Field wide(RY_MSB_INTEGER, 8);
  EXPECT_EQ(wide.determine(kBinary, kBinary), 0);
  // An 8-byte integer is carried as a bit string in its own byte order, so both descriptions are
  // MSB and the bytes are not swapped.
  EXPECT_EQ(wide.plan()->src.KAL_data_type, RY_MSB_BIT_STRING);
  EXPECT_STREQ(q_code_of(wide.plan()->src.binrep), "MSB_UINT8");
  EXPECT_STREQ(q_code_of(wide.plan()->dst.binrep), "MSB_UINT8");
  EXPECT_EQ(wide.plan()->dst.size, 8);

  Field vax(RY_VAX_REAL, 4, "F8.3");
  EXPECT_EQ(vax.determine(kBinary, kBinary), 0);
  EXPECT_STREQ(q_code_of(vax.plan()->src.binrep), "VAXF_REAL4");
  EXPECT_STREQ(q_code_of(vax.plan()->dst.binrep), "PC_REAL4");
  EXPECT_EQ(vax.plan()->dst.KAL_data_type, RY_PC_REAL);
  EXPECT_EQ(value_of(vax.node(), "FORMAT"), "F8.3");

  Field text(RY_CHARACTER, 9);
  EXPECT_EQ(text.determine(kBinary, kBinary), 0);
  EXPECT_EQ(text.plan()->conversion_type, COPY);
  EXPECT_EQ(text.plan()->dst.KAL_data_type, RY_CHARACTER);
  EXPECT_EQ(text.plan()->dst.size, 9);
}

TEST(RylDetermineConvertParameters, IbmTypesAreRefused) {
  MessageCapture messages;
  Field ibm(RY_IBM_UNSIGNED_INTEGER, 2);
  EXPECT_EQ(ibm.determine(kBinary, kBinary), 1);
  EXPECT_EQ(ibm.plan()->src.binrep, nullptr);
  EXPECT_EQ(ibm.plan()->conversion_type, SKIP);
  EXPECT_EQ(messages.text(),
            "RylDetermineConvertParameters: can't convert IBM_UNSIGNED_INTEGER data: no "
            "description of its binary form.\n");
}

TEST(RylDetermineConvertParameters, Alignment) {
  struct Case {
    std::int8_t rule;
    std::int8_t type;
    std::int32_t size;
    std::int8_t expected;
  };
  // Rule 0 gives 1. Rule 1 gives 2 for the 4- and 8-byte numbers. Rule 2 gives the converted size
  // when that is 2, 4 or 8, so a VAX_REAL of 16 bytes, which becomes 8, gives 8, while the 10-byte
  // real and the characters give 1.
  const Case kCases[] = {
      {2, RY_MSB_INTEGER, 4, 4}, {2, RY_IEEE_REAL, 8, 8},   {2, RY_VAX_REAL, 16, 8},
      {2, RY_IEEE_REAL, 10, 1},  {2, RY_MSB_INTEGER, 2, 2}, {1, RY_IEEE_REAL, 8, 2},
      {1, RY_MSB_INTEGER, 4, 2}, {0, RY_IEEE_REAL, 8, 1},   {2, RY_CHARACTER, 8, 1},
      {2, RY_MSB_INTEGER, 1, 1},
  };
  for (const Case& c : kCases) {
    // The rule is global and read during determine, so it must be set first. The loop holds no
    // ASSERT, so a failed check cannot skip the reset after it.
    Ry_profile.dst_alignment_type = c.rule;
    Field f(c.type, c.size);
    EXPECT_EQ(f.determine(kBinary, kBinary), 0);
    EXPECT_EQ(f.plan()->dst.alignment_req, c.expected)
        << int{c.rule} << " " << int{c.type} << " " << c.size;
  }
  Ry_profile.dst_alignment_type = 0;
}

TEST(RylDetermineConvertParameters, TextToBinary) {
  Field integer(RY_ASCII_INTEGER, 6, "I6");
  EXPECT_EQ(integer.determine(kAscii, kBinary), 0);
  EXPECT_EQ(integer.plan()->conversion_type, ASCII_TO_BINARY);
  EXPECT_STREQ(q_code_of(integer.plan()->dst.binrep), "LSB_INT4");
  EXPECT_EQ(integer.plan()->dst.size, 4);
  EXPECT_EQ(value_of(integer.node(), "FORMAT"), "I6");

  Field real(RY_ASCII_REAL, 12);
  EXPECT_EQ(real.determine(kAscii, kBinary), 0);
  EXPECT_STREQ(q_code_of(real.plan()->dst.binrep), "PC_REAL8");
  EXPECT_EQ(real.plan()->dst.alignment_req, 1);

  MessageCapture messages;
  Field bits(RY_ASCII_BIT_STRING, 4);
  EXPECT_EQ(bits.determine(kAscii, kBinary), 0);
  // A text bit string has no binary conversion here: it is copied and a message is given, yet the
  // call still returns 0.
  EXPECT_EQ(bits.plan()->conversion_type, COPY);
  EXPECT_EQ(messages.text(), "Can't convert ASCII_BIT_STRING to binary!\n");
}

TEST(RylDetermineConvertParameters, BinaryToTextFormats) {
  struct Case {
    std::int8_t type;
    std::int32_t size;
    const char* format;  // null: none
    std::int32_t dst_size;
    const char* print_format;
  };
  // The output field is one byte wider than the print width, as in %5ld with size 6. Quotes,
  // blanks and lower case in FORMAT are accepted. Without a FORMAT the width follows from type and
  // size: 11 for a 4-byte integer, 4 for a 1-byte unsigned one, 14 for an 8-byte real.
  const Case kCases[] = {
      {RY_LSB_INTEGER, 4, nullptr, 12, "%11ld"},        {RY_MSB_INTEGER, 2, "I5", 6, "%5ld"},
      {RY_MSB_INTEGER, 2, "\"i7\"", 8, "%7ld"},         {RY_IEEE_REAL, 4, "E12.4", 13, "%12.4e"},
      {RY_PC_REAL, 8, "' f9.2 '", 10, "%9.2f"},         {RY_PC_REAL, 8, nullptr, 15, "%14.8g"},
      {RY_MSB_UNSIGNED_INTEGER, 1, nullptr, 5, "%4ld"},
  };
  for (const Case& c : kCases) {
    Field f(c.type, c.size, c.format);
    EXPECT_EQ(f.determine(kBinary, kAscii), 0);
    EXPECT_EQ(f.plan()->conversion_type, BINARY_TO_ASCII);
    EXPECT_EQ(f.plan()->dst.size, c.dst_size) << (c.format ? c.format : "none");
    EXPECT_STREQ(f.plan()->dst.format_spec, c.print_format) << (c.format ? c.format : "none");
    EXPECT_EQ(f.plan()->dst.alignment_req, 1);
  }
  Field lsb(RY_LSB_INTEGER, 4);
  lsb.determine(kBinary, kAscii);
  EXPECT_EQ(lsb.plan()->dst.KAL_data_type, RY_ASCII_INTEGER);
}

TEST(RylDetermineConvertParameters, BadFormatsFallBackToDefaults) {
  struct Case {
    std::int8_t type;
    const char* format;
    const char* name;
  };
  // In order: a real format on an integer, a zero width, a missing number of decimals and an
  // excessive width. All of them still plan with 0 and use the default size.
  const Case kCases[] = {
      {RY_LSB_INTEGER, "F5.2", "COUNT"},
      {RY_LSB_INTEGER, "I0", nullptr},
      {RY_PC_REAL, "E12", nullptr},
      {RY_PC_REAL, "F99999.2", nullptr},
  };
  for (const Case& c : kCases) {
    MessageCapture messages;
    Field f(c.type, c.type == RY_PC_REAL ? 8 : 4, c.format, c.name);
    EXPECT_EQ(f.determine(kBinary, kAscii), 0);
    EXPECT_EQ(f.plan()->dst.size, c.type == RY_PC_REAL ? 15 : 12) << c.format;
    std::string want = "RylDetermineConvertParameters: error parsing FORMAT keyword value";
    if (c.name != nullptr) want += std::string(", NAME = ") + c.name + ".";
    want += " Using default from profile.\n";
    EXPECT_EQ(messages.text(), want) << c.format;
  }
}

TEST(RylDetermineConvertParameters, BitStringsAsText) {
  Field hex(RY_LSB_BIT_STRING, 2);
  EXPECT_EQ(hex.determine(kBinary, kAscii), 0);
  EXPECT_EQ(hex.plan()->dst.KAL_data_type, RY_ASCII_BIT_STRING);
  EXPECT_STREQ(q_code_of(hex.plan()->src.binrep), "LSB_UINT2");
  // The source has its low byte first, the output description its high byte first, so that the
  // digits come out in reading order.
  EXPECT_STREQ(q_code_of(hex.plan()->dst.binrep), "MSB_UINT2");
  // Two bytes give 4 hex digits plus one leading blank. The print format covers a single byte, 2
  // digits, and the chosen width is written back as X4.
  EXPECT_EQ(hex.plan()->dst.size, 5);
  EXPECT_STREQ(hex.plan()->dst.format_spec, "%-2.2X");
  EXPECT_EQ(value_of(hex.node(), "FORMAT"), "\"X4\"");

  Field octal(RY_MSB_BIT_STRING, 3, "O9");
  EXPECT_EQ(octal.determine(kBinary, kAscii), 0);
  // 3 bytes at 3 octal digits each, plus one, make 10.
  EXPECT_EQ(octal.plan()->dst.size, 10);
  EXPECT_STREQ(octal.plan()->dst.format_spec, "%-3.3o");

  // Printed through the engine, most significant byte first.
  unsigned char in[2] = {0xCD, 0xAB};
  // Exactly dst.size bytes with no room for a terminator, so the comparison passes the length 5.
  // The input is 0xABCD stored low byte first.
  unsigned char out[5] = {};
  hex.plan()->src.ptr = in;
  hex.plan()->dst.ptr = out;
  EXPECT_EQ(RylConvert(hex.plan()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), " ABCD");
}

TEST(RylDetermineConvertParameters, UnknownTypeOfSpare) {
  // Type 0 stands for an unknown type. As text the field is dropped with size 0; as binary its 3
  // bytes are kept as they are.
  Field to_text(0, 3);
  EXPECT_EQ(to_text.determine(kBinary, kAscii), 0);
  EXPECT_EQ(to_text.plan()->conversion_type, SKIP);
  EXPECT_EQ(to_text.plan()->dst.size, 0);
  Field to_binary(0, 3);
  EXPECT_EQ(to_binary.determine(kBinary, kBinary), 0);
  EXPECT_EQ(to_binary.plan()->conversion_type, COPY);
  EXPECT_EQ(to_binary.plan()->dst.size, 3);
}

}  // namespace
