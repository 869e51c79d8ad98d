// Area-averaging reduction of a picture, streamed.
//
// Coordinates are taken in units small enough that every boundary is a whole number: along
// a side of n input and m output samples, input sample i spans [i·m, (i+1)·m) and output
// sample j spans [j·n, (j+1)·n). The overlap of the two is the integer weight of input
// sample i in output sample j; the weights of one output sample add up to n along the side,
// so a sample's mean is its weighted sum over n_x·n_y, taken exactly in 64-bit integers.
#include "driver/scale_down.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/bytes.h"

namespace vornex::driver {
namespace {

// How the samples of one side fall into the output samples: input sample i gives weight
// `first_weight[i]` to output sample `first[i]` and the rest of its m units to the next.
struct SideSplit {
  std::vector<std::int64_t> first;
  std::vector<std::int64_t> first_weight;
  std::int64_t input = 0;   // n
  std::int64_t output = 0;  // m
};

SideSplit split_side(std::int64_t n, std::int64_t m) {
  SideSplit s;
  s.input = n;
  s.output = m;
  s.first.resize(static_cast<std::size_t>(n));
  s.first_weight.resize(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t start = i * m;
    const std::int64_t j = start / n;
    const std::int64_t boundary = (j + 1) * n;  // where output sample j ends
    s.first[static_cast<std::size_t>(i)] = j;
    s.first_weight[static_cast<std::size_t>(i)] = std::min(m, boundary - start);
  }
  return s;
}

class ScaleDownSink final : public PictureSink {
 public:
  ScaleDownSink(std::unique_ptr<PictureSink> inner, std::int64_t max_side)
      : inner_(std::move(inner)), max_side_(max_side) {}

  void begin(const PictureShape& shape) override {
    in_ = shape;
    out_ = scaled_shape(shape, max_side_);
    inner_->begin(out_);
    if (passes_through()) return;
    columns_ = split_side(in_.width, out_.width);
    rows_ = split_side(in_.height, out_.height);
    const auto width = static_cast<std::size_t>(out_.width);
    current_.assign(width, 0);
    next_.assign(width, 0);
    row_sums_.assign(width, 0);
    picture_row_.assign(width * static_cast<std::size_t>(out_.bits / 8), 0);
    divisor_ = in_.width * in_.height;
  }

  void write_rows(const unsigned char* rows, std::int64_t count) override {
    if (passes_through()) {
      inner_->write_rows(rows, count);
      return;
    }
    const std::size_t row_bytes =
        static_cast<std::size_t>(in_.width) * static_cast<std::size_t>(in_.bits / 8);
    for (std::int64_t r = 0; r < count && y_ < in_.height; ++r, ++y_) {
      add_row(rows + static_cast<std::size_t>(r) * row_bytes);
    }
  }

  void finish() override {
    // Every output row is handed on once its last input row has been added.
    inner_->finish();
  }

 private:
  [[nodiscard]] bool passes_through() const {
    return in_.width <= 0 || in_.height <= 0 ||
           (out_.width == in_.width && out_.height == in_.height);
  }

  // Sums one input row along its width into row_sums_ (weights of m_x units each), then
  // adds it with its vertical weights to the output rows it falls in.
  void add_row(const unsigned char* row) {
    std::fill(row_sums_.begin(), row_sums_.end(), 0);
    const std::int64_t m = columns_.output;
    for (std::int64_t i = 0; i < in_.width; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const std::int64_t v = in_.bits == 16 ? std::int64_t{load_u16(row + 2 * k)} : row[k];
      const std::int64_t w = columns_.first_weight[k];
      const auto j = static_cast<std::size_t>(columns_.first[k]);
      row_sums_[j] += v * w;
      if (w < m) row_sums_[j + 1] += v * (m - w);
    }
    const auto y = static_cast<std::size_t>(y_);
    const std::int64_t w = rows_.first_weight[y];
    const std::int64_t target = rows_.first[y];
    for (std::size_t x = 0; x < current_.size(); ++x) current_[x] += row_sums_[x] * w;
    const bool straddles = w < rows_.output;
    if (straddles) {
      for (std::size_t x = 0; x < next_.size(); ++x) next_[x] += row_sums_[x] * (rows_.output - w);
    }
    // The output row `target` is complete when this input row ends at or past its end.
    const std::int64_t end_of_input = (y_ + 1) * rows_.output;
    if (end_of_input >= (target + 1) * rows_.input) {
      emit(current_);
      current_.swap(next_);
      std::fill(next_.begin(), next_.end(), 0);
    }
  }

  void emit(const std::vector<std::int64_t>& sums) {
    const std::int64_t half = divisor_ / 2;
    for (std::size_t x = 0; x < sums.size(); ++x) {
      const std::int64_t mean = (sums[x] + half) / divisor_;
      if (out_.bits == 16) {
        const auto sample = static_cast<std::uint16_t>(mean);
        std::memcpy(picture_row_.data() + 2 * x, &sample, sizeof sample);
      } else {
        picture_row_[x] = static_cast<unsigned char>(mean);
      }
    }
    inner_->write_rows(picture_row_.data(), 1);
  }

  std::unique_ptr<PictureSink> inner_;
  std::int64_t max_side_;
  PictureShape in_;
  PictureShape out_;
  SideSplit columns_;
  SideSplit rows_;
  std::vector<std::int64_t> current_;
  std::vector<std::int64_t> next_;
  std::vector<std::int64_t> row_sums_;
  std::vector<unsigned char> picture_row_;
  std::int64_t divisor_ = 1;
  std::int64_t y_ = 0;
};

}  // namespace

PictureShape scaled_shape(const PictureShape& shape, std::int64_t max_side) {
  const std::int64_t longer = std::max(shape.width, shape.height);
  if (max_side <= 0 || longer <= max_side) return shape;
  PictureShape out = shape;
  out.width = std::max<std::int64_t>(1, shape.width * max_side / longer);
  out.height = std::max<std::int64_t>(1, shape.height * max_side / longer);
  return out;
}

std::unique_ptr<PictureSink> make_scale_down_sink(std::unique_ptr<PictureSink> inner,
                                                  std::int64_t max_side) {
  return std::make_unique<ScaleDownSink>(std::move(inner), max_side);
}

}  // namespace vornex::driver
