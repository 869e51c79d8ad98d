// Whole-image reading: the samples of one band in native form, with a label copy that
// describes them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "access/detail/access_util.h"
#include "access/detail/image_keywords.h"
#include "access/detail/owners.h"
#include "access/gif_files.h"
#include "access/ry.h"
#include "common/confine.h"
#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "decoders/clementine.h"
#include "decoders/hfd.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

constexpr const char* kProc = "RyReadImage";

using vornex::report;
using vornex::access::FileKeywords;
using vornex::access::ImageKeywords;

using vornex::HfdTreeHandle;
using vornex::PlanHandle;
using vornex::StreamHandle;

// A block of `bytes` bytes for the image, zero-filled. Sizes beyond the record's 32-bit
// size, or an exhausted allocator, end the process after the out-of-memory report.
unsigned char* allocate_image_block(std::int64_t bytes) {
  void* block = vornex::access::fits_int32(bytes) && bytes > 0
                    ? vornex::access::allocate_zeroed(static_cast<std::int32_t>(bytes))
                    : nullptr;
  if (block == nullptr) {
    vornex::die_reported(
        vornex::format("%s: RyMalloc failed to allocate %lld bytes for image! Out of memory!",
                       kProc, static_cast<long long>(bytes)));
  }
  return static_cast<unsigned char*>(block);
}

// Refuses dimensions whose product would not fit the record's 32-bit sizes.
bool dimensions_fit(std::int32_t lines, std::int32_t line_samples, std::int32_t sample_bytes) {
  if (lines <= 0 || line_samples <= 0) {
    vornex::access::report_not_an_image(kProc, lines, line_samples);
    return false;
  }
  const std::int64_t bytes =
      std::int64_t{lines} * line_samples * (sample_bytes < 1 ? 1 : sample_bytes);
  if (bytes > std::numeric_limits<std::int32_t>::max()) {
    vornex::access::report_too_large(kProc, lines, line_samples);
    return false;
  }
  return true;
}

// The record takes over the label copy and the block once it exists.
template <typename Copy>
RY_Object* new_image_record(Copy& copy, vornex::RyOwned<unsigned char>& block, std::int32_t size) {
  RY_Object* record = RyNewRyObject();
  record->tevtree = copy.release();
  record->data_ptr = block.release();
  record->size = size;
  record->is_in_memory = 1;
  record->profile = Ry_profile;
  record->stream_id = nullptr;
  return record;
}

RY_Object* read_previous_pixel(TEVTREE* node, std::int32_t lines, std::int32_t line_samples) {
  vornex::ImageHandle handle(RyOpenImage(node, 1));
  if (!handle) return nullptr;
  RY_Object* result = RyReadPartialImage(handle.get(), 1, lines, 1, line_samples);
  handle.reset();
  if (result == nullptr) return nullptr;
  for (const char* name : {"FIRST_LINE", "FIRST_SAMPLE", "SOURCE_LINES", "SOURCE_LINE_SAMPLES"}) {
    RyDeleteKwd(name, result->tevtree);
  }
  return result;
}

RY_Object* read_clementine(TEVTREE* node, std::int32_t lines, std::int32_t line_samples,
                           std::int32_t sample_bits, const char* data_filename,
                           std::int32_t record_type, std::int32_t record_bytes,
                           std::int32_t file_records, std::int32_t file_offset) {
  if (sample_bits != 8) {
    report("%s: Clementine decompression software does not support %ld SAMPLE_BITS", kProc,
           static_cast<long>(sample_bits));
    return nullptr;
  }
  if (!dimensions_fit(lines, line_samples, 1)) return nullptr;
  vornex::TreeHandle copy(RyDuplicateTree(node, 6));
  const std::int64_t size = std::int64_t{lines} * line_samples;
  vornex::RyOwned<unsigned char> block(allocate_image_block(size));
  StreamHandle stream(RylOpenStream(data_filename, record_type, record_bytes, file_records, "r"));
  if (!stream) {
    vornex::access::report_open_stream(kProc);
    return nullptr;
  }
  (void)RylSeek(stream.get(), file_offset);
  if (vornex::decoders::decomp_clementine(block.get(), lines, line_samples, stream->fp) != 0)
    return nullptr;
  stream.reset();
  RyDeleteKwd("ENCODING_TYPE", copy.get());
  RyStrtoKwdValue("ENCODING_COMPRESSION_RATIO", copy.get(), "1.00");
  return new_image_record(copy, block, static_cast<std::int32_t>(size));
}

