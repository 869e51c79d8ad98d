// The transform coding's bit reader and the coefficient reader.
#include <cstdint>
#include <vector>

#include "access/ry.h"
#include "camera/zan.h"
#include "camera_fixture.h"
#include "common/handles.h"
#include "support/camera_encoder.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

using ReadBits = CameraTest;

// Owns the bytes together with the bit reader made over them. The bytes are moved into data before
// initBits is given their address, and since members are destroyed in reverse order, bits goes
// before data; keep the two fields in this order.
struct Reader {
  explicit Reader(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
    int error = 0;
    bits.reset(initBits(data.data(), static_cast<std::int64_t>(data.size()), &error));
  }
  std::vector<std::uint8_t> data;
  vornex::RyOwned<bitStruct> bits;
};

TEST_F(ReadBits, TakesBitsFromBitZeroUpward) {
  Reader r({0x12, 0x34, 0x56});
  ASSERT_TRUE(r.bits);
  int error = 0;
  // The first byte fills the lowest eight bits, so 0x12, 0x34, 0x56 come back as 0x563412.
  EXPECT_EQ(readBits(24, r.bits.get(), &error), 0x563412);
  EXPECT_EQ(error, 0);

  // 0xB4 is 10110100 in binary; taken in pairs from the low end it gives 00, 01, 11, 10, that is
  // 0, 1, 3, 2.
  Reader q({0xB4});
  EXPECT_EQ(readBits(2, q.bits.get(), &error), 0);
  EXPECT_EQ(readBits(2, q.bits.get(), &error), 1);
  EXPECT_EQ(readBits(2, q.bits.get(), &error), 3);
  EXPECT_EQ(readBits(2, q.bits.get(), &error), 2);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(messages(), "");
}

TEST_F(ReadBits, RefusesMoreThan24Bits) {
  Reader r({1, 2, 3, 4});
  int error = 0;
  // Four bytes hold 32 bits, so it is the size of the request that is refused here, not a lack of
  // data.
  EXPECT_EQ(readBits(25, r.bits.get(), &error), 0);
  EXPECT_EQ(error, 1022);
  EXPECT_EQ(messages(), "read_zan readBits: Was asked for more than 24 bits: 25, error 1022");
}

TEST_F(ReadBits, FailsPastTheEndOfTheData) {
  Reader one({0xA5});
  int error = 0;
  // One bit too many fails the whole read: the result is 0, not the eight bits that were there.
  EXPECT_EQ(readBits(9, one.bits.get(), &error), 0);
  EXPECT_EQ(error, 1031);
  EXPECT_EQ(messages(), "read_zan readbits: Unable to read 9 bits, error 1031");

  Reader again({0xA5});
  error = 0;
  EXPECT_EQ(readBits(8, again.bits.get(), &error), 0xA5);
  EXPECT_EQ(error, 0);
}

TEST_F(ReadBits, NeverReadsTheDataAgainFromItsStart) {
  // 4 bytes: the refill stops at the end with enough bits held; the next read must fail
  // rather than start over at the first byte.
  Reader r({0x01, 0x02, 0x03, 0x04});
  int error = 0;
  // Low byte first, the data is 0x04030201: the low 20 bits are 0x30201 and the 12 above them
  // 0x040, which uses up all 32 bits.
  EXPECT_EQ(readBits(20, r.bits.get(), &error), 0x30201);
  EXPECT_EQ(readBits(12, r.bits.get(), &error), 0x040);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(readBits(1, r.bits.get(), &error), 0);
  EXPECT_EQ(error, 1031);
  EXPECT_EQ(messages(), "read_zan readbits: Unable to read 1 bits, error 1031");
}

using ReadCoef = CameraTest;

struct CoefCase {
  int table;
  const char* what;
  std::vector<std::pair<std::uint32_t, int>> fields;  // (value, bits) put in order
  int expected;
};

std::vector<std::uint8_t> fields_bytes(const std::vector<std::pair<std::uint32_t, int>>& fields) {
  vornex::test::LsbBitWriter w;
  for (const auto& [v, n] : fields) w.put(v, n);
  return w.bytes();
}

TEST_F(ReadCoef, DecodesValuesAndEscapes) {
  // In table 0, the bit after 23 ones and the 15 bits that follow act as a 16-bit two's complement
  // number: 0 with 0x7FFF is 32767, 1 with 0 is -32768, 1 with 0x7FFF is -1.
  const std::vector<CoefCase> cases = {
      {0, "bits 1 1 0 give -1", {{0b011, 3}}, -1},
      {0, "a lone 0 gives 0", {{0, 1}}, 0},
      {0, "23 ones and a 0, then 15 ones", {{0x7FFFFF, 24}, {0x7FFF, 15}}, 32767},
      {0, "24 ones, then 15 zeros", {{0xFFFFFF, 24}, {0, 15}}, -32768},
      {0, "24 ones, then 15 ones", {{0xFFFFFF, 24}, {0x7FFF, 15}}, -1},
      {1, "10 gives 0", {{0b01, 2}}, 0},
      {1, "1101 gives -2", {{0b1011, 4}}, -2},
  };
  for (const CoefCase& c : cases) {
    const std::vector<std::uint8_t> bytes = fields_bytes(c.fields);
    Reader r(bytes);
    int error = 0;
    EXPECT_EQ(readCoef(c.table, r.bits.get(), &error), c.expected) << c.what;
    EXPECT_EQ(error, 0) << c.what;
  }
}

TEST_F(ReadCoef, EveryEntryOfEveryTableRoundTrips) {
  for (int table = 0; table < 8; ++table) {
    const int n = vornex::coef_table_entries(table);
    vornex::test::LsbBitWriter w;
    // Codes are packed with no separators, so the reading loop must cover the same entries in the
    // same order.
    for (int e = 1; e < n - 1; ++e) {
      const vornex::CameraCode c = vornex::coef_code(table, e);
      w.put(c.code, c.length);
    }
    Reader r(w.bytes());
    int error = 0;
    for (int e = 1; e < n - 1; ++e) {
      // Entry e decodes to e - n / 2, so entry n / 2 is 0. One wrong code length would shift every
      // later code, hence the stop at the first mismatch.
      ASSERT_EQ(readCoef(table, r.bits.get(), &error), e - n / 2) << "table " << table;
    }
    EXPECT_EQ(error, 0);
  }
}

TEST_F(ReadCoef, DataEndingInsideACodeGivesZeroAndTheError) {
  Reader r({0xFF});  // eight ones of a table 0 code that needs more
  int error = 0;
  EXPECT_EQ(readCoef(0, r.bits.get(), &error), 0);
  EXPECT_EQ(error, 1031);
  EXPECT_EQ(messages(), "read_zan readbits: Unable to read 1 bits, error 1031");
}

}  // namespace
