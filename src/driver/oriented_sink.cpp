// The picture turned as the label says it is displayed, in front of another sink.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/base.h"
#include "common/report.h"
#include "driver/picture_modes.h"

namespace vornex::driver {
namespace {

// Puts an adapter in front of a picture sink so that rows arriving in stored order leave in
// display order. oriented_as_labelled takes the directions from the label and make_oriented_sink
// picks the adapter, or hands back the sink it was given when no turning is needed or possible. A
// left-right mirror works row by row, while the other turns hold the whole picture until finish.
// Both adapters size their buffers in begin, so it has to come before write_rows, and finish comes
// last.
bool across(DisplayDirection d) {
  return d == DisplayDirection::kRight || d == DisplayDirection::kLeft;
}
bool along(DisplayDirection d) {
  return d == DisplayDirection::kUp || d == DisplayDirection::kDown;
}

// Mirrors each row as it comes: samples displayed from right to left, lines downwards.
class MirroredSink final : public PictureSink {
 public:
  explicit MirroredSink(std::unique_ptr<PictureSink> inner) : inner_(std::move(inner)) {}
  void begin(const PictureShape& shape) override {
    width_ = shape.width < 0 ? 0 : shape.width;
    bytes_ = shape.bits / 8;
    row_.resize(static_cast<std::size_t>(width_ * bytes_));
    // Mirroring changes neither width nor height, so the shape goes on as it came.
    inner_->begin(shape);
  }
  void write_rows(const unsigned char* rows, std::int64_t count) override {
    const std::size_t row_bytes = row_.size();
    const auto b = static_cast<std::size_t>(bytes_);
    for (std::int64_t y = 0; y < count; ++y) {
      const unsigned char* in = rows + static_cast<std::size_t>(y) * row_bytes;
      for (std::size_t x = 0; x < static_cast<std::size_t>(width_); ++x) {
        // Whole pixels of b bytes change place and the bytes inside each keep their order. With
        // width 3, pixel 0 goes to place 2 and pixel 1 stays.
        std::memcpy(row_.data() + (static_cast<std::size_t>(width_) - 1 - x) * b, in + x * b, b);
      }
      inner_->write_rows(row_.data(), 1);
    }
  }
  void finish() override { inner_->finish(); }

