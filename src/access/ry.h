// Public face of the object access library: the object record, keyword helpers, record
// streams, label files, image reading, HFD histograms and image handles. The memory
// wrappers and the message stream come with it from common/base.h.
#ifndef VORNEX_ACCESS_RY_H
#define VORNEX_ACCESS_RY_H

#include <cstdint>
#include <cstdio>

#include "common/base.h"
#include "label/tev.h"

struct stream_id;
struct image_handle;

// The conversion profile: five signed one-byte settings, in this order.
struct RY_PROFILE {
  std::int8_t ascii_src_dst_format;
  std::int8_t binary_src_dst_format;
  std::int8_t dst_alignment_type;
  std::int8_t data_translation_profile;
  std::int8_t check_ASCII_writes;
};

// The object record handed back by the reading operations.
struct RY_Object {
  TEVTREE* tevtree;             // owned label copy describing data_ptr
  unsigned char* data_ptr;      // owned data block in native form
  std::int64_t size;            // bytes in data_ptr
  struct stream_id* stream_id;  // open stream of an image-handle record, else null
  std::int32_t is_in_memory;    // 1 when data_ptr holds data read into memory
  void* appl1;                  // the image_handle of an image-handle record
  RY_PROFILE profile;           // the profile as it stood when the data was produced
};

