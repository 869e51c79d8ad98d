// Public face of the data conversion: data type codes and names, number format
// descriptions, the conversion profile, the conversion plan (stream decomposition tree)
// with its builder, the engine that feeds stored bytes through a plan, and the label
// update after conversion.
#ifndef VORNEX_CONVERT_CONVERT_H
#define VORNEX_CONVERT_CONVERT_H

#include <cstdint>

#include "access/ry.h"
#include "label/tev.h"

// ---- Data type codes ----
// Codes 12, 23 and 24 are unused.
constexpr std::int8_t RY_NA = 0;
constexpr std::int8_t RY_ASCII_INTEGER = 1;
constexpr std::int8_t RY_ASCII_COMPLEX = 2;
constexpr std::int8_t RY_MSB_BIT_STRING = 3;
constexpr std::int8_t RY_BOOLEAN = 4;
constexpr std::int8_t RY_CHARACTER = 5;
constexpr std::int8_t RY_IEEE_COMPLEX = 6;
constexpr std::int8_t RY_DATE = 7;
constexpr std::int8_t RY_IEEE_REAL = 8;
constexpr std::int8_t RY_IBM_COMPLEX = 9;
constexpr std::int8_t RY_IBM_INTEGER = 10;
constexpr std::int8_t RY_IBM_UNSIGNED_INTEGER = 11;
constexpr std::int8_t RY_LSB_BIT_STRING = 13;
constexpr std::int8_t RY_LSB_INTEGER = 14;
constexpr std::int8_t RY_LSB_UNSIGNED_INTEGER = 15;
constexpr std::int8_t RY_MSB_INTEGER = 16;
constexpr std::int8_t RY_MSB_UNSIGNED_INTEGER = 17;
constexpr std::int8_t RY_PC_COMPLEX = 18;
constexpr std::int8_t RY_PC_REAL = 19;
constexpr std::int8_t RY_TIME = 20;
constexpr std::int8_t RY_VAX_COMPLEX = 21;
constexpr std::int8_t RY_VAX_REAL = 22;
constexpr std::int8_t RY_VAXG_COMPLEX = 25;
constexpr std::int8_t RY_VAXG_REAL = 26;
constexpr std::int8_t RY_IBM_REAL = 27;
constexpr std::int8_t RY_ASCII_BIT_STRING = 28;
constexpr std::int8_t RY_BCD = 29;
constexpr std::int8_t RY_ASCII_REAL = 99;

// One row of Ry_data_type_names: a label spelling of a data type code.
struct RY_DATA_TYPE_NAME {
  std::int32_t data_type;   // the data type code
  const char* name;         // the label spelling
  std::int32_t ascii_type;  // code of the type's text form (0 none)
  std::uint8_t is_alias;    // 1: an alternative spelling, skipped by code-to-name lookups
};

constexpr int RY_DATA_TYPE_NAME_COUNT = 50;
// The 50 rows, searched linearly; each code has one canonical (is_alias 0) row.
extern const RY_DATA_TYPE_NAME Ry_data_type_names[RY_DATA_TYPE_NAME_COUNT];

// ---- Number format descriptions ----
constexpr std::int8_t RY_BINREP_INTEGER = 0;
constexpr std::int8_t RY_BINREP_REAL = 1;

// One element of a parsed bit order: a range of bit numbers (first to last, in that
// order) or one of the three mantissa markers.
struct RY_BIT_RANGE {
  std::int16_t first;  // first bit, or a marker code below
  std::int16_t last;   // last bit (equal to first for a marker)
};
constexpr std::int16_t RY_MARK_IMPLICIT_ONE = -1;   // '1.'
constexpr std::int16_t RY_MARK_IMPLICIT_ZERO = -2;  // '0.'
constexpr std::int16_t RY_MARK_POINT = -3;          // '.' after an explicit integer bit
constexpr int RY_MAX_ORDER_ELEMENTS = 24;

// A binary number format. Bit n of a value lies in byte n / 8 from the value's first byte
// and is the bit with mask 0x80 >> (n % 8) there.
struct RY_BINREP_DESCRIP {
  const char* q_code;          // the format's name (owned when dynamic)
  std::int8_t bytes;           // size of one value
  std::int8_t type;            // RY_BINREP_INTEGER or RY_BINREP_REAL
  std::int32_t sign_bit;       // sign bit of a real; -1 static integers, 0 run-time ones
  char sign_type;              // integers: '0' unsigned, '2' two's complement; reals '0'
  const char* byte_order;      // integers: "first..last" byte range text, or null
  std::int32_t exponent_bias;  // reals
  const char* exponent_order;  // reals: exponent bits, most significant first
  const char* mantissa_order;  // reals: mantissa bits with one marker element
  std::uint8_t dynamic;        // 1: made at run time, owned by the plan node holding it
  // The parsed forms of the order texts, filled once at the first conversion (run-time
  // integer records are made with their byte order already parsed).
  std::uint8_t parsed;      // 0 not yet, 1 parsed, 2 the texts do not parse
  std::int16_t byte_first;  // integers: most significant byte index
  std::int16_t byte_last;   // integers: least significant byte index
  std::int8_t exponent_count;
  std::int8_t mantissa_count;
  RY_BIT_RANGE exponent[RY_MAX_ORDER_ELEMENTS];
  RY_BIT_RANGE mantissa[RY_MAX_ORDER_ELEMENTS];
};