 private:
  std::unique_ptr<PictureSink> inner_;
  std::int64_t width_ = 0;
  std::int64_t bytes_ = 1;
  std::vector<unsigned char> row_;
};

// Keeps the whole picture, then gives it turned: rows upwards, or a quarter turn.
class TurnedSink final : public PictureSink {
 public:
  TurnedSink(std::unique_ptr<PictureSink> inner, DisplayDirection sample, DisplayDirection line)
      : inner_(std::move(inner)), sample_(sample), line_(line) {}
  void begin(const PictureShape& shape) override {
    width_ = shape.width < 0 ? 0 : shape.width;
    height_ = shape.height < 0 ? 0 : shape.height;
    bytes_ = shape.bits / 8;
    picture_.reserve(static_cast<std::size_t>(width_ * height_ * bytes_));
    PictureShape turned = shape;
    // A quarter turn makes a 3 by 2 picture 2 by 3. The inner sink must be told this now, and
    // finish derives the same size for the rows it sends.
    if (!across(sample_)) std::swap(turned.width, turned.height);
    inner_->begin(turned);
  }
  void write_rows(const unsigned char* rows, std::int64_t count) override {
    const auto row_bytes = static_cast<std::size_t>(width_ * bytes_);
    const std::int64_t room = height_ - stored_rows_;
    // Rows beyond the announced height are dropped: with height 4, 3 rows stored and 2 arriving,
    // only 1 is taken. This keeps picture_ within the size finish indexes.
    const std::int64_t taken = std::max<std::int64_t>(0, std::min(count, room));
    picture_.insert(picture_.end(), rows, rows + static_cast<std::size_t>(taken) * row_bytes);
    stored_rows_ += taken;
  }
  void finish() override {
    // Rows never written stay black.
    picture_.resize(static_cast<std::size_t>(width_ * height_ * bytes_), 0);
    const bool quarter = !across(sample_);
    const std::int64_t out_width = quarter ? height_ : width_;
    const std::int64_t out_height = quarter ? width_ : height_;
    const auto b = static_cast<std::size_t>(bytes_);
    std::vector<unsigned char> row(static_cast<std::size_t>(out_width) * b);
    // Walks the output in display order and looks up the stored pixel (x, y) for each place.
    for (std::int64_t r = 0; r < out_height; ++r) {
      for (std::int64_t c = 0; c < out_width; ++c) {
        std::int64_t x = 0;
        std::int64_t y = 0;
        if (!quarter) {
          x = sample_ == DisplayDirection::kRight ? c : width_ - 1 - c;
          y = line_ == DisplayDirection::kDown ? r : height_ - 1 - r;
        } else {
          // In a quarter turn the output row selects the stored column and the output column the
          // stored row. For a 3 by 2 picture with samples down and lines right, r = 2 and c = 1
          // read x = 2, y = 1, which is pixel 1 * 3 + 2 = 5.
          x = sample_ == DisplayDirection::kDown ? r : width_ - 1 - r;
          y = line_ == DisplayDirection::kRight ? c : height_ - 1 - c;
        }
        std::memcpy(row.data() + static_cast<std::size_t>(c) * b,
                    picture_.data() + static_cast<std::size_t>(y * width_ + x) * b, b);
      }
      inner_->write_rows(row.data(), 1);
    }
    inner_->finish();
  }

 private:
  std::unique_ptr<PictureSink> inner_;
  DisplayDirection sample_;
  DisplayDirection line_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t bytes_ = 1;
  std::int64_t stored_rows_ = 0;
  std::vector<unsigned char> picture_;
};

// Gives the message a printable text, since a null pointer must not reach %s.
const char* shown(const char* text, const char* absent) { return text != nullptr ? text : absent; }

}  // namespace

std::unique_ptr<PictureSink> make_oriented_sink(std::unique_ptr<PictureSink> inner,
                                                const DisplayDirections& directions,
                                                std::string* note) {
  const DisplayDirection sample = directions.sample;
  const DisplayDirection line = directions.line;
  // One direction must run horizontally and the other vertically; RIGHT with LEFT, for instance,
  // would leave one axis undefined.
  const bool usable = (across(sample) && along(line)) || (along(sample) && across(line));
  if (!usable) {
    // The note is written only in this case, so a caller can tell by an empty string that the
    // directions were usable.
    if (note != nullptr) {
      *note = format(
          "vornex: --orient: SAMPLE_DISPLAY_DIRECTION = %s and LINE_DISPLAY_DIRECTION = %s "
          "name no display orientation; the picture is written as stored",
          shown(directions.sample_text, "RIGHT"), shown(directions.line_text, "DOWN"));
    }
    return inner;
  }
  if (sample == DisplayDirection::kRight && line == DisplayDirection::kDown) return inner;
  if (sample == DisplayDirection::kLeft && line == DisplayDirection::kDown) {
    return std::make_unique<MirroredSink>(std::move(inner));
  }
  // What remains is rows upwards, with samples either way, or a quarter turn. The first output row
  // may then need the last stored row, so rows cannot be passed on as they come.
  return std::make_unique<TurnedSink>(std::move(inner), sample, line);
}

std::unique_ptr<PictureSink> oriented_as_labelled(std::unique_ptr<PictureSink> inner,
                                                  TEVTREE* image_node) {
  std::string note;
  std::unique_ptr<PictureSink> sink =
      make_oriented_sink(std::move(inner), display_directions_of(image_node), &note);
  if (!note.empty()) RyReportError(note.c_str());
  return sink;
}

}  // namespace vornex::driver
