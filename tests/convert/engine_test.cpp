// The bit-level number conversion and the item conversions of the engine.
#include <cmath>
#include <memory>
#include <string>

#include "convert_test_util.h"
#include "support/message_capture.h"

namespace {

using convert_test::Bytes;
using convert_test::encode;
using vornex::test::MessageCapture;

struct BinrepFreer {
  void operator()(RY_BINREP_DESCRIP* d) const { vornex::free_binrep(d); }
};
using Desc = std::unique_ptr<RY_BINREP_DESCRIP, BinrepFreer>;

Desc find(const std::string& q) {
  Desc d(RylFindBinrepDescrip(q.c_str()));
  EXPECT_NE(d, nullptr) << q;
  return d;
}

vornex::ConversionStatistics delta(const vornex::ConversionStatistics& before) {
  const vornex::ConversionStatistics now = vornex::conversion_statistics();
  return {now.int_truncations - before.int_truncations,
          now.neg_to_unsigned_int_conversions - before.neg_to_unsigned_int_conversions,
          now.exponent_underflows - before.exponent_underflows,
          now.exponent_overflows - before.exponent_overflows,
          now.precision_losses - before.precision_losses};
}

struct Converted {
  Bytes bytes;
  int result;
  vornex::ConversionStatistics counted;
};

Converted convert(RY_BINREP_DESCRIP* src, RY_BINREP_DESCRIP* dst, const Bytes& in) {
  const vornex::ConversionStatistics before = vornex::conversion_statistics();
  Bytes out(static_cast<std::size_t>(dst->bytes), 0xAA);
  const int r = RylBinrepConvert(src, dst, in.data(), out.data());
  return {out, r, delta(before)};
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override { vornex::reset_conversion_state(); }
};

// ---- Integers ----

// An integer value as a sign and a magnitude, so that every value of every format fits.
struct Value {
  bool negative;
  std::uint64_t magnitude;
};

bool fits(const Value& v, bool is_signed, int bytes) {
  const int bits = 8 * bytes;
  if (is_signed) {
    const std::uint64_t half = 1ULL << (bits - 1);
    return v.negative ? v.magnitude <= half : v.magnitude < half;
  }
  if (v.negative && v.magnitude != 0) return false;
  return bits == 64 || v.magnitude < (1ULL << bits);
}

// The value's two's complement bytes, most significant first.
Bytes msb_bytes(const Value& v, int bytes) {
  const std::uint64_t bits = v.negative ? ~v.magnitude + 1 : v.magnitude;
  Bytes b(static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (bytes - 1 - i);
    b[static_cast<std::size_t>(i)] =
        shift >= 64 ? (v.negative ? 0xFF : 0x00) : static_cast<unsigned char>(bits >> shift);
  }
  return b;
}

std::string int_q_code(bool msb, bool is_signed, int bytes) {
  if (bytes == 1) return is_signed ? "INT1" : "UINT1";
  return std::string(msb ? "MSB_" : "LSB_") + (is_signed ? "INT" : "UINT") + std::to_string(bytes);
}

// Every pair of integer formats of sizes 1 to 8, both byte orders and both signs, over values
// at the edges of every size: the low bytes are always delivered, and a value that does not
// fit raises exactly one counter.
TEST_F(EngineTest, IntegerFormatsPairwise) {
  const Value kValues[] = {
      {false, 0},
      {false, 1},
      {true, 1},
      {false, 127},
      {false, 128},
      {true, 128},
      {true, 129},
      {false, 255},
      {false, 256},
      {false, 0x7FFF},
      {false, 0x8000},
      {true, 0x8000},
      {true, 0x8001},
      {false, 0xFFFF},
      {false, 0x10000},
      {false, 0x11170},
      {false, 0x7FFFFFFF},
      {false, 0x80000000},
      {true, 0x80000000},
      {false, 0xFFFFFFFF},
      {false, 0x123456789AULL},
      {true, 1ULL << 40},
      {false, 0x7FFFFFFFFFFFFFFFULL},
      {true, 1ULL << 63},
      {false, ~0ULL},
  };
  int checked = 0;
  for (int ss = 1; ss <= 8; ++ss) {
    for (int sf = 0; sf < 4; ++sf) {
      const bool s_msb = sf & 1;
      const bool s_signed = sf & 2;
      if (ss == 1 && s_msb) continue;
      Desc src = find(int_q_code(s_msb, s_signed, ss));
      for (int ds = 1; ds <= 8; ++ds) {
        for (int df = 0; df < 4; ++df) {
          const bool d_msb = df & 1;
          const bool d_signed = df & 2;
          if (ds == 1 && d_msb) continue;
          Desc dst = find(int_q_code(d_msb, d_signed, ds));
          for (const Value& v : kValues) {
            if (!fits(v, s_signed, ss)) continue;
            Bytes in = msb_bytes(v, ss);
            if (!s_msb) in = convert_test::reversed(in);
            Bytes want = msb_bytes(v, ds);
            if (!d_msb) want = convert_test::reversed(want);
            const Converted got = convert(src.get(), dst.get(), in);
            const std::string what = int_q_code(s_msb, s_signed, ss) + " -> " +
                                     int_q_code(d_msb, d_signed, ds) + " of " +
                                     (v.negative ? "-" : "") + std::to_string(v.magnitude);
            ASSERT_EQ(got.bytes, want) << what;
            const bool ok = fits(v, d_signed, ds);
            EXPECT_EQ(got.result, ok ? 0 : 1) << what;
            const std::uint32_t raised =
                got.counted.int_truncations + got.counted.neg_to_unsigned_int_conversions;
            EXPECT_EQ(raised, ok ? 0u : 1u) << what;
            if (!ok && v.negative && !d_signed) {
              // A negative value whose low bytes keep its sign is counted as a negative
              // stored unsigned; anything else lost is a truncation.
              const bool sign_kept = ds >= ss || fits(v, true, ds);
              EXPECT_EQ(got.counted.neg_to_unsigned_int_conversions, sign_kept ? 1u : 0u) << what;
            }
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 10000);
}

TEST_F(EngineTest, IntegerEdgeCases) {
  struct Case {
    const char* src;
    const char* dst;
    Bytes in;
    Bytes out;
    int result;
    std::uint32_t truncations;
    std::uint32_t negatives;
  };
  const Case kCases[] = {
      {"MSB_INT2", "LSB_INT2", {0x12, 0x34}, {0x34, 0x12}, 0, 0, 0},
      {"MSB_INT2", "LSB_INT4", {0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
      {"UINT1", "INT1", {0x80}, {0x80}, 1, 1, 0},
      {"LSB_INT4", "LSB_UINT2", {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}, 1, 0, 1},
      {"LSB_INT4", "LSB_INT2", {0x70, 0x11, 0x01, 0x00}, {0x70, 0x11}, 1, 1, 0},
      // An unsigned value that keeps its bytes but not its sign in a smaller signed field.
      {"MSB_UINT2", "INT1", {0x00, 0x80}, {0x80}, 1, 1, 0},
      {"LSB_UINT2", "LSB_INT4", {0xFF, 0xFF}, {0xFF, 0xFF, 0x00, 0x00}, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    Desc src = find(c.src);
    Desc dst = find(c.dst);
    const Converted got = convert(src.get(), dst.get(), c.in);
    EXPECT_EQ(got.bytes, c.out) << c.src << " -> " << c.dst;
    EXPECT_EQ(got.result, c.result) << c.src << " -> " << c.dst;
    EXPECT_EQ(got.counted.int_truncations, c.truncations) << c.src << " -> " << c.dst;
    EXPECT_EQ(got.counted.neg_to_unsigned_int_conversions, c.negatives) << c.src << " -> " << c.dst;
  }
}

TEST_F(EngineTest, MismatchedOrUnparsableDescriptions) {
  Desc i2 = find("MSB_INT2");
  Desc r4 = find("PC_REAL4");
  const Bytes in(16, 0x11);
  EXPECT_EQ(convert(i2.get(), r4.get(), in).result, 1);
  RY_BINREP_DESCRIP broken = *r4;
  broken.parsed = 0;
  broken.mantissa_order = "'1.',9..40";  // bit 40 lies beyond four bytes
  EXPECT_EQ(convert(&broken, r4.get(), in).result, 1);
  broken.mantissa_order = "'1.',9..31x";
  broken.parsed = 0;
  EXPECT_EQ(convert(&broken, r4.get(), in).result, 1);
}

// ---- Reals ----

constexpr const char* kRealFormats[] = {"IEEE_REAL4", "IEEE_REAL8", "IEEE_REAL10", "PC_REAL4",
                                        "PC_REAL8",   "PC_REAL10",  "VAXF_REAL4",  "VAXD_REAL8",
                                        "VAXG_REAL8", "VAXH_REAL16"};

// Values exact in every format: at most 24 significant bits, exponents within VAX F range.
TEST_F(EngineTest, RealFormatsPairwise) {
  const double kValues[] = {1.0,
                            -2.5,
                            0.15625,
                            1024.75,
                            -0.0009765625,
                            12345.5,
                            1.75 * 8589934592.0,
                            3.0 * std::ldexp(1.0, -100),
                            -std::ldexp(1.0, 120),
                            0.0};
  for (const char* s : kRealFormats) {
    Desc src = find(s);
    for (const char* d : kRealFormats) {
      Desc dst = find(d);
      for (double v : kValues) {
        const Converted got = convert(src.get(), dst.get(), encode(s, v));
        EXPECT_EQ(got.bytes, encode(d, v)) << s << " -> " << d << " of " << v;
        EXPECT_EQ(got.result, 0) << s << " -> " << d << " of " << v;
      }
    }
  }
}

TEST_F(EngineTest, RealEdgeCases) {
  Desc ieee4 = find("IEEE_REAL4");
  Desc pc4 = find("PC_REAL4");
  Desc pc8 = find("PC_REAL8");
  Desc pc10 = find("PC_REAL10");
  Desc vaxf = find("VAXF_REAL4");
  Desc vaxh = find("VAXH_REAL16");

  const Bytes one = {0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(convert(ieee4.get(), pc4.get(), one).bytes, Bytes({0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(convert(ieee4.get(), pc8.get(), one).bytes, convert_test::pc_real8(1.0));
  // VAX F 1.0: exponent 129, the first word 0x4080.
  EXPECT_EQ(convert(ieee4.get(), vaxf.get(), one).bytes, Bytes({0x80, 0x40, 0x00, 0x00}));

  Converted got = convert(pc8.get(), pc4.get(), convert_test::pc_real8(1e300));
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.counted.exponent_overflows, 1u);

  got = convert(pc8.get(), pc4.get(), convert_test::pc_real8(1e-300));
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.counted.exponent_underflows, 1u);
  EXPECT_EQ(got.bytes, Bytes(4, 0));

  // Truncated, never rounded: a third rounds up to ...AB as a float but truncates to ...AA.
  got = convert(pc8.get(), pc4.get(), convert_test::pc_real8(1.0 / 3.0));
  EXPECT_EQ(got.counted.precision_losses, 1u);
  EXPECT_EQ(got.bytes, Bytes({0xAA, 0xAA, 0xAA, 0x3E}));

  // Exactly representable values lose nothing.
  got = convert(pc8.get(), pc4.get(), convert_test::pc_real8(0.75));
  EXPECT_EQ(got.counted.precision_losses, 0u);
  EXPECT_EQ(got.result, 0);

  // Largest IEEE single exponent does not fit VAX F's eight bits after rebiasing by +2.
  got = convert(ieee4.get(), vaxf.get(), convert_test::reversed(convert_test::pc_real4(3e38f)));
  EXPECT_EQ(got.counted.exponent_overflows, 1u);

  // VAX H keeps 112 fraction bits; a double's 52 all fit, more set bits are lost.
  Bytes h = convert_test::vax_h(1.0 + std::ldexp(1.0, -52));
  EXPECT_EQ(convert(vaxh.get(), pc8.get(), h).bytes,
            convert_test::pc_real8(1.0 + std::ldexp(1.0, -52)));
  h[9] |= 0x01;  // a fraction bit beyond the 52nd
  got = convert(vaxh.get(), pc8.get(), h);
  EXPECT_EQ(got.counted.precision_losses, 1u);
  EXPECT_EQ(got.bytes, convert_test::pc_real8(1.0 + std::ldexp(1.0, -52)));
}

TEST_F(EngineTest, RealValuesWithoutSpecialTreatment) {
  Desc pc4 = find("PC_REAL4");
  Desc pc8 = find("PC_REAL8");
  Desc ieee4 = find("IEEE_REAL4");
  // Negative zero is not the zero case: its exponent is rebiased like any other.
  Converted got = convert(ieee4.get(), pc4.get(), Bytes({0x80, 0, 0, 0}));
  EXPECT_EQ(got.bytes, Bytes({0, 0, 0, 0x80}));
  got = convert(pc8.get(), pc4.get(), convert_test::pc_real8(-0.0));
  EXPECT_EQ(got.counted.exponent_underflows, 1u);
  EXPECT_EQ(got.bytes, Bytes(4, 0));
  // Infinity's all-ones exponent becomes an ordinary one: 2^128.
  got = convert(pc4.get(), pc8.get(), convert_test::pc_real4(INFINITY));
  EXPECT_EQ(got.bytes, convert_test::pc_real8(std::ldexp(1.0, 128)));
  // A denormal is read as if it had the implicit 1: 0x00400000 is 1.5 * 2^-127.
  got = convert(pc4.get(), pc8.get(), Bytes({0x00, 0x00, 0x40, 0x00}));
  EXPECT_EQ(got.bytes, convert_test::pc_real8(1.5 * std::ldexp(1.0, -127)));
  // True zero stays zero everywhere.
  for (const char* s : kRealFormats) {
    Desc src = find(s);
    Desc dst = find("VAXG_REAL8");
    EXPECT_EQ(convert(src.get(), dst.get(), Bytes(16, 0)).bytes, Bytes(8, 0)) << s;
  }
}

TEST_F(EngineTest, ExplicitIntegerBit) {
  Desc pc10 = find("PC_REAL10");
  Desc pc8 = find("PC_REAL8");
  // Explicit bit 1: dropped on the way to the implicit form.
  EXPECT_EQ(convert(pc10.get(), pc8.get(), convert_test::pc_real10(-6.5)).bytes,
            convert_test::pc_real8(-6.5));
  // Explicit bit 0 with fraction .11 and exponent 16383 is 0.75: normalised by one place.
  Bytes unnormal(10, 0);
  unnormal[7] = 0x60;  // bits 62 and 61 of the mantissa: integer bit 0, then .11
  unnormal[8] = 0xFF;
  unnormal[9] = 0x3F;
  Converted got = convert(pc10.get(), pc8.get(), unnormal);
  EXPECT_EQ(got.bytes, convert_test::pc_real8(0.75));
  // Two leading zeros: 0.011 is 0.375.
  unnormal[7] = 0x30;
  EXPECT_EQ(convert(pc10.get(), pc8.get(), unnormal).bytes, convert_test::pc_real8(0.375));
  // No set mantissa bit at all: zero.
  unnormal[7] = 0x00;
  EXPECT_EQ(convert(pc10.get(), pc8.get(), unnormal).bytes, Bytes(8, 0));
}

// A format written as 0.1xxx (implicit leading zero) holds the same values.
TEST_F(EngineTest, ImplicitZeroFormatRoundTrip) {
  RY_BINREP_DESCRIP zero_form{};
  zero_form.q_code = "TEST_ZERO4";
  zero_form.bytes = 4;
  zero_form.type = RY_BINREP_REAL;
  zero_form.sign_bit = 0;
  zero_form.sign_type = '0';
  zero_form.exponent_bias = 128;
  zero_form.exponent_order = "1..8";
  zero_form.mantissa_order = "'0.',9..31";
  Desc pc4 = find("PC_REAL4");
  for (double v : {1.0, -2.5, 0.15625, 1024.75}) {
    const Converted there =
        convert(pc4.get(), &zero_form, convert_test::pc_real4(static_cast<float>(v)));
    EXPECT_EQ(there.result, 0) << v;
    const Converted back = convert(&zero_form, pc4.get(), there.bytes);
    EXPECT_EQ(back.bytes, convert_test::pc_real4(static_cast<float>(v))) << v;
    EXPECT_EQ(back.result, 0) << v;
  }
}

// ---- Item conversions ----

struct Item {
  SDT_node node{};
  Bytes src;
  Bytes dst;
  Item(std::int8_t conversion, std::int8_t src_type, RY_BINREP_DESCRIP* src_desc,
       RY_BINREP_DESCRIP* dst_desc, Bytes in, std::size_t out_size)
      : src(std::move(in)), dst(out_size, 0xAA) {
    node.conversion_type = conversion;
    node.total_repetitions = 1;
    node.src.KAL_data_type = src_type;
    node.src.size = static_cast<std::int32_t>(src.size());
    node.src.binrep = src_desc;
    node.src.ptr = src.data();
    node.dst.size = static_cast<std::int32_t>(out_size);
    node.dst.binrep = dst_desc;
    node.dst.ptr = dst.data();
  }
};

Bytes text_bytes(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST_F(EngineTest, ConvertBetweenIntegersAndReals) {
  Desc msb2 = find("MSB_INT2");
  Desc umsb2 = find("MSB_UINT2");
  Desc pc8 = find("PC_REAL8");
  Desc lsb4 = find("LSB_INT4");
  Desc ieee4 = find("IEEE_REAL4");
  Desc ulsb2 = find("LSB_UINT2");

  Item a(BINARY_TO_BINARY, RY_MSB_INTEGER, msb2.get(), pc8.get(), {0xFF, 0xFE}, 8);
  EXPECT_EQ(RylConvert(&a.node), 0);
  EXPECT_EQ(a.dst, convert_test::pc_real8(-2.0));

  Item b(BINARY_TO_BINARY, RY_MSB_UNSIGNED_INTEGER, umsb2.get(), pc8.get(), {0xFF, 0xFF}, 8);
  EXPECT_EQ(RylConvert(&b.node), 0);
  EXPECT_EQ(b.dst, convert_test::pc_real8(65535.0));

  Item c(BINARY_TO_BINARY, RY_PC_REAL, pc8.get(), lsb4.get(), convert_test::pc_real8(-3.7), 4);
  EXPECT_EQ(RylConvert(&c.node), 0);
  EXPECT_EQ(c.dst, Bytes({0xFD, 0xFF, 0xFF, 0xFF}));

  Item d(BINARY_TO_BINARY, RY_IEEE_REAL, ieee4.get(), ulsb2.get(),
         convert_test::reversed(convert_test::pc_real4(300.9f)), 2);
  EXPECT_EQ(RylConvert(&d.node), 0);
  EXPECT_EQ(d.dst, Bytes({0x2C, 0x01}));

  // Beyond the 32-bit range the value is held at its end.
  Item e(BINARY_TO_BINARY, RY_PC_REAL, pc8.get(), lsb4.get(), convert_test::pc_real8(1e12), 4);
  EXPECT_EQ(RylConvert(&e.node), 0);
  EXPECT_EQ(e.dst, Bytes({0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST_F(EngineTest, ConvertTextToBinary) {
  Desc lsb4 = find("LSB_INT4");
  Desc pc8 = find("PC_REAL8");
  Desc lsb2 = find("LSB_INT2");
  Item a(ASCII_TO_BINARY, RY_ASCII_INTEGER, nullptr, lsb4.get(), text_bytes("  123abc"), 4);
  EXPECT_EQ(RylConvert(&a.node), 0);
  EXPECT_EQ(a.dst, Bytes({123, 0, 0, 0}));
  Item b(ASCII_TO_BINARY, RY_ASCII_REAL, nullptr, pc8.get(), text_bytes(" -2.5e1 "), 8);
  EXPECT_EQ(RylConvert(&b.node), 0);
  EXPECT_EQ(b.dst, convert_test::pc_real8(-25.0));
  Item c(ASCII_TO_BINARY, RY_ASCII_REAL, nullptr, lsb2.get(), text_bytes("-7.9"), 2);
  EXPECT_EQ(RylConvert(&c.node), 0);
  EXPECT_EQ(c.dst, Bytes({0xF9, 0xFF}));
  Item d(ASCII_TO_BINARY, RY_ASCII_INTEGER, nullptr, pc8.get(), text_bytes("42"), 8);
  EXPECT_EQ(RylConvert(&d.node), 0);
  EXPECT_EQ(d.dst, convert_test::pc_real8(42.0));
  // A text field longer than the engine's 512-byte buffer is read whole.
  std::string wide(600, ' ');
  wide += "77";
  Item e(ASCII_TO_BINARY, RY_ASCII_INTEGER, nullptr, lsb4.get(), text_bytes(wide.c_str()), 4);
  EXPECT_EQ(RylConvert(&e.node), 0);
  EXPECT_EQ(e.dst, Bytes({77, 0, 0, 0}));

  MessageCapture messages;
  Item f(ASCII_TO_BINARY, RY_CHARACTER, nullptr, lsb4.get(), text_bytes("x"), 4);
  EXPECT_EQ(RylConvert(&f.node), 1);
  Item g(COPY, RY_CHARACTER, nullptr, nullptr, text_bytes("x"), 1);
  EXPECT_EQ(RylConvert(&g.node), 1);
  EXPECT_EQ(messages.text(),
            "RylConvert: can't do ASCII_TO_BINARY conversion on CHARACTER!\n"
            "RylConvert: invalid conversion type: 2.\n");
}

TEST_F(EngineTest, ConvertBinaryToText) {
  Desc lsb4 = find("LSB_INT4");
  Desc pc8 = find("PC_REAL8");
  Desc lsb2u = find("LSB_UINT2");
  Desc msb2u = find("MSB_UINT2");

  Item a(BINARY_TO_ASCII, RY_LSB_INTEGER, lsb4.get(), nullptr, {0xF6, 0xFF, 0xFF, 0xFF}, 12);
  a.node.dst.KAL_data_type = RY_ASCII_INTEGER;
  std::strcpy(a.node.dst.format_spec, "%11ld");
  EXPECT_EQ(RylConvert(&a.node), 0);
  EXPECT_EQ(std::string(a.dst.begin(), a.dst.end()), std::string(" ") + "        -10");

  Item b(BINARY_TO_ASCII, RY_PC_REAL, pc8.get(), nullptr, convert_test::pc_real8(2.5), 13);
  b.node.dst.KAL_data_type = RY_ASCII_REAL;
  std::strcpy(b.node.dst.format_spec, "%12.4e");
  EXPECT_EQ(RylConvert(&b.node), 0);
  EXPECT_EQ(std::string(b.dst.begin(), b.dst.end()), "   2.5000e+00");

  // A bit string is printed most significant byte first, two hex digits per byte.
  Item c(BINARY_TO_ASCII, RY_LSB_BIT_STRING, lsb2u.get(), msb2u.get(), {0x34, 0x12}, 5);
  c.node.dst.KAL_data_type = RY_ASCII_BIT_STRING;
  std::strcpy(c.node.dst.format_spec, "%-2.2X");
  EXPECT_EQ(RylConvert(&c.node), 0);
  EXPECT_EQ(std::string(c.dst.begin(), c.dst.end()), " 1234");

  // Printed text longer than the field keeps its first characters.
  Item d(BINARY_TO_ASCII, RY_LSB_INTEGER, lsb4.get(), nullptr, {0x40, 0xE2, 0x01, 0x00}, 4);
  d.node.dst.KAL_data_type = RY_ASCII_INTEGER;
  std::strcpy(d.node.dst.format_spec, "%3ld");
  EXPECT_EQ(RylConvert(&d.node), 0);
  EXPECT_EQ(std::string(d.dst.begin(), d.dst.end()), " 123");
}

}  // namespace
