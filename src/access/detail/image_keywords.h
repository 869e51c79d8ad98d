// The keywords of an image object as the whole-image reader (RyReadImage) and the image
// handles (RyOpenImage) fetch them, the checks and messages the two share, the band
// selection of a label copy and the HFD decoding tree. Every message begins with the
// calling operation's name, passed in as `proc`.
#ifndef VORNEX_ACCESS_DETAIL_IMAGE_KEYWORDS_H
#define VORNEX_ACCESS_DETAIL_IMAGE_KEYWORDS_H

#include <cstdint>

#include "access/detail/owners.h"
#include "access/ry.h"
#include "decoders/hfd.h"
#include "label/tev.h"

namespace vornex::access {

// The image keywords of an object, from RyGetImageKeywords.
struct ImageKeywords {
  std::int32_t lines = 0;
  std::int32_t line_samples = 0;
  std::int32_t sample_bits = 0;
  char* sample_type = nullptr;
  std::int32_t bands = 0;
  std::int32_t band_storage_type = 0;
  std::int32_t prefix_bytes = 0;
  std::int32_t suffix_bytes = 0;
  std::int32_t encoding_type = 0;
};

// The file keywords of an object, from RyGetFileKeywords; the file names are owned.
struct FileKeywords {
  FileNames names;
  std::int32_t record_type = 0;
  std::int32_t record_bytes = 0;
  std::int32_t file_records = 0;
  std::int64_t file_offset = 0;  // the pointer's start, and any band offset added to it
  std::int32_t src_interchange_format = 0;
};

// The encoding code of an ENCODING_TYPE value, as RyGetImageKeywords reads it (without
// its message for an unknown one).
[[nodiscard]] std::int32_t encoding_code(const char* value);

// False when RyGetImageKeywords fails (it reports itself).
[[nodiscard]] bool fetch_image_keywords(TEVTREE* node, ImageKeywords& keywords);

// RyGetFileKeywords with the object's data named by the pointer keyword `pointer_name`
// ("^QUBE") instead of "^" and the object's class; null means the class.
int get_file_keywords(TEVTREE* object, const char* pointer_name, char** label_filename,
                      char** data_filename, std::int32_t* record_type, std::int32_t* record_bytes,
                      std::int32_t* file_records, std::int32_t* file_offset,
                      std::int32_t* src_interchange_format);

// False when RyGetFileKeywords fails (it reports itself).
[[nodiscard]] bool fetch_file_keywords(TEVTREE* node, FileKeywords& files);

// The band to read: 1 for single-band images, else `band` when it names one of the
// image's bands. False after the message when it does not.
[[nodiscard]] bool choose_band(const char* proc, std::int32_t bands, std::int32_t* band);

// False after the message when line prefix or suffix bytes come with several bands or
// previous-pixel compression.
[[nodiscard]] bool prefix_suffix_allowed(const char* proc, const ImageKeywords& keywords);

// The messages for record types the encoding cannot be read from, compressed multi-band
// images, dimensions that describe no image or too large a one, band offsets beyond the
// label's values, and the plan and stream errors.
void report_variable_length(const char* proc);
void report_hfd_fixed_length(const char* proc);
void report_compressed_multiband(const char* proc);
void report_not_an_image(const char* proc, std::int32_t lines, std::int32_t line_samples);
void report_too_large(const char* proc, std::int32_t lines, std::int32_t line_samples);
void report_band_offsets(const char* proc, std::int32_t bands);
void report_create_sdt(const char* proc);
void report_open_stream(const char* proc);

// Removes the band keywords of a label copy that is to describe one band.
void delete_band_keywords(TEVTREE* copy);

// Sets the line prefix and suffix bytes of a label copy so that its plan skips the
// `unit` bytes of each band around band `band` of `bands`. False when the counts do not
// fit the label's 32-bit values.
[[nodiscard]] bool set_bands_around(TEVTREE* copy, std::int32_t band, std::int32_t bands,
                                    std::int64_t unit);

// Builds the tree that decodes the image's HFD lines from its encoding histogram; null
// after the message.
[[nodiscard]] HFD_node* build_hfd_tree(const char* proc, TEVTREE* node);

// Reads the one band that an uncompressed single-band IMAGE node describes (a label copy
// made to stand for part of another object: its line prefix and suffix bytes, and
// samples `sample_offset` bytes apart when that is above the sample size) from the data
// file and offset in `files`, as RyReadImage reads an image. Null after the message.
[[nodiscard]] RY_Object* read_single_band(TEVTREE* node, std::int32_t sample_offset,
                                          FileKeywords& files);

}  // namespace vornex::access

#endif  // VORNEX_ACCESS_DETAIL_IMAGE_KEYWORDS_H
