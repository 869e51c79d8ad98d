// Data type names, number format descriptions, the profile and the type conversion table.
#include <set>
#include <string>

#include "convert_test_util.h"
#include "support/message_capture.h"

namespace {

using vornex::test::MessageCapture;

// Checks the data type tables and the lookups built on them: names to type codes, a profile's
// conversion rows, q_codes to binary descriptions, and host C types to both. The conversion rows
// join these parts, since their q_codes must resolve through RylFindBinrepDescrip to descriptions
// of matching size. The tests share the global Ry_profile, so a test that changes
// data_translation_profile puts 2 back for those that read the default. Descriptions found by
// q_code may be built at run time and then go back through vornex::free_binrep.
TEST(RyDataTypeNames, EachCodeHasOneCanonicalRow) {
  std::set<int> canonical;
  std::set<std::string> names;
  for (const RY_DATA_TYPE_NAME& row : Ry_data_type_names) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // Aliases may repeat a type code, so only canonical rows enter this set; a second canonical
    // row for one code makes insert report false. Names must be unique across both kinds.
    if (row.is_alias == 0) {
      EXPECT_TRUE(canonical.insert(row.data_type).second) << row.data_type;
    }
  }
  EXPECT_EQ(canonical.size(), 28u);
  // Each count is 0 or 1, so the sum is 0 only when all three codes are absent.
  EXPECT_EQ(canonical.count(12) + canonical.count(23) + canonical.count(24), 0u);
  EXPECT_STREQ(Ry_data_type_names[0].name, "\"N/A\"");
}

