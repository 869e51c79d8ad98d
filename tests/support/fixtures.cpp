// Builders for labelled test files.
#include "support/fixtures.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace vornex::test {

// Builds label text, whole attached-label files and the stored byte forms of numbers as strings
// that tests can write to disk. attached_fixed composes its label through label_lines, repeating
// until the record counts written in the text agree with its size. The number writers append to
// the caller's string, the wider ones built from the 16-bit ones, so calls in sequence lay out
// consecutive fields.
std::string label_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string attached_fixed(const std::vector<std::string>& image_keywords, const std::string& data,
                           int record_bytes, const std::vector<std::string>& root_keywords) {
  const std::size_t rb = static_cast<std::size_t>(record_bytes);
  // Rounds up to whole records: 1000 bytes in 512-byte records need 2, and empty data needs none.
  const std::size_t data_records = (data.size() + rb - 1) / rb;
  // The label's own size depends on the record counts written into it, so settle them.
  std::size_t label_records = 1;
  // Each round writes the label with the current guess and measures it. If a guess of 1 turns out
  // to need 3 records, the next round writes 3, whose digits may change the length again.
  for (int round = 0; round < 8; ++round) {
    std::vector<std::string> lines = {
        "KAL_VERSION_ID = KAL3",
        "RECORD_TYPE = FIXED_LENGTH",
        "RECORD_BYTES = " + std::to_string(record_bytes),
        "FILE_RECORDS = " + std::to_string(label_records + data_records),
        "LABEL_RECORDS = " + std::to_string(label_records),
        "^IMAGE = " + std::to_string(label_records + 1),
    };
    lines.insert(lines.end(), root_keywords.begin(), root_keywords.end());
    lines.emplace_back("OBJECT = IMAGE");
    for (const auto& k : image_keywords) lines.push_back("  " + k);
    lines.emplace_back("END_OBJECT = IMAGE");
    lines.emplace_back("END");
    std::string label = label_lines(lines);
    const std::size_t needed = (label.size() + rb - 1) / rb;
    if (needed == label_records) {
      // The blanks follow END and make the data start exactly at record label_records + 1, the one
      // ^IMAGE names.
      label.resize(label_records * rb, ' ');
      std::string body = data;
      body.resize(data_records * rb, '\0');
      return label + body;
    }
    label_records = needed;
  }
  // Reached when eight rounds pass without the guess matching the measured size.
  throw std::runtime_error("label record count does not settle");
}

void put_be16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
}
void put_le16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put_be32(std::string& out, std::uint32_t v) {
  put_be16(out, static_cast<std::uint16_t>(v >> 16));
  put_be16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}
void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put_le16(out, static_cast<std::uint16_t>(v >> 16));
}
void put_ieee_be(std::string& out, float v) { put_be32(out, std::bit_cast<std::uint32_t>(v)); }
void put_ieee_le(std::string& out, float v) { put_le32(out, std::bit_cast<std::uint32_t>(v)); }

void put_vax_f(std::string& out, float v) {
  // Zero needs its own case because the exponent adjustment below would turn it into a non-zero
  // number. Negative zero compares equal and is also stored as four zero bytes.
  if (v == 0.0f) {
    put_le32(out, 0);
    return;
  }
  // VAX F is 0.1f x 2^(e-128) against IEEE's 1.f x 2^(E-127): the same fraction with the
  // exponent two higher, stored as two little-endian words, the sign and exponent first.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v) + (2u << 23);
  put_le16(out, static_cast<std::uint16_t>(bits >> 16));
  put_le16(out, static_cast<std::uint16_t>(bits & 0xFFFF));
}

// Copies the values as they lie in memory, so the byte order follows the host, unlike put_le16 and
// put_be16.
std::string native16(const std::vector<std::uint16_t>& values) {
  std::string out(values.size() * 2, '\0');
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

}  // namespace vornex::test