// Rewrites the copy so that its plan reads only the wanted band: interleaved bands become
// line prefix and suffix bytes, a band-sequential band moves the start offset.
bool select_band(TEVTREE* copy, std::int32_t band, std::int32_t bands,
                 std::int32_t band_storage_type, std::int32_t lines, std::int32_t line_samples,
                 std::int32_t sample_bits, std::int32_t* file_offset) {
  vornex::access::delete_band_keywords(copy);
  const std::int64_t sample_bytes = sample_bits / 8;
  auto set_around = [&](std::int64_t unit) {
    return vornex::access::set_bands_around(copy, band, bands, unit);
  };
  bool fits = true;
  switch (band_storage_type) {
    case BAND_SEQUENTIAL: {
      const std::int64_t offset =
          std::int64_t{*file_offset} + (band - 1) * sample_bytes * line_samples * lines;
      fits = vornex::access::fits_int32(offset);
      if (fits) *file_offset = static_cast<std::int32_t>(offset);
      break;
    }
    case LINE_INTERLEAVED:
      fits = set_around(std::int64_t{line_samples} * sample_bytes);
      break;
    case SAMPLE_INTERLEAVED: {
      const std::int64_t all = std::int64_t{line_samples} * lines;
      fits = vornex::access::fits_int32(all);
      if (fits) {
        RyLongtoKwdValue("LINES", copy, static_cast<std::int32_t>(all));
        RyLongtoKwdValue("LINE_SAMPLES", copy, 1);
        fits = set_around(sample_bytes);
      }
      break;
    }
    default:
      break;
  }
  if (!fits) vornex::access::report_band_offsets(kProc, bands);
  return fits;
}

// Images up to this size are read even from a file that ends early (the missing samples
// stay zero); a larger image must be at least half held by its file before its block is
// allocated, so that a small file cannot ask for gigabytes.
constexpr std::int64_t kUncheckedImageBytes = std::int64_t{16} << 20;

// False (with a message) when an uncompressed image of `source_bytes` stored bytes and a
// `block_bytes` converted block starts at byte `file_offset` of a regular file that holds
// less than half of it. Files whose size is not known (devices, pipes) pass.
bool file_can_hold(const char* data_filename, std::int64_t file_offset, std::int64_t source_bytes,
                   std::int64_t block_bytes) {
  if (block_bytes <= kUncheckedImageBytes) return true;
  struct stat status {};
  if (stat(data_filename, &status) != 0 || !S_ISREG(status.st_mode)) return true;
  const std::int64_t held = std::int64_t{status.st_size} - file_offset;
  if (2 * (held < 0 ? 0 : held) >= source_bytes) return true;
  report("%s: the image needs %lld bytes but %s holds only %lld bytes from its start.", kProc,
         static_cast<long long>(source_bytes), data_filename,
         static_cast<long long>(held < 0 ? 0 : held));
  return false;
}

RY_Object* read_planned(TEVTREE* node, std::int32_t band, std::int32_t bands,
                        std::int32_t band_storage_type, std::int32_t lines,
                        std::int32_t line_samples, std::int32_t sample_bits,
                        std::int32_t encoding_type, FileKeywords& files,
                        std::int32_t sample_offset = 0) {
  const bool hfd = encoding_type == RY_HFD_ENCODING;
  HfdTreeHandle tree;
  if (hfd) {
    tree.reset(vornex::access::build_hfd_tree(kProc, node));
    if (!tree) return nullptr;
  }

  PlanHandle copy(RyDuplicateTree(node, 6));
  RyNormalizeObjectKeywords(copy.get());
  std::int32_t file_offset = files.file_offset;
  if (bands >= 2 && !select_band(copy.get(), band, bands, band_storage_type, lines, line_samples,
                                 sample_bits, &file_offset)) {
    return nullptr;
  }
  if (vornex::create_image_plan(copy.get(), files.src_interchange_format, sample_offset) ==
      nullptr) {
    vornex::access::report_create_sdt(kProc);
    return nullptr;
  }
  if (bands >= 2 && band_storage_type == SAMPLE_INTERLEAVED) {
    RyLongtoKwdValue("LINES", copy.get(), lines);
    RyLongtoKwdValue("LINE_SAMPLES", copy.get(), line_samples);
  }

  const auto* plan = static_cast<const SDT_node*>(copy->app_slot1);
  if (plan == nullptr) {
    vornex::access::report_create_sdt(kProc);
    return nullptr;
  }
  const std::int64_t size = std::int64_t{plan->dst.size} * plan->total_repetitions;
  if (size <= 0 || !vornex::access::fits_int32(size)) {
    vornex::access::report_too_large(kProc, lines, line_samples);
    return nullptr;
  }
  // Uncompressed records are stored bytes as they are: their file must hold them. (HFD
  // records are compressed, so their size says nothing about the image's.)
  if (!hfd && !file_can_hold(files.names.data_filename, file_offset,
                             std::int64_t{plan->src.size} * plan->total_repetitions, size)) {
    return nullptr;
  }
  vornex::RyOwned<unsigned char> block(allocate_image_block(size));

  std::vector<unsigned char> line_buffer;
  if (hfd) {
    const std::int64_t line_bytes = copy->first_child != nullptr
                                        ? std::int64_t{plan->src.size}
                                        : std::int64_t{plan->src.size} * line_samples;
    if (line_bytes <= 0 || !vornex::access::fits_int32(line_bytes)) {
      vornex::die_reported(vornex::format(
          "%s: RyMalloc failed to allocate %lld bytes for decompressed line buffer! Out of "
          "memory!",
          kProc, static_cast<long long>(line_bytes)));
    }
    line_buffer.assign(static_cast<std::size_t>(line_bytes), 0);
  }

  StreamHandle stream(RylOpenStream(files.names.data_filename, files.record_type,
                                    files.record_bytes, files.file_records, "r"));
  if (!stream) {
    vornex::access::report_open_stream(kProc);
    return nullptr;
  }
  unsigned char* piece = nullptr;
  std::int32_t piece_bytes = 0;
  if (RylReadStream(stream.get(), 0, &piece, file_offset, &piece_bytes) != 0) {
    report("%s: RylReadStream returned error, aborting.", kProc);
    return nullptr;
  }

  PlanHandle processing(RylStripSDT(copy.get()));
  TEVTREE* leaf = RylInitSDT(processing.get(), block.get());
  if (leaf == nullptr) {
    vornex::access::report_create_sdt(kProc);
    return nullptr;
  }
  auto line_length = static_cast<std::int32_t>(line_buffer.size());
  for (;;) {
    const unsigned char* feed = piece;
    std::int32_t feed_bytes = piece_bytes;
    if (hfd) {
      // A line that decodes short ends in zeros, not in the previous line's samples.
      std::fill(line_buffer.begin(), line_buffer.end(), static_cast<unsigned char>(0));
      if (RylHFDDecompress(piece, line_buffer.data(), &piece_bytes, &line_length, tree.get()) ==
          0) {
        return nullptr;
      }
      feed = line_buffer.data();
      feed_bytes = line_length;
    }
    if (RylProcessSDT(feed, feed_bytes, &leaf) == 1) break;
    if (RylReadStream(stream.get(), 0, &piece, -1, &piece_bytes) != 0) {
      // The image keeps the samples read so far and zeros after them.
      report("%s: RylReadStream returned error, aborting.", kProc);
      break;
    }
  }

  stream.reset();
  processing.reset();
  RylUpdateLabelFromSDT(copy.get(), RY_BINARY_INTERCHANGE);
  for (const char* name : {"ENCODING_TYPE", "LINE*PREFIX*BYTES", "LINE*SUFFIX*BYTES",
                           "^LINE*PREFIX*STRUCTURE", "^LINE*SUFFIX*STRUCTURE"}) {
    RyDeleteKwd(name, copy.get());
  }
  return new_image_record(copy, block, static_cast<std::int32_t>(size));
}

}  // namespace

