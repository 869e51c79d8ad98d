// Data type names, number format descriptions, the conversion profile and the type
// conversion table, with their lookups and the native type descriptions.
#include <cstdio>
#include <cstring>

#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"

// Supplies the constant tables behind data conversion, together with the functions that search
// them. A type name maps to a type code, a type code and size map through the active profile to a
// target format, and a format's q_code maps to a record of its byte and bit layout. The active
// profile is read from the global Ry_profile at each conversion lookup. Layout records are either
// shared entries of a static array or heap records built on demand for other integer widths; the
// dynamic flag tells them apart, and copying and freeing depend on it.
const RY_DATA_TYPE_NAME Ry_data_type_names[RY_DATA_TYPE_NAME_COUNT] = {
    {RY_NA, "\"N/A\"", 0, 0},
    {RY_ASCII_INTEGER, "ASCII_INTEGER", 1, 0},
    {RY_ASCII_COMPLEX, "ASCII_COMPLEX", 2, 0},
    {RY_MSB_BIT_STRING, "MSB_BIT_STRING", 28, 0},
    {RY_MSB_BIT_STRING, "BIT_STRING", 28, 1},
    {RY_BOOLEAN, "BOOLEAN", 1, 0},
    {RY_CHARACTER, "CHARACTER", 5, 0},
    {RY_IEEE_COMPLEX, "IEEE_COMPLEX", 2, 0},
    {RY_IEEE_COMPLEX, "COMPLEX", 2, 1},
    {RY_IEEE_COMPLEX, "MAC_COMPLEX", 2, 1},
    {RY_IEEE_COMPLEX, "SUN_COMPLEX", 2, 1},
    {RY_DATE, "DATE", 7, 0},
    {RY_IEEE_REAL, "IEEE_REAL", 99, 0},
    {RY_IEEE_REAL, "FLOAT", 99, 1},
    {RY_IEEE_REAL, "MAC_REAL", 99, 1},
    {RY_IEEE_REAL, "REAL", 99, 1},
    {RY_IEEE_REAL, "SUN_REAL", 99, 1},
    {RY_IBM_COMPLEX, "IBM_COMPLEX", 2, 0},
    {RY_IBM_INTEGER, "IBM_INTEGER", 1, 0},
    {RY_IBM_UNSIGNED_INTEGER, "IBM_UNSIGNED_INTEGER", 1, 0},
    {RY_LSB_BIT_STRING, "LSB_BIT_STRING", 28, 0},
    {RY_LSB_BIT_STRING, "VAX_BIT_STRING", 1, 1},
    {RY_LSB_INTEGER, "LSB_INTEGER", 1, 0},
    {RY_LSB_INTEGER, "PC_INTEGER", 1, 1},
    {RY_LSB_INTEGER, "VAX_INTEGER", 1, 1},
    {RY_LSB_UNSIGNED_INTEGER, "LSB_UNSIGNED_INTEGER", 1, 0},
    {RY_LSB_UNSIGNED_INTEGER, "PC_UNSIGNED_INTEGER", 1, 1},
    {RY_LSB_UNSIGNED_INTEGER, "VAX_UNSIGNED_INTEGER", 1, 1},
    {RY_MSB_INTEGER, "MSB_INTEGER", 1, 0},
    {RY_MSB_INTEGER, "INTEGER", 1, 1},
    {RY_MSB_INTEGER, "MAC_INTEGER", 1, 1},
    {RY_MSB_INTEGER, "SUN_INTEGER", 1, 1},
    {RY_MSB_UNSIGNED_INTEGER, "MSB_UNSIGNED_INTEGER", 1, 0},
    {RY_MSB_UNSIGNED_INTEGER, "MAC_UNSIGNED_INTEGER", 1, 1},
    {RY_MSB_UNSIGNED_INTEGER, "SUN_UNSIGNED_INTEGER", 1, 1},
    {RY_MSB_UNSIGNED_INTEGER, "UNSIGNED_INTEGER", 1, 1},
    {RY_PC_COMPLEX, "PC_COMPLEX", 2, 0},
    {RY_PC_REAL, "PC_REAL", 99, 0},
    {RY_TIME, "TIME", 20, 0},
    {RY_VAX_COMPLEX, "VAX_COMPLEX", 2, 0},
    {RY_VAX_REAL, "VAX_REAL", 99, 0},
    {RY_VAX_REAL, "VAX_DOUBLE", 2, 1},
    {RY_VAXG_COMPLEX, "VAXG_COMPLEX", 2, 0},
    {RY_VAXG_REAL, "VAXG_REAL", 99, 0},
    {RY_IBM_REAL, "IBM_REAL", 99, 0},
    {RY_ASCII_BIT_STRING, "ASCII_BIT_STRING", 28, 0},
    {RY_BCD, "BCD", 28, 0},
    {RY_BCD, "BINARY CODED DECIMAL", 28, 1},
    {RY_BCD, "BINARY_CODED_DECIMAL", 28, 1},
    {RY_ASCII_REAL, "ASCII_REAL", 99, 0},
};