TEST(RyDataTypeNames, AliasesAndTextForms) {
  struct Case {
    const char* name;
    int data_type;
    int ascii_type;
  };
  constexpr Case kCases[] = {
      {"UNSIGNED_INTEGER", RY_MSB_UNSIGNED_INTEGER, 1},
      {"INTEGER", RY_MSB_INTEGER, 1},
      {"VAX_DOUBLE", RY_VAX_REAL, 2},
      {"VAX_BIT_STRING", RY_LSB_BIT_STRING, 1},
      {"REAL", RY_IEEE_REAL, 99},
      {"BINARY CODED DECIMAL", RY_BCD, 28},
      {"PC_INTEGER", RY_LSB_INTEGER, 1},
      {"SUN_COMPLEX", RY_IEEE_COMPLEX, 2},
  };
  for (const Case& c : kCases) {
    // Without this flag a name missing from the table would pass, because the inner loop would
    // then check nothing.
    bool found = false;
    for (const RY_DATA_TYPE_NAME& row : Ry_data_type_names) {
      if (std::string(row.name) != c.name) continue;
      found = true;
      EXPECT_EQ(row.data_type, c.data_type) << c.name;
      EXPECT_EQ(row.ascii_type, c.ascii_type) << c.name;
      EXPECT_EQ(row.is_alias, 1) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
}

TEST(RyProfile, Defaults) {
  EXPECT_EQ(Ry_profile.ascii_src_dst_format, 2);
  EXPECT_EQ(Ry_profile.binary_src_dst_format, 2);
  EXPECT_EQ(Ry_profile.dst_alignment_type, 0);
  EXPECT_EQ(Ry_profile.data_translation_profile, 2);
  EXPECT_EQ(Ry_profile.check_ASCII_writes, 1);
}

// Every q_code of every row names a description once completed with a size, and the
// descriptions agree with the row's sizes: the table and the descriptions fit together.
TEST(RyTypeConversionInfo, EveryRowResolves) {
  for (int p = 0; p < RY_TYPE_CONVERSION_PROFILES; ++p) {
    int rows = 0;
    for (const RY_TYPE_CONVERSION& row : Ry_type_conversion_info[p]) {
      // A source type of 0 ends the used rows of a profile, and the count of 48 below covers just
      // the rows before it.
      if (row.src_data_type == 0) break;
      ++rows;
      // A row with src_size 0 fixes no size, so 3 serves as a sample: MSB_UINT becomes MSB_UINT3,
      // which the lookup has to build.
      const int size = row.src_size != 0 ? row.src_size : 3;
      // A complex value's source size covers both its parts while the description covers one, so a
      // src_size of 8 must give 4 bytes. The target size below is compared undivided.
      const bool complex_row =
          row.src_data_type == RY_IEEE_COMPLEX || row.src_data_type == RY_IBM_COMPLEX ||
          row.src_data_type == RY_PC_COMPLEX || row.src_data_type == RY_VAX_COMPLEX ||
          row.src_data_type == RY_VAXG_COMPLEX;
      for (const char* q : {row.src_q_code, row.dst_q_code}) {
        if (q == nullptr) continue;
        std::string name = q;
        // A code that already ends in a digit carries its own size; appending another would name a
        // different format.
        if (!std::isdigit(static_cast<unsigned char>(name.back()))) name += std::to_string(size);
        RY_BINREP_DESCRIP* d = RylFindBinrepDescrip(name.c_str());
        ASSERT_NE(d, nullptr) << p << " " << name;
        // Compares addresses, not text, to tell which of the row's two codes is in hand. If both
        // are the same pointer, both size checks run.
        if (q == row.src_q_code && row.src_size != 0) {
          EXPECT_EQ(d->bytes, complex_row ? row.src_size / 2 : row.src_size) << name;
        }
        if (q == row.dst_q_code && row.dst_size != 0) {
          EXPECT_EQ(d->bytes, row.dst_size) << name;
        }
        vornex::free_binrep(d);
      }
    }
    EXPECT_EQ(rows, 48) << p;
  }
}

struct ProfileCase {
  int profile;
  int data_type;
  int size;
  const char* src_q;  // "" for none
  const char* dst_q;
  int dst_type;
  // 0 where the row leaves the size open, as with the bare MSB_UINT.
  int dst_size;
};
// The profile alone can change the target: an 8-byte RY_LSB_UNSIGNED_INTEGER stays LSB_UINT8 under
// 2 and 3, but becomes LSB_UINT4 under 0 and MSB_UINT4 under 1.
constexpr ProfileCase kProfileCases[] = {
    {2, RY_MSB_INTEGER, 2, "MSB_INT2", "LSB_INT2", RY_LSB_INTEGER, 2},
    {2, RY_MSB_INTEGER, 1, "INT1", "INT1", RY_LSB_INTEGER, 1},
    {2, RY_MSB_UNSIGNED_INTEGER, 2, "MSB_UINT2", "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2},
    {2, RY_VAX_REAL, 4, "VAXF_REAL4", "PC_REAL4", RY_PC_REAL, 4},
    {2, RY_VAX_REAL, 8, "VAXD_REAL8", "PC_REAL8", RY_PC_REAL, 8},
    {2, RY_VAX_REAL, 16, "VAXH_REAL16", "PC_REAL8", RY_PC_REAL, 8},
    {2, RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8", "LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8},
    {3, RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8", "LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8},
    {0, RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8", "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4},
    {1, RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8", "MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4},
    {0, RY_IEEE_REAL, 8, "IEEE_REAL8", "VAXD_REAL8", RY_VAX_REAL, 8},
    {3, RY_IEEE_REAL, 8, "IEEE_REAL8", "VAXG_REAL8", RY_VAXG_REAL, 8},
    {0, RY_VAX_REAL, 16, "VAXH_REAL16", "VAXH_REAL16", RY_VAX_REAL, 16},
    {1, RY_PC_REAL, 10, "PC_REAL10", "IEEE_REAL10", RY_IEEE_REAL, 10},
    {2, RY_MSB_BIT_STRING, 5, "MSB_UINT", "MSB_UINT", RY_MSB_BIT_STRING, 0},
    {1, RY_ASCII_BIT_STRING, 7, "", "MSB_UINT", RY_MSB_BIT_STRING, 0},
    {2, RY_IBM_INTEGER, 4, "", "LSB_INT4", RY_LSB_INTEGER, 4},
    {2, RY_ASCII_REAL, 30, "", "PC_REAL8", RY_PC_REAL, 8},
};

class TypeConversionRow : public testing::TestWithParam<ProfileCase> {
 protected:
  // Runs even after a failed ASSERT in the test body, so a failing case can't leave its profile
  // set for later tests.
  void TearDown() override { Ry_profile.data_translation_profile = 2; }
};

TEST_P(TypeConversionRow, MapsSourceToTarget) {
  const ProfileCase& c = GetParam();
  // The lookup takes the profile from this global rather than from an argument, so it must be set
  // before the call.
  Ry_profile.data_translation_profile = static_cast<std::int8_t>(c.profile);
  const RY_TYPE_CONVERSION* row = RylGetTypeConversionFromProfile(c.data_type, c.size);
  ASSERT_NE(row, nullptr);
  // EXPECT_STREQ treats null and "" as different, so a null source code is turned into the table's
  // "" first.
  EXPECT_STREQ(row->src_q_code != nullptr ? row->src_q_code : "", c.src_q);
  EXPECT_STREQ(row->dst_q_code, c.dst_q);
  EXPECT_EQ(row->dst_data_type, c.dst_type);
  EXPECT_EQ(row->dst_size, c.dst_size);
}
INSTANTIATE_TEST_SUITE_P(Profiles, TypeConversionRow, testing::ValuesIn(kProfileCases));

TEST(RylGetTypeConversionFromProfile, NoRowAndBadProfile) {
  EXPECT_EQ(RylGetTypeConversionFromProfile(RY_CHARACTER, 1), nullptr);
  EXPECT_EQ(RylGetTypeConversionFromProfile(RY_MSB_UNSIGNED_INTEGER, 3), nullptr);
  // A size beyond the one-byte range must not wrap onto the row of size 2.
  EXPECT_EQ(RylGetTypeConversionFromProfile(RY_LSB_UNSIGNED_INTEGER, 258), nullptr);
  MessageCapture messages;
  Ry_profile.data_translation_profile = 4;
  EXPECT_EQ(RylGetTypeConversionFromProfile(RY_MSB_INTEGER, 2), nullptr);
  // Reached even if the check above fails, since EXPECT, unlike ASSERT, does not leave the test.
  Ry_profile.data_translation_profile = 2;
  EXPECT_EQ(messages.text(),
            "RylGetTypeConversionFromProfile: internal error:\n"
            "Ry_profile.data_translation_profile = 4\n"
            "is out of the range of the Ry_type_conversion_info array.\n");
}

TEST(RylFindBinrepDescrip, StaticAndRunTimeRecords) {
  RY_BINREP_DESCRIP* msb2 = RylFindBinrepDescrip("MSB_INT2");
  ASSERT_NE(msb2, nullptr);
  // The lookup hands out the table's own element, not a copy, so this check also pins MSB_INT2 to
  // index 5.
  EXPECT_EQ(msb2, &vornex::convert::binrep_descriptions[5]);
  EXPECT_EQ(msb2->dynamic, 0);

  RY_BINREP_DESCRIP* u3 = RylFindBinrepDescrip("MSB_UINT3");
  ASSERT_NE(u3, nullptr);
  EXPECT_STREQ(u3->q_code, "MSB_UINT3");
  EXPECT_EQ(u3->bytes, 3);
  EXPECT_EQ(u3->type, RY_BINREP_INTEGER);
  EXPECT_EQ(u3->sign_bit, 0);
  EXPECT_EQ(u3->sign_type, '0');
  // byte_first is the offset of the most significant byte: 0 up to 2 for this MSB code, 15 down to
  // 0 for the LSB code of 16 bytes below.
  EXPECT_EQ(u3->byte_first, 0);
  EXPECT_EQ(u3->byte_last, 2);
  EXPECT_EQ(u3->dynamic, 1);

  RY_BINREP_DESCRIP* s16 = RylFindBinrepDescrip("LSB_INT16");
  ASSERT_NE(s16, nullptr);
  EXPECT_EQ(s16->bytes, 16);
  EXPECT_EQ(s16->sign_type, '2');
  EXPECT_EQ(s16->byte_first, 15);
  EXPECT_EQ(s16->byte_last, 0);

  // Each lookup makes its own record.
  RY_BINREP_DESCRIP* again = RylFindBinrepDescrip("MSB_UINT3");
  // u3 has not been freed yet, so its address can't have been reused and a differing pointer
  // proves a separate record.
  EXPECT_NE(again, u3);

  vornex::free_binrep(u3);
  vornex::free_binrep(s16);
  vornex::free_binrep(again);
  vornex::free_binrep(msb2);  // static: ignored
}

TEST(RylFindBinrepDescrip, Refusals) {
  // Refused are a missing, non-numeric or zero size, a size of 128, and an unknown or absent byte
  // order prefix. Size 16 is accepted above, so the upper limit lies between the two.
  for (const char* q :
       {"", "MSB_REAL4", "MSB_INT", "MSB_INTX", "MSB_UINT0", "MSB_UINT128", "XSB_INT3", "UINT3"}) {
    EXPECT_EQ(RylFindBinrepDescrip(q), nullptr) << q;
  }
  EXPECT_EQ(RylFindBinrepDescrip(nullptr), nullptr);
}

TEST(RylGetNativeCTypeInfo, HostTypes) {
  struct Case {
    const char* c_type;
    int data_type;
    int size;
    const char* q_code;
  };
  // The expected codes are those of a little-endian host; only the width of long is worked out
  // from the build.
  const Case kCases[] = {
      {"char", RY_LSB_INTEGER, 1, "INT1"},
      {"unsigned char", RY_LSB_UNSIGNED_INTEGER, 1, "UINT1"},
      {"short", RY_LSB_INTEGER, 2, "LSB_INT2"},
      {"unsigned short", RY_LSB_UNSIGNED_INTEGER, 2, "LSB_UINT2"},
      {"int", RY_LSB_INTEGER, 4, "LSB_INT4"},
      {"unsigned int", RY_LSB_UNSIGNED_INTEGER, 4, "LSB_UINT4"},
      {"long", RY_LSB_INTEGER, static_cast<int>(sizeof(long)),
       sizeof(long) == 8 ? "LSB_INT8" : "LSB_INT4"},
      {"unsigned long", RY_LSB_UNSIGNED_INTEGER, static_cast<int>(sizeof(long)),
       sizeof(long) == 8 ? "LSB_UINT8" : "LSB_UINT4"},
      {"float", RY_PC_REAL, 4, "PC_REAL4"},
      {"double", RY_PC_REAL, 8, "PC_REAL8"},
  };
  for (const Case& c : kCases) {
    // Cleared on each pass so that a result left from the previous type can't satisfy the checks.
    int type = 0;
    int size = 0;
    RY_BINREP_DESCRIP* d = nullptr;
    ASSERT_EQ(RylGetNativeCTypeInfo(c.c_type, &type, &size, &d), 0) << c.c_type;
    EXPECT_EQ(type, c.data_type) << c.c_type;
    EXPECT_EQ(size, c.size) << c.c_type;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->q_code, c.q_code);
  }
}

TEST(RylGetNativeCTypeInfo, Errors) {
  MessageCapture messages;
  int type = 0;
  int size = 0;
  RY_BINREP_DESCRIP* d = nullptr;
  EXPECT_EQ(RylGetNativeCTypeInfo("long double", &type, &size, &d), 1);
  EXPECT_EQ(RylGetNativeCTypeInfo("int", nullptr, &size, &d), 1);
  // Compares the whole captured text, so each failing call must write exactly one message, in call
  // order.
  EXPECT_EQ(messages.text(),
            "RylGetNativeCTypeInfo: c_type input is invalid: long double.\n"
            "RylGetNativeCTypeInfo: one or more inputs is NULL.\n");
}

}  // namespace
