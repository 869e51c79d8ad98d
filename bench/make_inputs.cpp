// Writes the benchmark's synthetic images (fixed seeds) and, beside each, the 8-bit
// picture vornex makes of it as a PGM file, so that cjpeg can compress the very same
// picture. Usage: make_inputs OUT_DIR SIZE... where a SIZE of the form WIDTHxLINES (such as
// 48000x24000) gives one large image of 16-bit MSB integers only.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "access/image_source.h"
#include "access/ry.h"
#include "driver/picture.h"
#include "driver/prepare_input.h"
#include "driver/scaling.h"
#include "label/tev.h"
#include "support/camera_encoder.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/hfd_encoder.h"
#include "support/image_files.h"

namespace fs = std::filesystem;
using vornex::test::label_lines;

namespace {

// A smooth scene with texture: what archive images look like to a codec.
std::vector<double> scene(int size, std::uint32_t seed) {
  // One noise value is drawn for each pixel, row by row, so size and seed fix the whole picture.
  // The values that std::normal_distribution makes of the generator depend on the standard
  // library, so another library can give slightly different files.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<double> out(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double u = static_cast<double>(x) / size;
      const double v = static_cast<double>(y) / size;
      // The wave alone stays between 0.25 and 0.75, which is 12.5 standard deviations of noise
      // from either clamp. The clamps turn that into a guarantee, which callers need because they
      // scale by 255 or 4095 and convert to integer types.
      double s = 0.5 + 0.25 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u) + noise(rng);
      if (s < 0.0) s = 0.0;
      if (s > 1.0) s = 1.0;
      out[static_cast<std::size_t>(y) * size + x] = s;
    }
  }
  return out;
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The pointer names the data file without a folder, so callers put label and data side by side.
// Keywords in file_kw stay at the top level, where they describe the records; those in image_kw go
// inside the IMAGE object.
std::string detached_label(const std::string& data_name, const std::vector<std::string>& file_kw,
                           const std::vector<std::string>& image_kw) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), file_kw.begin(), file_kw.end());
  lines.push_back("^IMAGE = \"" + data_name + "\"");
  lines.emplace_back("OBJECT = IMAGE");
  for (const auto& k : image_kw) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

// The picture vornex makes of `label`, as a binary PGM: the image read by the library's
// line source and mapped with the converter's own map, a line at a time (so that images
// larger than memory can be written too).
bool write_reference_pgm(const fs::path& label, const fs::path& pgm) {
  TEVTREE* root = RyParseLabelFile(label.string().c_str(), nullptr, 1, 1);
  if (root == nullptr) return false;
  TEVTREE* node = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  // A missing IMAGE object gives a null source, so the one test of source below covers both
  // failures. It has to come first there, before node is handed to the keyword functions.
  const std::unique_ptr<vornex::access::ImageSource> source =
      node == nullptr ? nullptr
                      : vornex::access::ImageSource::open(node, 1, vornex::access::kKeptBandBudget);
  std::int32_t lines = 0, samples = 0, bits = 0;
  if (source == nullptr || RyKwdValuetoLong("LINES", node, &lines) != 0 ||
      RyKwdValuetoLong("LINE_SAMPLES", node, &samples) != 0 ||
      RyKwdValuetoLong("SAMPLE_BITS", node, &bits) != 0) {
    return false;
  }
  const auto width = static_cast<std::size_t>(samples);
  // Bytes of one line of samples as read, not as written: 100 samples of 16 bits make 200 bytes
  // here, but only 100 bytes in the PGM.
  const std::size_t row_bytes = width * static_cast<std::size_t>(bits / 8);
  const auto n = static_cast<std::size_t>(lines) * width;
  const char* type = source->sample_type();
  char* node_type = nullptr;
  // The type reported by the source wins; the label's SAMPLE_TYPE is consulted only when the
  // source reports none. If neither gives one, type stays null.
  if (type == nullptr && RyKwdValuetoStr("SAMPLE_TYPE", node, &node_type) == 0) type = node_type;
  const auto map = vornex::driver::make_classic_map(bits, type, n);
  std::vector<unsigned char> row(row_bytes);
  // Gives writable bytes of line y, either inside the source's kept block or in row after a fresh
  // read. In the second case the next call overwrites them, so use one line before asking for
  // another.
  auto line = [&](std::int32_t y) -> unsigned char* {
    if (source->kept()) return source->block() + static_cast<std::size_t>(y) * row_bytes;
    source->read_lines(y, 1, row.data());
    return row.data();
  };
  // A map that needs the range of the samples must see every line before the first one is mapped.
  // This pass cannot be merged with the writing loop: mapping works in place and would overwrite
  // samples in a kept block before they were observed.
  if (map->needs_range()) {
    for (std::int32_t y = 0; y < lines; ++y) map->observe(line(y), width);
    map->end_range();
  }
  std::ofstream f(pgm, std::ios::binary);
  f << "P5\n" << samples << " " << lines << "\n255\n";
  for (std::int32_t y = 0; y < lines; ++y) {
    unsigned char* r = line(y);
    // The 8-bit result replaces the samples at the start of the same buffer, so just the first
    // width bytes are written. For a kept block this destroys the line's samples, hence each line
    // is mapped once.
    map->map(r, width);
    f.write(reinterpret_cast<const char*>(r), static_cast<std::streamsize>(width));
  }
  TevFreeTree(root);
  // False when the PGM could not be opened or a write has failed by this point; main then stops.
  return static_cast<bool>(f);
}

