// Public face of the ZAN camera-image decompressor: the file-level entry read_zan, the
// output label writer, the two bit readers with their code tables, and the predictive and
// transform decoders.
//
// Every message goes straight to standard error and carries its error number (1008 to
// 1034). Blocks returned by these functions come from RyMalloc and are released with
// RyFree by the caller.
#ifndef VORNEX_CAMERA_ZAN_H
#define VORNEX_CAMERA_ZAN_H

#include <cstdint>
#include <cstdio>

// The camera's functions keep the names of its own source; they live in namespace
// vornex::camera so that a program's own readBits or reorder never meets them.
namespace vornex::camera {

// ---- Decompressor driver and output file ----

// Decompresses the camera file `input_file_name` into a new labelled, uncompressed file
// `output_file_name` (created exclusively: an existing file of that name is never
// replaced). The image never passes 65500 lines, the most a JPEG can hold: a file whose
// headers ask for more is cut there (error 1034, counted as a fault). Zero bytes written
// for missing data never pass the lines the first header declares. Returns 0 when no
// fault was counted; the error number (1025, 1008, 1009, 1024, 1032) when the call failed
// before any image data was written; otherwise (decoding mode * 16) + error flags + 1,
// with flags 2 = line count differs from the label, 4 = missing fragments were padded,
// 8 = a fragment checksum failed.
int read_zan(const char* input_file_name, const char* output_file_name);

// Decompresses `input_file_name` as read_zan does, into `output`: a stream the caller has
// created and opened for reading and writing, empty and at its start. The label's
// FILE_NAME names the file `label_file_name` (the name the file is to be known by, which
// need not be the name it has now). `output` is flushed, never closed: it stays the
// caller's. A null `output` stands for a file that could not be created: the call then
// reports 1008 naming `label_file_name` where read_zan would create its file. Results as
// read_zan.
int read_zan_into(const char* input_file_name, std::FILE* output, const char* label_file_name);

// Writes (first call: creates) the output label for records of `record_bytes` bytes and
// `lines` image lines, rewritten from the label at the start of `input`, padded with
// spaces to whole records. The output file stays open between calls until read_zan ends.
// Returns 0 or the error number (1008 cannot create, 1009 label too large), also stored
// in *error. A label too large for its records is not written at all.
int write_header(int record_bytes, int lines, std::FILE* input, const char* output_file_name,
                 int* error);

// The 8-bit ones'-complement test of one fragment: the 62 header bytes as read, the data
// and the checksum byte. Returns 1 when the fragment passes, 0 when it fails.
int CheckSum(const std::uint8_t* header, const std::uint8_t* data, std::int64_t data_length,
             std::uint8_t checksum);

// ---- Predictive decoding ----

// Builds the decoding tree of predictive code table `table_number` (0 to 7), replacing any
// tree built before. Returns 0, or 1010 (with its message) for a table number out of range.
int decodeTable(int table_number);

// Decodes `lines` x `width` pixels from the gathered predictive data with the tree of the
// last decodeTable call. Returns the image (RyMalloc; *lines_decoded lines are valid), or
// null when memory runs out (1019, 1020, 1021). A lost synchronisation or the end of the
// data sets error 1033, adds one to *error_count and keeps the lines decoded before it.
std::uint8_t* predictive_decomp_main(const std::uint8_t* data, std::int64_t length, int lines,
                                     int width, int sync_pattern, int horizontal, int vertical,
                                     int* lines_decoded, int* error, int* error_count);

// ---- Bit reader of the transform coding ----

// Reader state over one data block: bits are taken from bit 0 of each byte upward.
struct bitStruct {
  std::uint32_t accumulator;  // bits read from the data and not yet used, lowest first
  std::int32_t bit_count;     // valid bits in the accumulator (0 to 32)
  std::int64_t next_byte;     // index of the next data byte
  const std::uint8_t* data;   // not owned
  std::int64_t length;        // bytes in data
};

// A reader over `data` (not copied; it must outlive the reader), or null when memory runs
// out (1028). The reader comes from RyMalloc; release it with RyFree.
bitStruct* initBits(const std::uint8_t* data, std::int64_t length, int* error);

// The next `n` bits (1 to 24), the first bit read as the lowest. Asking for more than 24
// bits sets 1022; a read past the end of the data sets 1031. Both return 0.
std::int32_t readBits(int n, bitStruct* bits, int* error);

// ---- Coefficient codes of the transform coding ----

// Builds the eight coefficient decoding trees (kept for the process). Returns 0, or 1018
// (1017) when memory runs out.
int initBlock(int* error);

// One coefficient read with the tree of coefficient table `table_number` (0 to 7); 0 with
// the error set when the data ends (1031) or the trees cannot be built.
std::int16_t readCoef(int table_number, bitStruct* bits, int* error);

// ---- Transform decoding ----

// Decodes one transform-coded fragment of `lines` x `width` pixels (both multiples of 16)
// with `transform_kind` 0 (Walsh-Hadamard), 1 (cosine) or 2 (no transform: the low bytes
// of the coefficients). Returns the image (RyMalloc), or null on a memory failure or when
// the image has no blocks. When the data ends (1031) the image holds the blocks decoded so
// far and the error is set.
std::uint8_t* transform_decomp_main(const std::uint8_t* data, std::int64_t length, int lines,
                                    int width, int transform_kind, int spacing, int groups,
                                    int* error);

// The group numbers (3 bits each) of `count` blocks (RyMalloc), or null with the error set
// (1023 no memory, 1031 the data ends first).
std::uint8_t* readGroups(std::int32_t count, bitStruct* bits, int* error);

// Decodes one 16 x 16 block into image bytes (y + r) * width + x + s. `table_numbers`
// holds 256 entries: the coefficient table of each transmission position (entry 0 unused).
void readBlock(int transform_kind, int spacing, int mean_base, int mean_range,
               const std::uint8_t* table_numbers, int x, int y, int width, std::uint8_t* image,
               bitStruct* bits, int* error);

// In place on 256 values: transmission order to raster order.
void reorder(std::int16_t* block);
// In place on 256 raster-order coefficients: the pixels (0 to 255), row by row.
void invFwht16x16(std::int16_t* block);
void invFdct16x16(std::int16_t* block);

}  // namespace vornex::camera

// ---- The built-in code tables, for encoders and checks ----
namespace vornex {

// A code as read from the stream: bit 0 of `code` is the first bit read.
struct CameraCode {
  std::uint32_t code;
  int length;
};

// Predictive table `table` (0 to 7): the code of index `index` (0 to 255) and its symbol.
CameraCode predictive_code(int table, int index);
int predictive_symbol(int table, int index);

// Coefficient table `table` (0 to 7): its entry count, and the code of entry `entry`
// (0 = negative escape, count - 1 = positive escape, else the value entry - count / 2).
int coef_table_entries(int table);
CameraCode coef_code(int table, int entry);

}  // namespace vornex

#endif  // VORNEX_CAMERA_ZAN_H
