// Writes the sample files that `make demo` converts: the moon of moon.lbl stored again in
// each of the forms vornex reads (16-bit detached, 32-bit reals, HFD, previous pixel,
// Clementine, GIF and a ZAN camera file), and examples.list naming every sample.
//
//   vornex_make_examples OUTPUT_FOLDER [MOON_LABEL]
//
// MOON_LABEL defaults to OUTPUT_FOLDER/moon.lbl (written by make_examples.py).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/camera_encoder.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/hfd_encoder.h"
#include "support/records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vornex::test::label_lines;

constexpr int kSize = 128;  // the moon is kSize x kSize pixels
// moon.lbl: 4 label records of kSize bytes, then the pixels.
constexpr std::size_t kMoonLabelBytes = 4 * kSize;

struct Sample {
  std::string name;      // the file to give vornex after -if
  std::string contents;  // its bytes
};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// 16-bit samples: a wider range than one byte, most significant byte first, in a data
// file of its own that the detached label points to.
std::vector<Sample> detached16(const Bytes& moon) {
  std::string data;
  for (std::uint8_t p : moon)
    vornex::test::put_be16(data, static_cast<std::uint16_t>(p * 100 + 1000));
  const std::string label = label_lines({
      "KAL_VERSION_ID = KAL3",
      "RECORD_TYPE = FIXED_LENGTH",
      "RECORD_BYTES = " + std::to_string(2 * kSize),
      "FILE_RECORDS = " + std::to_string(kSize),
      "^IMAGE = \"moon16.img\"",
      "TARGET_NAME = MOON",
      "OBJECT = IMAGE",
      "  LINES = " + std::to_string(kSize),
      "  LINE_SAMPLES = " + std::to_string(kSize),
      "  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER",
      "  SAMPLE_BITS = 16",
      "  NOTE = \"16-bit samples in moon16.img\"",
      "END_OBJECT = IMAGE",
      "END",
  });
  return {{"moon16.lbl", label}, {"moon16.img", data}};
}

// 32-bit IEEE reals: a reflectance from 0.01 to about 0.65.
Sample float32(const Bytes& moon) {
  std::string data;
  for (std::uint8_t p : moon) vornex::test::put_ieee_be(data, 0.01f + 0.0025f * p);
  return {"moonf.lbl", vornex::test::attached_fixed(
                           {"LINES = " + std::to_string(kSize),
                            "LINE_SAMPLES = " + std::to_string(kSize), "SAMPLE_TYPE = IEEE_REAL",
                            "SAMPLE_BITS = 32", "NOTE = \"Reflectance as 32-bit reals\""},
                           data, 4 * kSize, {"TARGET_NAME = MOON"})};
}

// Huffman first-difference lines in variable-length records, the label in records of its
// own in front and the encoding histogram (511 counts) in the record after it.
Sample hfd(const Bytes& moon) {
  std::vector<std::vector<std::uint8_t>> lines;
  for (int y = 0; y < kSize; ++y) {
    lines.emplace_back(moon.begin() + y * kSize, moon.begin() + (y + 1) * kSize);
  }
  const vornex::test::HfdCounts counts = vornex::test::hfd_histogram(lines);
  const std::vector<std::string> codes = vornex::test::hfd_codes(counts);
  std::string histogram;
  for (std::int32_t c : counts) vornex::test::put_le32(histogram, static_cast<std::uint32_t>(c));
  std::vector<std::string> data_records = {histogram};
  std::size_t longest = histogram.size();
  for (const auto& line : lines) {
    data_records.push_back(as_text(vornex::test::hfd_encode_line(line, codes)));
    longest = std::max(longest, data_records.back().size());
  }

  // The label's record count is written into the label itself: one record per line.
  const auto label = [&](int label_records) {
    return std::vector<std::string>{
        "KAL_VERSION_ID = KAL3",
        "RECORD_TYPE = VARIABLE_LENGTH",
        "RECORD_BYTES = " + std::to_string(longest),
        "FILE_RECORDS = " + std::to_string(label_records + 1 + kSize),
        "LABEL_RECORDS = " + std::to_string(label_records),
        "^ENCODING_HISTOGRAM = " + std::to_string(label_records + 1),
        "^IMAGE = " + std::to_string(label_records + 2),
        "TARGET_NAME = MOON",
        "OBJECT = ENCODING_HISTOGRAM",
        "  ITEMS = 511",
        "  ITEM_TYPE = LSB_INTEGER",
        "  ITEM_BITS = 32",
        "END_OBJECT = ENCODING_HISTOGRAM",
        "OBJECT = IMAGE",
        "  LINES = " + std::to_string(kSize),
        "  LINE_SAMPLES = " + std::to_string(kSize),
        "  SAMPLE_TYPE = UNSIGNED_INTEGER",
        "  SAMPLE_BITS = 8",
        "  ENCODING_TYPE = HUFFMAN_FIRST_DIFFERENCE",
        "END_OBJECT = IMAGE",
        "END",
    };
  };
  const int label_records = static_cast<int>(label(0).size());
  return {"moonhfd.lbl", vornex::test::variable_label(label(label_records)) +
                             vornex::test::variable_records(data_records)};
}

