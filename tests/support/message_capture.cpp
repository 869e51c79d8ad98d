// Capturing the object access library's messages.
#include "support/message_capture.h"

#include "access/ry.h"

namespace vornex::test {

// Swaps the library's message stream for a temporary file and reads it back on demand. The old
// stream is saved before the switch, so nested captures must end in reverse order. Without a
// temporary file nothing is redirected and the text stays empty.
MessageCapture::MessageCapture() : previous_(RyMessageStream()), file_(std::tmpfile()) {
  if (file_ != nullptr) RySetMessageStream(nullptr, file_);
}

MessageCapture::~MessageCapture() {
  // Restored before the close, so the library is not left with a closed stream.
  RySetMessageStream(nullptr, previous_);
  if (file_ != nullptr) std::fclose(file_);
}

std::string MessageCapture::text() const {
  if (file_ == nullptr) return {};
  std::fflush(file_);
  const long end = std::ftell(file_);
  std::string out(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
  std::rewind(file_);
  const std::size_t got = std::fread(out.data(), 1, out.size(), file_);
  out.resize(got);
  // Back to the end, so later messages append and the next ftell gives the full length.
  std::fseek(file_, 0, SEEK_END);
  return out;
}

void MessageCapture::clear() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = std::tmpfile();
  RySetMessageStream(nullptr, file_ != nullptr ? file_ : previous_);
}

std::FILE* temp_file_with(const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

}  // namespace vornex::test
