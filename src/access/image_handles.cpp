// Image handles: line and pixel access to one band of an image (uncompressed, HFD and
// previous-pixel images) and rectangles of an image. The previous-pixel decoding they use
// is in previous_pixel.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "access/detail/access_util.h"
#include "access/detail/image_keywords.h"
#include "access/detail/owners.h"
#include "access/detail/previous_pixel.h"
#include "access/ry.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "decoders/hfd.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

constexpr const char* kOpen = "RyOpenImage";
constexpr const char* kPixels = "RyReadImagePixels";
constexpr const char* kPartial = "RyReadPartialImage";

using vornex::report;
using vornex::access::decode_up_to;
using vornex::access::fits_int32;
using vornex::access::restart_previous_pixel;

SDT_node* plan_of(const TEVTREE* node) {
  return node != nullptr ? static_cast<SDT_node*>(node->app_slot1) : nullptr;
}

// The host's byte order, found by storing a 16-bit 1 and looking at its first byte.
bool host_is_lsb_first() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Releases a handle and everything it owns; null is ignored.
void free_handle(image_handle* handle) {
  if (handle == nullptr) return;
  RyFree(handle->buf);
  RyFree(handle->line_buffer);
  RylFreeHFDTree(handle->hfd_tree);
  RyFree(handle);
}

struct HandleFreer {
  void operator()(image_handle* h) const noexcept { free_handle(h); }
};
using HandleOwner = std::unique_ptr<image_handle, HandleFreer>;

using vornex::PlanHandle;
using vornex::StreamHandle;

// Bytes of one delivered pixel: the decoded 16-bit samples of previous-pixel images, else
// the converted size of one sample (which differs from the stored one for 16-byte VAX
// reals, delivered as 8-byte reals).
std::int32_t pixel_bytes(const image_handle& h) {
  if (h.encoding_type == RY_PREVIOUS_PIXEL_ENCODING) return 2;
  return h.line_samples > 0 ? static_cast<std::int32_t>(h.buf_size / h.line_samples) : 0;
}

// Where the handle's band starts in the stream: band-sequential bands lie one after the
// other; interleaved bands are picked out of each line by the plan.
std::int64_t band_start(const image_handle& h) {
  std::int64_t start = h.file_offset;
  if (h.band_storage_type == BAND_SEQUENTIAL) {
    start += std::int64_t{h.band - 1} * h.sample_bytes * h.line_samples * h.lines;
  }
  return start;
}

// Describes the pixels delivered last on the handle record's label copy.
void describe_delivery(RY_Object* record, std::int32_t count, std::int32_t line,
                       std::int32_t sample) {
  RyLongtoKwdValue("LINE_SAMPLES", record->tevtree, count);
  RyLongtoKwdValue("FIRST_LINE", record->tevtree, line);
  RyLongtoKwdValue("FIRST_SAMPLE", record->tevtree, sample);
}

// Rewrites the one-line label copy of a multi-band image so that its plan reads only the
// handle's band: the other bands' bytes become line prefix and suffix bytes. False when
// the counts do not fit the label's 32-bit values.
bool select_interleaved_band(TEVTREE* copy, const image_handle& h) {
  std::int64_t unit = 0;
  if (h.band_storage_type == LINE_INTERLEAVED) {
    unit = std::int64_t{h.line_samples} * h.sample_bytes;
  } else if (h.band_storage_type == SAMPLE_INTERLEAVED) {
    unit = h.sample_bytes;
  } else {
    return true;
  }
  if (!vornex::access::set_bands_around(copy, h.band, h.bands, unit)) return false;
  if (h.band_storage_type == SAMPLE_INTERLEAVED) {
    // Every sample becomes a line of one sample, the other bands around it.
    RyLongtoKwdValue("LINES", copy, h.line_samples);
    RyLongtoKwdValue("LINE_SAMPLES", copy, 1);
  }
  return true;
}

// The plan node that holds the samples: the image's own, or with a line structure the
// line column (the first child unless that is a prefix column delivering nothing).
const SDT_node* sample_plan(const TEVTREE* copy) {
  const TEVTREE* child = copy->first_child;
  if (child == nullptr) return plan_of(copy);
  const SDT_node* first = plan_of(child);
  if (first != nullptr && first->dst.size == 0 && child->right != nullptr) {
    return plan_of(child->right);
  }
  return first;
}