using Maker = std::function<std::string(const fs::path& dir, const std::string& stem, int size)>;

// Like the other makers, this returns the name of the file to open, relative to dir. Here that is
// the label and not the data file. One record holds one line, so RECORD_BYTES equals size at one
// byte per sample.
std::string make_u8(const fs::path& dir, const std::string& stem, int size) {
  const auto s = scene(size, 8);
  std::string data(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) data[i] = static_cast<char>(s[i] * 255.0);
  write_file(dir / (stem + ".dat"), data);
  const std::string label = stem + ".lbl";
  write_file(
      dir / label,
      detached_label(stem + ".dat",
                     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = " + std::to_string(size)},
                     {"LINES = " + std::to_string(size), "LINE_SAMPLES = " + std::to_string(size),
                      "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"}));
  return label;
}

// 16-bit MSB integers (0 to 4095) of `width` x `lines`, written a line at a time: the
// scene of scene() for square images, stretched to the shape otherwise.
std::string make_msb16_shaped(const fs::path& dir, const std::string& stem, int width, int lines) {
  // The formula and the order of the noise draws repeat scene(), so a square image holds the
  // values of scene(size, 16) without keeping them all in memory. A change to one of the two needs
  // the same change in the other.
  std::mt19937 rng(16);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::ofstream f(dir / (stem + ".dat"), std::ios::binary);
  std::string row;
  for (int y = 0; y < lines; ++y) {
    // Without this, each write would repeat all the earlier lines in front of the new one.
    row.clear();
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / lines;
      double s = 0.5 + 0.25 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u) + noise(rng);
      if (s < 0.0) s = 0.0;
      if (s > 1.0) s = 1.0;
      // The fraction is cut off: s = 0.5 gives 2047.5, stored as 2047, the bytes 07 FF. The
      // largest value, 4095, leaves the top bit clear, so the samples read the same as signed or
      // unsigned.
      vornex::test::put_be16(row, static_cast<std::uint16_t>(s * 4095.0));
    }
    f.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  const std::string label = stem + ".lbl";
  // One record is one line of two-byte samples: a width of 48000 gives RECORD_BYTES = 96000.
  write_file(
      dir / label,
      detached_label(stem + ".dat",
                     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = " + std::to_string(2 * width)},
                     {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(width),
                      "SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = 16"}));
  return label;
}

