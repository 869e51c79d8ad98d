// Capturing what the object access library reports (RyReportError) while a test runs.
#ifndef VORNEX_TESTS_SUPPORT_MESSAGE_CAPTURE_H
#define VORNEX_TESTS_SUPPORT_MESSAGE_CAPTURE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vornex::test {

// Routes the library's messages into a temporary file for the life of the object. On
// destruction the message stream is put back to exactly the stream that was in use when
// the capture began (standard error unless the test chose another one), so captures nest
// and a test that set its own stream keeps it.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // Everything reported since the capture began (or since the last clear()).
  [[nodiscard]] std::string text() const;
  // Forgets what was reported so far; the capture goes on.
  void clear();

 private:
  std::FILE* previous_;
  std::FILE* file_;
};

// A temporary file holding `bytes`, positioned at its start (caller closes), or null.
std::FILE* temp_file_with(const std::vector<std::uint8_t>& bytes);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_MESSAGE_CAPTURE_H
