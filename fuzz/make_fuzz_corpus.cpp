// Writes the seed corpus of every fuzz target, built with the test encoders, into
// OUTPUT/<target>/:
//
//   make_fuzz_corpus OUTPUT [SOURCE_FOLDER]
//
// SOURCE_FOLDER (the repository) adds the bundled example as a seed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/camera_encoder.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/hfd_encoder.h"
#include "support/records.h"

namespace {

namespace fs = std::filesystem;
namespace t = vornex::test;
using Bytes = std::vector<std::uint8_t>;

// Set once by main before the first seed function runs, since put() joins every target folder to
// it.
fs::path g_out;
// Goes up only after a write has passed its check, so the total main prints leaves out a failed
// seed.
int g_written = 0;

// Writes one seed as OUTPUT/target/name and replaces an existing file of that name, so names must
// be unique within a target. A folder that cannot be created throws and is reported by main.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path folder = g_out / target;
  fs::create_directories(folder);
  std::ofstream f(folder / name, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One test covers both open and write: a stream that failed to open stays failed through the
  // write. The program ends here directly, without passing through the handler in main.
  if (!f) {
    std::fprintf(stderr, "make_fuzz_corpus: cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
  ++g_written;
}

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
  put(target, name, std::string(bytes.begin(), bytes.end()));
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The generator's sequence is fixed by the C++ standard, so the same length and seed give the same
// bytes on every run and platform. Each byte is the low 8 bits of one draw.
Bytes noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Smooth pixels, so that the compressed forms have short codes.
Bytes smooth(int width, int lines, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(static_cast<std::size_t>(width) * lines);
  int value = 128;
  for (auto& b : v) {
    // A random walk: the remainder 0 to 4 less 2 is a step of -2 to 2. The walk starts from 128,
    // is held within 0 to 255, and runs on across line ends, so the first pixel of a line is also
    // close to the last one of the line before.
    value += static_cast<int>(rng() % 5) - 2;
    value = value < 0 ? 0 : (value > 255 ? 255 : value);
    b = static_cast<std::uint8_t>(value);
  }
  return v;
}

// ---- Labels ----

const char* const kRichLabel =
    "KAL_VERSION_ID = KAL3\r\n"
    "/* A label with every kind of statement */\r\n"
    "RECORD_TYPE = FIXED_LENGTH\r\n"
    "RECORD_BYTES = 512\r\n"
    "FILE_RECORDS = 10\r\n"
    "^IMAGE = 3\r\n"
    "^TABLE = (\"DATA.TAB\", 1201 <BYTES>)\r\n"
    "^HEADER = \"HEADER.TXT\"\r\n"
    "MISSION_NAME = \"A NAME WITH \r\n  TWO LINES\"\r\n"
    "START_TIME = 1994-02-19T12:34:56.789Z\r\n"
    "STOP_DATE = 1994-050\r\n"
    "FILTERS = (RED, \"GREEN\", 'BLUE')\r\n"
    "GAINS = {1, 2.5, -3E4, 16#FF#, 2#1010#}\r\n"
    "MATRIX = ((1, 2), (3, 4))\r\n"
    "EXPOSURE = 12.5 <MS>   /* a line comment */\r\n"
    "GROUP = SETTINGS\r\n"
    "  MODE = NORMAL\r\n"
    "END_GROUP = SETTINGS\r\n"
    "OBJECT = IMAGE\r\n"
    "  LINES = 4\r\n"
    "  LINE_SAMPLES = 4\r\n"
    "  SAMPLE_BITS = 8\r\n"
    "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
    "  OBJECT = INNER_TABLE\r\n"
    "    ROWS = 2\r\n"
    "  END_OBJECT = INNER_TABLE\r\n"
    "END_OBJECT = IMAGE\r\n"
    "END\r\n";

void label_seeds() {
  put("label_string", "rich", kRichLabel);
  put("label_string", "minimal", "A = 1\nEND\n");
  put("label_string", "unbalanced",
      "OBJECT = IMAGE\n  X = (1, 2\n  Y = \"open\nOBJECT = INNER\nEND_OBJECT = WRONG\n");
  // One value of 600 characters on a single line.
  put("label_string", "long_line", "KEY = " + std::string(600, 'V') + "\nEND\n");
  // Statements with a missing or malformed name, value or sign, and a final END without a line
  // end, so that the text stops right after the keyword.
  put("label_string", "bad_names", "1KEY = 2\n^ = 3\nA__B = \nOBJECT\n= 5\nEND_OBJECT\nEND");

  put("label_file", "rich", kRichLabel);
  put("label_file", "structure",
      "KAL_VERSION_ID = KAL3\n"
      "OBJECT = TABLE\n"
      "  ^STRUCTURE = \"TABLE.FMT\"\n"
      "END_OBJECT = TABLE\n"
      "END\n"
      "--8<-- TABLE.FMT\n"
      "OBJECT = COLUMN\n  NAME = A\n  BYTES = 4\nEND_OBJECT = COLUMN\n"
      "OBJECT = COLUMN\n  NAME = B\n  ^STRUCTURE = \"MORE.FMT\"\nEND_OBJECT = COLUMN\n"
      "--8<-- MORE.FMT\n"
      "ITEMS = 3\n");
  // The label_file target stores the bytes before the first marker line as LABEL.LBL, so this
  // pointer leads back to the file that holds it.
  put("label_file", "self_including",
      "OBJECT = TABLE\n  ^STRUCTURE = \"LABEL.LBL\"\nEND_OBJECT = TABLE\nEND\n");
  // Each inclusion names the file twice more, so the tree doubles until a bound stops it.
  std::string doubling = "OBJECT = IMAGE\n  ^STRUCTURE = \"D.FMT\"\nEND_OBJECT = IMAGE\nEND\n";
  doubling += "--8<-- D.FMT\n";
  // Every copy of D.FMT brings these 16 keywords along with its two pointers, so the tree grows in
  // keywords as well as in depth: three levels down there are already 8 copies and 128 keywords at
  // that level.
  for (int i = 0; i < 16; ++i) doubling += "A=1\n";
  doubling += "^STRUCTURE = \"D.FMT\"\n^STRUCTURE = \"D.FMT\"\n";
  put("label_file", "doubling", doubling);
  put("label_file", "catalog",
      "^CATALOG = \"CAT.CAT\"\n^DATA_SET_CATALOG = (\"CAT.CAT\", \"CAT.CAT\")\nEND\n"
      "--8<-- CAT.CAT\n"
      "OBJECT = DATA_SET\n  ID = X\nEND_OBJECT = DATA_SET\nEND\n");
}

// ---- Whole files for RyParseLabelFile and RyReadImage ----

std::string samples16(int n, bool msb) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    // The step of 997 makes the two bytes of a sample differ in most cases, so a wrong byte order
    // changes the values: sample 1 is 1000, stored as 03 E8 or E8 03. From sample 33 (32904) on,
    // the top bit is set and a signed reading turns negative. Values wrap at 65536, from sample 66
    // on.
    const auto v = static_cast<std::uint16_t>(i * 997 + 3);
    if (msb) {
      t::put_be16(s, v);
    } else {
      t::put_le16(s, v);
    }
  }
  return s;
}

// Builds a whole file of variable-length records in this order: one record for each label line,
// one for the histogram, then one for each compressed image line. The pointers in the label are
// record numbers, so they depend on how many label lines there are.
std::string hfd_file() {
  const int width = 16;
  const int lines = 6;
  std::vector<Bytes> rows;
  const Bytes pixels = smooth(width, lines, 7);
  for (int y = 0; y < lines; ++y) {
    rows.emplace_back(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
  }
  // One histogram covers all rows, and the codes are made from the same counts that are written to
  // the file. A decoder rebuilds its tree from those stored counts, so codes made from other
  // counts would not decode.
  const t::HfdCounts counts = t::hfd_histogram(rows);
  const std::vector<std::string> codes = t::hfd_codes(counts);
  std::vector<std::string> label = {
      "KAL_VERSION_ID = KAL3",
      "RECORD_TYPE = VARIABLE_LENGTH",
      "RECORD_BYTES = 2044",
      "FILE_RECORDS = 0",  // filled below
      "^ENCODING_HISTOGRAM = 0",
      "^IMAGE = 0",
      "OBJECT = ENCODING_HISTOGRAM",
      "  ITEMS = 511",
      "  ITEM_TYPE = VAX_INTEGER",
      "  ITEM_BITS = 32",
      "END_OBJECT = ENCODING_HISTOGRAM",
      "OBJECT = IMAGE",
      "  LINES = " + std::to_string(lines),
      "  LINE_SAMPLES = " + std::to_string(width),
      "  SAMPLE_BITS = 8",
      "  SAMPLE_TYPE = UNSIGNED_INTEGER",
      "  ENCODING_TYPE = \"HUFFMAN_FIRST_DIFFERENCE\"",
      "END_OBJECT = IMAGE",
      "END",
  };
  // Taken before the placeholders are filled, which is sound because replacing a line does not
  // change the count. With 19 label lines and 6 image lines the histogram is record 20, the image
  // starts at record 21 and the file has 26 records.
  const int label_records = static_cast<int>(label.size());
  label[3] = "FILE_RECORDS = " + std::to_string(label_records + 1 + lines);
  label[4] = "^ENCODING_HISTOGRAM = " + std::to_string(label_records + 1);
  label[5] = "^IMAGE = " + std::to_string(label_records + 2);
  std::vector<std::string> records = label;
  records.push_back(str(t::hfd_count_bytes(counts)));
  for (const Bytes& row : rows) records.push_back(str(t::hfd_encode_line(row, codes)));
  return t::variable_records(records);
}

// Encodes 16-bit samples as differences from the sample before, in one byte where possible. The
// previous value carries over from one line to the next, so the lines cannot be decoded
// independently unless one happens to start with a full value.
std::string previous_pixel_data(int width, int lines) {
  std::string data;
  const Bytes pixels = smooth(width, lines, 5);
  int previous = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Smooth neighbours differ by at most 2, so after the scaling the differences stay within -16
    // to 16, and the values reach 2040, which needs both bytes of a full sample.
    const int value = pixels[i] * 8;
    const int diff = value - previous;
    // The byte 0xFF announces a full value, high byte first: 1024 becomes FF 04 00. A difference
    // is stored with 127 added, so -127 to 127 map to 0 to 254 and never collide with that mark;
    // -16 is stored as 111. A full value is also forced at every 37th sample, which in lines of 10
    // falls inside a line.
    if (i == 0 || i % 37 == 0 || diff < -127 || diff > 127) {
      data += static_cast<char>(0xFF);
      data += static_cast<char>(value >> 8);
      data += static_cast<char>(value & 0xFF);
    } else {
      data += static_cast<char>(diff + 127);
    }
    previous = value;
  }
  return data;
}

void read_image_seeds(const fs::path& source) {
  const std::string r = "read_image";
  std::string bytes8;
  // Twelve rising bytes from 0 to 220, shared by many seeds below. From the seventh step (140) on
  // they exceed 127, so signed and unsigned readings differ.
  for (int i = 0; i < 12; ++i) bytes8 += static_cast<char>(i * 20);
  const std::vector<std::string> base8 = {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8",
                                          "SAMPLE_TYPE = UNSIGNED_INTEGER"};
  put(r, "fixed8", t::attached_fixed(base8, bytes8, 64));
  put(r, "msb16",
      t::attached_fixed(
          {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 16", "SAMPLE_TYPE = MSB_INTEGER"},
          samples16(12, true), 80));
  put(r, "lsb16_unsigned",
      t::attached_fixed({"LINES = 2", "LINE_SAMPLES = 5", "SAMPLE_BITS = 16",
                         "SAMPLE_TYPE = LSB_UNSIGNED_INTEGER"},
                        samples16(10, false), 100));
  std::string reals_be;
  std::string reals_le;
  std::string reals_vax;
  // The big-endian values run from -3 to 7.5 and pass through 0, the little-endian ones from 0 to
  // 701.75, and the VAX ones from 0.5 to 7.5.
  for (int i = 0; i < 8; ++i) {
    t::put_ieee_be(reals_be, static_cast<float>(i) * 1.5f - 3.0f);
    t::put_ieee_le(reals_le, static_cast<float>(i) * 100.25f);
    t::put_vax_f(reals_vax, static_cast<float>(i) + 0.5f);
  }
  put(r, "ieee32",
      t::attached_fixed(
          {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_BITS = 32", "SAMPLE_TYPE = IEEE_REAL"},
          reals_be, 64));
  put(r, "pc_real32",
      t::attached_fixed(
          {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_BITS = 32", "SAMPLE_TYPE = PC_REAL"}, reals_le,
          64));
  put(r, "vax_real32",
      t::attached_fixed(
          {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_BITS = 32", "SAMPLE_TYPE = VAX_REAL"},
          reals_vax, 64));
  // Reuses the first four big-endian reals as integers: the bit patterns of -3.0 and -1.5 have the
  // top bit set and read as large negative numbers, then come 0 and a large positive one.
  put(r, "msb_int32",
      t::attached_fixed(
          {"LINES = 2", "LINE_SAMPLES = 2", "SAMPLE_BITS = 32", "SAMPLE_TYPE = MSB_INTEGER"},
          reals_be.substr(0, 16), 64));
  // Each line takes 1 prefix byte, 2 samples and 1 suffix byte, so three lines use the 12 bytes
  // exactly.
  put(r, "prefix_suffix",
      t::attached_fixed(
          {"LINES = 3", "LINE_SAMPLES = 2", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
           "LINE_PREFIX_BYTES = 1", "LINE_SUFFIX_BYTES = 1"},
          bytes8, 4));
  // Two lines of three samples in two bands need 12 bytes in any order. The data stays the same
  // for all three storage types; only the keyword that tells how to read it changes.
  for (const char* storage : {"LINE_INTERLEAVED", "BAND_SEQUENTIAL", "SAMPLE_INTERLEAVED"}) {
    put(r, std::string("bands_") + storage,
        t::attached_fixed(
            {"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
             "BANDS = 2", std::string("BAND_STORAGE_TYPE = ") + storage},
            bytes8, 32));
  }
  // Samples the converter reads but cannot reduce, and types without a conversion row.
  const struct {
    const char* type;
    int bits;
  } kWide[] = {{"MSB_INTEGER", 24},   {"LSB_INTEGER", 64},  {"IEEE_REAL", 64}, {"VAX_REAL", 64},
               {"VAXG_REAL", 64},     {"PC_REAL", 64},      {"CHARACTER", 8},  {"VAX_REAL", 128},
               {"MSB_BIT_STRING", 8}, {"ASCII_INTEGER", 32}};
  for (const auto& w : kWide) {
    // The width is part of the seed name because VAX_REAL appears twice and the second file would
    // otherwise replace the first. The data is six samples of the given width, 18 bytes for 24
    // bits and 96 for 128.
    put(r, std::string("type_") + w.type + std::to_string(w.bits),
        t::attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", std::string("SAMPLE_TYPE = ") + w.type,
                           "SAMPLE_BITS = " + std::to_string(w.bits)},
                          std::string(static_cast<std::size_t>(6 * w.bits / 8), '\x41'), 64));
  }
  // Four samples of 32 bits, each a number written as four characters padded with spaces, 16
  // characters in all.
  put(r, "ascii_interchange",
      t::attached_fixed({"LINES = 2", "LINE_SAMPLES = 2", "SAMPLE_BITS = 32",
                         "SAMPLE_TYPE = ASCII_INTEGER", "INTERCHANGE_FORMAT = ASCII"},
                        "   1   2   3   4", 64));
  put(r, "prefix_structure",
      t::attached_fixed(
          {"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
           "LINE_PREFIX_BYTES = 2", "^LINE_PREFIX_STRUCTURE = \"IMAGE.IMG\""},
          bytes8, 32));
  // The same file as fixed8, cut after 133 bytes.
  put(r, "short_file", t::attached_fixed(base8, bytes8, 64).substr(0, 64 * 2 + 5));
  // The label text is 197 bytes long, so byte 200 lies within the run of spaces after it and the
  // six samples are read from there. Changing a label line moves that boundary.
  put(r, "byte_pointer",
      "KAL_VERSION_ID = KAL3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 200 <BYTES>\r\n"
      "OBJECT = IMAGE\r\n  LINES = 2\r\n  LINE_SAMPLES = 3\r\n  SAMPLE_BITS = 8\r\n"
      "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n" +
          std::string(200, ' ') + bytes8);
  put(r, "stream_records",
      "KAL_VERSION_ID = KAL3\r\nRECORD_TYPE = STREAM\r\n^IMAGE = (\"IMAGE.IMG\", 150 <BYTES>)\r\n"
      "OBJECT = IMAGE\r\n  LINES = 1\r\n  LINE_SAMPLES = 3\r\n  SAMPLE_BITS = 8\r\n"
      "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n" +
          std::string(150, ' ') + "abc\r\n");
  put(r, "hfd_variable", hfd_file());
  put(r, "previous_pixel",
      t::attached_fixed({"LINES = 4", "LINE_SAMPLES = 10", "SAMPLE_BITS = 16",
                         "SAMPLE_TYPE = MSB_INTEGER", "ENCODING_TYPE = PREVIOUS_PIXEL"},
                        previous_pixel_data(10, 4), 16));
  // The argument orders differ: encode_clementine takes lines before samples, while smooth takes
  // the width first. Both describe the 32 lines of 24 samples that the label declares.
  const t::ClementineTables tables = t::clementine_tables(64, 16);
  put(r, "clementine",
      t::attached_fixed({"LINES = 32", "LINE_SAMPLES = 24", "SAMPLE_BITS = 8",
                         "SAMPLE_TYPE = UNSIGNED_INTEGER", "ENCODING_TYPE = \"CLEM-JPEG-1\""},
                        str(t::encode_clementine(tables, 32, 24, smooth(24, 32, 3))), 128));
  t::GifFile gif;
  gif.width = 8;
  gif.height = 4;
  gif.global_table = t::gif_color_table(4);
  t::GifImage image;
  image.width = 8;
  image.height = 4;
  image.min_code_size = 2;
  // The indices stay below 4, the size of the colour table and the number of values that 2-bit
  // codes can express.
  for (int i = 0; i < 32; ++i) image.indices.push_back(static_cast<std::uint8_t>(i % 4));
  gif.images.push_back(image);
  put(r, "gif", t::encode_gif(gif));
  put(r, "variable_label_fixed_data",
      t::variable_label({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 4",
                         "^IMAGE = (\"IMAGE.IMG\", 1)", "OBJECT = IMAGE", "LINES = 1",
                         "LINE_SAMPLES = 4", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
                         "END_OBJECT = IMAGE"}));
  if (!source.empty()) {
    std::ifstream f(source / "examples" / "moon.lbl", std::ios::binary);
    // The example is optional: when it cannot be opened, the seed is left out without an error.
    if (f) {
      put(r, "moon",
          std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
    }
  }
}

// ---- GIF files ----

void gif_seeds() {
  const std::string g = "gif";
  t::GifFile one;
  one.width = 10;
  one.height = 6;
  one.global_table = t::gif_color_table(16);
  t::GifImage image;
  image.width = 10;
  image.height = 6;
  image.min_code_size = 4;
  image.indices = Bytes(60);
  // Runs of three equal pixels give the LZW coder strings that repeat. The 20 runs pass the last
  // colour, so the final four use indices 0 to 3 again.
  for (int i = 0; i < 60; ++i)
    image.indices[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i / 3) % 16);
  one.images.push_back(image);
  put(g, "plain", t::encode_gif(one));

  // A full copy, so the changes below leave the plain image untouched for the seeds that start
  // from it later.
  t::GifFile interlaced = one;
  interlaced.version = "87a";
  interlaced.images[0].interlace = true;
  interlaced.images[0].before = t::gif_extensions();
  put(g, "interlaced", t::encode_gif(interlaced));

  t::GifFile two = one;
  t::GifImage second = image;
  second.local_table = t::gif_color_table(4);
  second.min_code_size = 2;
  // The second image has its own table of 4 colours and a code size of 2, so the copied indices of
  // up to 15 must be brought below 4 first.
  for (auto& v : second.indices) v = static_cast<std::uint8_t>(v % 4);
  second.before = {0x00};  // a stray byte between blocks
  two.images.push_back(second);
  two.pixel_ratio = 17;
  put(g, "two_images", t::encode_gif(two));

  t::GifFile big;
  big.width = 64;
  big.height = 64;
  big.global_table = t::gif_color_table(256);
  t::GifImage noisy;
  noisy.width = 64;
  noisy.height = 64;
  noisy.indices = noise(64 * 64, 9);  // fills the string table: clears and 12-bit codes
  big.images.push_back(noisy);
  put(g, "table_full", t::encode_gif(big));

  t::GifFile damaged = one;
  // With a minimum code size of 4, code 16 clears the table and code 17 ends the data. Four codes
  // replace the stream of a 60-pixel image, so the data stops far short of the declared size.
  damaged.images[0].data =
      t::gif_data_blocks(t::gif_pack_codes({{16, 5}, {3, 5}, {40, 5}, {17, 5}}));
  damaged.trailer = false;
  put(g, "damaged", t::encode_gif(damaged));
}

// ---- HFD lines, in the target's own layout ----

void hfd_seeds() {
  for (int seed = 1; seed <= 3; ++seed) {
    const int width = 40 * seed;
    const Bytes row = smooth(width, 1, static_cast<unsigned>(seed));
    t::HfdCounts counts = t::hfd_histogram({row});
    // Each count is stored in one byte, so it is limited to 255. This has to happen before the
    // codes are made, because the target builds its tree from the stored bytes and the line must
    // be coded with that same tree.
    for (auto& c : counts) c = c > 255 ? 255 : c;
    std::string input;
    // A first byte of 0 selects counts of one byte without a shift. The next two bytes give the
    // line's width as the capacity of the output, low byte first: 120 is 78 00.
    input += static_cast<char>(0);
    input += static_cast<char>(width & 0xFF);
    input += static_cast<char>(width >> 8);
    for (std::int32_t c : counts) input += static_cast<char>(c);
    input += str(t::hfd_encode_line(row, t::hfd_codes(counts), seed % 2));
    put("hfd", "line" + std::to_string(seed), input);
  }
  // Wide counts shifted to 2^23: their sums pass 2^31.
  std::string wide;
  // The value 7 sets bit 0 for two-byte counts and bits 1-2 to 3 for the shift of 23.
  wide += static_cast<char>(1 | (3 << 1));
  wide += static_cast<char>(64);
  wide += static_cast<char>(0);
  // The low byte is set at multiples of 7 and the high byte at multiples of 5, which mixes signs
  // once shifted in 32 bits: 0x00FF becomes 0x7F800000, a large positive count, while 0xFF00
  // becomes 0x80000000 and 0xFFFF becomes 0xFF800000, both negative. The other counts are 0.
  for (int i = 0; i < 511; ++i) {
    wide += static_cast<char>(i % 7 == 0 ? 0xFF : 0);
    wide += static_cast<char>(i % 5 == 0 ? 0xFF : 0);
  }
  wide += str(noise(64, 4));
  put("hfd", "wide_counts", wide);
}

// ---- Previous pixel, in the target's own layout ----

void previous_pixel_seeds() {
  for (int variant = 0; variant < 3; ++variant) {
    const int lines = 3 + variant;
    const int width = 10 + 7 * variant;
    std::string input;
    // Sizes are stored less one, so a single byte covers 1 to 256. The three variants have 3, 4
    // and 5 lines of 10, 17 and 24 samples, with records of 1, 7 and 13 bytes. The data follows a
    // header of 12 bytes: these four and the eight requests.
    input += static_cast<char>(lines - 1);
    input += static_cast<char>(width - 1);
    input += static_cast<char>(variant == 0 ? 0 : 6 * variant);  // record bytes - 1
    input += static_cast<char>((variant == 1 ? 1 : 0) | (variant == 2 ? 8 : 0));
    // The seventh request byte follows the number of lines, so it changes with the variant; the
    // others are fixed.
    const std::uint8_t requests[8] = {1, 1, 2, 3, 1, 2, static_cast<std::uint8_t>(lines), 1};
    input.append(reinterpret_cast<const char*>(requests), 8);
    input += previous_pixel_data(width, lines);
    put("previous_pixel", "variant" + std::to_string(variant), input);
  }
  // Uncompressed handles of one and of two bands in each storage order.
  for (int storage = 0; storage < 4; ++storage) {
    const int lines = 4;
    const int width = 6;
    std::string input;
    input += static_cast<char>(lines - 1);
    input += static_cast<char>(width - 1);
    input += static_cast<char>(11);  // records of 12 bytes
    // The storage order goes into bits 5-6, which gives 24, 56, 88 and 120 for the four seeds.
    input += static_cast<char>(16 | 8 | (storage << 5));
    const std::uint8_t requests[8] = {1, 1, 2, 3, 4, 6, 1, 2};
    input.append(reinterpret_cast<const char*>(requests), 8);
    // A line of 6 samples of 2 bytes fills one record of 12 bytes for each band. Storage 0 has one
    // band and 24 samples, the others two bands and 48 samples.
    input += samples16(lines * width * (storage == 0 ? 1 : 2), true);
    put("previous_pixel", "uncompressed" + std::to_string(storage), input);
  }
}

// ---- Clementine images, in the target's own layout ----

void clementine_seeds() {
  struct Shape {
    int lines;
    int line_samples;
    std::uint16_t scalef;
    std::uint16_t entry;
  };
  // The third shape is 21 samples wide, the only size here that is not a multiple of 8, the side
  // of a JPEG block.
  const Shape shapes[] = {{32, 16, 64, 16}, {64, 24, 100, 8}, {40, 21, 64, 1}, {32, 8, 20, 1}};
  int n = 0;
  for (const Shape& s : shapes) {
    const t::ClementineTables tables = t::clementine_tables(s.scalef, s.entry);
    std::string input;
    // The header is three bytes: the lines less one, then the samples less one with the low byte
    // first. An image of 64 lines by 24 samples starts with 3F 17 00.
    input += static_cast<char>(s.lines - 1);
    input += static_cast<char>((s.line_samples - 1) & 0xFF);
    input += static_cast<char>((s.line_samples - 1) >> 8);
    input += str(t::encode_clementine(tables, s.lines, s.line_samples,
                                      smooth(s.line_samples, s.lines, static_cast<unsigned>(n))));
    // The counter numbers the file and, just before, seeds the pixels, so it may only advance
    // here, after both uses.
    put("clementine", "image" + std::to_string(n++), input);
  }
}

// ---- Camera files ----

t::CameraFragment fragment(int number, int width, int fragment_lines, int image_lines) {
  // Fields not set here keep the defaults of the structure; callers add the data and mark the last
  // fragment themselves.
  t::CameraFragment f;
  f.number = number;
  f.width = width;
  f.fragment_lines = fragment_lines;
  f.image_lines = image_lines;
  return f;
}

void zan_seeds() {
  const std::string z = "zan";
  const std::string label32 = t::camera_label(t::default_camera_label_lines(32, 32));
  {
    std::vector<t::CameraFragment> frags = {fragment(0, 32, 16, 32), fragment(1, 32, 16, 32)};
    frags[0].data = smooth(32, 16, 1);
    frags[1].data = smooth(32, 16, 2);
    frags[1].last = true;
    put(z, "uncompressed", t::camera_file(label32, frags));
    // The same two fragments are used again, but the second is now number 3, which leaves numbers
    // 1 and 2 absent.
    frags[1].number = 3;
    frags[1].bad_checksum = true;
    put(z, "missing_fragment", t::camera_file(label32, frags));
  }
  for (int mode = 1; mode <= 3; ++mode) {
    const Bytes pixels = smooth(32, 32, static_cast<unsigned>(mode));
    const Bytes stream = t::encode_predictive(pixels, 32, 32, mode, mode);
    std::vector<t::CameraFragment> frags = {fragment(0, 32, 16, 32), fragment(1, 32, 16, 32)};
    // The stream is cut at its middle byte, not at a line boundary, so the second fragment may
    // begin inside a line or a code. An odd byte goes to the second half.
    const std::size_t half = stream.size() / 2;
    for (auto& f : frags) {
      f.predictive_mode = mode;
      f.code_table = mode;
    }
    frags[0].data.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(half));
    frags[1].data.assign(stream.begin() + static_cast<std::ptrdiff_t>(half), stream.end());
    frags[1].last = true;
    put(z, "predictive" + std::to_string(mode), t::camera_file(label32, frags));
  }
  {
    // More than two bands of 128 lines, so that the next band is decoded beside the one
    // before it; narrow, so that the file stays small.
    const std::string label300 = t::camera_label(t::default_camera_label_lines(16, 300));
    const Bytes pixels = smooth(16, 300, 7);
    // A single fragment carries all 300 lines, which make bands of 128, 128 and 44 lines.
    t::CameraFragment f = fragment(0, 16, 300, 300);
    f.predictive_mode = 3;
    f.code_table = 1;
    f.data = t::encode_predictive(pixels, 16, 300, 3, 1);
    f.last = true;
    put(z, "predictive_bands", t::camera_file(label300, {f}));
  }
  for (int kind = 0; kind <= 1; ++kind) {
    Bytes pixels(32 * 32);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>((i % 32) * 4);
    // The spacing, the groups and the mode set here must match the arguments of the encoder below,
    // since the header tells a decoder how to read the stream. The encoder's kinds 0 and 1
    // correspond to modes 1 and 2.
    t::CameraFragment f = fragment(0, 32, 32, 32);
    f.transform_mode = kind + 1;
    f.spacing = 1;
    f.groups = 2;
    f.data = t::encode_transform(pixels, 32, 32, kind, 1, 2);
    f.last = true;
    put(z, "transform" + std::to_string(kind + 1), t::camera_file(label32, {f}));
  }
  {
    t::CameraFragment f = fragment(0, 32, 16, 32);
    f.command_kind = 21;
    // Noise of 1000 bytes, more than the 512 samples that 16 lines of 32 would hold.
    f.data = noise(1000, 3);
    f.last = true;
    put(z, "memory_read", t::camera_file(label32, {f}));
  }
  {
    // Headers that claim every line there is, in 16-pixel lines: the output stops at the
    // 65500 lines a JPEG holds, by the zero fill of a short fragment or by padding.
    const std::string label16 = t::camera_label(t::default_camera_label_lines(16, 16));
    // The header claims 1048560 lines, but the 256 data bytes fill only 16 lines of 16 pixels.
    t::CameraFragment f = fragment(0, 16, 0xFFFF * 16, 0xFFFF * 16);
    f.data = noise(256, 4);
    f.last = true;
    put(z, "claims_every_line", t::camera_file(label16, {f}));
    // The fragment now declares the 16 lines it really holds, while the claimed image height stays
    // as it was.
    f.fragment_lines = 16;
    f.last = false;
    t::CameraFragment late = f;
    late.number = 60000;
    late.last = true;
    put(z, "gap_past_the_last_line", t::camera_file(label16, {f, late}));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus OUTPUT [SOURCE_FOLDER]\n");
    return 2;
  }
  g_out = argv[1];
  // Without the second argument the path stays empty, which makes read_image_seeds pass over the
  // bundled example.
  const fs::path source = argc > 2 ? fs::path(argv[2]) : fs::path();
  try {
    label_seeds();
    read_image_seeds(source);
    gif_seeds();
    hfd_seeds();
    previous_pixel_seeds();
    clementine_seeds();
    zan_seeds();
  } catch (const std::exception& e) {
    // Failures of the file system library and of the encoders arrive here as exceptions and end
    // with status 1; status 2 is kept for wrong usage.
    std::fprintf(stderr, "make_fuzz_corpus: %s\n", e.what());
    return 1;
  }
  std::printf("make_fuzz_corpus: %d seeds written to %s\n", g_written, g_out.c_str());
  return 0;
}