constexpr int RY_BINREP_COUNT = 24;
// The 24 static descriptions, in lookup order (parsed in place at the first conversion).
namespace vornex::convert {
extern RY_BINREP_DESCRIP binrep_descriptions[RY_BINREP_COUNT];
}  // namespace vornex::convert

// ---- Conversion profile ----
// Defaults: ascii_src_dst_format 2, binary_src_dst_format 2, dst_alignment_type 0,
// data_translation_profile 2, check_ASCII_writes 1.
extern RY_PROFILE Ry_profile;

// One row of Ry_type_conversion_info.
struct RY_TYPE_CONVERSION {
  const char* src_q_code;     // source description, or null
  std::int8_t src_data_type;  // key; 0 ends a row set
  std::int8_t src_size;       // key; 0 matches every size
  const char* dst_q_code;     // target description
  std::int8_t dst_data_type;
  std::int8_t dst_size;         // 0: the size of the source
  std::int8_t dst_ascii_type;   // data type of the text form (1, 99 or 28)
  std::int8_t dst_ascii_width;  // default text width (0 for bit strings)
};

constexpr int RY_TYPE_CONVERSION_PROFILES = 4;
constexpr int RY_TYPE_CONVERSION_ROWS = 49;  // 48 rows and a terminator
extern const RY_TYPE_CONVERSION Ry_type_conversion_info[RY_TYPE_CONVERSION_PROFILES]
                                                       [RY_TYPE_CONVERSION_ROWS];

// Describes a native C type ("char", "unsigned char", "short", "unsigned short", "int",
// "unsigned int", "long", "unsigned long", "float", "double"). Returns 0 with the data type,
// size and a static description filled, or 1 after reporting an error.
int RylGetNativeCTypeInfo(const char* c_type, int* data_type, int* size,
                          RY_BINREP_DESCRIP** binrep);

// The first row of the profile's row set for the type and size, or null (no message).
const RY_TYPE_CONVERSION* RylGetTypeConversionFromProfile(int data_type, int size);

// The description of a q_code, or null (no message). A static record is returned as is;
// an integer q_code without a static record ("MSB_UINT5") gives a new record with
// dynamic = 1, owned by the caller and released with vornex::free_binrep (or with the plan
// node that holds it).
RY_BINREP_DESCRIP* RylFindBinrepDescrip(const char* q_code);

// ---- Conversion plan ----
// Conversion types.
constexpr std::int8_t SKIP = 0;
constexpr std::int8_t BINARY_TO_BINARY = 1;
constexpr std::int8_t COPY = 2;
constexpr std::int8_t ASCII_TO_BINARY = 3;
constexpr std::int8_t BINARY_TO_ASCII = 4;

// One side (stored or delivered) of a planned field or group.
struct SDT_side {
  std::int32_t start_offset;    // offset of the first repetition within the parent's one
  std::int32_t bytes_received;  // source: bytes of the current item already received
  std::int32_t size;            // bytes of one repetition
  unsigned char* ptr;           // source: item to convert; destination: where it goes
  std::int8_t KAL_data_type;    // data type code; -1 on groups and made-up SPAREs
  RY_BINREP_DESCRIP* binrep;    // description, or null; owned when dynamic
  char format_spec[15];         // destination: print format of a text field
  std::int8_t alignment_req;    // destination: 1, 2, 4 or 8
};

// The plan of one label node, hung in its app_slot1 (allocated zero-filled, owned by the
// label node).
struct SDT_node {
  std::int32_t total_repetitions;
  std::int32_t current_repetition;
  SDT_side src;
  SDT_side dst;
  std::int8_t conversion_type;
  std::int32_t partial_len;    // bytes of the current item held in the partial-item buffer
  unsigned char* partial_buf;  // the shared partial-item buffer while in use (not owned)
};

// A plan is the label subtree whose nodes carry SDT_node records.
using SDT = TEVTREE;