// Fits the square case to the Maker signature used by the table in main.
std::string make_msb16(const fs::path& dir, const std::string& stem, int size) {
  return make_msb16_shaped(dir, stem, size, size);
}

// Put fixes the byte format of the reals at compile time, while type is only the text written in
// the label. The two must agree, or the reader would decode the bytes in the wrong format.
template <void (*Put)(std::string&, float)>
std::string make_real(const fs::path& dir, const std::string& stem, int size, const char* type) {
  const auto s = scene(size, 32);
  std::string data;
  data.reserve(s.size() * 4);
  // Spreads the scene over -200 to 800, so the reals include a range that 8 bits cannot hold
  // directly: s = 0.5 becomes 300.
  for (double v : s) Put(data, static_cast<float>(v * 1000.0 - 200.0));
  write_file(dir / (stem + ".dat"), data);
  const std::string label = stem + ".lbl";
  write_file(
      dir / label,
      detached_label(stem + ".dat",
                     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = " + std::to_string(4 * size)},
                     {"LINES = " + std::to_string(size), "LINE_SAMPLES = " + std::to_string(size),
                      std::string("SAMPLE_TYPE = ") + type, "SAMPLE_BITS = 32"}));
  return label;
}

// A GIF describes itself, so no label is written and the returned name is that of the image file.
std::string make_gif(const fs::path& dir, const std::string& stem, int size) {
  const auto s = scene(size, 5);
  vornex::test::GifFile gif;
  gif.width = size;
  gif.height = size;
  gif.global_table = vornex::test::gif_color_table(256);
  vornex::test::GifImage image;
  image.width = size;
  image.height = size;
  image.indices.resize(s.size());
  // Indices run from 0 to 255, since s is at most 1.0, and so stay inside the 256-entry colour
  // table.
  for (std::size_t i = 0; i < s.size(); ++i)
    image.indices[i] = static_cast<std::uint8_t>(s[i] * 255.0);
  gif.images.push_back(std::move(image));
  const auto bytes = vornex::test::encode_gif(gif);
  const std::string name = stem + ".gif";
  write_file(dir / name, std::string(bytes.begin(), bytes.end()));
  return name;
}

// The length of the coded data depends on the picture, so the label declares RECORD_TYPE =
// UNDEFINED and gives no RECORD_BYTES. The pixels are smooth and the table arguments are smaller
// than in make_clementine_textured.
std::string make_clementine(const fs::path& dir, const std::string& stem, int size) {
  const auto s = scene(size, 4);
  std::vector<std::uint8_t> pixels(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) pixels[i] = static_cast<std::uint8_t>(s[i] * 255.0);
  const auto tables = vornex::test::clementine_tables(64, 16);
  const auto coded = vornex::test::encode_clementine(tables, size, size, pixels);
  write_file(dir / (stem + ".dat"), std::string(coded.begin(), coded.end()));
  const std::string label = stem + ".lbl";
  write_file(dir / label, detached_label(stem + ".dat", {"RECORD_TYPE = UNDEFINED"},
                                         {"LINES = " + std::to_string(size),
                                          "LINE_SAMPLES = " + std::to_string(size),
                                          "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8",
                                          "ENCODING_TYPE = \"CLEM-JPEG-1\""}));
  return label;
}