// Previous-pixel bytes of 16-bit samples: a difference from -127 to 127 stored as one
// byte plus 127, any other step as 255 and the sample's two bytes.
Sample previous_pixel(const Bytes& moon) {
  std::string data;
  int previous = 0;
  bool first = true;
  for (std::uint8_t p : moon) {
    const int v = p * 16 + 64;
    const int d = v - previous;
    if (!first && d >= -127 && d <= 127) {
      data += static_cast<char>(d + 127);
    } else {
      data += '\xff';
      vornex::test::put_be16(data, static_cast<std::uint16_t>(v));
    }
    previous = v;
    first = false;
  }
  // The last record is filled with steps of 0; samples past the image are never used.
  data.resize((data.size() + kSize - 1) / kSize * kSize, '\x7f');
  return {"moonpp.lbl",
          vornex::test::attached_fixed(
              {"LINES = " + std::to_string(kSize), "LINE_SAMPLES = " + std::to_string(kSize),
               "SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = 16", "ENCODING_TYPE = PREVIOUS_PIXEL"},
              data, kSize, {"TARGET_NAME = MOON"})};
}

// Clementine-coded 8 x 8 blocks behind the 368-byte table header.
Sample clementine(const Bytes& moon) {
  const vornex::test::ClementineTables tables = vornex::test::clementine_tables(256, 255);
  const Bytes coded = vornex::test::encode_clementine(tables, kSize, kSize, moon);
  return {
      "moonclem.lbl",
      vornex::test::attached_fixed(
          {"LINES = " + std::to_string(kSize), "LINE_SAMPLES = " + std::to_string(kSize),
           "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "ENCODING_TYPE = \"CLEM-JPEG\""},
          as_text(coded), 512, {"TARGET_NAME = MOON"})};
}

// A GIF whose colour indices are the moon's gray levels.
Sample gif(const Bytes& moon) {
  vornex::test::GifFile file;
  file.width = kSize;
  file.height = kSize;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) file.global_table.push_back(static_cast<std::uint8_t>(i));
  }
  vornex::test::GifImage image;
  image.width = kSize;
  image.height = kSize;
  image.indices = moon;
  file.images.push_back(image);
  return {"moongif.gif", as_text(vornex::test::encode_gif(file))};
}

// A ZAN camera file: its 2048-byte label, then one predictive fragment holding the whole
// image. The first code table that can code every difference is used.
Sample camera(const Bytes& moon) {
  vornex::test::CameraFragment f;
  f.number = 0;
  f.fragment_lines = kSize;
  f.image_lines = kSize;
  f.width = kSize;
  f.last = true;
  f.predictive_mode = 3;
  for (int table = 0; table < 8 && f.data.empty(); ++table) {
    try {
      f.data = vornex::test::encode_predictive(moon, kSize, kSize, f.predictive_mode, table);
      f.code_table = table;
    } catch (const std::invalid_argument&) {
      f.data.clear();
    }
  }
  if (f.data.empty()) throw std::runtime_error("no camera code table codes the moon");
  const std::string label = vornex::test::camera_label({
      "KAL_VERSION_ID = KAL3",
      "RECORD_TYPE = FIXED_LENGTH",
      "RECORD_BYTES = 2048",
      "FILE_RECORDS = 2",
      "LABEL_RECORDS = 1",
      "FILE_NAME = \"MOONCAM.IMQ\"",
      "SPACECRAFT_NAME = TALVERAN",
      "INSTRUMENT_NAME = ZAN_CAMERA",
      "TARGET_NAME = MOON",
      "^IMAGE = 2",
      "ENCODING_TYPE = \"ZAN-COMPRESSED\"",
      "OBJECT = IMAGE",
      "LINES = " + std::to_string(kSize),
      "LINE_SAMPLES = " + std::to_string(kSize),
      "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "SAMPLE_BITS = 8",
      "END_OBJECT = IMAGE",
  });
  return {"mooncam.imq", vornex::test::camera_file(label, {f})};
}

int run(const std::string& out_folder, const std::string& moon_label) {
  const std::optional<std::string> moon_file = read_file(moon_label);
  if (!moon_file) {
    std::fprintf(stderr, "vornex_make_examples: cannot read %s\n", moon_label.c_str());
    return 1;
  }
  if (moon_file->size() != kMoonLabelBytes + std::size_t{kSize} * kSize) {
    std::fprintf(stderr, "vornex_make_examples: %s is not the %d x %d moon example\n",
                 moon_label.c_str(), kSize, kSize);
    return 1;
  }
  const Bytes moon(moon_file->begin() + kMoonLabelBytes, moon_file->end());

  std::vector<Sample> files = detached16(moon);
  for (Sample s : {float32(moon), hfd(moon), previous_pixel(moon), clementine(moon), gif(moon),
                   camera(moon)}) {
    files.push_back(std::move(s));
  }
  // The files to convert, in the order make demo converts them; moon16.img is data only.
  std::string list = "moon.lbl\n";
  for (const Sample& s : files) {
    if (!write_file(out_folder + "/" + s.name, s.contents)) {
      std::fprintf(stderr, "vornex_make_examples: cannot write %s/%s\n", out_folder.c_str(),
                   s.name.c_str());
      return 1;
    }
    if (s.name != "moon16.img") list += s.name + "\n";
  }
  if (!write_file(out_folder + "/examples.list", list)) {
    std::fprintf(stderr, "vornex_make_examples: cannot write %s/examples.list\n",
                 out_folder.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vornex_make_examples OUTPUT_FOLDER [MOON_LABEL]\n");
    return 2;
  }
  const std::string out_folder = argv[1];
  const std::string moon_label = argc == 3 ? argv[2] : out_folder + "/moon.lbl";
  try {
    return run(out_folder, moon_label);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vornex_make_examples: %s\n", e.what());
    return 1;
  }
}