namespace {

// Builds the record of an integer format at compile time. Signedness is carried by sign_type, '0'
// in the UINT rows and '2' in the INT rows, and byte_order lists the stored bytes from most to
// least significant: "0..3" for a four-byte MSB format, "3..0" for the LSB one.
constexpr RY_BINREP_DESCRIP integer_format(const char* q_code, std::int8_t bytes, char sign_type,
                                           const char* byte_order) {
  // Value-initialisation clears what is not set below, notably dynamic, parsed and the exponent
  // and mantissa texts. A dynamic of 0 is what keeps free_binrep from releasing a table entry.
  RY_BINREP_DESCRIP d{};
  d.q_code = q_code;
  d.bytes = bytes;
  d.type = RY_BINREP_INTEGER;
  // An integer record names no separate sign bit position, so the field holds -1, which cannot be
  // mistaken for bit 0, the sign position of the IEEE reals.
  d.sign_bit = -1;
  d.sign_type = sign_type;
  d.byte_order = byte_order;
  return d;
}

// Builds the record of a floating-point format. Bits are numbered through the bytes as stored,
// with bit 0 the top bit of byte 0, so a reversed format has its sign far from 0: PC_REAL4 keeps
// it at bit 24, the top bit of byte 3. The order texts list bit ranges from most to least
// significant, and for IEEE_REAL4 they add up to 1 sign + 8 exponent + 23 mantissa = 32 bits.
constexpr RY_BINREP_DESCRIP real_format(const char* q_code, std::int8_t bytes,
                                        std::int32_t sign_bit, std::int32_t exponent_bias,
                                        const char* exponent_order, const char* mantissa_order) {
  RY_BINREP_DESCRIP d{};
  d.q_code = q_code;
  d.bytes = bytes;
  d.type = RY_BINREP_REAL;
  d.sign_bit = sign_bit;
  // Reals have a sign of their own at sign_bit, so sign_type stays at the same '0' that unsigned
  // integers use.
  d.sign_type = '0';
  // The bias fits a mantissa read as 1.f. VAXF_REAL4 stores 1.0 as bytes 80 40 00 00: bits 9..15
  // are 1000000 and bit 0 is 1, which gives 129, and 129 - 129 = 0 is the power of two.
  d.exponent_bias = exponent_bias;
  d.exponent_order = exponent_order;
  // A quoted part is literal text put in front of or between the stored bits. '1.' stands for a
  // leading one that is not stored, while the ten-byte formats store that bit and so list it
  // first, as in "16..16,'.',17..79".
  d.mantissa_order = mantissa_order;
  return d;
}

}  // namespace

// RylFindBinrepDescrip hands out pointers into this array, so a change made through one of them is
// seen by everyone holding that format. The lookup compares q_code on every element, so
// RY_BINREP_COUNT must equal the number of rows: a surplus element would have a null q_code and
// break the strcmp. Names must also stay unique, because the first match wins. The row order has
// no bearing on the lookup.
RY_BINREP_DESCRIP vornex::convert::binrep_descriptions[RY_BINREP_COUNT] = {
    integer_format("UINT1", 1, '0', "0..0"),
    integer_format("INT1", 1, '2', "0..0"),
    integer_format("MSB_UINT2", 2, '0', "0..1"),
    integer_format("MSB_UINT4", 4, '0', "0..3"),
    integer_format("MSB_UINT8", 8, '0', "0..7"),
    integer_format("MSB_INT2", 2, '2', "0..1"),
    integer_format("MSB_INT4", 4, '2', "0..3"),
    integer_format("MSB_INT8", 8, '2', "0..7"),
    integer_format("LSB_UINT2", 2, '0', "1..0"),
    integer_format("LSB_UINT4", 4, '0', "3..0"),
    integer_format("LSB_UINT8", 8, '0', "7..0"),
    integer_format("LSB_INT2", 2, '2', "1..0"),
    integer_format("LSB_INT4", 4, '2', "3..0"),
    integer_format("LSB_INT8", 8, '2', "7..0"),
    real_format("IEEE_REAL4", 4, 0, 127, "1..8", "'1.',9..31"),
    real_format("IEEE_REAL8", 8, 0, 1023, "1..11", "'1.',12..63"),
    real_format("IEEE_REAL10", 10, 0, 16383, "1..15", "16..16,'.',17..79"),
    real_format("VAXF_REAL4", 4, 8, 129, "9..15,0..0", "'1.',1..7,24..31,16..23"),
    real_format("VAXD_REAL8", 8, 8, 129, "9..15,0..0",
                "'1.',1..7,24..31,16..23,40..47,32..39,56..63,48..55"),
    real_format("VAXG_REAL8", 8, 8, 1025, "9..15,0..3",
                "'1.',4..7,24..31,16..23,40..47,32..39,56..63,48..55"),
    real_format("VAXH_REAL16", 16, 8, 16385, "9..15,0..7",
                "'1.',24..31,16..23,40..47,32..39,56..63,48..55,72..79,64..71,88..95,80..87,"
                "104..111,96..103,120..127,112..119"),
    real_format("PC_REAL4", 4, 24, 127, "25..31,16..16", "'1.',17..23,8..15,0..7"),
    real_format("PC_REAL8", 8, 56, 1023, "57..63,48..51",
                "'1.',52..55,40..47,32..39,24..31,16..23,8..15,0..7"),
    real_format("PC_REAL10", 10, 72, 16383, "73..79,64..71",
                "56..56,'.',57..63,48..55,40..47,32..39,24..31,16..23,8..15,0..7"),
};

