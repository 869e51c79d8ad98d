// Small helpers shared by the label library tests.
#ifndef VORNEX_TESTS_LABEL_LABEL_TEST_UTIL_H
#define VORNEX_TESTS_LABEL_LABEL_TEST_UTIL_H

#include <cstdio>
#include <string>
#include <vector>

#include "label/detail/label_internal.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace vornex::test {

// Parses `text` (copied, since the parser uses its text up) with messages suppressed and
// no expansion.
inline TreeHandle parse_text(const std::string& text, std::int16_t expand_flags = 0) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return TreeHandle(TevParseLabelString(buffer.data(), nullptr, expand_flags, 1));
}

// Everything written to a temporary stream.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    int c = 0;
    while ((c = std::fgetc(file_)) != EOF) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  std::FILE* file_;
};

// Messages written while the object lives are not suppressed.
class MessagesOn {
 public:
  MessagesOn() { label::state().suppress_messages = 0; }
  ~MessagesOn() { label::reset_state(); }
  MessagesOn(const MessagesOn&) = delete;
  MessagesOn& operator=(const MessagesOn&) = delete;
};

}  // namespace vornex::test

#endif  // VORNEX_TESTS_LABEL_LABEL_TEST_UTIL_H
