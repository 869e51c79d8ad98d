// The seams of the converter's picture path: what turns converted samples into picture
// samples (a SampleMap), and where the picture's rows go (a PictureSink).
//
// The run hands the picture on row by row, top to bottom: each row is first mapped from
// the band's native samples to picture samples, then written to the sink. A map that
// needs the band's range sees every sample (observe) before it maps any.
#ifndef VORNEX_DRIVER_PICTURE_H
#define VORNEX_DRIVER_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace vornex::driver {

// A picture: `width` samples a row, `height` rows, `bits` (8 or 16) a sample. 16-bit
// picture samples are native unsigned 16-bit values, two bytes each.
struct PictureShape {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bits = 8;
};

// Makes picture rows first .. first + count - 1 at `rows`, one after the other, each the
// picture's width of picture samples. Called from several threads at once, each time for
// rows of their own.
using RowMaker = std::function<void(std::int64_t first, std::int64_t count, unsigned char* rows)>;

// Where the picture's rows go: begin once, the rows top to bottom, finish once.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  virtual void begin(const PictureShape& shape) = 0;
  // `count` whole rows, one after the other, each shape.width samples.
  virtual void write_rows(const unsigned char* rows, std::int64_t count) = 0;
  // In place of write_rows (after begin, before finish): takes every row of the picture
  // from `make`, which the sink calls on its own threads for parts of the picture it works
  // on at once. False, with nothing taken, when the sink takes rows only through write_rows.
  virtual bool make_rows(const RowMaker& /*make*/) { return false; }
  virtual void finish() = 0;
};

// How the band's native samples become picture samples.
//
// With more than one thread the run may call map from several threads at once, each on
// its own rows: after end_range a map's state is only read. observe is called from one
// thread at a time on each map object; the range pass on several threads observes parts
// of the band in maps made by range_part and merges them into this one.
class SampleMap {
 public:
  virtual ~SampleMap() = default;
  // Bits of a native sample this map reads (8, 16 or 32), and of a picture sample it writes.
  [[nodiscard]] virtual int sample_bits() const = 0;
  [[nodiscard]] virtual int picture_bits() const { return 8; }
  // True when the map must see every sample of the band before it maps the first.
  [[nodiscard]] virtual bool needs_range() const = 0;
  // The range pass: `count` native samples, in any number of calls, in any order.
  virtual void observe(const unsigned char* samples, std::size_t count) = 0;
  // A map of the same kind that has observed nothing yet, to observe a part of the band on
  // another thread; null (the default) when this map's range pass runs on one thread.
  [[nodiscard]] virtual std::unique_ptr<SampleMap> range_part() const { return nullptr; }
  // Takes in what `part`, made by this map's range_part, has observed. The parts of a band
  // are merged in the order of the samples they observed.
  virtual void merge_range(const SampleMap& /*part*/) {}
  // Called once after the last observe of a range pass (and before the first map).
  virtual void end_range() {}
  // Asked after each end_range: true when the map must see every sample of the band once
  // more (observe again, then end_range) before it maps the first.
  [[nodiscard]] virtual bool wants_another_pass() const { return false; }
  // Maps `count` native samples to picture samples in place: picture sample i is written
  // at the start of the block (bytes i * picture_bits / 8 on), at or before the place of
  // native sample i, so nothing is overwritten before it is read. After the range passes
  // a map only reads its own state: runs of samples that do not overlap may be mapped from
  // several threads at once.
  virtual void map(unsigned char* samples, std::size_t count) = 0;
};

// The classic maps: 8-bit samples as they are; 16-bit and 32-bit samples by the linear
// map from the band's own minimum onto 0..255 (the reductions of scaling.h, byte for byte).
// `sample_type` is the converted samples' SAMPLE_TYPE (null when unknown); `total` is the
// number of samples of the band (the 16-bit map precomputes a table for large bands).
[[nodiscard]] std::unique_ptr<SampleMap> make_classic_map(int sample_bits, const char* sample_type,
                                                          std::size_t total);

// The baseline grayscale JPEG at `quality` to `out`, of 8-bit picture samples. `out` is
// flushed when the picture is finished and stays open: whoever opened it closes it. A fatal
// error of the JPEG library ends the process with exit code 1 after the library's message.
[[nodiscard]] std::unique_ptr<PictureSink> make_jpeg_sink(std::FILE* out, int quality);

// A grayscale PNG to `out` (libspng), of the picture's 8-bit or 16-bit samples; 16-bit
// samples are stored most significant byte first, as PNG stores them. `out` stays open, as
// for the JPEG sink. A picture the encoder refuses (no lines or no samples) ends the process
// with exit code 1 after a line naming the encoder's reason.
[[nodiscard]] std::unique_ptr<PictureSink> make_png_sink(std::FILE* out);

// A binary PGM (P5) to `out`, maximum value 255 for 8-bit samples and 65535 for 16-bit ones
// (stored most significant byte first, as the format says). `out` stays open, as for the
// JPEG sink. A picture without lines or samples ends the process with exit code 1.
[[nodiscard]] std::unique_ptr<PictureSink> make_pgm_sink(std::FILE* out);

// The same picture compressed on `threads` threads: the picture is cut into horizontal
// strips of whole 8-line block rows, each compressed on its own, and the strips are joined
// into one baseline JPEG whose restart interval is one strip (a DRI segment, then RST0 to
// RST7 in turn between the strips). The bytes are those one libjpeg compressor writes with
// that restart interval. The strip height follows from the picture's size alone, not from
// `threads`. With one thread, or a picture of one strip, the bytes are make_jpeg_sink's.
// At most about `threads` strips are held at a time; the file is written in order as the
// strips are done. Through make_rows each strip's rows are made on the thread that
// compresses it (this one among them), about two strips a thread held at a time.
[[nodiscard]] std::unique_ptr<PictureSink> make_parallel_jpeg_sink(std::FILE* out, int quality,
                                                                   int threads);

// Block rows (8 lines each) of one strip of make_parallel_jpeg_sink for a picture of
// `width` × `height` (1 or more; a strip never holds more than 65535 blocks).
[[nodiscard]] std::int64_t jpeg_strip_block_rows(std::int64_t width, std::int64_t height);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_PICTURE_H
