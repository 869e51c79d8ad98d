// The run's picture destination and format, chosen from the command line.
#include "driver/picture_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "common/base.h"
#include "common/report.h"

namespace vornex::driver {
namespace {

// Settles where the picture goes and in which format, then builds the sink that writes it.
// PictureOutput::open reads the options, turns down unusable destinations and creates the output
// file. make_sink then sets the format's sink on that file's stream, or on standard output, and
// wraps it in a PlacingSink, which passes rows through and commits the file at finish. Failures
// found here end the process with their own exit codes, so callers get no error back.
bool ends_with_folded(const std::string& text, const char* ending) {
  const std::string tail = ending;
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = text[text.size() - tail.size() + i];
    // Only the text is folded, and only A to Z, so `ending` must be given in lower case.
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != tail[i]) return false;
  }
  return true;
}

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
  RyReportError(
      format("vornex: cannot write the picture to %s: %s", path.c_str(), reason.c_str()).c_str());
  std::exit(kExitCannotWriteOutput);
}

// Hands the rows on to the format's sink, then puts the picture in place.
class PlacingSink final : public PictureSink {
 public:
  PlacingSink(std::unique_ptr<PictureSink> format, std::unique_ptr<OutputFile> file)
      : format_(std::move(format)), file_(std::move(file)) {}
  void begin(const PictureShape& shape) override { format_->begin(shape); }
  void write_rows(const unsigned char* rows, std::int64_t count) override {
    format_->write_rows(rows, count);
  }
  bool make_rows(const RowMaker& make) override { return format_->make_rows(make); }
  void finish() override {
    // The format's sink finishes first, since it may still write to the stream that commit puts in
    // place.
    format_->finish();
    if (!file_) {
      std::fclose(stdout);
      return;
    }
    std::string reason;
    if (!file_->commit(&reason)) cannot_write(file_->path(), reason);
  }

 private:
  std::unique_ptr<PictureSink> format_;
  std::unique_ptr<OutputFile> file_;
};

}  // namespace

PictureFormat picture_format(const Options& options) {
  if (options.format == "png") return PictureFormat::kPng;
  if (options.format == "pgm") return PictureFormat::kPgm;
  // The name counts only when no format was given: "jpeg" with out.png stays JPEG.
  if (options.format.empty()) {
    if (ends_with_folded(options.output_path, ".png")) return PictureFormat::kPng;
    if (ends_with_folded(options.output_path, ".pgm")) return PictureFormat::kPgm;
  }
  return PictureFormat::kJpeg;
}

PictureOutput PictureOutput::open(const Options& options) {
  PictureOutput output;
  output.format_ = picture_format(options);
  output.quality_ = options.quality;
  output.threads_ = options.threads;
  if (options.output_path.empty()) {
    if (::isatty(STDOUT_FILENO) != 0) {
      RyReportError(
          "vornex: standard output is a terminal: redirect it to a file or name one with -o PATH");
      std::exit(kExitOutputIsTerminal);
    }
    return output;
  }
  // The picture would take the place of the file it is made from.
  struct stat input {};
  struct stat target {};
  // Device and inode are compared rather than names, so another spelling or a link to the input is
  // caught too. A target that does not exist yet fails stat and passes.
  if (::stat(options.input_name.c_str(), &input) == 0 &&
      ::stat(options.output_path.c_str(), &target) == 0 && input.st_dev == target.st_dev &&
      input.st_ino == target.st_ino) {
    cannot_write(options.output_path, "it is the input file");
  }
  std::string reason;
  output.file_ = OutputFile::create(options.output_path, &reason);
  if (!output.file_) cannot_write(options.output_path, reason);
  return output;
}

std::unique_ptr<PictureSink> PictureOutput::make_sink() {
  // Taken before file_ is moved below; the move hands over ownership but leaves the OutputFile,
  // and so its stream, where it is.
  std::FILE* out = file_ ? file_->stream() : stdout;
  std::unique_ptr<PictureSink> sink;
  switch (format_) {
    case PictureFormat::kPng:
      sink = make_png_sink(out);
      break;
    case PictureFormat::kPgm:
      sink = make_pgm_sink(out);
      break;
    case PictureFormat::kJpeg:
      sink = make_parallel_jpeg_sink(out, quality_, threads_);
      break;
  }
  // This leaves file_ null, which means standard output, hence one call per PictureOutput.
  return std::make_unique<PlacingSink>(std::move(sink), std::move(file_));
}

}  // namespace vornex::driver
