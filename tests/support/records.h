// Builders for record-organised test files (variable-length records with 2-byte length
// words, fixed-length records).
#ifndef VORNEX_TESTS_SUPPORT_RECORDS_H
#define VORNEX_TESTS_SUPPORT_RECORDS_H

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

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_RECORDS_H
