// Where the run's picture goes and in which format, as the command line asks: standard
// output or the file of -o, as JPEG, PNG or PGM.
#ifndef VORNEX_DRIVER_PICTURE_OUTPUT_H
#define VORNEX_DRIVER_PICTURE_OUTPUT_H

#include <memory>
#include <string>

#include "driver/options.h"
#include "driver/output_file.h"
#include "driver/picture.h"

namespace vornex::driver {

enum class PictureFormat { kJpeg, kPng, kPgm };

// --format when given; else png or pgm when -o's name ends in ".png" or ".pgm" (in any
// case); else jpeg.
[[nodiscard]] PictureFormat picture_format(const Options& options);

class PictureOutput {
 public:
  // Without -o: refuses a standard output that is a terminal (one line, exit code
  // kExitOutputIsTerminal) and otherwise changes nothing. With -o: creates the file's
  // hidden temporary at once, so that a place the picture cannot go is told before
  // anything is read (exit code kExitCannotWriteOutput).
  [[nodiscard]] static PictureOutput open(const Options& options);

  // The sink of the chosen format, once. Its finish puts the picture in place: the file of
  // -o takes its name (exit code kExitCannotWriteOutput and no file when it cannot be
  // written whole), or standard output is closed.
  [[nodiscard]] std::unique_ptr<PictureSink> make_sink();

  // True when the picture is a JPEG (which holds at most 65500 samples each way).
  [[nodiscard]] bool is_jpeg() const { return format_ == PictureFormat::kJpeg; }

 private:
  PictureFormat format_ = PictureFormat::kJpeg;
  int quality_ = 75;
  int threads_ = 1;                   // JPEG strips compressed on this many threads
  std::unique_ptr<OutputFile> file_;  // null: standard output
};

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_PICTURE_OUTPUT_H
