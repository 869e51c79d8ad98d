// Builders for labelled test files: labels, fixed-length attached files, and the
// byte forms of stored numbers.
#ifndef VORNEX_TESTS_SUPPORT_FIXTURES_H
#define VORNEX_TESTS_SUPPORT_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace vornex::test {

// Joins label lines, each ended by CR LF as archive labels are written.
std::string label_lines(const std::vector<std::string>& lines);

// An attached-label file of fixed-length records: the label (RECORD_TYPE, RECORD_BYTES,
// FILE_RECORDS, LABEL_RECORDS and ^IMAGE filled in, then `root_keywords`, then an IMAGE
// object with `image_keywords`, then END) padded with blanks to whole records, followed by
// `data` padded with zeros to whole records.
std::string attached_fixed(const std::vector<std::string>& image_keywords, const std::string& data,
                           int record_bytes, const std::vector<std::string>& root_keywords = {});

// Stored number forms.
void put_be16(std::string& out, std::uint16_t v);
void put_le16(std::string& out, std::uint16_t v);
void put_be32(std::string& out, std::uint32_t v);
void put_le32(std::string& out, std::uint32_t v);
void put_ieee_be(std::string& out, float v);
void put_ieee_le(std::string& out, float v);
// VAX F floating form of a normal, finite value whose IEEE exponent is below 254.
void put_vax_f(std::string& out, float v);

// Native-order bytes of 16-bit or 32-bit values, for expected blocks.
std::string native16(const std::vector<std::uint16_t>& values);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_FIXTURES_H
