// Streamed previous-pixel and Clementine bands, and the order of the lines of every
// streamed band of detail/decoded_lines.h (GIF images are in gif_image.cpp).
#include "access/detail/decoded_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "access/detail/owners.h"
#include "access/ry.h"
#include "decoders/clementine.h"

namespace vornex::access {

// Serves lines of a band from decoders that can only move forward, so random requests become
// passes from the band's start. Asking for a line before next_ restarts the pass, while asking for
// a later one decodes the gap into a scratch buffer and drops it. Both paths go through produce,
// which hands the subclass consecutive ranges. One subclass reads each range through an image
// handle, the other keeps the eight-line block last decoded and copies lines out of it.
void DecodedLines::read_lines(std::int64_t first, std::int64_t count, unsigned char* buffer) {
  if (!started_ || first < next_) {
    started_ = true;
    next_ = 0;
    stopped_ = false;
    ended_ = false;
    failed_ = false;
    // The flags are cleared first, so a failure recorded here lasts for the whole pass.
    if (!restart()) stop(true);
  }
  if (next_ < first) {
    // Lines passed over, a few at a time.
    const std::int64_t step = std::max<std::int64_t>(1, (std::int64_t{64} << 10) / line_bytes_);
    // With 768-byte lines the step is 65536 / 768 = 85, so 200 skipped lines go as 85, 85 and 30.
    // A line above 64 KiB still gives a step of 1, which keeps the loop moving.
    std::vector<unsigned char> skipped(
        static_cast<std::size_t>(std::min(step, first - next_) * line_bytes_));
    while (next_ < first) {
      produce(std::min(step, first - next_), skipped.data());
    }
  }
  produce(count, buffer);
}

// Zeroing first lets decode return early and leave valid output. next_ advances even after a stop,
// so later requests keep their positions and the skipping loop ends.
void DecodedLines::produce(std::int64_t count, unsigned char* buffer) {
  std::memset(buffer, 0, static_cast<std::size_t>(count * line_bytes_));
  if (!stopped_) decode(next_, count, buffer);
  next_ += count;
}

namespace {

class PreviousPixelLines final : public DecodedLines {
 public:
  PreviousPixelLines(ImageHandle handle, std::int64_t lines, std::int64_t line_samples,
                     std::string sample_type)
      : DecodedLines(lines, 2 * line_samples, std::move(sample_type)),
        handle_(std::move(handle)),
        line_samples_(static_cast<std::int32_t>(line_samples)) {}

  [[nodiscard]] bool may_fail() const override { return true; }

 private:
  // The handle goes back to the first sample by itself when an earlier one is asked for.
  bool restart() override { return true; }

  void decode(std::int64_t first, std::int64_t count, unsigned char* buffer) override {
    const ObjectHandle part(RyReadPartialImage(handle_.get(), static_cast<std::int32_t>(first + 1),
                                               static_cast<std::int32_t>(first + count), 1,
                                               line_samples_));
    if (!part || part->data_ptr == nullptr) {
      stop(true);
      return;
    }
    std::memcpy(buffer, part->data_ptr, static_cast<std::size_t>(count * line_bytes()));
  }

  ImageHandle handle_;
  std::int32_t line_samples_;
};

class ClementineLines final : public DecodedLines {
 public:
  ClementineLines(StreamHandle stream, long start, std::int32_t lines, std::int32_t line_samples,
                  std::string sample_type)
      : DecodedLines(lines, line_samples, std::move(sample_type)),
        stream_(std::move(stream)),
        start_(start),
        lines_(lines),
        line_samples_(line_samples),
        block_rows_(vornex::decoders::ClementineRows::block_rows(lines)),
        row_(static_cast<std::size_t>(8 * std::int64_t{line_samples})) {}

  [[nodiscard]] bool may_fail() const override { return false; }

 private:
  bool restart() override {
    rows_ = std::make_unique<vornex::decoders::ClementineRows>();
    // No block is held yet, so the first wanted block, 0, makes decode fetch one.
    row_at_ = -1;
    if (std::fseek(stream_->fp, start_, SEEK_SET) != 0) return false;
    // A refused start is not a failure: with rows_ null, decode stops at once and the pass yields
    // zeros.
    if (!rows_->start(stream_->fp, lines_, line_samples_, true)) rows_.reset();
    return true;
  }

  void decode(std::int64_t first, std::int64_t count, unsigned char* buffer) override {
    const auto width = static_cast<std::size_t>(line_samples_);
    for (std::int64_t y = first; y < first + count; ++y) {
      const std::int64_t wanted = y / 8;
      // Lines past the last whole band, or past the decodable blocks, are zeros.
      if (rows_ == nullptr || wanted >= block_rows_) {
        stop(false);
        return;
      }
      // For y = 19 the wanted block is 2, so a row_at_ of 0 means two next_row calls, and the line
      // is copied from offset 3 * width. If block 2 is already held from an earlier call, nothing
      // is decoded.
      while (row_at_ < wanted) {
        std::fill(row_.begin(), row_.end(), static_cast<unsigned char>(0));
        ++row_at_;
        if (!rows_->next_row(row_.data())) {
          // The block that failed is not copied, so its lines stay zero in the output.
          rows_.reset();
          stop(false);
          return;
        }
      }
      std::memcpy(buffer + static_cast<std::size_t>(y - first) * width,
                  row_.data() + static_cast<std::size_t>(y % 8) * width, width);
    }
  }

  StreamHandle stream_;
  long start_;
  std::int32_t lines_;
  std::int32_t line_samples_;
  std::int64_t block_rows_;
  std::unique_ptr<vornex::decoders::ClementineRows> rows_;
  std::vector<unsigned char> row_;  // the block row last decoded
  std::int64_t row_at_ = -1;
};

// An absent label or keyword gives an empty string, which sample_type() reports as null.
std::string sample_type_of(TEVTREE* label) {
  char* type = nullptr;
  if (label != nullptr && RyKwdValuetoStr("SAMPLE_TYPE", label, &type) == 0 && type != nullptr) {
    return type;
  }
  return {};
}

}  // namespace

std::unique_ptr<DecodedLines> previous_pixel_lines(RY_Object* handle) {
  // Ownership is taken before any check, so the null returns below also give up the handle.
  ImageHandle owned(handle);
  if (!owned) return nullptr;
  const auto* h = static_cast<const image_handle*>(owned->appl1);
  if (h == nullptr) return nullptr;
  const std::int64_t lines = h->lines;
  const std::int64_t line_samples = h->line_samples;
  // The sizes and the type are read before owned is moved from, since h and the label are reached
  // through it.
  std::string type = sample_type_of(owned->tevtree);
  return std::make_unique<PreviousPixelLines>(std::move(owned), lines, line_samples,
                                              std::move(type));
}

std::unique_ptr<DecodedLines> clementine_lines(StreamHandle stream, std::int32_t lines,
                                               std::int32_t line_samples, std::string sample_type) {
  // A pass starts again from where the header is; a file that cannot go back there is
  // read whole.
  const long start = stream && stream->fp != nullptr ? std::ftell(stream->fp) : -1;
  // A null stream and a failed ftell both arrive here as -1.
  if (start < 0) return nullptr;
  return std::make_unique<ClementineLines>(std::move(stream), start, lines, line_samples,
                                           std::move(sample_type));
}

}  // namespace vornex::access