// Plans the conversion of one line on the label copy and names the converted sample type
// in it. False after the message.
bool plan_one_line(TEVTREE* copy, const image_handle& h, std::int32_t src_interchange_format) {
  RyLongtoKwdValue("LINE_SAMPLES", copy, h.line_samples);
  vornex::access::delete_band_keywords(copy);
  if (h.bands >= 2 && !select_interleaved_band(copy, h)) {
    vornex::access::report_band_offsets(kOpen, h.bands);
    return false;
  }
  if (RylCreateSDT(copy, src_interchange_format) == nullptr || plan_of(copy) == nullptr) {
    vornex::access::report_create_sdt(kOpen);
    return false;
  }
  // Nothing has been delivered yet.
  RyLongtoKwdValue("LINE_SAMPLES", copy, 0);
  if (h.bands >= 2 && h.band_storage_type == SAMPLE_INTERLEAVED) {
    RyLongtoKwdValue("LINES", copy, 1);
  }
  if (const SDT_node* samples = sample_plan(copy)) {
    RyStrtoKwdValue("SAMPLE_TYPE", copy, RyTypeCodetoName(samples->dst.KAL_data_type));
    // Delivered samples are of the converted size (16-byte VAX reals become 8-byte reals).
    if (samples->dst.size > 0 && samples->dst.size != h.sample_bytes) {
      RyLongtoKwdValue("SAMPLE_BITS", copy, samples->dst.size * 8);
    }
  }
  return true;
}

// Positions the stream at the start of line `line` of the band. False after the message.
bool seek_line(stream_id* stream, const image_handle& h, std::int64_t line_bytes,
               std::int32_t line) {
  const std::int64_t target = band_start(h) + std::int64_t{line - 1} * line_bytes;
  if (RylSeek(stream, target) != 0) {
    report("%s: RylSeek returned error, aborting.", kPixels);
    return false;
  }
  return true;
}

// Reads and converts line `line` of an uncompressed image into the handle's buffer.
bool read_uncompressed_line(RY_Object* record, image_handle& h, std::int32_t line) {
  const SDT_node* plan = plan_of(record->tevtree);
  TEVTREE* leaf = RylInitSDT(record->tevtree, h.buf);
  if (plan == nullptr || leaf == nullptr) {
    report(
        "%s: input image_handle_object must have an image_handle structure attached via "
        "appl1.",
        kPixels);
    return false;
  }
  const std::int64_t line_bytes = std::int64_t{plan->src.size} * plan->total_repetitions;
  // Lines are found from the band's start, so a read that failed part-way through a line
  // does not shift the lines read after it.
  if (!seek_line(record->stream_id, h, line_bytes, line)) return false;
  h.current_line = line;
  std::int64_t remaining = line_bytes;
  while (remaining > 0) {
    unsigned char* piece = nullptr;
    std::int32_t got = 0;
    const auto ask = static_cast<std::int32_t>(remaining < std::numeric_limits<std::int32_t>::max()
                                                   ? remaining
                                                   : std::numeric_limits<std::int32_t>::max());
    if (RylReadStream(record->stream_id, ask, &piece, -1, &got) != 0) {
      report("%s: RylReadStream returned error, aborting.", kPixels);
      return false;
    }
    if (got <= 0) break;
    remaining -= got;
    if (RylProcessSDT(piece, got, &leaf) == 1) break;
  }
  if (remaining != 0) {
    report(
        "%s: total bytes read from file: %d is not equal to size of source line in SDT\n"
        "Image position and file position are out-of-sync.",
        kPixels, static_cast<int>(line_bytes - remaining));
    return false;
  }
  ++h.current_line;
  return true;
}

