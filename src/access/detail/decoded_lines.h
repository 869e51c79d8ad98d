// Streamed bands of the encodings whose decoders go through a band from its start only
// (previous pixel, GIF, Clementine): the line source reads such a band through one of these
// when its decoded samples are above the kept budget. The lines come in order, decoded as
// they are asked for by the same decoder code as the whole-band read; asking for an
// earlier line starts the decoding again from the band's first line.
#ifndef VORNEX_ACCESS_DETAIL_DECODED_LINES_H
#define VORNEX_ACCESS_DETAIL_DECODED_LINES_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "access/detail/owners.h"
#include "access/ry.h"
#include "label/tev.h"

namespace vornex::access {

class DecodedLines {
 public:
  DecodedLines(std::int64_t lines, std::int64_t line_bytes, std::string sample_type)
      : lines_(lines), line_bytes_(line_bytes), sample_type_(std::move(sample_type)) {}
  virtual ~DecodedLines() = default;
  DecodedLines(const DecodedLines&) = delete;
  DecodedLines& operator=(const DecodedLines&) = delete;

  [[nodiscard]] std::int64_t lines() const { return lines_; }
  [[nodiscard]] std::int64_t line_bytes() const { return line_bytes_; }
  // SAMPLE_TYPE of the decoded samples as the whole-band read's label copy gives it, or null.
  [[nodiscard]] const char* sample_type() const {
    return sample_type_.empty() ? nullptr : sample_type_.c_str();
  }
  // True when a pass can fail part-way where the whole-band read gives no image.
  [[nodiscard]] virtual bool may_fail() const = 0;
  // True once the current pass has failed that way.
  [[nodiscard]] bool failed() const { return failed_; }
  // True once the current pass met the end of the data or a failure.
  [[nodiscard]] bool ended() const { return stopped_ || ended_; }

  // Lines first .. first + count - 1 (from 0) into `buffer`: those the data do not reach,
  // and those after a failure, are zeros. The first line read, and any line before the
  // last one read, starts a pass; lines passed over are decoded and dropped.
  void read_lines(std::int64_t first, std::int64_t count, unsigned char* buffer);

 protected:
  // Goes back to the band's first line. False when the pass cannot start (it fails).
  virtual bool restart() = 0;
  // Decodes lines first .. first + count - 1 (the next ones of the pass) into `buffer`,
  // which holds zeros; calls stop() when the data end or fail.
  virtual void decode(std::int64_t first, std::int64_t count, unsigned char* buffer) = 0;
  void stop(bool failure) {
    stopped_ = true;
    failed_ = failed_ || failure;
  }
  // The data ended before the band did, while lines still to come are decoded (from other
  // places of the data).
  void note_end() { ended_ = true; }

 private:
  void produce(std::int64_t count, unsigned char* buffer);

  std::int64_t lines_;
  std::int64_t line_bytes_;
  std::string sample_type_;
  std::int64_t next_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

// A previous-pixel band read through the image handle `handle` (of RyOpenImage, band 1),
// which the result owns: each run of lines is read by RyReadPartialImage, as the whole-band
// read reads all of them, so its messages and failures are the whole-band read's.
std::unique_ptr<DecodedLines> previous_pixel_lines(RY_Object* handle);

// A GIF image's colour indices, or null after RylReadImageFromGif's message. The rows of
// an interlaced image come in four passes over the picture: the image is decoded once for
// each of them (gif_image.cpp).
std::unique_ptr<DecodedLines> gif_lines(const char* file_name, std::int64_t file_offset,
                                        std::int32_t lines, std::int32_t line_samples,
                                        TEVTREE* image_node);

// A Clementine band decoded from `file` (positioned at the image's header, a seekable
// file), a block row at a time; `sample_type` as the whole-band read's label copy says.
std::unique_ptr<DecodedLines> clementine_lines(StreamHandle stream, std::int32_t lines,
                                               std::int32_t line_samples, std::string sample_type);

}  // namespace vornex::access

#endif  // VORNEX_ACCESS_DETAIL_DECODED_LINES_H
