// The PNG sink: grayscale pictures of 8-bit or 16-bit samples through libspng.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/base.h"
#include "common/report.h"
#include "driver/picture.h"

// spng.h includes C headers inside its extern "C" block: the C++ headers come first so
// that nothing of theirs takes C linkage.
#include <spng.h>

namespace vornex::driver {
namespace {

struct ContextFreer {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

class PngSink final : public PictureSink {
 public:
  explicit PngSink(std::FILE* out) : out_(out) {}

  void begin(const PictureShape& shape) override {
    ctx_.reset(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx_) die_reported("vornex: out of memory for the PNG encoder");
    bits_ = shape.bits;
    width_ = shape.width < 0 ? 0 : shape.width;
    height_ = shape.height < 0 ? 0 : shape.height;
    // PNG sizes are 31-bit; a larger value is handed on as 0, which the encoder refuses.
    const auto fits = [](std::int64_t v) {
      return v <= 0x7fffffff ? static_cast<std::uint32_t>(v) : 0u;
    };
    spng_ihdr ihdr{};
    ihdr.width = fits(width_);
    ihdr.height = fits(height_);
    ihdr.bit_depth = static_cast<std::uint8_t>(bits_);
    ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    check(spng_set_ihdr(ctx_.get(), &ihdr));
    check(spng_set_png_file(ctx_.get(), out_));
    // Rows are handed over one at a time as the picture gives them; in this format the
    // encoder takes 16-bit samples in the machine's order and stores them most significant
    // byte first, as PNG says.
    check(spng_encode_image(ctx_.get(), nullptr, 0, SPNG_FMT_PNG,
                            SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
  }

  void write_rows(const unsigned char* rows, std::int64_t count) override {
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * (bits_ / 8);
    for (std::int64_t y = 0; y < count && written_ < height_; ++y, ++written_) {
      const unsigned char* row = rows + static_cast<std::size_t>(y) * row_bytes;
      const int status = spng_encode_row(ctx_.get(), row, row_bytes);
      if (status != SPNG_EOI) check(status);
    }
  }

  void finish() override {
    // The last row ends the stream (SPNG_ENCODE_FINALIZE); a picture cut short is not one.
    if (written_ < height_) {
      RyReportError("vornex: PNG: the picture ended before its last row");
      std::exit(1);
    }
    ctx_.reset();
    std::fflush(out_);
  }

 private:
  // The encoder refusing the picture, or standard output refusing its bytes (a file of -o
  // never refuses them: its own write errors are reported when it is committed).
  void check(int status) const {
    if (status == 0) return;
    RyReportError(format("vornex: PNG: %s", spng_strerror(status)).c_str());
    std::exit(1);
  }

  std::FILE* out_;
  std::unique_ptr<spng_ctx, ContextFreer> ctx_;
  int bits_ = 8;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t written_ = 0;
};

}  // namespace

std::unique_ptr<PictureSink> make_png_sink(std::FILE* out) {
  return std::make_unique<PngSink>(out);
}

}  // namespace vornex::driver
