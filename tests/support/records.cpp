// Builders for record-organised test files.
#include "support/records.h"

namespace vornex::test {

// The length word counts the record's bytes without the pad, so "END" becomes 03 00, its three
// letters and a zero byte. It has 16 bits, so a record must stay below 65536 bytes.
std::string variable_records(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& record : records) {
    const std::size_t n = record.size();
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out += record;
    if (n % 2 == 1) out.push_back('\0');
  }
  return out;
}

std::string variable_label(std::vector<std::string> lines) {
  if (lines.empty() || lines.back() != "END") lines.emplace_back("END");
  return variable_records(lines);
}

std::string fixed_records(const std::vector<std::string>& records, int record_bytes, char pad) {
  std::string out;
  for (const std::string& record : records) {
    // The cut comes first, so resize can only pad: at 4 bytes "ABCDEF" gives "ABCD".
    std::string r = record.substr(0, static_cast<std::size_t>(record_bytes));
    r.resize(static_cast<std::size_t>(record_bytes), pad);
    out += r;
  }
  return out;
}

}  // namespace vornex::test