// The functions have C linkage: C programs call them through <vornex/vornex.h>.
extern "C" {

// ---- Object records ----
// The memory wrappers and the message stream (RyMalloc, RyReportError, ...) are declared
// in common/base.h, included above.
RY_Object* RyNewRyObject();
int RyDeleteObject(RY_Object* object);

// ---- Object classes, encodings, storage and interchange codes ----
constexpr std::int32_t RY_UNKNOWN_CLASS = 0;
constexpr std::int32_t RY_ALIAS = 1;
constexpr std::int32_t RY_ARRAY = 2;
constexpr std::int32_t RY_BIT_COLUMN = 3;
constexpr std::int32_t RY_BIT_ELEMENT = 4;
constexpr std::int32_t RY_COLLECTION = 5;
constexpr std::int32_t RY_COLUMN = 6;
constexpr std::int32_t RY_CONTAINER = 7;
constexpr std::int32_t RY_ELEMENT = 8;
constexpr std::int32_t RY_GAZETTEER = 9;
constexpr std::int32_t RY_HISTOGRAM = 10;
constexpr std::int32_t RY_HISTORY = 11;
constexpr std::int32_t RY_IMAGE = 12;
constexpr std::int32_t RY_PALETTE = 13;
constexpr std::int32_t RY_QUBE = 14;
constexpr std::int32_t RY_SERIES = 15;
constexpr std::int32_t RY_SPECTRUM = 16;
constexpr std::int32_t RY_TABLE = 17;

// Image encodings (the encoding_type of RyGetImageKeywords).
constexpr std::int32_t RY_UNKNOWN_ENCODING = 0;
constexpr std::int32_t RY_UNCOMPRESSED_ENCODING = 1;
constexpr std::int32_t RY_HFD_ENCODING = 2;
constexpr std::int32_t RY_PREVIOUS_PIXEL_ENCODING = 3;
constexpr std::int32_t RY_CLEMENTINE_ENCODING = 4;
constexpr std::int32_t RY_GIF_ENCODING = 5;

// Band storage (the band_storage_type of RyGetImageKeywords); 0 is none or unknown.
constexpr std::int32_t BAND_SEQUENTIAL = 1;
constexpr std::int32_t LINE_INTERLEAVED = 2;
constexpr std::int32_t SAMPLE_INTERLEAVED = 3;

// Interchange formats; 0 is invalid.
constexpr std::int32_t RY_ASCII_INTERCHANGE = 1;
constexpr std::int32_t RY_BINARY_INTERCHANGE = 2;

// Table storage (RyGetTableStorageType); 0 is failure.
constexpr std::int32_t RY_ROW_MAJOR = 1;
constexpr std::int32_t RY_COLUMN_MAJOR = 2;

// RyDuplicateTree option bits.
constexpr std::int32_t RY_DUP_NO_KEYWORDS = 1;
constexpr std::int32_t RY_DUP_NO_COMMENTS = 2;
constexpr std::int32_t RY_DUP_NO_PLANS = 4;

// ---- Keyword helpers ----
// Keyword names are wildcard patterns looked up in the given object alone. Statuses are
// 0 for success and 1 for failure.
std::int32_t RyGetObjectClass(const TEVTREE* object);
// The class name of a class code, or "RY_UNKNOWN_CLASS"; static text.
const char* RyGetClassName(std::int32_t class_code);
int RyKwdValuetoLong(const char* keyword_name, TEVTREE* object, std::int32_t* value);
int RyKwdValuetoDouble(const char* keyword_name, TEVTREE* object, double* value);
// On success *value points at the keyword's value text inside the tree (not a copy).
int RyKwdValuetoStr(const char* keyword_name, TEVTREE* object, char** value);
int RyLongtoKwdValue(const char* keyword_name, TEVTREE* object, std::int32_t value);
int RyStrtoKwdValue(const char* keyword_name, TEVTREE* object, const char* value);
int RyDeleteKwd(const char* keyword_name, TEVTREE* object);
// The caller owns the array and each text (RyFree each entry, then the array).
int RySequencetoStrArray(const char* keyword_name, TEVTREE* object, char*** values,
                         std::int32_t* count);
// The caller owns the array (RyFree).
int RySequencetoLongArray(const char* keyword_name, TEVTREE* object, std::int32_t** values,
                          std::int32_t* count);
std::int32_t RyGetObjectInterchangeFormat(TEVTREE* object);
// *sample_type_str points into the tree.
int RyGetImageKeywords(TEVTREE* image, std::int32_t* lines, std::int32_t* line_samples,
                       std::int32_t* sample_bits, char** sample_type_str, std::int32_t* bands,
                       std::int32_t* band_storage_type, std::int32_t* line_prefix_bytes,
                       std::int32_t* line_suffix_bytes, std::int32_t* encoding_type);
int RyGetTableKeywords(TEVTREE* table, std::int32_t* rows, std::int32_t* row_bytes,
                       std::int32_t* row_prefix_bytes, std::int32_t* row_suffix_bytes,
                       std::int32_t* interchange_format, std::int32_t* table_storage_type);
std::int32_t RyGetTableStorageType(TEVTREE* table);
// A new parentless copy of the node and its subtree (caller owns; TevFreeTree, or the
// plan release when it carries plan nodes); null for a null node.
TEVTREE* RyDuplicateTree(const TEVTREE* object, std::int32_t options);
int RyNormalizeObjectKeywords(TEVTREE* object);
// Static text: the canonical name of a data type code, or "UNK".
const char* RyTypeCodetoName(std::int32_t data_type);
// Strips enclosing double quotes from `name` in place; 0 when the name is unknown.
std::int32_t RyTypeNametoCode(char* name, std::int32_t interchange_format);

// ---- Record streams ----
constexpr std::int32_t RY_UNKNOWN_RECORD_TYPE = 0;
constexpr std::int32_t RY_FIXED_LENGTH = 1;
constexpr std::int32_t RY_STREAM = 2;
constexpr std::int32_t RY_VARIABLE_LENGTH = 3;
constexpr std::int32_t RY_UNDEFINED_RECORD_TYPE = 4;
constexpr std::int32_t RY_GIF = 5;

constexpr std::uint32_t RY_IS_SEEKABLE = 1;
constexpr std::uint32_t RY_ADD_LF = 2;

// An open record stream. Released with RylCloseStream.
struct stream_id {
  char* filename;             // owned: the name under which the file opened
  std::int32_t record_type;   // RY_FIXED_LENGTH ... RY_GIF
  std::int32_t record_bytes;  // record length (largest allowed for variable length)
  std::FILE* fp;              // the open file
  unsigned char* buf;         // owned record buffer of buf_siz + 20 bytes
  std::int32_t buf_siz;
  std::int64_t current_position;  // bytes, or records passed for RY_VARIABLE_LENGTH
  std::uint32_t flags;            // RY_IS_SEEKABLE, RY_ADD_LF
};

// A new open stream (caller owns; RylCloseStream), or null after a message.
stream_id* RylOpenStream(const char* filename, std::int32_t record_type, std::int32_t record_bytes,
                         std::int32_t file_records, const char* read_write_mode);
// 0 read, 1 end of file, -1 error. When *buf_ptr is null it is set to the stream's buf.
int RylReadStream(stream_id* stream, std::int32_t bytes_to_read, unsigned char** buf_ptr,
                  std::int64_t record_position, std::int32_t* bytes_read);
// 0 done, 1 end of file while skipping forward, -1 error.
int RylSeek(stream_id* stream, std::int64_t new_position);
// Closes the file and releases the descriptor; 0.
int RylCloseStream(stream_id* stream);
// A zero-filled descriptor (caller owns); memory exhausted: see
// vornex_set_out_of_memory_handler.
stream_id* RylNewStreamDescriptor();

// ---- Label files and file keywords ----
// The root of the label (caller owns; TevFreeTree), or null after a message.
TEVTREE* RyParseLabelFile(const char* label_file, const char* message_file,
                          std::int16_t expand_flags, std::int16_t suppress_messages);
// For a caller that found no image object in the label as it is spelled, to tell its
// user whether the any-case mode of the label library (TevSetAnyCase) would read it: 1
// when the label file, read with that mode on, has an object whose class ends in IMAGE;
// else 0. `root` is the tree the label gave as it is spelled (or null), left as it is: the
// file is read again only when that tree spells a class or keyword name with a lower-case
// letter, and never when it is a pipe (which cannot be read twice). It is read quietly (no
// message), and the mode is left as it was.
int RyAnyCaseFindsImage(const char* label_file, const TEVTREE* root);
// 0 on success, 1 on failure. The two file names are new texts owned by the caller.
int RyGetFileKeywords(TEVTREE* object, char** label_filename, char** data_filename,
                      std::int32_t* record_type, std::int32_t* record_bytes,
                      std::int32_t* file_records, std::int32_t* file_offset,
                      std::int32_t* src_interchange_format);

// ---- Image reading ----
// The samples of one band (counted from 1) in native form with a label copy describing
// them (caller owns; RyDeleteObject), or null after a message.
RY_Object* RyReadImage(TEVTREE* image, std::int32_t band);

// ---- Image objects and qubes ----
// The image-like objects of a label are the objects whose class ends in IMAGE and the
// qubes (classes ending in QUBE: QUBE, SPECTRAL_QUBE), counted from 1 in label order,
// depth first (an object before the objects inside it, those before its next sibling).

// What the label says of one image-like object. Texts point into the label tree; a
// number the label does not give (or not as a whole number) is -1.
struct RY_ImageObject {
  TEVTREE* node;               // the object
  std::int32_t position;       // its number, from 1
  std::int32_t is_qube;        // 1 for a qube, 0 for an image object
  const char* object_class;    // the class as written
  const char* name;            // the NAME value as written, or null
  std::int32_t lines;          // LINES, or the qube's LINE core items
  std::int32_t line_samples;   // LINE_SAMPLES, or the qube's SAMPLE core items
  std::int32_t bands;          // BANDS (1 when absent), or the qube's BAND core items
  const char* sample_type;     // SAMPLE_TYPE, or the qube's CORE_ITEM_TYPE; or null
  std::int32_t sample_bits;    // SAMPLE_BITS, or 8 x the qube's CORE_ITEM_BYTES
  std::int32_t encoding_type;  // RY_UNCOMPRESSED_ENCODING ... RY_GIF_ENCODING, 0 unknown
};

// Describes every image-like object of the tree below `root` in label order into a new
// array (caller owns; RyFree) and its length; a label without any gives a null array and
// 0. Reads the label quietly. Returns 0, or 1 for null arguments.
int RyListImageObjects(TEVTREE* root, RY_ImageObject** objects, std::int32_t* count);

// The image-like object that `selector` chooses, or null: a selector of digits only is a
// position (from 1); otherwise the first object whose class is the selector, else the
// first whose NAME value (without its double quotes) is the selector.
TEVTREE* RyFindImageObject(TEVTREE* root, const char* selector);

// 1 when the object is a qube (its class ends in QUBE, not in IMAGE), else 0.
std::int32_t RyIsQubeObject(const TEVTREE* object);

// The samples of one band (from 1) of an image object (RyReadImage) or of a qube's core,
// with a label copy describing them as an IMAGE of LINES x LINE_SAMPLES (caller owns;
// RyDeleteObject), or null after a message. A qube is read as its AXIS_NAME orders the
// SAMPLE, LINE and BAND axes, with CORE_ITEMS, CORE_ITEM_BYTES and CORE_ITEM_TYPE, its
// suffix items (SUFFIX_ITEMS of SUFFIX_BYTES each, 4 when not given) stepped over; a band
// outside 1 to its BAND core items gives the out-of-range message.
RY_Object* RyReadImageObject(TEVTREE* object, std::int32_t band);

// ---- Encoding histograms of HFD-compressed images ----
// The encoding HISTOGRAM among the siblings of `image_node` (ITEMS above 510, NAME
// matching "*ENCOD*" or class name containing ENCOD), or null. The node belongs to the
// caller's tree.
TEVTREE* RyFindEncodingHistogram(TEVTREE* image_node);

// Reads the counts of `histogram_node` converted to host 4-byte integers. Returns a new
// record (release with RyDeleteObject) holding a converted label copy and the counts, or
// null after a reported error.
RY_Object* RyReadHistogram(TEVTREE* histogram_node);

// ---- Image handles ----
struct HFD_node;

// The state of line and pixel access to one band of an image, held in the appl1 field of
// an image-handle record.
struct image_handle {
  std::int64_t file_offset;      // image start in the stream's position unit (no band offset)
  unsigned char* buf;            // owned: one converted line, or decoded previous-pixel samples
  std::int64_t buf_size;         // bytes of buf
  std::int32_t current_line;     // the line the stream delivers next (from 1)
  std::int32_t current_sample;   // previous pixel: the sample just after the last decoded one
  std::int32_t buffered_pixels;  // previous pixel: decoded samples held in buf
  std::int32_t lines;
  std::int32_t line_samples;
  std::int32_t bands;
  std::int32_t band;               // the band read, from 1
  std::int32_t band_storage_type;  // BAND_SEQUENTIAL ... SAMPLE_INTERLEAVED, or 0
  std::int8_t sample_bytes;        // SAMPLE_BITS / 8
  std::int8_t encoding_type;       // 1, 2 or 3
  // HFD state.
  HFD_node* hfd_tree;              // owned decoding tree
  unsigned char* line_buffer;      // owned: one decompressed source line
  std::int32_t line_buffer_bytes;  // bytes of line_buffer
  // Previous-pixel decoder state, carried from one record to the next.
  std::int16_t previous_value;     // the last decoded sample
  std::uint8_t escape_pending;     // an escape byte was the last byte seen
  std::uint8_t high_byte_pending;  // the high byte of an absolute value was the last seen
  std::uint8_t high_byte;          // that high byte
};

// An image-handle record for line and pixel access to one band (release with
// RyCloseImage), or null after a message. The image node's child objects are removed.
RY_Object* RyOpenImage(TEVTREE* image, std::int32_t band);
// The number of converted pixels available from (line, sample), both from 1, with the
// record's data_ptr pointing at that pixel; 0 on failure.
std::int32_t RyReadImagePixels(RY_Object* image_handle_record, std::int32_t line,
                               std::int32_t sample);
// A new record holding the rectangle (inclusive bounds, from 1; caller owns;
// RyDeleteObject), or null after a message.
RY_Object* RyReadPartialImage(RY_Object* image_handle_record, std::int32_t start_line,
                              std::int32_t stop_line, std::int32_t start_sample,
                              std::int32_t stop_sample);
// Releases the handle record, its label copy, the handle and its stream; 0.
int RyCloseImage(RY_Object* image_handle_record);

}  // extern "C"

#endif  // VORNEX_ACCESS_RY_H
