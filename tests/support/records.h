// Builders for record-organised test files (variable-length records with 2-byte length
// words, fixed-length records) and a capture of the object access library's messages.
#ifndef VORNEX_TESTS_SUPPORT_RECORDS_H
#define VORNEX_TESTS_SUPPORT_RECORDS_H

#include <cstdio>
#include <string>
#include <vector>

namespace vornex::test {

// Variable-length records: each record is a length word (least significant byte first),
// its bytes and a zero pad byte when its length is odd.
std::string variable_records(const std::vector<std::string>& records);

// A label held in variable-length records: one record per line (no line ends), the last
// being "END" (added when `lines` does not end with it).
std::string variable_label(std::vector<std::string> lines);

// Fixed-length records: each record padded with `pad` to `record_bytes` (longer records
// are cut).
std::string fixed_records(const std::vector<std::string>& records, int record_bytes,
                          char pad = ' ');

// Routes the library's messages (RyReportError) into a temporary file for the life of
// the object, then back to standard error.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // Everything reported since the capture began (or since the last clear()).
  [[nodiscard]] std::string text() const;
  void clear();

 private:
  std::FILE* file_;
};

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_RECORDS_H