// Reads, decompresses and converts line `line` of an HFD image into the handle's buffer.
bool read_hfd_line(RY_Object* record, image_handle& h, std::int32_t line) {
  TEVTREE* leaf = RylInitSDT(record->tevtree, h.buf);
  if (leaf == nullptr || h.line_buffer == nullptr) {
    report(
        "%s: input image_handle_object must have an image_handle structure attached via "
        "appl1.",
        kPixels);
    return false;
  }
  // One record per line.
  if (!seek_line(record->stream_id, h, 1, line)) return false;
  h.current_line = line;
  unsigned char* piece = nullptr;
  std::int32_t got = 0;
  if (RylReadStream(record->stream_id, 0, &piece, -1, &got) != 0) {
    report("%s: RylReadStream returned error, aborting.", kPixels);
    return false;
  }
  ++h.current_line;
  // A line that decodes short reads as zeros after its pixels, whatever was read before.
  std::memset(h.line_buffer, 0, static_cast<std::size_t>(h.line_buffer_bytes));
  std::int32_t line_length = h.line_buffer_bytes;
  if (RylHFDDecompress(piece, h.line_buffer, &got, &line_length, h.hfd_tree) == 0) return false;
  (void)RylProcessSDT(h.line_buffer, h.line_buffer_bytes, &leaf);
  return true;
}

}  // namespace