// Clementine of a picture with fine detail (two crossing patterns and noise) and a finer
// quantiser, so that most blocks carry coded AC values: the harder case for the decoder.
std::string make_clementine_textured(const fs::path& dir, const std::string& stem, int size) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The waves are measured in pixels, not in fractions of size as in scene(), so the detail is
      // equally fine at every size; the diagonal one repeats about every 31 pixels along a row.
      // The noise is a whole number from -10 to 10.
      double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) + 30 * std::sin((x + y) / 5.0) +
                 static_cast<int>(rng() % 21) - 10;
      // The sum lies between 28 and 228 (128 plus or minus 60, 30 and 10), so this limit takes
      // effect only if the amplitudes are raised. It keeps the conversion to a byte in range.
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      pixels[static_cast<std::size_t>(y) * size + x] = static_cast<std::uint8_t>(v);
    }
  }
  const auto tables = vornex::test::clementine_tables(256, 64);
  const auto coded = vornex::test::encode_clementine(tables, size, size, pixels);
  write_file(dir / (stem + ".dat"), std::string(coded.begin(), coded.end()));
  const std::string label = stem + ".lbl";
  write_file(dir / label, detached_label(stem + ".dat", {"RECORD_TYPE = UNDEFINED"},
                                         {"LINES = " + std::to_string(size),
                                          "LINE_SAMPLES = " + std::to_string(size),
                                          "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8",
                                          "ENCODING_TYPE = \"CLEM-JPEG-1\""}));
  return label;
}

// 8-bit pixels of the scene.
std::vector<std::uint8_t> scene_bytes(int width, int lines, std::uint32_t seed) {
  // scene() makes squares only, so a square of the longer side is made and its top left part kept.
  // For 4080 x 5000 pixels, the last 920 columns of a 5000 x 5000 scene are dropped.
  const auto s = scene(width > lines ? width : lines, seed);
  const int side = width > lines ? width : lines;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * lines);
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < width; ++x) {
      // The two pictures have different row lengths: side in the scene, width in the result.
      out[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(s[static_cast<std::size_t>(y) * side + x] * 255.0);
    }
  }
  return out;
}

std::string make_hfd(const fs::path& dir, const std::string& stem, int size) {
  const auto pixels = scene_bytes(size, size, 2);
  vornex::test::HfdLayout layout;
  for (int y = 0; y < size; ++y) {
    const auto* row = pixels.data() + static_cast<std::size_t>(y) * size;
    // Each line becomes a vector of its own, copied from the flat pixel array.
    layout.lines.emplace_back(row, row + size);
  }
  const std::string name = stem + ".hfd";
  write_file(dir / name, vornex::test::hfd_file(layout).bytes);
  return name;
}

