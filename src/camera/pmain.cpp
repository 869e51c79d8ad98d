// The predictive decoder of a whole image, line by line from the gathered fragment data:
// lines are handed on a block at a time, so that neither the image nor (when the data
// comes from a source) the gathered data has to be held whole.
//
// Every 128th line is raw behind a pattern at an even byte, and nothing after it depends
// on what came before it. So while one 128-line band is decoded, the next is decoded
// alongside it from a guess of where its pattern lies; the guess is kept only when the
// first band turns out to end exactly there, and then the second band is what the
// decoder would have made of it anyway. The two walks through the codes do not wait for
// each other, which nearly halves the time of noisy images.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "camera/detail/predictive.h"
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "common/base.h"

namespace vornex::camera {

namespace {

constexpr int kBandLines = 128;
// A band that could take more bytes than this is never decoded ahead.
constexpr std::int64_t kMostBandBytes = std::int64_t{8} << 20;

// The part of the gathered data the decoder works on. Over a block in memory it is the
// whole block; over a source it is a buffer that slides on as lines are decoded.
class PredictiveWindow {
 public:
  PredictiveWindow(const PredictiveSource* source, std::int64_t bytes)
      : source_(source), bytes_(bytes) {}

  // False when memory runs out.
  [[nodiscard]] bool open() {
    if (source_ == nullptr) return true;
    try {
      buffer_.resize(static_cast<std::size_t>(bytes_));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Makes the window hold at least `need` bytes from the stream's position on, or all the
  // data left, so that a line decodes exactly as over the whole data. `ahead`, when set,
  // is a second stream over the window; it is moved with the data, and cleared when the
  // data it is at has to go.
  void hold(PredictiveStream& stream, std::int64_t need, PredictiveStream** ahead = nullptr) {
    if (source_ == nullptr || at_end_ || stream.length() - stream.pos_ >= need) return;
    // Whole byte pairs are dropped: the synchronisation patterns lie at even distances
    // from the start of the data.
    const std::int64_t dropped = std::min(stream.pos_, filled_) & ~std::int64_t{1};
    std::memmove(buffer_.data(), buffer_.data() + dropped,
                 static_cast<std::size_t>(filled_ - dropped));
    filled_ -= dropped;
    base_ += dropped;
    const auto size = static_cast<std::int64_t>(buffer_.size());
    while (filled_ < size) {
      const std::int64_t got = (*source_)(buffer_.data() + filled_, size - filled_);
      if (got <= 0) {
        at_end_ = true;
        break;
      }
      filled_ += std::min(got, size - filled_);
    }
    stream.rebase(buffer_.data(), filled_, dropped);
    if (ahead != nullptr && *ahead != nullptr) {
      if ((*ahead)->pos_ < dropped) {
        *ahead = nullptr;
      } else {
        (*ahead)->rebase(buffer_.data(), filled_, dropped);
      }
    }
  }

  // Where the window's first byte lies in the gathered data (always even).
  std::int64_t base() const { return base_; }

 private:
  const PredictiveSource* source_;
  std::int64_t bytes_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t filled_ = 0;
  std::int64_t base_ = 0;
  bool at_end_ = false;
};

// Where a synchronisation line after the stream's position would look for its pattern:
// the next whole byte, and the next even one.
std::int64_t pattern_place(const PredictiveStream& stream) {
  std::int64_t at = stream.pos_ + (stream.used_ > 0 ? 1 : 0);
  if ((at & 1) != 0) ++at;
  return at;
}

// The even place nearest to `guess`, between `first` and `last` and at most `radius`
// from it, where the synchronisation pattern stands in `bytes`; -1 when there is none.
// The search is bounded (radius at most 64 KiB, a part of a band), so that it never costs
// more than the band's own decoding, whatever the data.
std::int64_t nearest_pattern(const std::uint8_t* bytes, std::int64_t first, std::int64_t last,
                             std::int64_t guess, int sync_pattern, std::int64_t radius) {
  const auto low = static_cast<std::uint8_t>(sync_pattern & 0xFF);
  const auto high = static_cast<std::uint8_t>((sync_pattern >> 8) & 0xFF);
  guess &= ~std::int64_t{1};
  radius = std::min<std::int64_t>(radius, 65536);
  for (std::int64_t d = 0; d <= radius; d += 2) {
    for (const std::int64_t at : {guess + d, guess - d}) {
      if (at >= first && at <= last && bytes[at] == low && bytes[at + 1] == high) return at;
    }
  }
  return -1;
}

// One predicted line of each stream at once.
template <int kMode>
void line_pair(const PredictiveTree& tree, int width, PredictiveStream& a, std::uint8_t* current_a,
               std::uint8_t* above_a, bool& ok_a, PredictiveStream& b, std::uint8_t* current_b,
               std::uint8_t* above_b, bool& ok_b) {
  PixelFormer<kMode> pixels_a{current_a, above_a};
  PixelFormer<kMode> pixels_b{current_b, above_b};
  int done_a = 0;
  int done_b = 0;
  PredictiveStream::decode_pair(tree, width, a, pixels_a, done_a, b, pixels_b, done_b);
  ok_a = done_a == width;
  ok_b = done_b == width;
}

}  // namespace

bool predictive_decode_lines(const std::uint8_t* data, std::int64_t length,
                             const PredictiveSource* source, int lines, int width, int sync_pattern,
                             int horizontal, int vertical, const PredictiveSink& sink,
                             int* lines_decoded, int* error, int* error_count) {
  *lines_decoded = 0;
  length = std::max<std::int64_t>(length, 0);
  if (source == nullptr && data == nullptr) length = 0;
  if (lines <= 0 || width <= 0) return true;

  // Every line takes at least `width` bits of data, so no more lines than that can be
  // decoded whatever the header claims.
  const std::int64_t possible = length * 8 / width + 1;
  const std::int64_t capacity = std::min<std::int64_t>(lines, possible);
  const CameraState& state = camera_state();
  const std::int64_t block_lines = std::clamp<std::int64_t>(state.line_block_bytes / width, 1,
                                                            std::max<std::int64_t>(capacity, 1));
  const int mode = horizontal != 0 && vertical != 0 ? 3 : horizontal != 0 ? 1 : 2;

  const PredictiveTree& tree = state.tree;
  // The most bytes a line can take: a predicted line `width` codes of the longest length,
  // a synchronisation line its alignment, pattern and raw pixels; with room for the
  // decoder's whole-word loads, so that a line never comes near the window's end.
  const std::int64_t code_bits = tree_depth(tree);
  const std::int64_t line_need = (width * code_bits + 7) / 8 + 32;
  const std::int64_t sync_need = std::int64_t{width} + 4 + 32;
  const std::int64_t band_need = (kBandLines - 1) * line_need + sync_need;
  bool ahead_allowed = state.decode_ahead && lines > kBandLines && band_need <= kMostBandBytes;
  // Decoding ahead wants two bands of data in the window at once, and some to spare (a
  // window made smaller than usual, as tests do, stays as it was made).
  std::int64_t window_bytes = std::max(state.window_bytes, 2 * std::max(line_need, sync_need));
  if (ahead_allowed && state.window_bytes >= kWindowBytes) {
    window_bytes = std::max(window_bytes, 6 * band_need);
  }
  PredictiveWindow window(source, window_bytes);

  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> above;
  try {
    block.resize(static_cast<std::size_t>(block_lines * width));
  } catch (const std::bad_alloc&) {
    *error = 1019;
    camera_message(
        "read_zan predictive_decomp_main: Unable to get enough memory for line buffers, error %d",
        1019);
    return false;
  }
  try {
    above.resize(static_cast<std::size_t>(width));
  } catch (const std::bad_alloc&) {
    *error = 1020;
    camera_message(
        "read_zan predictive_decomp_main: Unable to get enough memory for line buffers, error %d",
        1020);
    return false;
  }
  if (!window.open()) {
    *error = 1019;
    camera_message(
        "read_zan predictive_decomp_main: Unable to get enough memory for line buffers, error %d",
        1019);
    return false;
  }
  // The band decoded ahead and its line above; without memory for them, no band is.
  std::vector<std::uint8_t> ahead_lines;
  std::vector<std::uint8_t> ahead_above;
  if (ahead_allowed) {
    try {
      ahead_lines.resize(static_cast<std::size_t>(kBandLines) * static_cast<std::size_t>(width));
      ahead_above.resize(static_cast<std::size_t>(width));
    } catch (const std::bad_alloc&) {
      ahead_allowed = false;
    }
  }

  PredictiveStream stream(source == nullptr ? data : nullptr, source == nullptr ? length : 0);
  // The lookup of the tree's codes, made once for the image (the table can change
  // between images).
  PredictiveLookup lookup;
  try {
    build_lookup(tree, lookup);
    stream.use_lookup(&lookup);
  } catch (const std::bad_alloc&) {
    ahead_allowed = false;  // bit by bit, one band after the other
  }
  ahead_allowed = ahead_allowed && lookup.complete;

  std::int64_t filled = 0;  // lines in the block not yet handed on
  auto hand_on = [&]() {
    if (filled > 0) sink(block.data(), static_cast<int>(filled));
    filled = 0;
  };
  // Ends the decoding at line y as the data or its pattern failed there.
  auto stop = [&](int y, LineResult result) {
    if (result == LineResult::kLostSync) camera_message("lost sync, line %d -- ", y);
    ++*error_count;
    *lines_decoded = y;
    *error = 1033;
    camera_message("predictive_decomp_main tried to read past EOF, error %d", 1033);
    hand_on();
  };
  // Line y of the image into the block, with `ahead` (when set) kept over the window.
  auto decode_line = [&](int y, PredictiveStream** ahead) {
    if (y >= capacity) return LineResult::kEndOfData;
    std::uint8_t* current = block.data() + filled * width;
    if (y % kBandLines == 0) {
      window.hold(stream, sync_need, ahead);
      return decompSYNC(stream, width, sync_pattern, current, above.data());
    }
    window.hold(stream, line_need, ahead);
    if (mode == 3) return decompXPREDYPRED(stream, tree, width, current, above.data());
    if (mode == 1) return decompXPRED(stream, tree, width, current);
    return decompYPRED(stream, tree, width, current, above.data());
  };

  // Bytes a band took: the guess for the next; at first the data's bytes a line times a
  // band's lines.
  std::int64_t band_bytes = length / lines * kBandLines + length % lines * kBandLines / lines;
  std::int64_t band_start = -1;  // where the last band's pattern lay
  int y = 0;
  while (y < lines) {
    if (ahead_allowed && y % kBandLines == 0 && y + kBandLines < capacity) {
      // Two bands of data in the window if there are, then the pattern nearest to where
      // the next band should begin.
      window.hold(stream, 2 * band_need);
      const std::int64_t start = pattern_place(stream);  // of this band's pattern
      const std::uint8_t* bytes = stream.data();
      const std::int64_t first = start + 2 + width + 1;
      const std::int64_t last = stream.length() - 2 - width;
      const std::int64_t found = nearest_pattern(bytes, first, last, start + band_bytes,
                                                 sync_pattern, 64 + band_bytes / 4);
      if (found >= 0) {
        PredictiveStream next(stream.data(), stream.length());
        next.use_lookup(&lookup);
        next.pos_ = found;
        const std::int64_t found_at = window.base() + found;
        const std::int64_t start_at = window.base() + start;
        PredictiveStream* ahead = &next;
        const int next_end = std::min(y + 2 * kBandLines, lines);
        // This band's pattern line, then the next band's.
        const LineResult first_result = decode_line(y, &ahead);
        if (first_result != LineResult::kOk) {
          stop(y, first_result);
          return true;
        }
        if (++filled == block_lines) hand_on();
        if (ahead != nullptr && decompSYNC(next, width, sync_pattern, ahead_lines.data(),
                                           ahead_above.data()) != LineResult::kOk) {
          ahead = nullptr;
        }
        for (int i = 1; i < kBandLines; ++i) {
          const int line = y + i;
          const int ahead_line = line + kBandLines;
          // The band ahead cannot be finished when its lines pass what the data can hold.
          if (ahead != nullptr && ahead_line < next_end && ahead_line >= capacity) {
            ahead = nullptr;
          }
          const bool both = ahead != nullptr && ahead_line < next_end && line < capacity;
          if (both) window.hold(stream, line_need, &ahead);
          LineResult result = LineResult::kEndOfData;
          if (both && ahead != nullptr) {
            std::uint8_t* current = block.data() + filled * width;
            std::uint8_t* ahead_current =
                ahead_lines.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
            bool ok = false;
            bool ahead_ok = false;
            if (mode == 3) {
              line_pair<3>(tree, width, stream, current, above.data(), ok, next, ahead_current,
                           ahead_above.data(), ahead_ok);
            } else if (mode == 1) {
              line_pair<1>(tree, width, stream, current, above.data(), ok, next, ahead_current,
                           ahead_above.data(), ahead_ok);
            } else {
              line_pair<2>(tree, width, stream, current, above.data(), ok, next, ahead_current,
                           ahead_above.data(), ahead_ok);
            }
            if (!ahead_ok) ahead = nullptr;
            result = ok ? LineResult::kOk : LineResult::kEndOfData;
          } else {
            result = decode_line(line, &ahead);
          }
          if (result != LineResult::kOk) {
            stop(line, result);
            return true;
          }
          if (++filled == block_lines) hand_on();
        }
        // The guess was right when this band's data ends where the next pattern was found.
        const std::int64_t end_at = window.base() + pattern_place(stream);
        band_bytes = end_at - start_at;
        band_start = start_at;
        y += kBandLines;
        if (ahead != nullptr && end_at == found_at) {
          ++camera_state().bands_kept;
          band_start = found_at;
          hand_on();
          sink(ahead_lines.data(), next_end - y);
          stream.pos_ = next.pos_;
          stream.used_ = next.used_;
          y = next_end;
        }
        continue;
      }
    }
    if (y % kBandLines == 0) {
      // A band decoded alone: the next guess comes from where its pattern lay.
      const std::int64_t at = window.base() + pattern_place(stream);
      if (band_start >= 0) band_bytes = at - band_start;
      band_start = at;
    }
    const LineResult result = decode_line(y, nullptr);
    if (result != LineResult::kOk) {
      stop(y, result);
      return true;
    }
    if (++filled == block_lines) hand_on();
    ++y;
  }
  hand_on();
  *lines_decoded = lines;
  return true;
}

}  // namespace vornex::camera

std::uint8_t* predictive_decomp_main(const std::uint8_t* data, std::int64_t length, int lines,
                                     int width, int sync_pattern, int horizontal, int vertical,
                                     int* lines_decoded, int* error, int* error_count) {
  using vornex::camera::camera_message;
  int local_lines = 0;
  int local_error = 0;
  int local_count = 0;
  if (lines_decoded == nullptr) lines_decoded = &local_lines;
  if (error == nullptr) error = &local_error;
  if (error_count == nullptr) error_count = &local_count;
  *lines_decoded = 0;
  *error = 0;
  if (data == nullptr) length = 0;
  if (lines <= 0 || width <= 0) return nullptr;

  // The image is sized by the lines the data can hold, whatever the header claims.
  const std::int64_t possible = std::max<std::int64_t>(length, 0) * 8 / width + 1;
  const std::int64_t capacity = std::min<std::int64_t>(lines, possible);
  const std::int64_t bytes = capacity * width;
  std::uint8_t* image = nullptr;
  if (bytes <= std::numeric_limits<std::int32_t>::max()) {
    image = static_cast<std::uint8_t*>(RyMalloc(static_cast<std::int32_t>(bytes)));
  }
  if (image == nullptr) {
    *error = 1021;
    camera_message("read_zan predictive_decomp_main: can't get memory for output image, error %d",
                   1021);
    return nullptr;
  }
  std::int64_t at = 0;  // bytes of the image filled
  const vornex::camera::PredictiveSink into_image = [&](const std::uint8_t* block, int count) {
    const std::int64_t n = std::min<std::int64_t>(std::int64_t{count} * width, bytes - at);
    std::memcpy(image + at, block, static_cast<std::size_t>(n));
    at += n;
  };
  if (!vornex::camera::predictive_decode_lines(data, length, nullptr, lines, width, sync_pattern,
                                               horizontal, vertical, into_image, lines_decoded,
                                               error, error_count)) {
    RyFree(image);
    return nullptr;
  }
  return image;
}
