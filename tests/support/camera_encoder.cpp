// Builders of ZAN camera files for tests.
#include "support/camera_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "camera/zan.h"

namespace vornex::test {

namespace {

// Builds ZAN camera files in memory, and the label text expected once they are decompressed.
// camera_file appends to a label the fragments, each made of a 62-byte header, coded data and a
// checksum byte. The data can come from encode_predictive, which codes differences between pixels,
// or encode_transform, which codes 16 x 16 blocks; both write their bits through LsbBitWriter. The
// encoders do not touch the header, so the caller must fill a CameraFragment with the same size,
// mode, table, groups and spacing that it encoded with.
void put_le16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<std::uint8_t> camera_header(const CameraFragment& f) {
  // Bytes that are not set below stay zero. Sizes are stored in sixteenths, so 32 lines become 2
  // and a remainder would be lost.
  std::vector<std::uint8_t> h(62, 0);
  put_le16(h, 0, 7);  // image id, unused
  put_le16(h, 2, static_cast<unsigned>(f.number));
  put_le16(h, 6, static_cast<unsigned>(f.fragment_lines / 16));
  h[8] = 0x11;  // time, unused
  h[9] = 0x22;
  h[13] = static_cast<std::uint8_t>(f.last ? 2 : 0);
  h[14] = static_cast<std::uint8_t>(f.command_kind);
  put_le16(h, 40, static_cast<unsigned>(f.image_lines / 16));
  h[43] = static_cast<std::uint8_t>(f.width / 16);
  h[44] = static_cast<std::uint8_t>((f.predictive_mode & 3) | ((f.transform_mode & 3) << 2));
  // Groups are stored less one to fit 1 to 8 in three bits: 8 groups with code table 5 give 0xE5.
  h[45] = static_cast<std::uint8_t>((f.code_table & 0x0F) | (((f.groups - 1) & 7) << 5));
  put_le16(h, 48, static_cast<unsigned>(f.spacing));
  // An explicit data_length replaces the real size in the header only; the data itself is still
  // written whole.
  const std::uint32_t length = f.data_length.value_or(static_cast<std::uint32_t>(f.data.size()));
  for (int i = 0; i < 4; ++i)
    h[static_cast<std::size_t>(58 + i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return h;
}

std::vector<std::uint8_t> camera_fragment_bytes(const CameraFragment& f) {
  std::vector<std::uint8_t> out = camera_header(f);
  out.insert(out.end(), f.data.begin(), f.data.end());
  // The byte that makes the folded ones'-complement sum 0xFF.
  std::uint64_t total = 0;
  // Carries out of the low byte are added back in. A total of 0x2FF folds to 0x101 and then to 2,
  // so the checksum is 0xFD.
  for (std::uint8_t b : out) total += b;
  while (total >= 256) total = (total & 0xFF) + (total >> 8);
  std::uint8_t checksum = static_cast<std::uint8_t>(0xFF - total);
  // One more than the right value turns the folded sum from 0xFF into 1.
  if (f.bad_checksum) checksum = static_cast<std::uint8_t>(checksum + 1);
  out.push_back(checksum);
  return out;
}

std::string camera_label(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  text += "END\r\n";
  // This has to come before the resize, which would silently cut a longer label.
  if (text.size() > 2048) throw std::invalid_argument("camera label longer than 2048 bytes");
  text.resize(2048, ' ');
  return text;
}

std::vector<std::string> default_camera_label_lines(int width, int lines) {
  return {
      "KAL_VERSION_ID = KAL3",
      "RECORD_TYPE = FIXED_LENGTH",
      "RECORD_BYTES = 2048",
      "FILE_RECORDS = 99",
      "LABEL_RECORDS = 1",
      "FILE_NAME = \"AB123.IMQ\"",
      "SPACECRAFT_NAME = TALVERAN",
      "INSTRUMENT_NAME = ZAN_CAMERA",
      "^IMAGE = 2",
      "ENCODING_TYPE = \"ZAN-COMPRESSED\"",
      "OBJECT = IMAGE",
      "LINES = " + std::to_string(lines),
      "LINE_SAMPLES = " + std::to_string(width),
      "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "SAMPLE_BITS = 8",
      "  LINES = 7",  // indented: copied unchanged
      "END_OBJECT = IMAGE",
  };
}

std::string camera_file(const std::string& label, const std::vector<CameraFragment>& fragments) {
  std::string out = label;
  for (const CameraFragment& f : fragments) {
    const std::vector<std::uint8_t> bytes = camera_fragment_bytes(f);
    out.append(bytes.begin(), bytes.end());
  }
  return out;
}

std::string expected_camera_label(const std::vector<std::string>& input_lines, int record_bytes,
                                  int lines, const std::string& output_name) {
  // Rounds up to whole records: with 800-byte records the 2048 bytes need 3, so the image starts
  // at record 4.
  const int label_records = (2048 + record_bytes - 1) / record_bytes;
  std::string text;
  std::vector<std::string> all = input_lines;
  all.emplace_back("END");
  // Keywords match only at the start of a line, so an indented LINES is copied as it is.
  // LINE_SAMPLES does not match LINES either. The ENCODING_TYPE line is dropped.
  for (const std::string& line : all) {
    if (starts_with(line, "RECORD_BYTES")) {
      text += "RECORD_BYTES = " + std::to_string(record_bytes) + "\r\n";
    } else if (starts_with(line, "FILE_RECORDS")) {
      text += "FILE_RECORDS = " + std::to_string(lines + label_records) + "\r\n";
    } else if (starts_with(line, "^IMAGE")) {
      text += "^IMAGE = " + std::to_string(label_records + 1) + "\r\n";
    } else if (starts_with(line, "LABEL_RECORDS")) {
      text += "LABEL_RECORDS = " + std::to_string(label_records) + "\r\n";
    } else if (starts_with(line, "ENCODING_TYPE")) {
    } else if (starts_with(line, "FILE_NAME")) {
      text += "FILE_NAME = \"" + output_name + "\"\r\n";
    } else if (starts_with(line, "LINES")) {
      text += "LINES = " + std::to_string(lines) + "\r\n";
    } else {
      text += line + "\r\n";
    }
  }
  text.resize(static_cast<std::size_t>(label_records) * static_cast<std::size_t>(record_bytes),
              ' ');
  return text;
}

void LsbBitWriter::put(std::uint32_t value, int bits) {
  for (int i = 0; i < bits; ++i) {
    // A byte is opened only when its first bit arrives. Putting 6 in 3 bits gives 0x06, and a
    // following 1 in 1 bit makes it 0x0E.
    if (bits_ % 8 == 0) out_.push_back(0);
    if ((value >> i) & 1u)
      out_.back() = static_cast<std::uint8_t>(out_.back() | (1u << (bits_ % 8)));
    ++bits_;
  }
}

// Bytes start out as zero, so the skipped bits are already zero and only the count moves. On a
// byte boundary nothing changes.
void LsbBitWriter::align() { bits_ = static_cast<std::int64_t>(out_.size()) * 8; }

void LsbBitWriter::byte(std::uint8_t b) {
  align();
  out_.push_back(b);
  bits_ += 8;
}

std::vector<std::uint8_t> encode_predictive(const std::vector<std::uint8_t>& pixels, int width,
                                            int lines, int mode, int table,
                                            std::vector<std::int64_t>* sync_bit_positions) {
  // Index of each symbol in the table: the identity except for the coarse table.
  std::array<int, 256> index_of{};
  // -1 marks a difference that the table cannot express. The loop below runs downward so that the
  // lowest index wins if a symbol occurs more than once.
  index_of.fill(-1);
  for (int i = 255; i >= 0; --i)
    index_of[static_cast<std::size_t>(predictive_symbol(table, i))] = i;
  LsbBitWriter w;
  std::vector<std::uint8_t> above(static_cast<std::size_t>(width), 0);
  for (int y = 0; y < lines; ++y) {
    const std::uint8_t* line =
        pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    if (y % 128 == 0) {
      if (y > 0 && sync_bit_positions != nullptr) sync_bit_positions->push_back(w.bit_position());
      w.align();
      // The marker must start at an even byte offset: after 5 bytes one zero byte is added.
      if (w.bytes().size() % 2 != 0) w.byte(0);
      w.byte(0xCA);
      w.byte(0xF0);
      for (int x = 0; x < width; ++x) w.byte(line[x]);
      // The next line is predicted from this one, so the raw line must be remembered before it is
      // skipped.
      std::copy(line, line + width, above.begin());
      continue;
    }
    for (int x = 0; x < width; ++x) {
      // Outside the left edge pixels count as 0, so in mode 1 the first pixel of a line is sent as
      // its own value.
      const std::uint8_t left = x > 0 ? line[x - 1] : 0;
      const std::uint8_t left_above = x > 0 ? above[static_cast<std::size_t>(x - 1)] : 0;
      int s = 0;
      if (mode == 1) {
        s = line[x] - left;
      } else if (mode == 2) {
        s = line[x] - above[static_cast<std::size_t>(x)];
      } else {
        // Codes how the step from the left differs from the same step one line up. With pixel 23,
        // above 20, left 10 and left above 8 this gives 3 - 2 = 1.
        s = (line[x] - above[static_cast<std::size_t>(x)]) - (left - left_above);
      }
      // Differences are kept modulo 256: 5 after 250 is -245, sent as 11, and 250 + 11 wraps back
      // to 5.
      const int index = index_of[static_cast<std::size_t>(s & 0xFF)];
      if (index < 0) throw std::invalid_argument("difference without a code in the table");
      const CameraCode c = predictive_code(table, index);
      w.put(c.code, c.length);
    }
    std::copy(line, line + width, above.begin());
  }
  return w.bytes();
}

namespace {

// Walsh functions in sequency order: natural Hadamard rows sorted by their sign changes.
std::array<std::array<int, 16>, 16> walsh() {
  std::array<std::array<int, 16>, 16> w{};
  for (int a = 0; a < 16; ++a) {
    std::array<int, 16> row{};
    for (int x = 0; x < 16; ++x)
      row[static_cast<std::size_t>(x)] = (std::popcount(static_cast<unsigned>(a & x)) % 2) ? -1 : 1;
    // The 16 rows have 0 to 15 sign changes, each count once, so the count serves as the index and
    // fills every row of w. Row a = 8 changes once, row a = 1 fifteen times.
    int changes = 0;
    for (int x = 1; x < 16; ++x)
      changes += row[static_cast<std::size_t>(x)] != row[static_cast<std::size_t>(x - 1)];
    w[static_cast<std::size_t>(changes)] = row;
  }
  return w;
}

// Transmission position of each raster place, from the decoder's own reorder.
std::array<int, 256> position_of_raster() {
  std::int16_t block[256];
  // Each place starts with its own index, so the reordered block shows where every value came
  // from.
  for (int i = 0; i < 256; ++i) block[i] = static_cast<std::int16_t>(i);
  vornex::camera::reorder(block);  // now block[raster place] = transmission position
  std::array<int, 256> position{};
  for (int r = 0; r < 256; ++r) position[static_cast<std::size_t>(r)] = block[r];
  return position;
}

// The first and last entries of the table are escapes, the ones between stand for small values
// around zero. In a table of 7 entries, -2 to 2 use indexes 1 to 5, and anything larger is sent as
// an escape followed by 15 raw bits.
void put_coefficient(LsbBitWriter& w, int table, int value) {
  const int n = coef_table_entries(table);
  const int half = n / 2;
  if (value > -half && value < half) {
    const CameraCode c = coef_code(table, value + half);
    w.put(c.code, c.length);
  } else if (value > 0) {
    const CameraCode c = coef_code(table, n - 1);
    w.put(c.code, c.length);
    w.put(static_cast<std::uint32_t>(value), 15);
  } else {
    // The sign is carried by the escape at index 0, so the value is shifted to fit 15 bits: -5
    // becomes 32763 and -32768 becomes 0.
    const CameraCode c = coef_code(table, 0);
    w.put(c.code, c.length);
    w.put(static_cast<std::uint32_t>(value + 32768), 15);
  }
}

}  // namespace

std::vector<std::uint8_t> encode_transform(const std::vector<std::uint8_t>& pixels, int width,
                                           int lines, int kind, int spacing, int groups,
                                           const std::vector<int>& group_of_block) {
  const int columns = width / 16;
  const int rows = lines / 16;
  const int blocks = columns * rows;
  std::vector<int> group_of = group_of_block;
  if (group_of.empty()) group_of.assign(static_cast<std::size_t>(blocks), 0);
  if (static_cast<int>(group_of.size()) != blocks) throw std::invalid_argument("group table size");

  const auto w = walsh();
  // Every column has a squared length of 8, the first because of its 1/sqrt(2) factor. Undoing
  // both sides therefore yields a factor of 64, which the division by 64 below cancels.
  std::array<std::array<double, 16>, 16> c{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 16; ++i) {
    for (int u = 0; u < 16; ++u) {
      c[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] =
          (u == 0 ? 1.0 / std::sqrt(2.0) : 1.0) * std::cos((2 * i + 1) * u * pi / 32.0);
    }
  }
  const std::array<int, 256> position_of = position_of_raster();

  // Coefficients of every block, in transmission order.
  std::vector<std::array<int, 256>> coefficients(static_cast<std::size_t>(blocks));
  for (int bx = 0; bx < columns; ++bx) {
    for (int by = 0; by < rows; ++by) {
      double p[16][16];
      for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < 16; ++s) {
          p[r][s] = pixels[static_cast<std::size_t>(by * 16 + r) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(bx * 16 + s)];
        }
      }
      // Blocks are numbered down each column strip: with 2 rows, the top block of the second strip
      // is index 2. group_of uses the same order.
      std::array<int, 256>& out = coefficients[static_cast<std::size_t>(bx * rows + by)];
      for (int u = 0; u < 16; ++u) {
        for (int v = 0; v < 16; ++v) {
          // Walsh: X = W^T P W gives back 256 P exactly. Cosine: X = C^T (127 P) C / 64.
          double sum = 0;
          for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
              const double k =
                  kind == 0 ? w[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] *
                                  w[static_cast<std::size_t>(j)][static_cast<std::size_t>(v)]
                            : c[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] *
                                  c[static_cast<std::size_t>(j)][static_cast<std::size_t>(v)] *
                                  127.0 / 64.0;
              sum += k * p[i][j];
            }
          }
          out[static_cast<std::size_t>(position_of[static_cast<std::size_t>(u * 16 + v)])] =
              static_cast<int>(std::lround(sum));
        }
      }
    }
  }

