// The image and file keywords, checks, band selection and HFD tree shared by the
// whole-image reader and the image handles.
#include "access/detail/image_keywords.h"

#include <cstdint>

#include "access/detail/access_util.h"
#include "access/ry.h"
#include "common/report.h"
#include "decoders/hfd.h"
#include "label/tev.h"

namespace vornex::access {

// Gathers what an image reader needs from a label object before it touches the samples. The two
// fetch functions fill the keyword structs, and the checks then judge those values. A check that
// fails reports the reason under the caller's name `proc` and returns false, so the caller only
// has to stop. The band functions edit the label tree they are given in place, and build_hfd_tree
// turns an object's encoding histogram into a decoding tree. No state is kept between calls.
bool fetch_image_keywords(TEVTREE* node, ImageKeywords& k) {
  return RyGetImageKeywords(node, &k.lines, &k.line_samples, &k.sample_bits, &k.sample_type,
                            &k.bands, &k.band_storage_type, &k.prefix_bytes, &k.suffix_bytes,
                            &k.encoding_type) == 0;
}

bool fetch_file_keywords(TEVTREE* node, FileKeywords& f) {
  // The getter writes a 32-bit offset, so it goes through this local; f.file_offset is set only on
  // success.
  std::int32_t file_offset = 0;
  if (RyGetFileKeywords(node, &f.names.label_filename, &f.names.data_filename, &f.record_type,
                        &f.record_bytes, &f.file_records, &file_offset,
                        &f.src_interchange_format) != 0) {
    return false;
  }
  f.file_offset = file_offset;
  return true;
}

bool choose_band(const char* proc, std::int32_t bands, std::int32_t* band) {
  // With fewer than two bands the caller's choice is overridden, not checked: band 7 of a one-band
  // image becomes 1. With four bands, 0 and 5 are refused and *band stays as it was.
  if (bands < 2) {
    *band = 1;
  } else if (*band < 1 || *band > bands) {
    report("%s: out of range band value.", proc);
    return false;
  }
  return true;
}

bool prefix_suffix_allowed(const char* proc, const ImageKeywords& k) {
  // Prefix and suffix bytes thus pass only for single-band images that are not previous-pixel
  // compressed.
  if ((k.encoding_type == RY_PREVIOUS_PIXEL_ENCODING || k.bands >= 2) &&
      (k.prefix_bytes != 0 || k.suffix_bytes != 0)) {
    report(
        "%s: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported for multiband or "
        "Previous Pixel compressed images.",
        proc);
    return false;
  }
  return true;
}

void report_variable_length(const char* proc) {
  report(
      "%s does not support variable-length record files  except for HFD compressed "
      "images.",
      proc);
}

void report_hfd_fixed_length(const char* proc) {
  report("%s: HFD compressed images are only supported in variable-length record files.", proc);
}

void report_compressed_multiband(const char* proc) {
  report("%s Compressed multi-band images not supported!", proc);
}

void report_not_an_image(const char* proc, std::int32_t lines, std::int32_t line_samples) {
  // The casts to long match %ld, as a variadic call does not convert std::int32_t to it.
  report("%s: LINES = %ld and LINE_SAMPLES = %ld do not describe an image.", proc,
         static_cast<long>(lines), static_cast<long>(line_samples));
}

void report_too_large(const char* proc, std::int32_t lines, std::int32_t line_samples) {
  report("%s: LINES = %ld and LINE_SAMPLES = %ld make an image too large to hold.", proc,
         static_cast<long>(lines), static_cast<long>(line_samples));
}

void report_band_offsets(const char* proc, std::int32_t bands) {
  report("%s: BANDS = %ld gives band offsets too large to hold.", proc, static_cast<long>(bands));
}

void report_create_sdt(const char* proc) { report("%s: CreateSDT returned error.", proc); }

void report_open_stream(const char* proc) { report("%s: RylOpenStream returned error.", proc); }

void delete_band_keywords(TEVTREE* copy) {
  // Changes the tree itself, so pass a copy of the label. Without BANDS, an object counts as
  // having one band.
  RyDeleteKwd("BANDS", copy);
  RyDeleteKwd("BAND_STORAGE_TYPE", copy);
  RyDeleteKwd("BAND_SEQUENCE", copy);
}

// Describes one band as an image whose neighbouring bands are line prefix and suffix bytes, `unit`
// bytes for each band. Band 2 of 5 with a unit of 100 gets a prefix of 100 and a suffix of 300.
bool set_bands_around(TEVTREE* copy, std::int32_t band, std::int32_t bands, std::int64_t unit) {
  if (band >= 2) {
    const std::int64_t prefix = (band - 1) * unit;
    // Checked before the cast below: band 4 with a unit of 1,000,000,000 needs 3,000,000,000,
    // above the 32-bit maximum of 2,147,483,647.
    if (!fits_int32(prefix)) return false;
    RyLongtoKwdValue("LINE_PREFIX_BYTES", copy, static_cast<std::int32_t>(prefix));
  }
  if (band < bands) {
    const std::int64_t suffix = std::int64_t{bands - band} * unit;
    // A failure here can leave LINE_PREFIX_BYTES already set in the copy.
    if (!fits_int32(suffix)) return false;
    RyLongtoKwdValue("LINE_SUFFIX_BYTES", copy, static_cast<std::int32_t>(suffix));
  }
  return true;
}

HFD_node* build_hfd_tree(const char* proc, TEVTREE* node) {
  TEVTREE* histogram_node = RyFindEncodingHistogram(node);
  if (histogram_node == nullptr) {
    report("%s: couldn't find encoding histogram for HFD compressed image.", proc);
    return nullptr;
  }
  const vornex::ObjectHandle histogram(RyReadHistogram(histogram_node));
  if (!histogram) {
    report("%s: couldn't read encoding histogram for HFD compressed image.", proc);
    return nullptr;
  }
  // RyReadHistogram gives at most the 32-bit maximum of bytes.
  HFD_node* tree =
      RylCreateHFDTree(histogram->data_ptr, static_cast<std::int32_t>(histogram->size));
  // Null reaches the caller after each of the three failures, always with a message already
  // reported.
  if (tree == nullptr) report("%s: RylCreateHFDTree returned NULL.", proc);
  return tree;
}

}  // namespace vornex::access
