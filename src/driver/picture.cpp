// The classic sample maps and the JPEG sink.
#include "driver/picture.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/base.h"
#include "driver/options.h"
#include "driver/scaling.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace vornex::driver {
namespace {

// Turns native samples into 8-bit picture samples and compresses rows of such samples into a
// grayscale JPEG. make_classic_map picks the map from the sample width and the type text. The
// 16-bit and 32-bit maps first gather a minimum and maximum through observe, in one object or in
// parts joined by merge_range, then rewrite samples in place; the 16-bit and real maps also need
// end_range in between, to build the reduction that map reads. The JPEG sink knows nothing of the
// maps and drives one libjpeg compressor from begin to finish.
bool contains(const char* text, const char* part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

// LSB_UNSIGNED_INTEGER contains INTEGER too, hence the second test. A null text, or one without
// INTEGER, counts as unsigned.
SampleSign sign_of(const char* type) {
  return contains(type, "INTEGER") && !contains(type, "UNSIGNED") ? SampleSign::kSigned
                                                                  : SampleSign::kUnsigned;
}

// 8-bit samples are the picture's samples.
class Identity8 final : public SampleMap {
 public:
  int sample_bits() const override { return 8; }
  bool needs_range() const override { return false; }
  void observe(const unsigned char*, std::size_t) override {}
  void map(unsigned char*, std::size_t) override {}
};

// 16-bit samples from the band's minimum: the range of every chunk seen, then the
// reduction of scaling.h (its table when the band is large).
class Linear16 final : public SampleMap {
 public:
  Linear16(SampleSign sign, std::size_t total) : sign_(sign), total_(total) {}
  int sample_bits() const override { return 16; }
  bool needs_range() const override { return true; }
  void observe(const unsigned char* samples, std::size_t count) override {
    const Range16Seen seen = range16_of(samples, count, sign_);
    // The first chunk replaces the starting zeros; otherwise a band of 100..200 would keep a
    // minimum of 0.
    if (!seen_any_ || seen.minimum < minimum_) minimum_ = seen.minimum;
    if (!seen_any_ || seen.maximum > maximum_) maximum_ = seen.maximum;
    seen_any_ = true;
  }
  std::unique_ptr<SampleMap> range_part() const override {
    return std::make_unique<Linear16>(sign_, total_);
  }
  void merge_range(const SampleMap& part) override {
    const auto* seen = dynamic_cast<const Linear16*>(&part);
    // A part that observed nothing still holds 0 and 0, which would widen the range if merged. A
    // map of another kind fails the cast and is ignored as well.
    if (seen == nullptr || !seen->seen_any_) return;
    if (!seen_any_ || seen->minimum_ < minimum_) minimum_ = seen->minimum_;
    if (!seen_any_ || seen->maximum_ > maximum_) maximum_ = seen->maximum_;
    seen_any_ = true;
  }
  void end_range() override {
    // With no samples observed, the range comes from what range16_of returns for an empty run, so
    // a reduction is built in that case too.
    if (!seen_any_) observe(nullptr, 0);
    reduction_ = std::make_unique<Reduction16>(reduction16_for(minimum_, maximum_, sign_, total_));
  }
  void map(unsigned char* samples, std::size_t count) override {
    // reduction_ is null until end_range has run, so end_range must come before the first call.
    reduce16_run(samples, 0, count, *reduction_);
  }

 private:
  SampleSign sign_;
  std::size_t total_;
  bool seen_any_ = false;
  std::int32_t minimum_ = 0;
  std::int32_t maximum_ = 0;
  std::unique_ptr<Reduction16> reduction_;
};

// Single-precision reals from the band's minimum.
class LinearFloat final : public SampleMap {
 public:
  int sample_bits() const override { return 32; }
  bool needs_range() const override { return true; }
  void observe(const unsigned char* samples, std::size_t count) override {
    const RangeFloatSeen seen = range_float_of(samples, count);
    if (!seen_any_ || seen.minimum < minimum_) minimum_ = seen.minimum;
    if (!seen_any_ || seen.maximum > maximum_) maximum_ = seen.maximum;
    seen_any_ = true;
  }
  std::unique_ptr<SampleMap> range_part() const override { return std::make_unique<LinearFloat>(); }
  void merge_range(const SampleMap& part) override {
    const auto* seen = dynamic_cast<const LinearFloat*>(&part);
    if (seen == nullptr || !seen->seen_any_) return;
    if (!seen_any_ || seen->minimum_ < minimum_) minimum_ = seen->minimum_;
    if (!seen_any_ || seen->maximum_ > maximum_) maximum_ = seen->maximum_;
    seen_any_ = true;
  }
  void end_range() override {
    if (!seen_any_) observe(nullptr, 0);
    // Built once here and only read by map, which lets several threads map separate runs.
    reduction_ = reduction_float_for(minimum_, maximum_);
  }
  void map(unsigned char* samples, std::size_t count) override {
    reduce_float_run(samples, 0, count, reduction_);
  }

 private:
  bool seen_any_ = false;
  float minimum_ = 0.0f;
  float maximum_ = 0.0f;
  ReductionFloat reduction_{};
};

// 32-bit integers by the exact map from their minimum to their maximum.
class LinearInt32 final : public SampleMap {
 public:
  explicit LinearInt32(SampleSign sign) : sign_(sign) {}
  int sample_bits() const override { return 32; }
  bool needs_range() const override { return true; }
  void observe(const unsigned char* samples, std::size_t count) override {
    // An empty chunk leaves seen_any_ unset, so its result can't pass for real extremes; a band
    // without samples keeps 0 and 0.
    if (count == 0) return;
    const RangeInt32Seen seen = range_int32_of(samples, count, sign_);
    if (!seen_any_ || seen.minimum < minimum_) minimum_ = seen.minimum;
    if (!seen_any_ || seen.maximum > maximum_) maximum_ = seen.maximum;
    seen_any_ = true;
  }
  std::unique_ptr<SampleMap> range_part() const override {
    return std::make_unique<LinearInt32>(sign_);
  }
  void merge_range(const SampleMap& part) override {
    const auto* seen = dynamic_cast<const LinearInt32*>(&part);
    if (seen == nullptr || !seen->seen_any_) return;
    if (!seen_any_ || seen->minimum_ < minimum_) minimum_ = seen->minimum_;
    if (!seen_any_ || seen->maximum_ > maximum_) maximum_ = seen->maximum_;
    seen_any_ = true;
  }
  void map(unsigned char* samples, std::size_t count) override {
    // The extremes go in directly on each call, so this map needs no end_range, but the whole
    // range must be merged first.
    reduce_int32_run(samples, count, sign_, minimum_, maximum_);
  }

 private:
  SampleSign sign_;
  bool seen_any_ = false;
  // 64 bits hold the extremes of either sign: -2147483648 and 4294967295 both fit.
  std::int64_t minimum_ = 0;
  std::int64_t maximum_ = 0;
};

class JpegSink final : public PictureSink {
 public:
  JpegSink(std::FILE* out, int quality) : out_(out), quality_(quality) {
    // The standard error manager writes the library's message to standard error and ends
    // the process with exit code 1 on a fatal error (an empty image among them).
    cinfo_.err = jpeg_std_error(&jerr_);
    jpeg_create_compress(&cinfo_);
  }
  ~JpegSink() override { jpeg_destroy_compress(&cinfo_); }
  // cinfo_ points at jerr_ in the same object and owns library memory, so a copy would refer to
  // the wrong error manager and free that memory twice.
  JpegSink(const JpegSink&) = delete;
  JpegSink& operator=(const JpegSink&) = delete;

  void begin(const PictureShape& shape) override {
    if (shape.bits != 8) {
      RyReportError("vornex: a JPEG picture takes 8-bit samples; use --format png or pgm");
      std::exit(kExitBadOption);
    }
    // A negative side becomes 0, which libjpeg refuses as an empty image; cast as it is, it would
    // turn into a huge unsigned number.
    width_ = shape.width < 0 ? 0 : shape.width;
    jpeg_stdio_dest(&cinfo_, out_);
    cinfo_.image_width = static_cast<JDIMENSION>(width_);
    cinfo_.image_height = static_cast<JDIMENSION>(shape.height < 0 ? 0 : shape.height);
    cinfo_.input_components = 1;
    cinfo_.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so the input fields come first. They also set the
    // quantization tables, so the quality must follow or it would be overwritten.
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality_, TRUE);
    jpeg_start_compress(&cinfo_, TRUE);
  }
  void write_rows(const unsigned char* rows, std::int64_t count) override {
    // next_scanline is libjpeg's own count of the rows taken, so it carries over between calls and
    // rows beyond the height are ignored.
    for (std::int64_t y = 0; y < count && cinfo_.next_scanline < cinfo_.image_height; ++y) {
      // libjpeg reads the rows it is given and never writes them.
      JSAMPROW row = const_cast<unsigned char*>(rows) + y * width_;
      jpeg_write_scanlines(&cinfo_, &row, 1);
    }
  }
  void finish() override {
    // libjpeg treats missing rows as a fatal error here, so a short picture ends the process.
    jpeg_finish_compress(&cinfo_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  int quality_;
  std::int64_t width_ = 0;
  jpeg_compress_struct cinfo_{};
  jpeg_error_mgr jerr_{};
};

}  // namespace

// At 32 bits the text decides: IEEE_REAL gives the real map, and anything without REAL or FLOAT,
// null included, the integer map. Widths other than 16 and 32 get the identity map.
std::unique_ptr<SampleMap> make_classic_map(int sample_bits, const char* sample_type,
                                            std::size_t total) {
  if (sample_bits == 16) return std::make_unique<Linear16>(sign_of(sample_type), total);
  if (sample_bits == 32) {
    if (contains(sample_type, "REAL") || contains(sample_type, "FLOAT")) {
      return std::make_unique<LinearFloat>();
    }
    return std::make_unique<LinearInt32>(sign_of(sample_type));
  }
  return std::make_unique<Identity8>();
}

std::unique_ptr<PictureSink> make_jpeg_sink(std::FILE* out, int quality) {
  return std::make_unique<JpegSink>(out, quality);
}

}  // namespace vornex::driver
