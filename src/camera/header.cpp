// The output file's label: the input's label with the record, line and name keywords
// rewritten for the uncompressed image, padded with spaces to whole records.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "camera/detail/state.h"
#include "camera/zan.h"
#include "common/report.h"

namespace {

// One piece of a label line, as a line reader with a 256-byte buffer gives it: up to and
// including the line end, at most 255 characters. Empty at the end of the file.
std::string read_piece(std::FILE* input) {
  std::string piece;
  while (piece.size() < 255) {
    const int c = std::getc(input);
    if (c == EOF) break;
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return piece;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Creates the output file for reading and writing. It must not exist already: this never
// replaces a file, nor follows a link planted where the file is to be made.
std::FILE* create_output(const char* name) {
  if (name == nullptr) return nullptr;
  const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

int vornex::camera::write_header(int record_bytes, int lines, std::FILE* input,
                                 const char* output_file_name, int* error) {
  using vornex::camera::camera_message;
  int local = 0;
  if (error == nullptr) error = &local;
  *error = 0;
  vornex::camera::CameraState& state = vornex::camera::camera_state();
  // An image without width has no record length: nothing is written for it.
  if (record_bytes <= 0) {
    *error = 1024;
    camera_message("read_zan write_header: image width is 0, error %d", 1024);
    return *error;
  }
  if (state.output == nullptr) {
    // A caller that gives its own stream and could not make it gets the same report.
    if (state.owns_output) state.output = create_output(output_file_name);
    if (state.output == nullptr) {
      *error = 1008;
      camera_message("read_zan write_header: can't create %s, error %d",
                     output_file_name != nullptr ? output_file_name : "", 1008);
      return *error;
    }
  }
  const std::int64_t label_records = (2048 + record_bytes - 1) / record_bytes;
  const std::int64_t label_bytes = label_records * record_bytes;

  // The label is composed first and written only when it fits its records, so that a
  // rewrite never reaches into the image.
  const long where = input != nullptr ? std::ftell(input) : -1;
  if (input != nullptr) std::rewind(input);
  std::string text;
  while (input != nullptr) {
    const std::string piece = read_piece(input);
    if (piece.empty()) break;
    if (starts_with(piece, "RECORD_BYTES")) {
      text += vornex::format("RECORD_BYTES = %d\r\n", record_bytes);
    } else if (starts_with(piece, "FILE_RECORDS")) {
      text +=
          vornex::format("FILE_RECORDS = %lld\r\n", static_cast<long long>(lines + label_records));
    } else if (starts_with(piece, "^IMAGE")) {
      text += vornex::format("^IMAGE = %lld\r\n", static_cast<long long>(label_records + 1));
    } else if (starts_with(piece, "LABEL_RECORDS")) {
      text += vornex::format("LABEL_RECORDS = %lld\r\n", static_cast<long long>(label_records));
    } else if (starts_with(piece, "ENCODING_TYPE")) {
      // dropped: the output is not compressed
    } else if (starts_with(piece, "FILE_NAME")) {
      text += vornex::format("FILE_NAME = \"%s\"\r\n",
                             output_file_name != nullptr ? output_file_name : "");
    } else if (starts_with(piece, "LINES")) {
      text += vornex::format("LINES = %d\r\n", lines);
    } else {
      text += piece;
      if (starts_with(piece, "END\r")) break;
    }
    if (static_cast<std::int64_t>(text.size()) > label_bytes) break;
  }
  if (input != nullptr) {
    std::clearerr(input);
    if (where >= 0) std::fseek(input, where, SEEK_SET);
  }

  if (static_cast<std::int64_t>(text.size()) > label_bytes) {
    *error = 1009;
    camera_message("read_zan write_header: Error: header too large, error %d", 1009);
    return *error;
  }
  text.resize(static_cast<std::size_t>(label_bytes), ' ');
  std::fseek(state.output, 0, SEEK_SET);
  std::fwrite(text.data(), 1, text.size(), state.output);
  std::fseek(state.output, static_cast<long>(label_bytes), SEEK_SET);
  return 0;
}
