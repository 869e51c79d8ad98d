// The PGM sink: binary graymaps (P5) of 8-bit or 16-bit samples.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/base.h"
#include "driver/picture.h"

namespace vornex::driver {
namespace {

// Writes a picture as a short text header followed by raw rows, straight to the stream it was
// given. begin fixes the geometry and emits the header, write_rows appends rows in the order they
// arrive, and finish checks that their number reached the height, so the calls must come in that
// order. Rows of 8-bit samples go out untouched, while 16-bit rows pass through a one-row buffer
// that sets their byte order.
class PgmSink final : public PictureSink {
 public:
  explicit PgmSink(std::FILE* out) : out_(out) {}

  void begin(const PictureShape& shape) override {
    bits_ = shape.bits;
    width_ = shape.width;
    height_ = shape.height;
    if (width_ <= 0 || height_ <= 0) {
      RyReportError("vornex: PGM: a picture needs at least one line and one sample");
      std::exit(1);
    }
    std::fprintf(out_, "P5\n%lld %lld\n%d\n", static_cast<long long>(width_),
                 static_cast<long long>(height_), bits_ == 16 ? 65535 : 255);
    if (bits_ == 16) row_.resize(static_cast<std::size_t>(width_) * 2);
  }

  void write_rows(const unsigned char* rows, std::int64_t count) override {
    const std::size_t width = static_cast<std::size_t>(width_);
    const std::size_t row_bytes = width * static_cast<std::size_t>(bits_ / 8);
    // written_ carries over between calls, so rows past the height are dropped: with height 10 and
    // 8 written, a call with 5 rows writes 2.
    for (std::int64_t y = 0; y < count && written_ < height_; ++y, ++written_) {
      const unsigned char* row = rows + static_cast<std::size_t>(y) * row_bytes;
      if (bits_ == 16) {
        for (std::size_t x = 0; x < width; ++x) {
          std::uint16_t v;
          std::memcpy(&v, row + 2 * x, 2);
          // Shifting puts the high byte first whatever the machine's own order: 0x1234 becomes
          // 0x12, 0x34.
          row_[2 * x] = static_cast<unsigned char>(v >> 8);
          row_[2 * x + 1] = static_cast<unsigned char>(v & 0xff);
        }
        row = row_.data();
      }
      std::fwrite(row, 1, row_bytes, out_);
    }
  }

  void finish() override {
    if (written_ < height_) {
      RyReportError("vornex: PGM: the picture ended before its last row");
      std::exit(1);
    }
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  int bits_ = 8;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t written_ = 0;
  std::vector<unsigned char> row_;  // a 16-bit row in the file's byte order
};

}  // namespace

std::unique_ptr<PictureSink> make_pgm_sink(std::FILE* out) {
  return std::make_unique<PgmSink>(out);
}

}  // namespace vornex::driver