RY_Object* vornex::access::read_single_band(TEVTREE* node, std::int32_t sample_offset,
                                            FileKeywords& files) {
  ImageKeywords image;
  if (!fetch_image_keywords(node, image)) return nullptr;
  return read_planned(node, 1, 1, 0, image.lines, image.line_samples, image.sample_bits,
                      RY_UNCOMPRESSED_ENCODING, files, sample_offset);
}

static RY_Object* ry_read_image(TEVTREE* node, std::int32_t band) {
  // The files opened for the image are named after its pointer in refusals.
  const vornex::confine::Naming naming(vornex::access::pointer_name(node).c_str());
  ImageKeywords image;
  if (!vornex::access::fetch_image_keywords(node, image)) return nullptr;
  if (!vornex::access::choose_band(kProc, image.bands, &band)) return nullptr;
  if (image.encoding_type == RY_UNKNOWN_ENCODING) return nullptr;
  if (!vornex::access::prefix_suffix_allowed(kProc, image)) return nullptr;
  if (image.encoding_type == RY_PREVIOUS_PIXEL_ENCODING) {
    return read_previous_pixel(node, image.lines, image.line_samples);
  }

  FileKeywords files;
  if (!vornex::access::fetch_file_keywords(node, files)) return nullptr;
  if (image.encoding_type == RY_UNCOMPRESSED_ENCODING && files.record_type == RY_VARIABLE_LENGTH) {
    vornex::access::report_variable_length(kProc);
    return nullptr;
  }
  if (image.encoding_type == RY_HFD_ENCODING && files.record_type != RY_VARIABLE_LENGTH) {
    vornex::access::report_hfd_fixed_length(kProc);
    return nullptr;
  }
  if (image.encoding_type != RY_UNCOMPRESSED_ENCODING && image.bands >= 2) {
    vornex::access::report_compressed_multiband(kProc);
    return nullptr;
  }
  switch (image.encoding_type) {
    case RY_GIF_ENCODING:
      return RylReadImageFromGif(files.names.data_filename, files.file_offset, image.lines,
                                 image.line_samples, node);
    case RY_CLEMENTINE_ENCODING:
      return read_clementine(node, image.lines, image.line_samples, image.sample_bits,
                             files.names.data_filename, files.record_type, files.record_bytes,
                             files.file_records, files.file_offset);
    default:
      return read_planned(node, band, image.bands, image.band_storage_type, image.lines,
                          image.line_samples, image.sample_bits, image.encoding_type, files);
  }
}

RY_Object* RyReadImage(TEVTREE* node, std::int32_t band) {
  return vornex::public_call("RyReadImage", nullptr, [&] { return ry_read_image(node, band); });
}
