// The predictive decoder of a whole image: the gathered fragment data in, the decoded lines
// out to a sink a block at a time, with the next 128-line band decoded ahead where it can be.
#ifndef VORNEX_CAMERA_DETAIL_PREDICTIVE_IMAGE_DECODER_H
#define VORNEX_CAMERA_DETAIL_PREDICTIVE_IMAGE_DECODER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "camera/detail/predictive.h"
#include "camera/detail/state.h"

namespace vornex::camera {

// The prediction mode of a fragment's two flags: 1 horizontal, 2 vertical, 3 both. Neither
// flag is taken as vertical.
inline int prediction_mode(int horizontal, int vertical) {
  return horizontal != 0 && vertical != 0 ? 3 : horizontal != 0 ? 1 : 2;
}

// What one image is decoded from and into.
struct PredictiveImageOptions {
  const std::uint8_t* data = nullptr;        // the gathered data, when `source` is null
  std::int64_t length = 0;                   // bytes of gathered data
  const PredictiveSource* source = nullptr;  // when set, gives the data a window at a time
  int lines = 0;                             // lines the image claims
  int width = 0;                             // pixels a line
  int sync_pattern = 0;                      // the 16-bit pattern before every 128th line
  int mode = 2;                              // prediction_mode()
};

// The part of the gathered data the decoder works on. Over a block in memory it is the
// whole block; over a source it is a buffer that slides on as lines are decoded.
class PredictiveWindow {
 public:
  PredictiveWindow(const PredictiveSource* source, std::int64_t bytes)
      : source_(source), bytes_(bytes) {}

  // False when memory runs out.
  [[nodiscard]] bool open();

  // Makes the window hold at least `need` bytes from the stream's position on, or all the
  // data left, so that a line decodes exactly as over the whole data. `ahead`, when set,
  // is a second stream over the window; it is moved with the data, and cleared when the
  // data it is at has to go.
  void hold(PredictiveStream& stream, std::int64_t need, PredictiveStream** ahead = nullptr);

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

// Decodes one predictive image with the tree of the last decodeTable call, handing the
// lines to the sink in blocks as they are decoded. Block and window sizes come from
// camera_state(). One decoder decodes one image, once.
class PredictiveImageDecoder {
 public:
  PredictiveImageDecoder(const PredictiveImageOptions& options, const PredictiveSink& sink);
  PredictiveImageDecoder(const PredictiveImageDecoder&) = delete;
  PredictiveImageDecoder& operator=(const PredictiveImageDecoder&) = delete;

  // Decodes the image. False (nothing yielded) when memory runs out, with error() 1019 or
  // 1020; true otherwise, also when a line fails (error() 1033): the lines before it have
  // been handed on.
  [[nodiscard]] bool run();

  int lines_decoded() const { return lines_decoded_; }
  int error() const { return error_; }  // 0 when none
  // Errors to count for the image: 1 when the decoding stopped at a failed line, else 0.
  int errors_counted() const { return errors_counted_; }

 private:
  // Sizes that follow from the geometry and the tree.
  struct Sizes {
    std::int64_t capacity = 0;     // lines the data can hold at most
    std::int64_t block_lines = 0;  // lines handed on at once
    std::int64_t line_need = 0;    // most bytes a predicted line takes, with slack
    std::int64_t sync_need = 0;    // most bytes a synchronisation line takes, with slack
    std::int64_t band_need = 0;    // most bytes a band takes
    std::int64_t window_bytes = 0;
    bool ahead_allowed = false;  // whether bands may be decoded ahead at all
  };
  // Where the band after the current one is guessed to begin: its pattern's place in the
  // window, and both patterns' places in the gathered data.
  struct BandGuess {
    std::int64_t found = 0;
    std::int64_t start_at = 0;  // of the current band's pattern
    std::int64_t found_at = 0;
  };

  static PredictiveImageOptions checked(const PredictiveImageOptions& options);
  static Sizes plan(const PredictiveImageOptions& options, const PredictiveTree& tree);

  [[nodiscard]] bool allocate_buffers();
  // Line y of the image into the block, with `ahead` (when set) kept over the window.
  [[nodiscard]] LineResult decode_line(int y, PredictiveStream** ahead);
  // Line y + i into the block and line i of the band ahead, from `next`, at once.
  [[nodiscard]] LineResult decode_line_pair(int i, PredictiveStream& next, bool& ahead_ok);
  // Looks for the next band's pattern near where the current band should end.
  [[nodiscard]] std::optional<BandGuess> guess_next_band();
  // The band from line y, one line after the other; false when a line failed. y moves on
  // past the lines decoded.
  [[nodiscard]] bool decode_band_alone(int& y);
  // The band from line y with the next one alongside from `guess`; false when a line of
  // the current band failed. y moves on past the current band, and past the next one too
  // when the guess proved right.
  [[nodiscard]] bool decode_band_with_next(int& y, const BandGuess& guess);
  // Counts a decoded line into the block; a full block is handed on.
  void line_done();
  void hand_on();
  // Ends the decoding at line y as the data or its pattern failed there.
  void stop(int y, LineResult result);
  void fail_memory(int error);

  const PredictiveImageOptions options_;
  const PredictiveSink& sink_;
  const PredictiveTree& tree_;
  const Sizes sizes_;
  bool ahead_allowed_;
  PredictiveWindow window_;
  PredictiveStream stream_;
  // The lookup of the tree's codes, made once for the image (the table can change between
  // images).
  PredictiveLookup lookup_;
  std::vector<std::uint8_t> block_;  // lines not yet handed on
  std::vector<std::uint8_t> above_;
  // The band decoded ahead and its line above.
  std::vector<std::uint8_t> ahead_lines_;
  std::vector<std::uint8_t> ahead_above_;
  std::int64_t filled_ = 0;  // lines in the block not yet handed on
  // Bytes a band took: the guess for the next.
  std::int64_t band_bytes_ = 0;
  std::int64_t band_start_ = -1;  // where the last band's pattern lay
  int lines_decoded_ = 0;
  int error_ = 0;
  int errors_counted_ = 0;
};

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_PREDICTIVE_IMAGE_DECODER_H