// Previous-pixel 16-bit samples from 0 to 4095 in fixed-length records of 512 bytes.
std::string make_previous_pixel(const fs::path& dir, const std::string& stem, int size) {
  const auto s = scene(size, 3);
  std::vector<std::int16_t> samples(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) samples[i] = static_cast<std::int16_t>(s[i] * 4095.0);
  std::string data = vornex::test::previous_pixel_bytes(samples);
  // Rounds up to whole records: 1000 bytes become 1024, while 1024 stay as they are. The filler
  // 0x7f is 127, which stands for a difference of 0 in this coding.
  data.resize((data.size() + 511) / 512 * 512, '\x7f');
  write_file(dir / (stem + ".dat"), data);
  const std::string label = stem + ".lbl";
  write_file(dir / label,
             detached_label(stem + ".dat", {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 512"},
                            {"LINES = " + std::to_string(size),
                             "LINE_SAMPLES = " + std::to_string(size), "SAMPLE_TYPE = MSB_INTEGER",
                             "SAMPLE_BITS = 16", "ENCODING_TYPE = PREVIOUS_PIXEL"}));
  return label;
}

// Camera images are at most 4080 pixels wide: the width is min(size, 4080), the lines
// `size`. Predictive coding in both directions with code table 1.
constexpr int kCameraMaxWidth = 4080;
std::string make_camera(const fs::path& dir, const std::string& stem, int size) {
  // A size of 5000 gives 4080 x 5000 pixels, yet the file name and the index line still say 5000.
  const int width = size < kCameraMaxWidth ? size : kCameraMaxWidth;
  const auto pixels = scene_bytes(width, size, 6);
  vornex::test::CameraFragment f;
  f.width = width;
  f.image_lines = size;
  f.fragment_lines = 16;
  f.predictive_mode = 3;
  f.code_table = 1;
  // The last two arguments must match predictive_mode and code_table above, because the fragment
  // carries those to the decoder.
  f.data = vornex::test::encode_predictive(pixels, width, size, 3, 1);
  f.last = true;
  const std::string name = stem + ".imq";
  write_file(
      dir / name,
      vornex::test::camera_file(
          vornex::test::camera_label(vornex::test::default_camera_label_lines(width, size)), {f}));
  return name;
}

// The camera file decompressed as the converter does it (into the working folder, which
// is the output folder here): the labelled file whose picture vornex converts.
fs::path decompressed_camera_file(const fs::path& dir, const std::string& name) {
  // The working folder belongs to the whole process. It is put back after the call because dir may
  // be a relative path, which main goes on using.
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  // PrepareInputFile gets a writable name and may replace it, which is why the result is built
  // from buffer and not from name. The names made here, such as camera_1024.imq, are far shorter
  // than 128 characters.
  char buffer[128] = {};
  std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
  vornex::driver::PrepareInputFile(buffer, 0);
  fs::current_path(here);
  return dir / buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_inputs OUT_DIR SIZE...\n");
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  RySetMessageStream(nullptr, stderr);
  // The first member is the prefix of the file names and the first word of the index line. The
  // loop below also compares it with "msb16" and "camera", so those two cannot be renamed here
  // alone.
  const std::vector<std::pair<std::string, Maker>> makers = {
      {"u8", make_u8},
      {"msb16", make_msb16},
      {"ieee32", [](const fs::path& d, const std::string& s,
                    int n) { return make_real<vornex::test::put_ieee_be>(d, s, n, "IEEE_REAL"); }},
      {"vaxf32", [](const fs::path& d, const std::string& s,
                    int n) { return make_real<vornex::test::put_vax_f>(d, s, n, "VAX_REAL"); }},
      {"gif", make_gif},
      {"clem", make_clementine},
      {"clemtex", make_clementine_textured},
      {"hfd", make_hfd},
      {"pp16", make_previous_pixel},
      {"camera", make_camera},
  };
  std::FILE* index = std::fopen((dir / "inputs.txt").string().c_str(), "w");
  if (index == nullptr) return 1;
  for (int a = 2; a < argc; ++a) {
    const int size = std::atoi(argv[a]);
    const char* by = std::strchr(argv[a], 'x');
    const int lines = by != nullptr ? std::atoi(by + 1) : size;
    for (const auto& [kind, make] : makers) {
      if (by != nullptr && kind != "msb16") continue;
      const std::string shape =
          by != nullptr ? std::to_string(size) + "x" + std::to_string(lines) : std::to_string(size);
      const std::string stem = kind + "_" + shape;
      // A Maker takes a single size, so a WIDTHxLINES image calls the shaped function directly.
      const std::string input =
          by != nullptr ? make_msb16_shaped(dir, stem, size, lines) : make(dir, stem, size);
      const fs::path pgm = dir / (stem + ".pgm");
      // For the camera kind the picture is taken from the decompressed file, while the index still
      // names the compressed one as input.
      const fs::path readable =
          kind == "camera" ? decompressed_camera_file(dir, input) : dir / input;
      if (!write_reference_pgm(readable, pgm)) {
        std::fprintf(stderr, "cannot read back %s\n", input.c_str());
        return 1;
      }
      // One line for each input, with names relative to OUT_DIR: u8 1024 u8_1024.lbl u8_1024.pgm.
      std::fprintf(index, "%s %s %s %s.pgm\n", kind.c_str(), shape.c_str(), input.c_str(),
                   stem.c_str());
      std::fprintf(stderr, "wrote %s\n", input.c_str());
    }
  }
  std::fclose(index);
  return 0;
}