static RY_Object* ry_open_image(TEVTREE* node, std::int32_t band) {
  const vornex::confine::Naming naming(vornex::access::pointer_name(node).c_str());
  if (node != nullptr) RyNormalizeObjectKeywords(node);
  vornex::access::ImageKeywords image;
  if (!vornex::access::fetch_image_keywords(node, image)) return nullptr;
  const std::int32_t lines = image.lines;
  const std::int32_t line_samples = image.line_samples;
  const std::int32_t sample_bits = image.sample_bits;
  const std::int32_t bands = image.bands;
  const std::int32_t encoding_type = image.encoding_type;
  if ((bands >= 2 && image.band_storage_type == 0) || encoding_type == RY_UNKNOWN_ENCODING) {
    return nullptr;
  }
  if (!vornex::access::choose_band(kOpen, bands, &band)) return nullptr;

  vornex::access::FileKeywords files;
  if (!vornex::access::fetch_file_keywords(node, files)) return nullptr;
  const std::int32_t record_type = files.record_type;
  const std::int64_t file_offset = files.file_offset;

  const bool hfd = encoding_type == RY_HFD_ENCODING;
  const bool previous_pixel = encoding_type == RY_PREVIOUS_PIXEL_ENCODING;
  if ((encoding_type == RY_UNCOMPRESSED_ENCODING || previous_pixel) &&
      record_type == RY_VARIABLE_LENGTH) {
    vornex::access::report_variable_length(kOpen);
    return nullptr;
  }
  if (hfd && record_type != RY_VARIABLE_LENGTH) {
    vornex::access::report_hfd_fixed_length(kOpen);
    return nullptr;
  }
  if (!vornex::access::prefix_suffix_allowed(kOpen, image)) return nullptr;
  if (encoding_type != RY_UNCOMPRESSED_ENCODING && bands >= 2) {
    vornex::access::report_compressed_multiband(kOpen);
    return nullptr;
  }
  // Clementine and GIF pictures are read whole by their own decoders.
  if (encoding_type != RY_UNCOMPRESSED_ENCODING && !hfd && !previous_pixel) {
    report("%s: unsupported compression type: %d.", kOpen, static_cast<int>(encoding_type));
    return nullptr;
  }
  // Decoded previous-pixel samples are 16 bits wide; other widths cannot be delivered.
  if (previous_pixel && sample_bits != 16) {
    report("%s: Previous Pixel compressed images must have 16 SAMPLE_BITS, not %ld.", kOpen,
           static_cast<long>(sample_bits));
    return nullptr;
  }
  if (sample_bits / 8 < 1 || sample_bits / 8 > std::numeric_limits<std::int8_t>::max()) {
    report("%s: SAMPLE_BITS = %ld is not supported.", kOpen, static_cast<long>(sample_bits));
    return nullptr;
  }
  if (lines < 1 || line_samples < 1) {
    vornex::access::report_not_an_image(kOpen, lines, line_samples);
    return nullptr;
  }
  // Every band's bytes, and where the last ends, are 64-bit positions of the stream.
  std::int64_t band_bytes = 0;
  std::int64_t all_bytes = 0;
  std::int64_t end = 0;
  if (__builtin_mul_overflow(std::int64_t{lines} * line_samples, sample_bits / 8, &band_bytes) ||
      __builtin_mul_overflow(band_bytes, bands < 1 ? 1 : bands, &all_bytes) ||
      __builtin_add_overflow(all_bytes, file_offset, &end)) {
    vornex::access::report_too_large(kOpen, lines, line_samples);
    return nullptr;
  }

  HandleOwner handle(static_cast<image_handle*>(RyMalloc(sizeof(image_handle))));
  if (!handle) {
    vornex::die_reported(vornex::format(
        "%s: RyMalloc failed to allocate space for image_handle. Out of memory!", kOpen));
  }
  *handle = image_handle{};
  image_handle& h = *handle;
  h.file_offset = file_offset;
  h.encoding_type = static_cast<std::int8_t>(encoding_type);
  h.current_line = 1;
  h.current_sample = 1;
  h.buffered_pixels = 0;
  h.lines = lines;
  h.line_samples = line_samples;
  h.sample_bytes = static_cast<std::int8_t>(sample_bits / 8);
  h.bands = bands;
  h.band = band;
  h.band_storage_type = image.band_storage_type;

  if (hfd) {
    h.hfd_tree = vornex::access::build_hfd_tree(kOpen, node);
    if (h.hfd_tree == nullptr) return nullptr;
  }
  if (previous_pixel) restart_previous_pixel(h);

  PlanHandle copy(RyDuplicateTree(node, 6));
  RyLongtoKwdValue("LINES", copy.get(), 1);
  RyLongtoKwdValue("LINE_SAMPLES", copy.get(), 0);
  RyLongtoKwdValue("FIRST_LINE", copy.get(), 1);
  RyLongtoKwdValue("FIRST_SAMPLE", copy.get(), 1);
  RyLongtoKwdValue("SOURCE_LINES", copy.get(), lines);
  RyLongtoKwdValue("SOURCE_LINE_SAMPLES", copy.get(), line_samples);

  if (previous_pixel) {
    // The decoded samples are native 16-bit integers; no plan converts them.
    if (host_is_lsb_first()) RyStrtoKwdValue("SAMPLE_TYPE", copy.get(), "LSB_INTEGER");
  } else if (!plan_one_line(copy.get(), h, files.src_interchange_format)) {
    return nullptr;
  }
  for (const char* name : {"ENCODING_TYPE", "LINE*PREFIX*BYTES", "LINE*SUFFIX*BYTES",
                           "^LINE*PREFIX*STRUCTURE", "^LINE*SUFFIX*STRUCTURE"}) {
    RyDeleteKwd(name, copy.get());
  }

  const SDT_node* plan = plan_of(copy.get());
  if (hfd) {
    const std::int64_t line_bytes = copy->first_child != nullptr
                                        ? std::int64_t{plan->src.size}
                                        : std::int64_t{plan->src.size} * line_samples;
    h.line_buffer = line_bytes > 0 && fits_int32(line_bytes)
                        ? static_cast<unsigned char*>(RyMalloc(line_bytes))
                        : nullptr;
    if (h.line_buffer == nullptr) {
      vornex::die_reported(vornex::format(
          "%s: RyMalloc failed to allocate space for HFD line_buffer. Out of memory!", kOpen));
    }
    h.line_buffer_bytes = static_cast<std::int32_t>(line_bytes);
  }

  StreamHandle stream(RylOpenStream(files.names.data_filename, record_type, files.record_bytes,
                                    files.file_records, "r"));
  if (!stream) {
    vornex::access::report_open_stream(kOpen);
    return nullptr;
  }
  if (RylSeek(stream.get(), band_start(h)) != 0) {
    report("%s: RylSeek returned error, aborting.", kOpen);
    return nullptr;
  }

  const std::int64_t buf_size = previous_pixel
                                    ? std::int64_t{2} * stream->buf_siz
                                    : std::int64_t{plan->dst.size} * plan->total_repetitions;
  h.buf = static_cast<unsigned char*>(RyMalloc(buf_size));
  if (h.buf == nullptr) {
    vornex::die_reported(vornex::format(
        "%s: RyMalloc failed to allocate space for image_handle->buf. Out of memory!", kOpen));
  }
  h.buf_size = buf_size;
  std::memset(h.buf, 0, static_cast<std::size_t>(buf_size));

  RY_Object* record = RyNewRyObject();
  record->tevtree = copy.release();
  record->data_ptr = nullptr;
  record->size = 0;
  record->is_in_memory = 0;
  record->stream_id = stream.release();
  record->appl1 = handle.release();
  record->profile = Ry_profile;
  return record;
}

