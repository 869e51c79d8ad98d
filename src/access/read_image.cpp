// Whole-image reading: the samples of one band in native form, with a label copy that
// describes them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "access/detail/access_util.h"
#include "access/detail/decoded_lines.h"
#include "access/detail/image_keywords.h"
#include "access/detail/owners.h"
#include "access/gif_files.h"
#include "access/image_source.h"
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

// A block of `bytes` bytes for the image, zero-filled. A size below 1, or an exhausted
// allocator, ends the process after the out-of-memory report.
unsigned char* allocate_image_block(std::int64_t bytes) {
  void* block = vornex::access::allocate_zeroed(bytes);
  if (block == nullptr) {
    vornex::die_reported(
        vornex::format("%s: RyMalloc failed to allocate %lld bytes for image! Out of memory!",
                       kProc, static_cast<long long>(bytes)));
  }
  return static_cast<unsigned char*>(block);
}

// Refuses dimensions that describe no image, or whose product would not fit the record's
// 64-bit size.
bool dimensions_fit(std::int32_t lines, std::int32_t line_samples, std::int32_t sample_bytes) {
  if (lines <= 0 || line_samples <= 0) {
    vornex::access::report_not_an_image(kProc, lines, line_samples);
    return false;
  }
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(std::int64_t{lines} * line_samples,
                             std::int64_t{sample_bytes < 1 ? 1 : sample_bytes}, &bytes)) {
    vornex::access::report_too_large(kProc, lines, line_samples);
    return false;
  }
  return true;
}

// The record takes over the label copy and the block once it exists.
template <typename Copy>
RY_Object* new_image_record(Copy& copy, vornex::RyOwned<unsigned char>& block, std::int64_t size) {
  RY_Object* record = RyNewRyObject();
  record->tevtree = copy.release();
  record->data_ptr = block.release();
  record->size = size;
  record->is_in_memory = 1;
  record->profile = Ry_profile;
  record->stream_id = nullptr;
  return record;
}

