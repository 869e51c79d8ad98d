// Captures what the object access library reports while a test runs.
#ifndef VORNEX_TESTS_DECODERS_MESSAGE_CAPTURE_H
#define VORNEX_TESTS_DECODERS_MESSAGE_CAPTURE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "access/ry.h"

namespace vornex::test {

// Points the message stream at a temporary file for its lifetime, then back at stderr.
class MessageCapture {
 public:
  MessageCapture() : file_(std::tmpfile()) { RySetMessageStream(nullptr, file_); }
  ~MessageCapture() {
    RySetMessageStream(nullptr, nullptr);
    if (file_ != nullptr) std::fclose(file_);
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // Everything reported so far.
  std::string text() const {
    std::string out;
    std::fflush(file_);
    std::rewind(file_);
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_;
};

// A temporary file holding `bytes`, positioned at its start.
inline std::FILE* temp_file_with(const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

}  // namespace vornex::test

#endif  // VORNEX_TESTS_DECODERS_MESSAGE_CAPTURE_H