RY_Object* RyOpenImage(TEVTREE* node, std::int32_t band) {
  return vornex::public_call("RyOpenImage", nullptr, [&] { return ry_open_image(node, band); });
}

namespace {

// Delivers the pixels from (line, sample) on into record->data_ptr and returns their
// count, 0 after the message. The label copy is left as it was: callers that deliver many
// runs describe only the last one.
std::int32_t deliver_pixels(RY_Object* record, std::int32_t line, std::int32_t sample) {
  auto* handle = static_cast<image_handle*>(record->appl1);
  if (handle == nullptr) {
    report(
        "%s: input image_handle_object must have an image_handle structure attached via "
        "appl1.",
        kPixels);
    return 0;
  }
  image_handle& h = *handle;
  if (line < 1 || line > h.lines || sample < 1 || sample > h.line_samples) {
    report("%s: invalid start_line or start_sample.", kPixels);
    return 0;
  }
  switch (h.encoding_type) {
    case RY_UNCOMPRESSED_ENCODING:
    case RY_HFD_ENCODING: {
      const bool read = h.encoding_type == RY_HFD_ENCODING
                            ? read_hfd_line(record, h, line)
                            : read_uncompressed_line(record, h, line);
      if (!read) return 0;
      const std::int32_t size = pixel_bytes(h);
      const std::int32_t count = h.line_samples - sample + 1;
      record->data_ptr = h.buf + std::size_t{static_cast<std::uint32_t>(sample - 1)} *
                                     static_cast<std::uint32_t>(size);
      record->size = std::int64_t{count} * size;
      record->is_in_memory = 1;
      return count;
    }
    case RY_PREVIOUS_PIXEL_ENCODING: {
      const std::int64_t target = (std::int64_t{line} - 1) * h.line_samples + sample - 1;
      const std::int64_t first = decode_up_to(record, h, target);
      if (first < 0) return 0;
      const auto count = static_cast<std::int32_t>(h.buffered_pixels + first - target);
      record->data_ptr = h.buf + std::size_t{2} * static_cast<std::size_t>(target - first);
      record->size = std::int64_t{count} * 2;
      record->is_in_memory = 1;
      return count;
    }
    default:
      report("%s: unsupported compression type: %d.", kPixels, static_cast<int>(h.encoding_type));
      return 0;
  }
}

}  // namespace

static std::int32_t ry_read_image_pixels(RY_Object* record, std::int32_t line,
                                         std::int32_t sample) {
  if (record == nullptr) {
    report("%s: input image_handle_object is NULL.", kPixels);
    return 0;
  }
  const std::int32_t count = deliver_pixels(record, line, sample);
  if (count != 0) describe_delivery(record, count, line, sample);
  return count;
}

std::int32_t RyReadImagePixels(RY_Object* record, std::int32_t line, std::int32_t sample) {
  return vornex::public_call("RyReadImagePixels", 0,
                             [&] { return ry_read_image_pixels(record, line, sample); });
}