  LsbBitWriter bits;
  // The group numbers of all blocks come first, 3 bits each. Each must be below `groups`, since
  // the loop below sends only blocks of those groups.
  for (int g : group_of) bits.put(static_cast<std::uint32_t>(g), 3);
  for (int g = 0; g < groups; ++g) {
    // First coefficients are scaled sums of unsigned pixels, at most 255 * 256 = 65280. They lie
    // between these two start values, so top stays negative only when the group has no block.
    int base = 65536;
    int top = -1;
    for (int b = 0; b < blocks; ++b) {
      if (group_of[static_cast<std::size_t>(b)] != g) continue;
      base = std::min(base, coefficients[static_cast<std::size_t>(b)][0]);
      top = std::max(top, coefficients[static_cast<std::size_t>(b)][0]);
    }
    if (top < 0) continue;  // no block in this group: nothing is sent for it
    // The mean is sent as base + m * step (range 255 * step). The Walsh transform's pixels
    // are its sums divided by 256 rounded down, so a mean rounded up by less than 256 keeps
    // them exact; the cosine transform's mean is rounded to the nearest step.
    const int step = std::max(1, (top - base + 254) / 255);
    // The step is rounded up so that 255 steps reach from base to top: a range of 1000 gives 4,
    // covering 1020. Its minimum of 1 avoids a division by zero when all means are equal.
    bits.put(static_cast<std::uint32_t>(base), 16);
    bits.put(static_cast<std::uint32_t>((base + 255 * step) & 0xFFFF), 16);
    // Names the code table for each coefficient position. The same (k + g) % 8 picks the table
    // when coefficients are written below, so both must change together.
    for (int k = 1; k < 256; ++k) bits.put(static_cast<std::uint32_t>((k + g) % 8), 3);
    for (int b = 0; b < blocks; ++b) {
      if (group_of[static_cast<std::size_t>(b)] != g) continue;
      const std::array<int, 256>& x = coefficients[static_cast<std::size_t>(b)];
      int last = 0;
      for (int k = 1; k < 256; ++k) {
        if (x[static_cast<std::size_t>(k)] != 0) last = k;
      }
      const int m = kind == 0
                        ? (x[0] - base + step - 1) / step
                        : static_cast<int>(std::lround(static_cast<double>(x[0] - base) / step));
      bits.put(static_cast<std::uint32_t>(std::min(m, 255)), 8);
      // Sends the number of trailing zeros, which are then left out. If the last nonzero
      // coefficient is at 10 this is 245; a block with none sends 255 and no coefficients.
      bits.put(static_cast<std::uint32_t>(255 - last), 8);
      // Position 0 is not sent here, as it went out as the mean m, so it need not be a multiple of
      // the spacing.
      for (int k = 1; k <= last; ++k) {
        const int value = x[static_cast<std::size_t>(k)];
        if (value % spacing != 0)
          throw std::invalid_argument("coefficient not a multiple of the spacing");
        const int symbol = value / spacing;
        // These limits match the 15 raw bits and separate sign that put_coefficient has for large
        // values.
        if (symbol < -32768 || symbol > 32767) throw std::invalid_argument("coefficient too large");
        put_coefficient(bits, (k + g) % 8, symbol);
      }
    }
  }
  return bits.bytes();
}

}  // namespace vornex::test