// The initialisers are positional and must follow the member order of RY_PROFILE. The object is
// mutable and data_translation_profile is read afresh by each call of
// RylGetTypeConversionFromProfile, so changing it redirects later lookups without touching rows
// already handed out.
RY_PROFILE Ry_profile = {2, 2, 0, 2, 1};

// The first index is the profile. Each row gives the source q_code, type and size, then the
// q_code, type and size of the binary target, then the ASCII target. A source size of 0 matches
// any size, and a zero source type ends the profile's rows. Profile 0 aims at LSB integers and VAX
// reals, 1 at MSB and IEEE, 2 at LSB and PC, and 3 is like 0 but uses VAXG for eight-byte reals.
// Complex rows describe one part of the target: an 8-byte IEEE_COMPLEX becomes PC_REAL4 of 4 bytes
// in profile 2.
const RY_TYPE_CONVERSION
    Ry_type_conversion_info[RY_TYPE_CONVERSION_PROFILES][RY_TYPE_CONVERSION_ROWS] = {
        // Profile 0.
        {
            {nullptr, RY_ASCII_INTEGER, 0, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_ASCII_REAL, 0, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 16, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_REAL, 8, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"IEEE_REAL4", RY_IEEE_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_COMPLEX, 16, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_COMPLEX, 20, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL4", RY_IEEE_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_REAL, 8, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_REAL, 10, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"INT1", RY_LSB_INTEGER, 1, "INT1", RY_LSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"LSB_INT2", RY_LSB_INTEGER, 2, "LSB_INT2", RY_LSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"LSB_INT4", RY_LSB_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"LSB_INT8", RY_LSB_INTEGER, 8, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_LSB_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"INT1", RY_MSB_INTEGER, 1, "INT1", RY_LSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"MSB_INT2", RY_MSB_INTEGER, 2, "LSB_INT2", RY_LSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"MSB_INT4", RY_MSB_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_MSB_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"PC_REAL4", RY_PC_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_COMPLEX, 16, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_COMPLEX, 20, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL4", RY_PC_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_REAL, 8, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_REAL, 10, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_COMPLEX, 16, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_COMPLEX, 16, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_REAL, 8, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_REAL, 8, "VAXD_REAL8", RY_VAX_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_COMPLEX, 32, "VAXH_REAL16", RY_VAX_REAL, 16, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_REAL, 16, "VAXH_REAL16", RY_VAX_REAL, 16, RY_ASCII_REAL, 15},
            {"LSB_UINT", RY_LSB_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {"MSB_UINT", RY_MSB_BIT_STRING, 0, "MSB_UINT", RY_MSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {nullptr, RY_ASCII_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0, RY_ASCII_BIT_STRING,
             0},
            {"MSB_UINT", RY_BCD, 0, "MSB_UINT", RY_BCD, 0, RY_ASCII_BIT_STRING, 0},
            {nullptr, 0, 0, nullptr, 0, 0, 0, 0},
        },
        // Profile 1.
        {
            {nullptr, RY_ASCII_INTEGER, 0, "MSB_INT4", RY_MSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_ASCII_REAL, 0, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 8, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 16, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_INTEGER, 4, "MSB_INT4", RY_MSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_REAL, 4, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_REAL, 8, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 1, "UINT1", RY_MSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 2, "MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 4, "MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"IEEE_REAL4", RY_IEEE_COMPLEX, 8, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_COMPLEX, 16, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_COMPLEX, 20, "IEEE_REAL10", RY_IEEE_REAL, 10, RY_ASCII_REAL,
             15},
            {"IEEE_REAL4", RY_IEEE_REAL, 4, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_REAL, 8, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_REAL, 10, "IEEE_REAL10", RY_IEEE_REAL, 10, RY_ASCII_REAL, 15},
            {"INT1", RY_LSB_INTEGER, 1, "INT1", RY_MSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"LSB_INT2", RY_LSB_INTEGER, 2, "MSB_INT2", RY_MSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"LSB_INT4", RY_LSB_INTEGER, 4, "MSB_INT4", RY_MSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"LSB_INT8", RY_LSB_INTEGER, 8, "MSB_INT4", RY_MSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_LSB_UNSIGNED_INTEGER, 1, "UINT1", RY_MSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2, "MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4, "MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8, "MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"INT1", RY_MSB_INTEGER, 1, "INT1", RY_MSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"MSB_INT2", RY_MSB_INTEGER, 2, "MSB_INT2", RY_MSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"MSB_INT4", RY_MSB_INTEGER, 4, "MSB_INT4", RY_MSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_MSB_UNSIGNED_INTEGER, 1, "UINT1", RY_MSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2, "MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4, "MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"PC_REAL4", RY_PC_COMPLEX, 8, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_COMPLEX, 16, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_COMPLEX, 20, "IEEE_REAL10", RY_IEEE_REAL, 10, RY_ASCII_REAL, 15},
            {"PC_REAL4", RY_PC_REAL, 4, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_REAL, 8, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_REAL, 10, "IEEE_REAL10", RY_IEEE_REAL, 10, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_COMPLEX, 8, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_COMPLEX, 16, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_COMPLEX, 16, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_REAL, 4, "IEEE_REAL4", RY_IEEE_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_REAL, 8, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_REAL, 8, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_COMPLEX, 32, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_REAL, 16, "IEEE_REAL8", RY_IEEE_REAL, 8, RY_ASCII_REAL, 15},
            {"LSB_UINT", RY_LSB_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {"MSB_UINT", RY_MSB_BIT_STRING, 0, "MSB_UINT", RY_MSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {nullptr, RY_ASCII_BIT_STRING, 0, "MSB_UINT", RY_MSB_BIT_STRING, 0, RY_ASCII_BIT_STRING,
             0},
            {"MSB_UINT", RY_BCD, 0, "MSB_UINT", RY_BCD, 0, RY_ASCII_BIT_STRING, 0},
            {nullptr, 0, 0, nullptr, 0, 0, 0, 0},
        },
        // Profile 2.
        {
            {nullptr, RY_ASCII_INTEGER, 0, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_ASCII_REAL, 0, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 8, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 16, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_REAL, 4, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_REAL, 8, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"IEEE_REAL4", RY_IEEE_COMPLEX, 8, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_COMPLEX, 16, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_COMPLEX, 20, "PC_REAL10", RY_PC_REAL, 10, RY_ASCII_REAL, 15},
            {"IEEE_REAL4", RY_IEEE_REAL, 4, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_REAL, 8, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_REAL, 10, "PC_REAL10", RY_PC_REAL, 10, RY_ASCII_REAL, 15},
            {"INT1", RY_LSB_INTEGER, 1, "INT1", RY_LSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"LSB_INT2", RY_LSB_INTEGER, 2, "LSB_INT2", RY_LSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"LSB_INT4", RY_LSB_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"LSB_INT8", RY_LSB_INTEGER, 8, "LSB_INT8", RY_LSB_INTEGER, 8, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_LSB_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8,
             RY_ASCII_INTEGER, 12},
            {"INT1", RY_MSB_INTEGER, 1, "INT1", RY_LSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"MSB_INT2", RY_MSB_INTEGER, 2, "LSB_INT2", RY_LSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"MSB_INT4", RY_MSB_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_MSB_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"PC_REAL4", RY_PC_COMPLEX, 8, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_COMPLEX, 16, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_COMPLEX, 20, "PC_REAL10", RY_PC_REAL, 10, RY_ASCII_REAL, 15},
            {"PC_REAL4", RY_PC_REAL, 4, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_REAL, 8, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_REAL, 10, "PC_REAL10", RY_PC_REAL, 10, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_COMPLEX, 8, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_COMPLEX, 16, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_COMPLEX, 16, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_REAL, 4, "PC_REAL4", RY_PC_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_REAL, 8, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_REAL, 8, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_COMPLEX, 32, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_REAL, 16, "PC_REAL8", RY_PC_REAL, 8, RY_ASCII_REAL, 15},
            {"LSB_UINT", RY_LSB_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {"MSB_UINT", RY_MSB_BIT_STRING, 0, "MSB_UINT", RY_MSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {nullptr, RY_ASCII_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0, RY_ASCII_BIT_STRING,
             0},
            {"MSB_UINT", RY_BCD, 0, "MSB_UINT", RY_BCD, 0, RY_ASCII_BIT_STRING, 0},
            {nullptr, 0, 0, nullptr, 0, 0, 0, 0},
        },
        // Profile 3.
        {
            {nullptr, RY_ASCII_INTEGER, 0, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_ASCII_REAL, 0, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_COMPLEX, 16, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_REAL, 8, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {nullptr, RY_IBM_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"IEEE_REAL4", RY_IEEE_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_COMPLEX, 16, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_COMPLEX, 20, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL4", RY_IEEE_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"IEEE_REAL8", RY_IEEE_REAL, 8, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"IEEE_REAL10", RY_IEEE_REAL, 10, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"INT1", RY_LSB_INTEGER, 1, "INT1", RY_LSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"LSB_INT2", RY_LSB_INTEGER, 2, "LSB_INT2", RY_LSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"LSB_INT4", RY_LSB_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"LSB_INT8", RY_LSB_INTEGER, 8, "LSB_INT8", RY_LSB_INTEGER, 8, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_LSB_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8", RY_LSB_UNSIGNED_INTEGER, 8,
             RY_ASCII_INTEGER, 12},
            {"INT1", RY_MSB_INTEGER, 1, "INT1", RY_LSB_INTEGER, 1, RY_ASCII_INTEGER, 5},
            {"MSB_INT2", RY_MSB_INTEGER, 2, "LSB_INT2", RY_LSB_INTEGER, 2, RY_ASCII_INTEGER, 12},
            {"MSB_INT4", RY_MSB_INTEGER, 4, "LSB_INT4", RY_LSB_INTEGER, 4, RY_ASCII_INTEGER, 12},
            {"UINT1", RY_MSB_UNSIGNED_INTEGER, 1, "UINT1", RY_LSB_UNSIGNED_INTEGER, 1,
             RY_ASCII_INTEGER, 5},
            {"MSB_UINT2", RY_MSB_UNSIGNED_INTEGER, 2, "LSB_UINT2", RY_LSB_UNSIGNED_INTEGER, 2,
             RY_ASCII_INTEGER, 12},
            {"MSB_UINT4", RY_MSB_UNSIGNED_INTEGER, 4, "LSB_UINT4", RY_LSB_UNSIGNED_INTEGER, 4,
             RY_ASCII_INTEGER, 12},
            {"PC_REAL4", RY_PC_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_COMPLEX, 16, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_COMPLEX, 20, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL4", RY_PC_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"PC_REAL8", RY_PC_REAL, 8, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"PC_REAL10", RY_PC_REAL, 10, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_COMPLEX, 8, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_COMPLEX, 16, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_COMPLEX, 16, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXF_REAL4", RY_VAX_REAL, 4, "VAXF_REAL4", RY_VAX_REAL, 4, RY_ASCII_REAL, 15},
            {"VAXD_REAL8", RY_VAX_REAL, 8, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXG_REAL8", RY_VAXG_REAL, 8, "VAXG_REAL8", RY_VAXG_REAL, 8, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_COMPLEX, 32, "VAXH_REAL16", RY_VAX_REAL, 16, RY_ASCII_REAL, 15},
            {"VAXH_REAL16", RY_VAX_REAL, 16, "VAXH_REAL16", RY_VAX_REAL, 16, RY_ASCII_REAL, 15},
            {"LSB_UINT", RY_LSB_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {"MSB_UINT", RY_MSB_BIT_STRING, 0, "MSB_UINT", RY_MSB_BIT_STRING, 0,
             RY_ASCII_BIT_STRING, 0},
            {nullptr, RY_ASCII_BIT_STRING, 0, "LSB_UINT", RY_LSB_BIT_STRING, 0, RY_ASCII_BIT_STRING,
             0},
            {"MSB_UINT", RY_BCD, 0, "MSB_UINT", RY_BCD, 0, RY_ASCII_BIT_STRING, 0},
            {nullptr, 0, 0, nullptr, 0, 0, 0, 0},
        },
};

namespace {

// Stores 1 in a two-byte integer and looks at the byte with the lowest address. It is 1 when the
// least significant byte comes first and 0 on a host that puts the most significant byte first.
bool host_is_lsb_first() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  // Copying the byte out reads the object's representation without casting the pointer to another
  // type.
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Picks the q_code for an integer type whose width depends on the platform. The names returned are
// all present in binrep_descriptions, so looking one up yields a static record and allocates
// nothing.
const char* native_int_q_code(bool lsb, bool is_unsigned, std::size_t size) {
  if (size == 8) {
    if (lsb) return is_unsigned ? "LSB_UINT8" : "LSB_INT8";
    return is_unsigned ? "MSB_UINT8" : "MSB_INT8";
  }
  if (size == 2) {
    if (lsb) return is_unsigned ? "LSB_UINT2" : "LSB_INT2";
    return is_unsigned ? "MSB_UINT2" : "MSB_INT2";
  }
  // Any size other than 8 or 2 is taken as 4, so a caller with another width, 1 included, must not
  // come here; the char types name their q_code directly instead.
  if (lsb) return is_unsigned ? "LSB_UINT4" : "LSB_INT4";
  return is_unsigned ? "MSB_UINT4" : "MSB_INT4";
}

// Returns a RyMalloc copy that its holder must release with RyFree, as free_binrep does for the
// texts of dynamic records. The text must not be null because strlen reads it at once; the callers
// in this file test for null first.
char* copy_text(const char* text) {
  const std::size_t length = std::strlen(text);
  // The extra byte is for the terminator: "MSB_INT3" has 8 characters and takes 9 bytes.
  auto* copy = static_cast<char*>(RyMalloc(static_cast<std::int64_t>(length) + 1));
  if (copy == nullptr) vornex::die_text_out_of_memory();
  // Copying length + 1 bytes brings the terminating zero along, so none has to be written
  // separately.
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

// Describes a C type, given by its spelling, as it is laid out on the running host. It returns 0
// with all three outputs set, or 1 after a report. On a little-endian host "unsigned short" gives
// RY_LSB_UNSIGNED_INTEGER, size 2 and the LSB_UINT2 record. Each q_code chosen here is in the
// static table, so the record is shared and the caller does not own it.
int RylGetNativeCTypeInfo(const char* c_type, int* data_type, int* size,
                          RY_BINREP_DESCRIP** binrep) {
  static constexpr const char* kProc = "RylGetNativeCTypeInfo";
  // The check comes before any output is written, so a call with a null argument changes nothing.
  if (c_type == nullptr || data_type == nullptr || size == nullptr || binrep == nullptr) {
    vornex::report("%s: one or more inputs is NULL.", kProc);
    return 1;
  }
  const bool lsb = host_is_lsb_first();
  // The type code carries the host's byte order even for one-byte integers, although their
  // formats, INT1 and UINT1, are the same in both orders.
  const std::int8_t signed_type = lsb ? RY_LSB_INTEGER : RY_MSB_INTEGER;
  const std::int8_t unsigned_type = lsb ? RY_LSB_UNSIGNED_INTEGER : RY_MSB_UNSIGNED_INTEGER;
  const char* q_code = nullptr;
  // The spelling must match exactly. Variants such as "signed char", "unsigned" or "long int" are
  // not recognised and end in the error branch.
  if (std::strcmp(c_type, "char") == 0) {
    *data_type = signed_type, *size = 1, q_code = "INT1";
  } else if (std::strcmp(c_type, "unsigned char") == 0) {
    *data_type = unsigned_type, *size = 1, q_code = "UINT1";
  } else if (std::strcmp(c_type, "short") == 0) {
    *data_type = signed_type, *size = 2, q_code = lsb ? "LSB_INT2" : "MSB_INT2";
  } else if (std::strcmp(c_type, "unsigned short") == 0) {
    *data_type = unsigned_type, *size = 2, q_code = lsb ? "LSB_UINT2" : "MSB_UINT2";
  } else if (std::strcmp(c_type, "int") == 0) {
    *data_type = signed_type, *size = static_cast<int>(sizeof(int));
    // The q_code is chosen by the same sizeof that is reported as the size, so the two cannot
    // disagree on a platform with another int width.
    q_code = native_int_q_code(lsb, false, sizeof(int));
  } else if (std::strcmp(c_type, "unsigned int") == 0) {
    *data_type = unsigned_type, *size = static_cast<int>(sizeof(unsigned int));
    q_code = native_int_q_code(lsb, true, sizeof(unsigned int));
  } else if (std::strcmp(c_type, "long") == 0) {
    *data_type = signed_type, *size = static_cast<int>(sizeof(long));
    // The width of long is what really varies: on a little-endian host an 8-byte long, as on
    // 64-bit Linux, gives LSB_INT8, and a 4-byte long, as on 64-bit Windows, gives LSB_INT4.
    q_code = native_int_q_code(lsb, false, sizeof(long));
  } else if (std::strcmp(c_type, "unsigned long") == 0) {
    *data_type = unsigned_type, *size = static_cast<int>(sizeof(unsigned long));
    q_code = native_int_q_code(lsb, true, sizeof(unsigned long));
  } else if (std::strcmp(c_type, "float") == 0) {
    *data_type = RY_PC_REAL, *size = 4, q_code = "PC_REAL4";
  } else if (std::strcmp(c_type, "double") == 0) {
    *data_type = RY_PC_REAL, *size = 8, q_code = "PC_REAL8";
  } else {
    // No output has been assigned on this path, so the caller's variables keep their earlier
    // values.
    vornex::report("%s: c_type input is invalid: %s.", kProc, c_type);
    return 1;
  }
  *binrep = RylFindBinrepDescrip(q_code);
  // By now data_type and size have been written and *binrep is null, so callers must go by the
  // return value and not by whether the outputs changed.
  if (*binrep == nullptr) {
    vornex::report("%s: couldn't find binrep descrip for q_code = %s", kProc, q_code);
    return 1;
  }
  return 0;
}

// Finds the first row of the active profile that fits the source type and size. The row returned
// belongs to the static table and must not be freed. With profile 2, RY_IEEE_REAL of size 4 gives
// the PC_REAL4 row, and RY_ASCII_REAL of size 23 gives the PC_REAL8 row because its src_size is 0.
// A null result means either a bad profile number, which is reported, or no fitting row, which is
// not; RY_CHARACTER, for one, has no row.
const RY_TYPE_CONVERSION* RylGetTypeConversionFromProfile(int data_type, int size) {
  static constexpr const char* kProc = "RylGetTypeConversionFromProfile";
  const int profile = Ry_profile.data_translation_profile;
  // Ry_profile can be changed at run time, so its index is checked here, before it selects a block
  // of the table.
  if (profile < 0 || profile >= RY_TYPE_CONVERSION_PROFILES) {
    vornex::report(
        "%s: internal error:\nRy_profile.data_translation_profile = %d\n"
        "is out of the range of the Ry_type_conversion_info array.",
        kProc, profile);
    return nullptr;
  }
  // Sizes are compared as whole numbers: a size beyond the signed 8-bit range must not
  // wrap around onto the row of a small size.
  for (const RY_TYPE_CONVERSION& row : Ry_type_conversion_info[profile]) {
    // The end row must be caught before the comparison below. Its type and size are both 0, so a
    // search for data_type 0 would otherwise match it at any size and return a row without a
    // target.
    if (row.src_data_type == 0) break;
    // With the wider comparison, a size of 260 stays 260; cut down to eight bits it would become 4
    // and pick the row of a four-byte value. As the first match wins, a size-0 row placed ahead of
    // sized rows of the same type would hide them.
    if (row.src_data_type == data_type && (row.src_size == 0 || row.src_size == size)) {
      return &row;
    }
  }
  return nullptr;
}

// Looks the name up among the static records and, failing that, builds a record from an integer
// name of the form MSB_ or LSB_, then INT or UINT, then a byte count. "MSB_UINT3" has no static
// record and becomes a 3-byte unsigned one. The caller owns a record whose dynamic is 1 and must
// hand it to free_binrep. Nothing is cached, so asking twice for such a name gives two separate
// records.
static RY_BINREP_DESCRIP* ryl_find_binrep_descrip(const char* q_code) {
  if (q_code == nullptr || q_code[0] == '\0') return nullptr;
  // Static records come first, so common widths such as MSB_INT4 never cause an allocation and all
  // callers share one record for them.
  for (RY_BINREP_DESCRIP& d : vornex::convert::binrep_descriptions) {
    if (std::strcmp(d.q_code, q_code) == 0) return &d;
  }
  // "INT" is also found inside "UINT", so one search serves both signednesses. A real format that
  // is not in the table, such as "IEEE_REAL16", has no "INT" and ends here with null.
  const char* int_at = std::strstr(q_code, "INT");
  if (int_at == nullptr) return nullptr;
  short bytes = 0;
  // The count is read straight after "INT", so in "MSB_UINT3" the scan starts at "3". The bare
  // names LSB_UINT and MSB_UINT in the conversion table have no digits there and give null until a
  // size is appended. Text after the digits is not examined.
  if (std::sscanf(int_at + 3, "%hd", &bytes) != 1) return nullptr;
  char sign_type = 0;
  // The underscore keeps the two tests apart, since "_UINT" does not contain "_INT". When neither
  // is present sign_type stays 0, and the check below refuses the name.
  if (std::strstr(q_code, "_UINT") != nullptr) {
    sign_type = '0';
  } else if (std::strstr(q_code, "_INT") != nullptr) {
    sign_type = '2';
  }
  // The byte order counts only as a prefix of the name. "INT3" alone would have a size but no
  // order, and is refused.
  const bool msb = std::strncmp(q_code, "MSB_", 4) == 0;
  const bool lsb = std::strncmp(q_code, "LSB_", 4) == 0;
  // A record without a size, a signedness or a byte order could never be converted; the
  // size must also fit the record's one-byte field.
  if (bytes < 1 || bytes > 127 || sign_type == 0 || (!msb && !lsb)) return nullptr;
  // Allocation waits until the name has passed all checks, so the early returns above have nothing
  // to release.
  auto* d = static_cast<RY_BINREP_DESCRIP*>(RyMalloc(sizeof(RY_BINREP_DESCRIP)));
  if (d == nullptr) vornex::die_reported("RylFindBinrepDescrip: RyMalloc failed! Out of memory!");
  // Clearing the record leaves exponent_order and mantissa_order null. duplicate_binrep tests
  // these pointers and free_binrep passes them to RyFree, so neither may meet an indeterminate
  // value.
  std::memset(d, 0, sizeof *d);
  // The record needs its own copy because the caller's string may not outlive it, and because
  // free_binrep releases q_code.
  d->q_code = copy_text(q_code);
  d->bytes = static_cast<std::int8_t>(bytes);
  d->type = RY_BINREP_INTEGER;
  d->sign_bit = 0;
  d->sign_type = sign_type;
  // No order text is made for a built record; the two byte positions set next carry the same
  // information.
  d->byte_order = nullptr;
  // byte_first is the position of the most significant byte and byte_last that of the least
  // significant. Three bytes give 0 and 2 for MSB, and 2 and 0 for LSB.
  d->byte_first = static_cast<std::int16_t>(msb ? 0 : bytes - 1);
  d->byte_last = static_cast<std::int16_t>(msb ? bytes - 1 : 0);
  // The byte range is filled in directly and there is no byte_order text to derive it from, so the
  // record is marked as parsed from the start.
  d->parsed = 1;
  // This flag makes the record count as heap-owned. Without it free_binrep would leave the record
  // allocated, and duplicate_binrep would share the pointer instead of copying.
  d->dynamic = 1;
  return d;
}

// Runs the lookup through public_call with nullptr as the failure value, the same result as for an
// unknown name, so callers have one case to test. The ownership rule of the inner function passes
// through unchanged.
RY_BINREP_DESCRIP* RylFindBinrepDescrip(const char* q_code) {
  return vornex::public_call("RylFindBinrepDescrip", nullptr,
                             [&] { return ryl_find_binrep_descrip(q_code); });
}

namespace vornex {

// Gives a second holder its own reference to a format. A static record is returned as it is, while
// a dynamic one is copied with all its texts, so each holder can call free_binrep on its own
// pointer without affecting the other. Null gives null.
RY_BINREP_DESCRIP* duplicate_binrep(const RY_BINREP_DESCRIP* desc) {
  if (desc == nullptr) return nullptr;
  // Casting const away is valid for the static records because their array is not const. The
  // result is still the shared entry, so writing through it changes the format for everyone.
  if (desc->dynamic != 1) return const_cast<RY_BINREP_DESCRIP*>(desc);
  auto* d = static_cast<RY_BINREP_DESCRIP*>(RyMalloc(sizeof(RY_BINREP_DESCRIP)));
  if (d == nullptr) die_reported("RyDuplicateTree: RyMalloc failed! Out of memory!");
  *d = *desc;
  // The structure assignment above copied only the pointers. Each text has to be replaced by its
  // own copy, or freeing both records would release the same memory twice.
  d->q_code = desc->q_code != nullptr ? copy_text(desc->q_code) : nullptr;
  // Records built by the lookup have no order texts, and copy_text cannot take null, so a missing
  // text stays missing in the copy.
  d->byte_order = desc->byte_order != nullptr ? copy_text(desc->byte_order) : nullptr;
  d->exponent_order = desc->exponent_order != nullptr ? copy_text(desc->exponent_order) : nullptr;
  d->mantissa_order = desc->mantissa_order != nullptr ? copy_text(desc->mantissa_order) : nullptr;
  return d;
}

// Releases a record obtained from RylFindBinrepDescrip or duplicate_binrep. Null and static
// records are ignored, so a holder need not know which kind it has, but a dynamic record must be
// passed here only once.
void free_binrep(RY_BINREP_DESCRIP* desc) {
  if (desc == nullptr || desc->dynamic != 1) return;
  // In a dynamic record these texts come from copy_text, so RyFree is the matching release; the
  // casts only remove the const of the fields. The static records point at string literals, which
  // is why the dynamic test has to come first.
  RyFree(const_cast<char*>(desc->q_code));
  // This and the next two pointers are null in a record built from an integer name, so the
  // function relies on RyFree accepting null.
  RyFree(const_cast<char*>(desc->byte_order));
  RyFree(const_cast<char*>(desc->exponent_order));
  RyFree(const_cast<char*>(desc->mantissa_order));
  // The record goes last because the text pointers released above are read from it.
  RyFree(desc);
}

}  // namespace vornex