static RY_Object* ry_read_partial_image(RY_Object* record, std::int32_t start_line,
                                        std::int32_t stop_line, std::int32_t start_sample,
                                        std::int32_t stop_sample) {
  if (record == nullptr) {
    report("%s: input image_handle_object is NULL.", kPartial);
    return nullptr;
  }
  const auto* handle = static_cast<const image_handle*>(record->appl1);
  if (handle == nullptr) {
    report(
        "%s: input image_handle_object must have image_handle attached to appl1, as\n"
        "returned by RyOpenImage.",
        kPartial);
    return nullptr;
  }
  const image_handle& h = *handle;
  auto in_range = [](std::int32_t v, std::int32_t last) { return v >= 1 && v <= last; };
  // A rectangle that runs backwards holds nothing and is refused like one outside the image.
  if (!in_range(start_line, h.lines) || !in_range(stop_line, h.lines) ||
      !in_range(start_sample, h.line_samples) || !in_range(stop_sample, h.line_samples) ||
      stop_line < start_line || stop_sample < start_sample) {
    report(
        "%s: invalid inputs.start_line = %ld, stop_line = %ld\n"
        "start_sample = %ld, stop_sample = %ld",
        kPartial, static_cast<long>(start_line), static_cast<long>(stop_line),
        static_cast<long>(start_sample), static_cast<long>(stop_sample));
    return nullptr;
  }

  const std::int32_t width = stop_sample - start_sample + 1;
  const std::int32_t height = stop_line - start_line + 1;
  const std::int32_t size = pixel_bytes(h);
  // A product beyond 64 bits asks for more than any allocator gives.
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(std::int64_t{height} * width, size, &bytes)) {
    bytes = std::numeric_limits<std::int64_t>::max();
  }
  // Allocated as the image reader's blocks are (released with RyFree like any other):
  // a whole image read through the handle fills a block as large as the image.
  vornex::RyOwned<unsigned char> block(
      static_cast<unsigned char*>(vornex::access::allocate_zeroed(bytes)));
  if (!block) {
    vornex::report_out_of_memory(
        vornex::format("%s: RyMalloc failed to allocate %ld bytes for output image.", kPartial,
                       static_cast<long>(bytes))
            .c_str());
    return nullptr;
  }

  // The delivered pixels run on in image order (previous-pixel reads may deliver past the
  // end of a line), so the index into them follows the image's layout.
  const unsigned char* delivered = nullptr;
  std::int64_t available = 0;
  std::int64_t index = 0;
  unsigned char* out = block.get();
  // The handle's label describes the last run delivered, as if each had been asked for.
  std::int32_t last_count = 0;
  std::int32_t last_line = 0;
  std::int32_t last_sample = 0;
  for (std::int32_t line = start_line; line <= stop_line; ++line) {
    for (std::int32_t sample = start_sample; sample <= stop_sample;) {
      if (available == 0 || index >= available) {
        available = deliver_pixels(record, line, sample);
        if (available == 0) {
          if (last_count != 0) describe_delivery(record, last_count, last_line, last_sample);
          report("%s: RyReadImagePixels returned error", kPartial);
          return nullptr;
        }
        last_count = static_cast<std::int32_t>(available);
        last_line = line;
        last_sample = sample;
        delivered = record->data_ptr;
        index = 0;
      }
      // As many pixels as were delivered and the line still wants, in one copy.
      const std::int64_t run =
          std::min<std::int64_t>(available - index, std::int64_t{stop_sample} - sample + 1);
      std::memcpy(out, delivered + index * size, static_cast<std::size_t>(run * size));
      out += run * size;
      index += run;
      sample += static_cast<std::int32_t>(run);
    }
    index += h.line_samples - width;
  }
  describe_delivery(record, last_count, last_line, last_sample);

  vornex::TreeHandle label(RyDuplicateTree(record->tevtree, 4));
  if (label) {
    while (label->first_child != nullptr) TevFreeTree(TevCutObject(label->first_child));
    RyLongtoKwdValue("LINES", label.get(), height);
    RyLongtoKwdValue("LINE_SAMPLES", label.get(), width);
    RyLongtoKwdValue("FIRST_LINE", label.get(), start_line);
    RyLongtoKwdValue("FIRST_SAMPLE", label.get(), start_sample);
  }
  RY_Object* result = RyNewRyObject();
  result->tevtree = label.release();
  result->data_ptr = block.release();
  result->size = bytes;
  result->is_in_memory = 1;
  result->stream_id = nullptr;
  result->appl1 = nullptr;
  result->profile = Ry_profile;
  return result;
}

RY_Object* RyReadPartialImage(RY_Object* record, std::int32_t start_line, std::int32_t stop_line,
                              std::int32_t start_sample, std::int32_t stop_sample) {
  return vornex::public_call("RyReadPartialImage", nullptr, [&] {
    return ry_read_partial_image(record, start_line, stop_line, start_sample, stop_sample);
  });
}

int RyCloseImage(RY_Object* record) {
  if (record == nullptr) return 0;
  // The label copy of uncompressed and HFD handles carries the line's plan.
  RylFreeSDT(record->tevtree);
  free_handle(static_cast<image_handle*>(record->appl1));
  RylCloseStream(record->stream_id);
  // data_ptr points into the handle's buffer, released above.
  RyFree(record);
  return 0;
}
