// Builders for previous-pixel byte streams and HFD image files.
#include "support/image_files.h"

#include <algorithm>
#include <stdexcept>

#include "support/fixtures.h"
#include "support/records.h"

namespace vornex::test {

// Builds compressed image data in two independent forms. Previous-pixel streams mix one-byte
// differences with three-byte escapes. For HFD files, hfd_file gets counts and codes from the HFD
// encoder, cuts everything into records, and writes the label last, since its pointers depend on
// how many records come before each part. The cast to unsigned keeps the two's complement bits, so
// -2 becomes FF FF FE.
std::string previous_pixel_escape(std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  std::string out(1, static_cast<char>(0xFF));
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xFF);
  return out;
}

std::string previous_pixel_bytes(const std::vector<std::int16_t>& samples) {
  std::string out;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The made-up 1000 forces an escape for the first sample, which has no predecessor. Samples
    // 100, 103, 400 give FF 00 64, then 82, then FF 01 90.
    const int diff = i == 0 ? 1000 : samples[i] - samples[i - 1];
    if (diff < -127 || diff > 127) {
      out += previous_pixel_escape(samples[i]);
    } else {
      // Differences of -127 to 127 map to 0 to 254, which leaves 255 free to mark an escape.
      out += static_cast<char>(diff + 127);
    }
  }
  return out;
}

HfdFile hfd_file(const HfdLayout& layout) {
  if (layout.lines.empty()) throw std::logic_error("an HFD image needs lines");
  HfdFile file;
  file.counts = hfd_histogram(layout.lines);
  std::vector<std::int32_t> counts(file.counts.begin(), file.counts.end());
  if (!layout.counts.empty()) {
    // The replacement list is stored at its full length, while the array used for coding is cut or
    // zero-filled to 511 entries.
    counts = layout.counts;
    for (std::size_t i = 0; i < file.counts.size(); ++i) {
      file.counts[i] = i < counts.size() ? counts[i] : 0;
    }
  }
  std::vector<std::vector<std::uint8_t>> coded = layout.coded;
  // Ready-made coded lines skip the code building, so they also work where hfd_codes would throw,
  // as for an image of one flat value.
  if (coded.empty()) {
    const std::vector<std::string> codes = hfd_codes(file.counts);
    for (const auto& line : layout.lines) coded.push_back(hfd_encode_line(line, codes));
  }
  std::string histogram;
  for (const std::int32_t c : counts) {
    const auto u = static_cast<std::uint32_t>(c);
    if (layout.item_type == "MSB_INTEGER") {
      put_be32(histogram, u);
    } else {
      put_le32(histogram, u);
    }
  }
  std::vector<std::string> histogram_records;
  const auto piece = static_cast<std::size_t>(layout.histogram_record_bytes);
  // The piece size must be positive, since the loop advances by it. The usual 511 counts make 2044
  // bytes, cut at 999 into records of 999, 999 and 46.
  for (std::size_t at = 0; layout.with_histogram && at < histogram.size(); at += piece) {
    histogram_records.push_back(histogram.substr(at, piece));
  }
  std::vector<std::string> line_records;
  std::size_t longest = 0;
  for (const auto& r : histogram_records) longest = std::max(longest, r.size());
  for (const auto& line : coded) {
    line_records.emplace_back(line.begin(), line.end());
    longest = std::max(longest, line.size());
  }

  file.image_keywords = {
      "LINES = " + std::to_string(layout.lines.size()),
      "LINE_SAMPLES = " + std::to_string(layout.lines[0].size()),
      "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "SAMPLE_BITS = 8",
      "ENCODING_TYPE = HUFFMAN_FIRST_DIFFERENCE",
  };
  // The label's record count does not depend on the pointer values written into it.
  std::vector<std::string> label = {
      "KAL_VERSION_ID = KAL3",
      "RECORD_TYPE = VARIABLE_LENGTH",
      "RECORD_BYTES = " + std::to_string(std::max<std::size_t>(longest, 100)),
      "FILE_RECORDS = 0",
      "LABEL_RECORDS = 0",
  };
  if (layout.with_histogram) label.emplace_back("^ENCODING_HISTOGRAM = 0");
  label.emplace_back("^IMAGE = 0");
  if (layout.with_histogram) {
    label.insert(label.end(),
                 {"OBJECT = ENCODING_HISTOGRAM", "  ITEMS = " + std::to_string(counts.size()),
                  "  ITEM_TYPE = " + layout.item_type, "  ITEM_BITS = 32",
                  "END_OBJECT = ENCODING_HISTOGRAM"});
  }
  label.emplace_back("OBJECT = IMAGE");
  for (const auto& k : file.image_keywords) label.push_back("  " + k);
  label.emplace_back("END_OBJECT = IMAGE");
  label.emplace_back("END");

  // Each label line is one record and records count from 1. With a histogram the label has 20
  // lines, so three histogram records start at 21 and the image at 24; two image lines then make
  // 25 records in all.
  const std::size_t label_records = label.size();
  const std::size_t total = label_records + histogram_records.size() + line_records.size();
  for (auto& l : label) {
    if (l.rfind("FILE_RECORDS", 0) == 0) l = "FILE_RECORDS = " + std::to_string(total);
    if (l.rfind("LABEL_RECORDS", 0) == 0) l = "LABEL_RECORDS = " + std::to_string(label_records);
    if (l.rfind("^ENCODING_HISTOGRAM", 0) == 0) {
      l = "^ENCODING_HISTOGRAM = " + std::to_string(label_records + 1);
    }
    if (l.rfind("^IMAGE", 0) == 0) {
      l = "^IMAGE = " + std::to_string(label_records + histogram_records.size() + 1);
    }
  }
  file.bytes =
      variable_label(label) + variable_records(histogram_records) + variable_records(line_records);
  return file;
}

}  // namespace vornex::test
