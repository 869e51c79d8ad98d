// A file that appears whole or not at all: written under a hidden temporary name beside
// it and renamed onto its own name once everything is written.
#ifndef VORNEX_DRIVER_OUTPUT_FILE_H
#define VORNEX_DRIVER_OUTPUT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace vornex::driver {

class OutputFile {
 public:
  // Creates a new file "DIR/.NAME.PID.N" for `path` "DIR/NAME" (never an existing file or
  // link), open for writing. Null when it cannot be made (or `path` names a folder), with
  // the reason in `error`. Until the file is committed or discarded it is removed when the
  // process exits, however exit is called (a fatal error of a picture library among them),
  // and when SIGINT, SIGTERM or SIGHUP ends the process; only SIGKILL or a crash leaves it,
  // under its hidden name, and never a partial `path`. An existing `path` that is neither a
  // file nor a folder (a device, a FIFO) is written directly instead.
  [[nodiscard]] static std::unique_ptr<OutputFile> create(const std::string& path,
                                                          std::string* error);
  ~OutputFile();  // discards the file unless it was committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The stream to write to; it stays open until commit or discard.
  [[nodiscard]] std::FILE* stream() const { return stream_; }
  [[nodiscard]] const std::string& path() const { return path_; }

  // Flushes the stream, makes its bytes durable, closes it and renames the file onto
  // `path`, replacing at once whatever file had that name. False when a step fails (a
  // write error among them), with the reason in `error`; the file is removed then.
  [[nodiscard]] bool commit(std::string* error);
  // Closes and removes the file.
  void discard();

 private:
  OutputFile(std::string path, std::string temporary, std::FILE* stream, int slot);
  static ssize_t write_to_file(void* cookie, const char* bytes, std::size_t size);
  static int close_file(void* cookie);

  std::string path_;
  std::string temporary_;
  std::FILE* stream_;
  int slot_;             // its place among the files removed at exit, or -1
  int fd_ = -1;          // the temporary file, written through stream_
  int write_error_ = 0;  // the first failed write's errno
};

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_OUTPUT_FILE_H
