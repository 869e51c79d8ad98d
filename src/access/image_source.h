// A line source: one band of an image delivered a few lines at a time, converted to
// native samples by the same plans, engine and decoders as RyReadImage (which reads the
// whole band through the same code). Nothing proportional to the image's samples is held
// for uncompressed images and for compressed images whose decoded band is above the kept
// budget; compressed bands within the budget are decoded once, whole, and kept.
#ifndef VORNEX_ACCESS_IMAGE_SOURCE_H
#define VORNEX_ACCESS_IMAGE_SOURCE_H

#include <cstdint>
#include <memory>

#include "access/ry.h"
#include "label/tev.h"

namespace vornex::access {

// The decoded band of a compressed image is kept in memory (decoded once) when it holds at
// most this many bytes; a larger band is decoded again for each pass over it.
inline constexpr std::int64_t kKeptBandBudget = std::int64_t{1} << 30;

class ImageSource {
 public:
  // Opens band `band` (from 1) of the image object `node`. Gives the messages and the
  // failures of RyReadImage up to the reading of the samples; null after them. A band whose
  // data exceed 2 GiB is read when it is streamed. Bands decoded whole (compressed bands of
  // at most `kept_budget` decoded bytes) are read here. With `once` the caller reads the
  // band in a single pass: bands whose decoder hands out its lines as it goes through the
  // image and cannot fail part-way (Clementine, and GIF pictures that are not interlaced)
  // are then streamed at any size, decoded once as they are read and held nowhere.
  [[nodiscard]] static std::unique_ptr<ImageSource> open(TEVTREE* node, std::int32_t band,
                                                         std::int64_t kept_budget,
                                                         bool once = false);
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // True when the band is held whole: block() and block_bytes() give it.
  [[nodiscard]] bool kept() const;
  [[nodiscard]] unsigned char* block() const;
  [[nodiscard]] std::int64_t block_bytes() const;

  // A streamed band: its lines, the converted bytes of one line, and all its bytes.
  [[nodiscard]] std::int64_t lines() const;
  [[nodiscard]] std::int64_t line_bytes() const;
  [[nodiscard]] std::int64_t band_bytes() const;
  // SAMPLE_TYPE of the converted samples (the label copy RyReadImage gives describes them
  // so), or null; valid while the source lives.
  [[nodiscard]] const char* sample_type() const;
  // True when a pass can fail part-way (a damaged HFD or previous-pixel line), where
  // RyReadImage would give no image: such a band must be read through once before any of
  // it is used.
  [[nodiscard]] bool may_fail() const;
  // True once a pass has failed that way.
  [[nodiscard]] bool failed() const;

  // True when any line of the streamed band can be read as cheaply as the next: its lines
  // are stored uncompressed at places of their own in an ordinary file that holds all of
  // them. Sources of such a band, one for each thread, read its parts at once.
  [[nodiscard]] bool seekable() const;
  // True once the lines read since the last start or jump met the end of the data or a
  // failure (the lines after it were given as zeros).
  [[nodiscard]] bool ended() const;
  // The bytes a streamed source holds while it reads (its record buffer and one line).
  [[nodiscard]] std::int64_t reading_bytes() const;

  // Converts lines first .. first + count - 1 (from 0) into `buffer` (count * line_bytes()
  // bytes). Lines are delivered in order; asking for an earlier line starts a new pass
  // over the file (a seekable band goes straight to any line asked for). Lines past the
  // end of the data, or after a failed read, are zeros, as in RyReadImage's block; a
  // failed read is reported once a pass, as RyReadImage does.
  void read_lines(std::int64_t first, std::int64_t count, unsigned char* buffer);

  // Reads the rest of a streamed band into a block of its own, after which the source is
  // kept(). False (nothing done) when the band does not fit memory.
  [[nodiscard]] bool keep();

  struct State;

 private:
  explicit ImageSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vornex::access

#endif  // VORNEX_ACCESS_IMAGE_SOURCE_H
