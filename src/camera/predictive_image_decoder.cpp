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
#include "camera/detail/predictive_image_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "camera/zan.h"

namespace vornex::camera {

namespace {

constexpr int kBandLines = 128;
// A band that could take more bytes than this is never decoded ahead.
constexpr std::int64_t kMostBandBytes = std::int64_t{8} << 20;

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

// ---- PredictiveWindow ----

bool PredictiveWindow::open() {
  if (source_ == nullptr) return true;
  try {
    buffer_.resize(static_cast<std::size_t>(bytes_));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void PredictiveWindow::hold(PredictiveStream& stream, std::int64_t need, PredictiveStream** ahead) {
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

// ---- PredictiveImageDecoder ----

PredictiveImageDecoder::PredictiveImageDecoder(const PredictiveImageOptions& options,
                                               const PredictiveSink& sink)
    : options_(checked(options)),
      sink_(sink),
      tree_(camera_state().tree),
      sizes_(plan(options_, tree_)),
      ahead_allowed_(sizes_.ahead_allowed),
      window_(options_.source, sizes_.window_bytes),
      stream_(options_.source == nullptr ? options_.data : nullptr,
              options_.source == nullptr ? options_.length : 0) {
  if (options_.lines > 0) {
    // At first the data's bytes a line times a band's lines.
    const std::int64_t length = options_.length;
    const std::int64_t lines = options_.lines;
    band_bytes_ = length / lines * kBandLines + length % lines * kBandLines / lines;
  }
}

PredictiveImageOptions PredictiveImageDecoder::checked(const PredictiveImageOptions& options) {
  PredictiveImageOptions o = options;
  o.length = std::max<std::int64_t>(o.length, 0);
  if (o.source == nullptr && o.data == nullptr) o.length = 0;
  return o;
}

PredictiveImageDecoder::Sizes PredictiveImageDecoder::plan(const PredictiveImageOptions& options,
                                                           const PredictiveTree& tree) {
  Sizes s;
  const int width = options.width;
  const int lines = options.lines;
  if (lines <= 0 || width <= 0) return s;
  const CameraState& state = camera_state();
  // Every line takes at least `width` bits of data, so no more lines than that can be
  // decoded whatever the header claims.
  const std::int64_t possible = options.length * 8 / width + 1;
  s.capacity = std::min<std::int64_t>(lines, possible);
  s.block_lines = std::clamp<std::int64_t>(state.line_block_bytes / width, 1,
                                           std::max<std::int64_t>(s.capacity, 1));
  // The most bytes a line can take: a predicted line `width` codes of the longest length,
  // a synchronisation line its alignment, pattern and raw pixels; with room for the
  // decoder's whole-word loads, so that a line never comes near the window's end.
  const std::int64_t code_bits = tree_depth(tree);
  s.line_need = (width * code_bits + 7) / 8 + 32;
  s.sync_need = std::int64_t{width} + 4 + 32;
  s.band_need = (kBandLines - 1) * s.line_need + s.sync_need;
  s.ahead_allowed = state.decode_ahead && lines > kBandLines && s.band_need <= kMostBandBytes;
  // Decoding ahead wants two bands of data in the window at once, and some to spare (a
  // window made smaller than usual, as tests do, stays as it was made).
  s.window_bytes = std::max(state.window_bytes, 2 * std::max(s.line_need, s.sync_need));
  if (s.ahead_allowed && state.window_bytes >= kWindowBytes) {
    s.window_bytes = std::max(s.window_bytes, 6 * s.band_need);
  }
  return s;
}

void PredictiveImageDecoder::fail_memory(int error) {
  error_ = error;
  camera_message(
      "read_zan predictive_decomp_main: Unable to get enough memory for line buffers, error %d",
      error);
}

bool PredictiveImageDecoder::allocate_buffers() {
  const int width = options_.width;
  try {
    block_.resize(static_cast<std::size_t>(sizes_.block_lines * width));
  } catch (const std::bad_alloc&) {
    fail_memory(1019);
    return false;
  }
  try {
    above_.resize(static_cast<std::size_t>(width));
  } catch (const std::bad_alloc&) {
    fail_memory(1020);
    return false;
  }
  if (!window_.open()) {
    fail_memory(1019);
    return false;
  }
  // Without memory for the band ahead, no band is decoded ahead.
  if (ahead_allowed_) {
    try {
      ahead_lines_.resize(static_cast<std::size_t>(kBandLines) * static_cast<std::size_t>(width));
      ahead_above_.resize(static_cast<std::size_t>(width));
    } catch (const std::bad_alloc&) {
      ahead_allowed_ = false;
    }
  }
  try {
    build_lookup(tree_, lookup_);
    stream_.use_lookup(&lookup_);
  } catch (const std::bad_alloc&) {
    ahead_allowed_ = false;  // bit by bit, one band after the other
  }
  ahead_allowed_ = ahead_allowed_ && lookup_.complete;
  return true;
}

void PredictiveImageDecoder::hand_on() {
  if (filled_ > 0) sink_(block_.data(), static_cast<int>(filled_));
  filled_ = 0;
}

void PredictiveImageDecoder::line_done() {
  if (++filled_ == sizes_.block_lines) hand_on();
}

void PredictiveImageDecoder::stop(int y, LineResult result) {
  if (result == LineResult::kLostSync) camera_message("lost sync, line %d -- ", y);
  ++errors_counted_;
  lines_decoded_ = y;
  error_ = 1033;
  camera_message("predictive_decomp_main tried to read past EOF, error %d", 1033);
  hand_on();
}

LineResult PredictiveImageDecoder::decode_line(int y, PredictiveStream** ahead) {
  if (y >= sizes_.capacity) return LineResult::kEndOfData;
  const int width = options_.width;
  std::uint8_t* current = block_.data() + filled_ * width;
  if (y % kBandLines == 0) {
    window_.hold(stream_, sizes_.sync_need, ahead);
    return decompSYNC(stream_, width, options_.sync_pattern, current, above_.data());
  }
  window_.hold(stream_, sizes_.line_need, ahead);
  if (options_.mode == 3) return decompXPREDYPRED(stream_, tree_, width, current, above_.data());
  if (options_.mode == 1) return decompXPRED(stream_, tree_, width, current);
  return decompYPRED(stream_, tree_, width, current, above_.data());
}

LineResult PredictiveImageDecoder::decode_line_pair(int i, PredictiveStream& next, bool& ahead_ok) {
  const int width = options_.width;
  std::uint8_t* current = block_.data() + filled_ * width;
  std::uint8_t* ahead_current =
      ahead_lines_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
  bool ok = false;
  if (options_.mode == 3) {
    line_pair<3>(tree_, width, stream_, current, above_.data(), ok, next, ahead_current,
                 ahead_above_.data(), ahead_ok);
  } else if (options_.mode == 1) {
    line_pair<1>(tree_, width, stream_, current, above_.data(), ok, next, ahead_current,
                 ahead_above_.data(), ahead_ok);
  } else {
    line_pair<2>(tree_, width, stream_, current, above_.data(), ok, next, ahead_current,
                 ahead_above_.data(), ahead_ok);
  }
  return ok ? LineResult::kOk : LineResult::kEndOfData;
}

std::optional<PredictiveImageDecoder::BandGuess> PredictiveImageDecoder::guess_next_band() {
  // Two bands of data in the window if there are, then the pattern nearest to where the
  // next band should begin.
  window_.hold(stream_, 2 * sizes_.band_need);
  const int width = options_.width;
  const std::int64_t start = pattern_place(stream_);  // of this band's pattern
  const std::int64_t first = start + 2 + width + 1;
  const std::int64_t last = stream_.length() - 2 - width;
  const std::int64_t found = nearest_pattern(stream_.data(), first, last, start + band_bytes_,
                                             options_.sync_pattern, 64 + band_bytes_ / 4);
  if (found < 0) return std::nullopt;
  return BandGuess{found, window_.base() + start, window_.base() + found};
}

bool PredictiveImageDecoder::decode_band_alone(int& y) {
  // The next guess comes from where this band's pattern lay.
  const std::int64_t at = window_.base() + pattern_place(stream_);
  if (band_start_ >= 0) band_bytes_ = at - band_start_;
  band_start_ = at;
  const int end = std::min(y + kBandLines, options_.lines);
  for (; y < end; ++y) {
    const LineResult result = decode_line(y, nullptr);
    if (result != LineResult::kOk) {
      stop(y, result);
      return false;
    }
    line_done();
  }
  return true;
}

bool PredictiveImageDecoder::decode_band_with_next(int& y, const BandGuess& guess) {
  const int width = options_.width;
  PredictiveStream next(stream_.data(), stream_.length());
  next.use_lookup(&lookup_);
  next.pos_ = guess.found;
  PredictiveStream* ahead = &next;
  const int next_end = std::min(y + 2 * kBandLines, options_.lines);
  // This band's pattern line, then the next band's.
  const LineResult first_result = decode_line(y, &ahead);
  if (first_result != LineResult::kOk) {
    stop(y, first_result);
    return false;
  }
  line_done();
  if (ahead != nullptr && decompSYNC(next, width, options_.sync_pattern, ahead_lines_.data(),
                                     ahead_above_.data()) != LineResult::kOk) {
    ahead = nullptr;
  }
  for (int i = 1; i < kBandLines; ++i) {
    const int line = y + i;
    const int ahead_line = line + kBandLines;
    // The band ahead cannot be finished when its lines pass what the data can hold.
    if (ahead != nullptr && ahead_line < next_end && ahead_line >= sizes_.capacity) {
      ahead = nullptr;
    }
    const bool both = ahead != nullptr && ahead_line < next_end && line < sizes_.capacity;
    if (both) window_.hold(stream_, sizes_.line_need, &ahead);
    LineResult result = LineResult::kEndOfData;
    if (both && ahead != nullptr) {
      bool ahead_ok = false;
      result = decode_line_pair(i, next, ahead_ok);
      if (!ahead_ok) ahead = nullptr;
    } else {
      result = decode_line(line, &ahead);
    }
    if (result != LineResult::kOk) {
      stop(line, result);
      return false;
    }
    line_done();
  }
  // The guess was right when this band's data ends where the next pattern was found.
  const std::int64_t end_at = window_.base() + pattern_place(stream_);
  band_bytes_ = end_at - guess.start_at;
  band_start_ = guess.start_at;
  y += kBandLines;
  if (ahead != nullptr && end_at == guess.found_at) {
    ++camera_state().bands_kept;
    band_start_ = guess.found_at;
    hand_on();
    sink_(ahead_lines_.data(), next_end - y);
    stream_.pos_ = next.pos_;
    stream_.used_ = next.used_;
    y = next_end;
  }
  return true;
}

bool PredictiveImageDecoder::run() {
  lines_decoded_ = 0;
  const int lines = options_.lines;
  if (lines <= 0 || options_.width <= 0) return true;
  if (!allocate_buffers()) return false;
  // Every band begins at a multiple of 128 lines: a band decoded alone ends there, and one
  // decoded with the next ends there or at the end of the image.
  int y = 0;
  while (y < lines) {
    if (ahead_allowed_ && y + kBandLines < sizes_.capacity) {
      if (const std::optional<BandGuess> guess = guess_next_band()) {
        if (!decode_band_with_next(y, *guess)) return true;
        continue;
      }
    }
    if (!decode_band_alone(y)) return true;
  }
  hand_on();
  lines_decoded_ = lines;
  return true;
}

}  // namespace vornex::camera