// Builds the plan into `node` (a private parentless copy: keywords are added and changed).
// Returns node, or null after reporting; the caller then releases it with RylFreeSDT.
TEVTREE* RylCreateSDT(TEVTREE* node, int src_interchange_format);
// Post-order walk of the subtree: mode 0 builds plan nodes, mode 1 updates keywords.
// Returns 0 or the first non-zero result.
int RylWalkSDT(TEVTREE* node, int mode, int src_interchange_format, int dst_interchange_format);
// 0 success, 1 error, -1 when the keywords of a table-like object could not be read.
int RylBuildSDTNode(TEVTREE* node, int src_format, int dst_format);
// Fills a leaf's conversion parameters. 0, or 1 after reporting.
int RylDetermineConvertParameters(TEVTREE* node, int src_format, int dst_format);
// Inserts a gap SPARE before the node, or reports an overlap. 0.
int RylCheckForGapInSrcData(TEVTREE* node);
// A zero-filled plan node (caller owns; RylFreeSDTNode). Memory exhausted: see
// vornex_set_out_of_memory_handler (the plan functions give null or 1).
SDT_node* RylNewSDTNode();
// Gives a group the largest alignment among its planned children and, when its planned
// left sibling's destination ends off that alignment, pastes a padding SPARE before it
// (a warning). 0.
int RylDetermineRepNodeAlignment(TEVTREE* node);
// Plans a COLUMN whose `items` items of `item_bytes` bytes start `item_offset` bytes apart:
// builds the repeated item, its spacer and the last item as planned COLUMN children of
// the column. 0, or 1 after reporting.
int RylExpandItemOffsetColumn(TEVTREE* node, std::int32_t items, std::int32_t item_bytes,
                              std::int32_t item_offset, int src_format, int dst_format);

// Navigation among planned nodes (nodes with an empty app_slot1 are skipped); null when
// there is none.
TEVTREE* RylSDTLeftmostChild(TEVTREE* node);
TEVTREE* RylSDTRightmostChild(TEVTREE* node);
TEVTREE* RylSDTLeftSibling(TEVTREE* node);
TEVTREE* RylSDTRightSibling(TEVTREE* node);

// The processing copy of a plan (caller owns; RylFreeSDT): no keywords, only planned
// nodes, equal descriptions turned into copies and copied runs merged.
TEVTREE* RylStripSDT(TEVTREE* sdt);
// Releases the node, its subtree and all its right siblings with their keywords, texts and
// plan nodes (cut the node from its parent first). A null node is ignored.
void RylFreeSDT(TEVTREE* node);
// Releases one plan node and its dynamic descriptions. A null node is ignored.
void RylFreeSDTNode(SDT_node* sdt_node);

// ---- Engine ----
// Attaches the destination buffer and resets the counters. Returns the first leaf to feed,
// or null when an argument is missing or the root has no plan node.
TEVTREE* RylInitSDT(TEVTREE* sdt, unsigned char* dst_buffer);
// The next leaf in processing order, or null when the plan is complete.
TEVTREE* RylNextSDTNode(TEVTREE* leaf);
// Feeds `len` source bytes through the plan starting at *current (updated). 0: every byte
// consumed and the plan not complete; 1: the plan is complete (bytes after its end are not
// consumed).
int RylProcessSDT(const unsigned char* src_bytes, std::int32_t len, TEVTREE** current);
// Converts one item from src.ptr to dst.ptr. 0, or 1 after reporting.
int RylConvert(SDT_node* sdt_node);
// Bit-level conversion of one value. 0, or 1 when the value did not convert cleanly (a
// statistics counter was raised) or the descriptions cannot be converted into one another.
int RylBinrepConvert(RY_BINREP_DESCRIP* src_desc, RY_BINREP_DESCRIP* dst_desc,
                     const unsigned char* src_bytes, unsigned char* dst_bytes);

// ---- Label update ----
// Rewrites the planned label copy to describe the converted data and removes its plan. 0.
int RylUpdateLabelFromSDT(TEVTREE* node, int dst_format);
// The per-node step of the update (src_format is not consulted). 0.
int RylUpdateNodeKwdsFromSDT(TEVTREE* node, int src_format, int dst_format);

namespace vornex {

// RylCreateSDT for an image copy whose samples within a line lie `sample_offset` bytes
// apart (0: next to each other, as RylCreateSDT plans them); such an image is planned as
// lines of LINE_PREFIX_BYTES, the spaced samples and LINE_SUFFIX_BYTES.
TEVTREE* create_image_plan(TEVTREE* node, int src_interchange_format, std::int32_t sample_offset);

// The cumulative conversion statistics of the calling thread, in their order.
struct ConversionStatistics {
  std::uint32_t int_truncations;
  std::uint32_t neg_to_unsigned_int_conversions;
  std::uint32_t exponent_underflows;
  std::uint32_t exponent_overflows;
  std::uint32_t precision_losses;
};
[[nodiscard]] ConversionStatistics conversion_statistics();

// A copy of a plan node (caller owns; RylFreeSDTNode); its dynamic descriptions are
// duplicated so that the copy owns its own. Null for a null node; exits when memory is
// exhausted. Used when a planned tree is duplicated.
SDT_node* duplicate_sdt_node(const SDT_node* node);
// A copy of a dynamic description (caller owns; free_binrep); a static one is returned as
// is. Null for null.
RY_BINREP_DESCRIP* duplicate_binrep(const RY_BINREP_DESCRIP* desc);
// Releases a dynamic description (its q_code and byte order texts and the record); static
// descriptions and null are ignored.
void free_binrep(RY_BINREP_DESCRIP* desc);

}  // namespace vornex

#endif  // VORNEX_CONVERT_CONVERT_H