// A compressed band beyond the 32-bit sizes is allocated only when its file could hold its
// coded data: at least 2 bits for each block of 8 x 8 Clementine samples, 1 bit for each
// HFD sample, so at least one byte for each 256 bytes of the band. A small file cannot ask
// for gigabytes. Files whose size is not known (devices, pipes) pass.
bool compressed_file_can_hold(const char* data_filename, std::int64_t file_offset,
                              std::int64_t band_bytes) {
  if (band_bytes <= std::numeric_limits<std::int32_t>::max()) return true;
  struct stat status {};
  if (stat(data_filename, &status) != 0 || !S_ISREG(status.st_mode)) return true;
  const std::int64_t held = std::int64_t{status.st_size} - file_offset;
  return held > 0 && held >= band_bytes / 256;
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

// With `streamed`, a band whose file can go back to the image's start is not decoded here
// but handed over to *streamed (the result is then null).
RY_Object* read_clementine(TEVTREE* node, std::int32_t lines, std::int32_t line_samples,
                           std::int32_t sample_bits, const char* data_filename,
                           std::int32_t record_type, std::int32_t record_bytes,
                           std::int32_t file_records, std::int64_t file_offset,
                           std::unique_ptr<vornex::access::DecodedLines>* streamed = nullptr) {
  if (sample_bits != 8) {
    report("%s: Clementine decompression software does not support %ld SAMPLE_BITS", kProc,
           static_cast<long>(sample_bits));
    return nullptr;
  }
  if (!dimensions_fit(lines, line_samples, 1)) return nullptr;
  const std::int64_t size = std::int64_t{lines} * line_samples;
  if (!compressed_file_can_hold(data_filename, file_offset, size)) {
    vornex::access::report_too_large(kProc, lines, line_samples);
    return nullptr;
  }
  vornex::TreeHandle copy(RyDuplicateTree(node, 6));
  vornex::RyOwned<unsigned char> block(streamed == nullptr ? allocate_image_block(size) : nullptr);
  StreamHandle stream(RylOpenStream(data_filename, record_type, record_bytes, file_records, "r"));
  if (!stream) {
    vornex::access::report_open_stream(kProc);
    return nullptr;
  }
  (void)RylSeek(stream.get(), file_offset);
  if (streamed != nullptr) {
    char* type = nullptr;
    *streamed = vornex::access::clementine_lines(
        std::move(stream), lines, line_samples,
        RyKwdValuetoStr("SAMPLE_TYPE", copy.get(), &type) == 0 && type != nullptr ? type : "");
    if (*streamed != nullptr) return nullptr;
    return read_clementine(node, lines, line_samples, sample_bits, data_filename, record_type,
                           record_bytes, file_records, file_offset);
  }
  if (vornex::decoders::decomp_clementine(block.get(), lines, line_samples, stream->fp) != 0)
    return nullptr;
  stream.reset();
  RyDeleteKwd("ENCODING_TYPE", copy.get());
  RyStrtoKwdValue("ENCODING_COMPRESSION_RATIO", copy.get(), "1.00");
  return new_image_record(copy, block, size);
}

// Rewrites the copy so that its plan reads only the wanted band: interleaved bands become
// line prefix and suffix bytes, a band-sequential band moves the start offset.
bool select_band(TEVTREE* copy, std::int32_t band, std::int32_t bands,
                 std::int32_t band_storage_type, std::int32_t lines, std::int32_t line_samples,
                 std::int32_t sample_bits, std::int64_t* file_offset) {
  vornex::access::delete_band_keywords(copy);
  const std::int64_t sample_bytes = sample_bits / 8;
  auto set_around = [&](std::int64_t unit) {
    return vornex::access::set_bands_around(copy, band, bands, unit);
  };
  bool fits = true;
  switch (band_storage_type) {
    case BAND_SEQUENTIAL: {
      // The bands before this one, in 64 bits; a sum beyond them is refused.
      std::int64_t before = 0;
      std::int64_t offset = 0;
      fits = !__builtin_mul_overflow(std::int64_t{line_samples} * lines, sample_bytes, &before) &&
             !__builtin_mul_overflow(before, std::int64_t{band} - 1, &before) &&
             !__builtin_add_overflow(*file_offset, before, &offset);
      if (fits) *file_offset = offset;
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

// The records of a planned image read one after the other and fed through a plan: each
// record from the stream, decompressed first for HFD images. A plan may end inside a
// record; the rest of the record goes to the next plan fed.
class RecordFeeder {
 public:
  enum class Status { kComplete, kEnded, kFailed };

  RecordFeeder(HFD_node* tree, std::int64_t line_bytes) : tree_(tree) {
    if (tree_ != nullptr) {
      if (line_bytes <= 0 || !vornex::access::fits_int32(line_bytes)) {
        vornex::die_reported(vornex::format(
            "%s: RyMalloc failed to allocate %lld bytes for decompressed line buffer! Out of "
            "memory!",
            kProc, static_cast<long long>(line_bytes)));
      }
      line_buffer_.assign(static_cast<std::size_t>(line_bytes), 0);
    }
  }

  // Opens the data file and reads its first record at `file_offset`. False after the
  // message.
  bool start(const FileKeywords& files, std::int64_t file_offset) {
    stream_.reset(RylOpenStream(files.names.data_filename, files.record_type, files.record_bytes,
                                files.file_records, "r"));
    if (!stream_) {
      vornex::access::report_open_stream(kProc);
      return false;
    }
    piece_ = nullptr;
    if (RylReadStream(stream_.get(), 0, &piece_, file_offset, &piece_bytes_) != 0) {
      report("%s: RylReadStream returned error, aborting.", kProc);
      return false;
    }
    fresh_ = true;
    pending_ = nullptr;
    pending_bytes_ = 0;
    ended_ = false;
    line_length_ = static_cast<std::int32_t>(line_buffer_.size());
    return true;
  }

  // Feeds records through the plan whose first leaf is `leaf` until the plan is complete
  // (it takes `plan_bytes` stored bytes), the file ends or fails (reported: the plan keeps
  // what it was given), or an HFD line does not decode.
  Status feed(TEVTREE* leaf, std::int64_t plan_bytes) {
    std::int64_t fed = 0;
    for (;;) {
      if (!fresh_ && pending_bytes_ == 0) {
        if (ended_) return Status::kEnded;
        if (RylReadStream(stream_.get(), 0, &piece_, -1, &piece_bytes_) != 0) {
          report("%s: RylReadStream returned error, aborting.", kProc);
          ended_ = true;
          return Status::kEnded;
        }
        fresh_ = true;
      }
      if (fresh_) {
        fresh_ = false;
        pending_ = piece_;
        pending_bytes_ = piece_bytes_;
        if (tree_ != nullptr) {
          // A line that decodes short ends in zeros, not in the previous line's samples.
          std::fill(line_buffer_.begin(), line_buffer_.end(), static_cast<unsigned char>(0));
          if (RylHFDDecompress(piece_, line_buffer_.data(), &piece_bytes_, &line_length_, tree_) ==
              0) {
            ended_ = true;
            pending_bytes_ = 0;
            return Status::kFailed;
          }
          pending_ = line_buffer_.data();
          pending_bytes_ = line_length_;
        }
      }
      if (RylProcessSDT(pending_, pending_bytes_, &leaf) == 1) {
        const std::int64_t used = std::min<std::int64_t>(plan_bytes - fed, pending_bytes_);
        const std::int64_t left = used < 0 ? pending_bytes_ : pending_bytes_ - used;
        pending_ += pending_bytes_ - left;
        pending_bytes_ = static_cast<std::int32_t>(left);
        return Status::kComplete;
      }
      fed += pending_bytes_;
      pending_bytes_ = 0;
    }
  }

  // Goes on from stored byte `position` of the open stream, as start goes on from the
  // image's first byte: the next plan fed takes the bytes from there. False (nothing said)
  // when the stream cannot go there.
  bool start_at(std::int64_t position) {
    if (!stream_ || !vornex::access::seek_stored_byte(stream_.get(), position)) return false;
    piece_ = nullptr;
    if (RylReadStream(stream_.get(), 0, &piece_, -1, &piece_bytes_) != 0) return false;
    fresh_ = true;
    pending_ = nullptr;
    pending_bytes_ = 0;
    ended_ = false;
    return true;
  }

  [[nodiscard]] const stream_id* stream() const { return stream_.get(); }

  void close() { stream_.reset(); }

 private:
  HFD_node* tree_;
  std::vector<unsigned char> line_buffer_;
  std::int32_t line_length_ = 0;
  StreamHandle stream_;
  unsigned char* piece_ = nullptr;
  std::int32_t piece_bytes_ = 0;
  bool fresh_ = false;  // piece_ is a record just read, not yet fed
  const unsigned char* pending_ = nullptr;
  std::int32_t pending_bytes_ = 0;
  bool ended_ = false;
};

// A planned image (uncompressed or HFD) made ready to read: the label copy with its plan,
// the processing copy, and the feeder positioned at the first record. The plan covers the
// whole band, or with `one_line` one line of it (fed again for every line).
struct PlannedRead {
  HfdTreeHandle tree;
  PlanHandle copy;
  PlanHandle processing;
  std::unique_ptr<RecordFeeder> feeder;
  FileKeywords* files = nullptr;
  std::int64_t file_offset = 0;
  std::int64_t lines = 0;       // lines the band has (the plan's repetitions with one_line)
  std::int64_t plan_src = 0;    // stored bytes of the plan
  std::int64_t plan_dst = 0;    // converted bytes of the plan
  std::int64_t band_bytes = 0;  // converted bytes of the band
};

// Builds the plan and opens the data. `block`, when given, receives the zero-filled block
// that the whole band is read into (allocated where the whole-band read has always
// allocated it, between the size checks and the opening of the file). False after the
// message.
bool prepare_planned(TEVTREE* node, std::int32_t band, std::int32_t bands,
                     std::int32_t band_storage_type, std::int32_t lines, std::int32_t line_samples,
                     std::int32_t sample_bits, std::int32_t encoding_type, FileKeywords& files,
                     bool one_line, PlannedRead& read, vornex::RyOwned<unsigned char>* block,
                     std::int32_t sample_offset = 0) {
  const bool hfd = encoding_type == RY_HFD_ENCODING;
  if (hfd) {
    read.tree.reset(vornex::access::build_hfd_tree(kProc, node));
    if (!read.tree) return false;
  }

  read.copy.reset(RyDuplicateTree(node, 6));
  TEVTREE* copy = read.copy.get();
  RyNormalizeObjectKeywords(copy);
  std::int64_t file_offset = files.file_offset;
  if (bands >= 2 && !select_band(copy, band, bands, band_storage_type, lines, line_samples,
                                 sample_bits, &file_offset)) {
    return false;
  }
  const bool per_sample = bands >= 2 && band_storage_type == SAMPLE_INTERLEAVED;
  // Without a line the plan is the band's own (which its builder refuses).
  if (lines < 1) one_line = false;
  if (one_line) {
    // A line of a sample-interleaved band is a line of the plan for each of its samples.
    RyLongtoKwdValue("LINES", copy, per_sample ? line_samples : 1);
  }
  if (vornex::create_image_plan(copy, files.src_interchange_format, sample_offset) == nullptr) {
    vornex::access::report_create_sdt(kProc);
    return false;
  }
  if (per_sample) {
    RyLongtoKwdValue("LINES", copy, one_line ? 1 : lines);
    RyLongtoKwdValue("LINE_SAMPLES", copy, line_samples);
  }

  const auto* plan = static_cast<const SDT_node*>(copy->app_slot1);
  if (plan == nullptr) {
    vornex::access::report_create_sdt(kProc);
    return false;
  }
  read.lines = one_line ? lines : 1;
  read.plan_src = std::int64_t{plan->src.size} * plan->total_repetitions;
  read.plan_dst = std::int64_t{plan->dst.size} * plan->total_repetitions;
  const std::int64_t repeats = one_line ? lines : 1;
  const std::int64_t size = read.plan_dst * repeats;
  read.band_bytes = size;
  if (size <= 0 || (hfd && block != nullptr &&
                    !compressed_file_can_hold(files.names.data_filename, file_offset, size))) {
    vornex::access::report_too_large(kProc, lines, line_samples);
    return false;
  }
  // Uncompressed records are stored bytes as they are: their file must hold them. (HFD
  // records are compressed, so their size says nothing about the image's.)
  if (!hfd &&
      !file_can_hold(files.names.data_filename, file_offset, read.plan_src * repeats, size)) {
    return false;
  }
  if (block != nullptr) block->reset(allocate_image_block(size));

  std::int64_t line_bytes = 0;
  if (hfd) {
    line_bytes = copy->first_child != nullptr ? std::int64_t{plan->src.size}
                                              : std::int64_t{plan->src.size} * line_samples;
  }
  read.feeder = std::make_unique<RecordFeeder>(read.tree.get(), line_bytes);
  read.files = &files;
  read.file_offset = file_offset;
  if (!read.feeder->start(files, file_offset)) return false;
  read.processing.reset(RylStripSDT(copy));
  return true;
}

// The label update of a planned read: the copy describes the converted samples.
void describe_converted(TEVTREE* copy) {
  RylUpdateLabelFromSDT(copy, RY_BINARY_INTERCHANGE);
  for (const char* name : {"ENCODING_TYPE", "LINE*PREFIX*BYTES", "LINE*SUFFIX*BYTES",
                           "^LINE*PREFIX*STRUCTURE", "^LINE*SUFFIX*STRUCTURE"}) {
    RyDeleteKwd(name, copy);
  }
}

// Whether the stored lines of the band pass the 32-bit sizes of a plan of the whole band:
// such a band is read with a plan of one line, fed once for each line. Dimensions that
// describe no image are left to the plan of the whole band, which refuses them.
bool read_by_lines(TEVTREE* node, std::int32_t bands, std::int32_t band_storage_type,
                   std::int32_t lines, std::int32_t line_samples, std::int32_t sample_bits,
                   std::int32_t sample_offset) {
  if (lines < 1 || line_samples < 1) return false;
  const std::int64_t sample_bytes = sample_bits / 8 > 1 ? sample_bits / 8 : 1;
  const std::int64_t step = sample_offset > sample_bytes ? sample_offset : sample_bytes;
  const bool interleaved = bands >= 2 && (band_storage_type == LINE_INTERLEAVED ||
                                          band_storage_type == SAMPLE_INTERLEAVED);
  std::int64_t line_bytes = 0;
  if (__builtin_mul_overflow(std::int64_t{line_samples} * step, interleaved ? bands : 1,
                             &line_bytes)) {
    return true;
  }
  // Prefix and suffix bytes as the plan reads them (their own messages come with the plan).
  {
    const vornex::QuietReports quiet;
    for (const char* name : {"*PREFIX_BYTES", "*SUFFIX_BYTES"}) {
      std::int32_t bytes = 0;
      if (RyKwdValuetoLong(name, node, &bytes) == 0 && bytes > 0) line_bytes += bytes;
    }
  }
  std::int64_t stored = 0;
  return __builtin_mul_overflow(line_bytes, std::int64_t{lines}, &stored) ||
         stored > std::numeric_limits<std::int32_t>::max();
}

RY_Object* read_planned(TEVTREE* node, std::int32_t band, std::int32_t bands,
                        std::int32_t band_storage_type, std::int32_t lines,
                        std::int32_t line_samples, std::int32_t sample_bits,
                        std::int32_t encoding_type, FileKeywords& files,
                        std::int32_t sample_offset = 0) {
  const bool by_lines = read_by_lines(node, bands, band_storage_type, lines, line_samples,
                                      sample_bits, sample_offset);
  PlannedRead read;
  vornex::RyOwned<unsigned char> block;
  if (!prepare_planned(node, band, bands, band_storage_type, lines, line_samples, sample_bits,
                       encoding_type, files, by_lines, read, &block, sample_offset)) {
    return nullptr;
  }
  // The image keeps the samples read before the file ended or failed, and zeros after them.
  if (by_lines) {
    for (std::int64_t line = 0; line < read.lines; ++line) {
      TEVTREE* leaf = RylInitSDT(read.processing.get(),
                                 block.get() + static_cast<std::size_t>(line * read.plan_dst));
      if (leaf == nullptr) {
        vornex::access::report_create_sdt(kProc);
        return nullptr;
      }
      const RecordFeeder::Status status = read.feeder->feed(leaf, read.plan_src);
      if (status == RecordFeeder::Status::kFailed) return nullptr;
      if (status == RecordFeeder::Status::kEnded) break;
    }
  } else {
    TEVTREE* leaf = RylInitSDT(read.processing.get(), block.get());
    if (leaf == nullptr) {
      vornex::access::report_create_sdt(kProc);
      return nullptr;
    }
    if (read.feeder->feed(leaf, read.plan_src) == RecordFeeder::Status::kFailed) return nullptr;
  }
  read.feeder->close();
  read.processing.reset();
  describe_converted(read.copy.get());
  // The plan of one line described one line; the copy describes the band.
  if (by_lines) RyLongtoKwdValue("LINES", read.copy.get(), lines);
  return new_image_record(read.copy, block, read.band_bytes);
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

// ---- The line source ----

namespace vornex::access {

struct ImageSource::State {
  // A band held whole: the record of the whole-band read, or a block of the source's own.
  RY_Object* record = nullptr;
  std::vector<unsigned char> own_block;
  unsigned char* block = nullptr;
  std::int64_t block_bytes = 0;
  // A streamed band.
  FileKeywords files;
  PlannedRead read;
  PlanHandle converted;  // the label copy describing the converted samples
  const char* sample_type = nullptr;
  std::int64_t next_line = 0;
  bool stopped = false;  // the pass met the end of the data or a failure
  bool failed = false;
  // Every line's stored bytes are in the file at a place of their own (see seekable()).
  bool seekable = false;
  // A streamed previous-pixel, GIF or Clementine band.
  std::unique_ptr<DecodedLines> decoded;

  ~State() {
    if (record != nullptr) RyDeleteObject(record);
  }
  void hold(RY_Object* whole) {
    record = whole;
    block = whole->data_ptr;
    block_bytes = whole->size;
    char* type = nullptr;
    if (whole->tevtree != nullptr && RyKwdValuetoStr("SAMPLE_TYPE", whole->tevtree, &type) == 0) {
      sample_type = type;
    }
  }
  bool restart() {
    next_line = 0;
    stopped = false;
    failed = false;
    if (!read.feeder->start(files, read.file_offset)) {
      stopped = true;
      return false;
    }
    return true;
  }
  // Goes on from line `line` of a seekable band.
  void seek(std::int64_t line) {
    next_line = line;
    failed = false;
    stopped = !read.feeder->start_at(read.file_offset + line * read.plan_src);
  }
};

// Whether each line of a streamed band can be read from where it is stored: uncompressed
// lines of one plan each, in a stream of fixed-length or undefined records that counts
// stored bytes, in an ordinary file that holds every line (so no read of a line can meet
// the end of the data).
bool lines_in_place(const PlannedRead& read) {
  if (read.tree != nullptr || read.lines < 1 || read.plan_src <= 0 || read.feeder == nullptr) {
    return false;
  }
  const stream_id* stream = read.feeder->stream();
  if (stream == nullptr ||
      (stream->record_type != RY_FIXED_LENGTH && stream->record_type != RY_UNDEFINED_RECORD_TYPE) ||
      (stream->flags & RY_IS_SEEKABLE) == 0 || (stream->flags & RY_ADD_LF) != 0) {
    return false;
  }
  const std::int64_t file_bytes = vornex::access::stream_file_bytes(stream);
  return read.file_offset >= 0 && read.lines <= (file_bytes - read.file_offset) / read.plan_src;
}

ImageSource::ImageSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImageSource::~ImageSource() = default;

std::unique_ptr<ImageSource> ImageSource::open(TEVTREE* node, std::int32_t band,
                                               std::int64_t kept_budget, bool once) {
  // The files opened for the image are named after its pointer in refusals.
  const vornex::confine::Naming naming(vornex::access::pointer_name(node).c_str());
  auto state = std::make_unique<State>();
  // The checks and their order are the whole-band read's (RyReadImage below).
  ImageKeywords image;
  if (!fetch_image_keywords(node, image)) return nullptr;
  if (!choose_band(kProc, image.bands, &band)) return nullptr;
  if (image.encoding_type == RY_UNKNOWN_ENCODING) return nullptr;
  if (!prefix_suffix_allowed(kProc, image)) return nullptr;
  auto held = [&](RY_Object* whole) -> std::unique_ptr<ImageSource> {
    if (whole == nullptr || whole->data_ptr == nullptr) {
      if (whole != nullptr) RyDeleteObject(whole);
      return nullptr;
    }
    state->hold(whole);
    return std::unique_ptr<ImageSource>(new ImageSource(std::move(state)));
  };
  // Bands of the decoders that go through an image from its start only are streamed above
  // the budget, decoded again for each pass.
  const std::int64_t samples = std::int64_t{image.lines} * image.line_samples;
  auto streamed = [&](std::unique_ptr<DecodedLines> lines) -> std::unique_ptr<ImageSource> {
    if (lines == nullptr) return nullptr;
    state->sample_type = lines->sample_type();
    state->decoded = std::move(lines);
    return std::unique_ptr<ImageSource>(new ImageSource(std::move(state)));
  };
  if (image.encoding_type == RY_PREVIOUS_PIXEL_ENCODING) {
    // The decoded samples are 16 bits wide.
    if (2 * samples > kept_budget) return streamed(previous_pixel_lines(RyOpenImage(node, 1)));
    return held(read_previous_pixel(node, image.lines, image.line_samples));
  }
  FileKeywords& files = state->files;
  if (!fetch_file_keywords(node, files)) return nullptr;
  if (image.encoding_type == RY_UNCOMPRESSED_ENCODING && files.record_type == RY_VARIABLE_LENGTH) {
    report_variable_length(kProc);
    return nullptr;
  }
  if (image.encoding_type == RY_HFD_ENCODING && files.record_type != RY_VARIABLE_LENGTH) {
    report_hfd_fixed_length(kProc);
    return nullptr;
  }
  if (image.encoding_type != RY_UNCOMPRESSED_ENCODING && image.bands >= 2) {
    report_compressed_multiband(kProc);
    return nullptr;
  }
  switch (image.encoding_type) {
    case RY_GIF_ENCODING: {
      // An interlaced picture streamed is decoded about twice a pass (once for each of its
      // interlace passes): one pass over a held one costs less.
      std::int32_t interlace = 0;
      if (RyKwdValuetoLong("INTERLACE", node, &interlace) != 0) interlace = 0;
      if (samples > kept_budget || (once && interlace == 0)) {
        return streamed(gif_lines(files.names.data_filename, files.file_offset, image.lines,
                                  image.line_samples, node));
      }
      return held(RylReadImageFromGif(files.names.data_filename, files.file_offset, image.lines,
                                      image.line_samples, node));
    }
    case RY_CLEMENTINE_ENCODING: {
      std::unique_ptr<DecodedLines> lines;
      RY_Object* whole = read_clementine(node, image.lines, image.line_samples, image.sample_bits,
                                         files.names.data_filename, files.record_type,
                                         files.record_bytes, files.file_records, files.file_offset,
                                         samples > kept_budget || once ? &lines : nullptr);
      return lines != nullptr ? streamed(std::move(lines)) : held(whole);
    }
    case RY_HFD_ENCODING: {
      const std::int64_t decoded = std::int64_t{image.lines} * image.line_samples *
                                   (image.sample_bits > 8 ? image.sample_bits / 8 : 1);
      if (decoded <= kept_budget) {
        return held(read_planned(node, band, image.bands, image.band_storage_type, image.lines,
                                 image.line_samples, image.sample_bits, image.encoding_type,
                                 files));
      }
      break;
    }
    default:
      break;
  }
  PlannedRead& read = state->read;
  if (!prepare_planned(node, band, image.bands, image.band_storage_type, image.lines,
                       image.line_samples, image.sample_bits, image.encoding_type, files, true,
                       read, nullptr)) {
    return nullptr;
  }
  // The whole-band read would give up here; a line plan that cannot start cannot either.
  std::vector<unsigned char> probe(static_cast<std::size_t>(read.plan_dst));
  if (RylInitSDT(read.processing.get(), probe.data()) == nullptr) {
    report_create_sdt(kProc);
    return nullptr;
  }
  state->seekable = lines_in_place(read);
  // The label copy of the converted samples, as the whole-band read describes them.
  state->converted.reset(RyDuplicateTree(read.copy.get(), RY_DUP_NO_COMMENTS));
  if (state->converted) {
    describe_converted(state->converted.get());
    char* type = nullptr;
    if (RyKwdValuetoStr("SAMPLE_TYPE", state->converted.get(), &type) == 0) {
      state->sample_type = type;
    }
  }
  return std::unique_ptr<ImageSource>(new ImageSource(std::move(state)));
}

bool ImageSource::kept() const { return state_->block != nullptr; }
unsigned char* ImageSource::block() const { return state_->block; }
std::int64_t ImageSource::block_bytes() const { return state_->block_bytes; }
std::int64_t ImageSource::lines() const {
  return state_->decoded ? state_->decoded->lines() : state_->read.lines;
}
std::int64_t ImageSource::line_bytes() const {
  return state_->decoded ? state_->decoded->line_bytes() : state_->read.plan_dst;
}
std::int64_t ImageSource::band_bytes() const {
  if (kept()) return state_->block_bytes;
  return state_->decoded ? state_->decoded->lines() * state_->decoded->line_bytes()
                         : state_->read.band_bytes;
}
const char* ImageSource::sample_type() const { return state_->sample_type; }
bool ImageSource::may_fail() const {
  if (kept()) return false;
  return state_->decoded ? state_->decoded->may_fail() : state_->read.tree != nullptr;
}
bool ImageSource::failed() const {
  return state_->decoded ? state_->decoded->failed() : state_->failed;
}
bool ImageSource::seekable() const { return !kept() && state_->seekable; }
bool ImageSource::ended() const {
  return state_->decoded ? state_->decoded->ended() : state_->stopped;
}
std::int64_t ImageSource::reading_bytes() const {
  const State& s = *state_;
  if (kept() || s.decoded || s.read.feeder == nullptr) return 0;
  const stream_id* stream = s.read.feeder->stream();
  return (stream != nullptr ? std::int64_t{stream->buf_siz} : 0) + s.read.plan_dst;
}

void ImageSource::read_lines(std::int64_t first, std::int64_t count, unsigned char* buffer) {
  State& s = *state_;
  const auto line_bytes = static_cast<std::size_t>(this->line_bytes());
  if (kept()) {
    std::memcpy(buffer, s.block + static_cast<std::size_t>(first) * line_bytes,
                static_cast<std::size_t>(count) * line_bytes);
    return;
  }
  if (s.decoded) {
    s.decoded->read_lines(first, count, buffer);
    return;
  }
  if (first != s.next_line && s.seekable) s.seek(first);
  if (first < s.next_line) (void)s.restart();
  std::vector<unsigned char> skipped;
  while (s.next_line < first) {
    skipped.resize(line_bytes);
    read_lines(s.next_line, 1, skipped.data());
  }
  TEVTREE* root = s.read.processing.get();
  // The whole-band block starts as zeros: a line the data end in keeps zeros after what
  // was read, and bytes a plan of several nodes passes over stay zero. A plan of one node
  // writes its items one after the other, so only what follows them needs clearing.
  const bool one_node = RylSDTLeftmostChild(root) == nullptr;
  for (std::int64_t i = 0; i < count; ++i) {
    unsigned char* row = buffer + static_cast<std::size_t>(i) * line_bytes;
    ++s.next_line;
    if (s.stopped) {
      std::memset(row, 0, line_bytes);
      continue;
    }
    if (!one_node) std::memset(row, 0, line_bytes);
    TEVTREE* leaf = RylInitSDT(root, row);
    const RecordFeeder::Status status = s.read.feeder->feed(leaf, s.read.plan_src);
    if (status != RecordFeeder::Status::kComplete) {
      s.stopped = true;
      s.failed = status == RecordFeeder::Status::kFailed;
      if (one_node) {
        const auto* plan = static_cast<const SDT_node*>(root->app_slot1);
        // A copied item is written as its bytes come; a converted one once it is whole.
        const std::int64_t item = plan->dst.size > 0 ? plan->dst.size : 0;
        std::int64_t done = std::int64_t{plan->current_repetition} * item;
        if (plan->conversion_type == COPY) {
          done += std::min<std::int64_t>(plan->src.bytes_received, item);
        }
        const auto written = std::min(line_bytes, static_cast<std::size_t>(done));
        std::memset(row + written, 0, line_bytes - written);
      }
    }
  }
}

bool ImageSource::keep() {
  if (kept()) return true;
  State& s = *state_;
  const std::int64_t bytes = band_bytes();
  try {
    s.own_block.assign(static_cast<std::size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  read_lines(0, lines(), s.own_block.data());
  s.block = s.own_block.data();
  s.block_bytes = bytes;
  return true;
}

}  // namespace vornex::access
