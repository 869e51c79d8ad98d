// The image object a run reads (--object, --band), the list of a label's image objects and
// qubes (--list), and qubes read as one band of their core, through the real binary.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

using Bytes = std::vector<std::uint8_t>;

// The listing the converter writes for an object of class `cls` with these keywords.
std::string listing(const std::string& cls, const std::vector<std::string>& keywords) {
  std::string out = kPreamble + "\nOBJECT = " + cls + "\n";
  for (const auto& k : keywords) {
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

// ---- Qube files ----

// A qube's axes in storage order (the first varies fastest): 'S' sample, 'L' line, 'B' band.
using Order = std::array<char, 3>;

struct Qube {
  Order order = {'S', 'L', 'B'};
  int samples = 5;
  int lines = 3;
  int bands = 3;
  std::array<int, 3> suffix = {0, 0, 0};  // suffix items along each axis, in storage order
  int item_bytes = 1;
  int suffix_bytes = 4;
  std::string item_type = "MSB_UNSIGNED_INTEGER";
  std::string cls = "QUBE";
  std::string pointer = "^QUBE";
  // The stored bytes of the core item at sample x, line y, band b (all from 0).
  std::function<std::string(int, int, int)> item = [](int x, int y, int b) {
    return std::string(1, static_cast<char>(10 + 40 * b + 10 * y + x));
  };
};

int count_of(const Qube& q, char axis) {
  return axis == 'S' ? q.samples : axis == 'L' ? q.lines : q.bands;
}

std::string axis_name(char axis) { return axis == 'S' ? "SAMPLE" : axis == 'L' ? "LINE" : "BAND"; }

// The qube's bytes: every position of the whole qube (core and suffix regions along each
// axis) in storage order, core items where all three indices lie in the core, suffix items
// of 0xA5 bytes everywhere else.
std::string qube_bytes(const Qube& q) {
  const std::array<int, 3> core = {count_of(q, q.order[0]), count_of(q, q.order[1]),
                                   count_of(q, q.order[2])};
  std::string out;
  std::array<int, 3> i{};
  for (i[2] = 0; i[2] < core[2] + q.suffix[2]; ++i[2]) {
    for (i[1] = 0; i[1] < core[1] + q.suffix[1]; ++i[1]) {
      for (i[0] = 0; i[0] < core[0] + q.suffix[0]; ++i[0]) {
        if (i[0] < core[0] && i[1] < core[1] && i[2] < core[2]) {
          int xyz[3] = {0, 0, 0};  // sample, line, band
          for (int a = 0; a < 3; ++a) {
            xyz[q.order[a] == 'S' ? 0 : q.order[a] == 'L' ? 1 : 2] = i[a];
          }
          out += q.item(xyz[0], xyz[1], xyz[2]);
        } else {
          out += std::string(static_cast<std::size_t>(q.suffix_bytes), '\xA5');
        }
      }
    }
  }
  return out;
}

// The keywords of the qube object, in label order.
std::vector<std::string> qube_keywords(const Qube& q) {
  std::string names = "(";
  std::string core = "(";
  std::string suffix = "(";
  for (int a = 0; a < 3; ++a) {
    const std::string sep = a < 2 ? ", " : ")";
    names += axis_name(q.order[a]) + sep;
    core += std::to_string(count_of(q, q.order[a])) + sep;
    suffix += std::to_string(q.suffix[static_cast<std::size_t>(a)]) + sep;
  }
  return {"AXES = 3",
          "AXIS_NAME = " + names,
          "CORE_ITEMS = " + core,
          "CORE_ITEM_BYTES = " + std::to_string(q.item_bytes),
          "CORE_ITEM_TYPE = " + q.item_type,
          "SUFFIX_ITEMS = " + suffix,
          "SUFFIX_BYTES = " + std::to_string(q.suffix_bytes)};
}

// A detached label "q.lbl" for the qube in "q.qub", whose data start after two records of
// 16 bytes.
void write_qube(const ScratchDir& dir, const Qube& q, const std::vector<std::string>& before = {}) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
                                    "RECORD_BYTES = 16", q.pointer + " = (\"q.qub\", 3)"};
  lines.insert(lines.end(), before.begin(), before.end());
  lines.push_back("OBJECT = " + q.cls);
  for (const auto& k : qube_keywords(q)) lines.push_back("  " + k);
  lines.push_back("END_OBJECT = " + q.cls);
  lines.emplace_back("END");
  dir.write("q.lbl", label_lines(lines));
  dir.write("q.qub", std::string(32, '\x5A') + qube_bytes(q));
}

// The band's expected picture of an 8-bit qube: one byte a sample, as stored.
Bytes band_picture(const Qube& q, int band) {
  Bytes out;
  for (int y = 0; y < q.lines; ++y) {
    for (int x = 0; x < q.samples; ++x) {
      out.push_back(static_cast<std::uint8_t>(q.item(x, y, band - 1)[0]));
    }
  }
  return out;
}

void expect_picture(const RunResult& r, int lines, int samples, const Bytes& expected) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, encode_gray_jpeg(lines, samples, expected)) << "the JPEG differs";
}

const Order kOrders[] = {{'S', 'L', 'B'}, {'S', 'B', 'L'}, {'L', 'S', 'B'},
                         {'L', 'B', 'S'}, {'B', 'S', 'L'}, {'B', 'L', 'S'}};

std::string order_text(const Order& o) { return std::string(o.begin(), o.end()); }

// Every order of the axes, with suffix items along every axis or none, gives each band's
// samples at their places: lines along LINE, samples along SAMPLE.
TEST(QubeRead, EveryAxisOrderAndBandWithAndWithoutSuffixPlanes) {
  for (const Order& order : kOrders) {
    for (const std::array<int, 3>& suffix :
         {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{1, 2, 1}, std::array<int, 3>{0, 3, 2}}) {
      for (int band = 1; band <= 3; ++band) {
        SCOPED_TRACE(order_text(order) + " suffix " + std::to_string(suffix[0]) +
                     std::to_string(suffix[1]) + std::to_string(suffix[2]) + " band " +
                     std::to_string(band));
        ScratchDir dir;
        Qube q;
        q.order = order;
        q.suffix = suffix;
        write_qube(dir, q);
        const auto r =
            run_vornex(dir, {"--object", "QUBE", "--band", std::to_string(band), "-if", "q.lbl"});
        expect_picture(r, q.lines, q.samples, band_picture(q, band));
        EXPECT_EQ(r.err, listing("QUBE", qube_keywords(q)));
      }
    }
  }
}

// Wider core items go through the same conversion as image samples: a qube band gives the
// same JPEG as an IMAGE holding that band's samples in the same number format.
TEST(QubeRead, WiderItemsConvertAsTheSameImageWould) {
  struct Case {
    const char* type;
    int bytes;
    Order order;
    std::array<int, 3> suffix;
  };
  const Case cases[] = {
      {"MSB_INTEGER", 2, {'S', 'B', 'L'}, {1, 4, 0}},  // lines of bands, side and bottom planes
      {"LSB_INTEGER", 2, {'B', 'S', 'L'}, {2, 1, 1}},  // samples of bands
      {"IEEE_REAL", 4, {'S', 'L', 'B'}, {0, 0, 2}},    // bands of lines, back planes
      {"VAX_REAL", 4, {'L', 'S', 'B'}, {1, 0, 0}},     // stored turned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + order_text(c.order));
    Qube q;
    q.order = c.order;
    q.suffix = c.suffix;
    q.item_bytes = c.bytes;
    q.item_type = c.type;
    q.item = [&c](int x, int y, int b) {
      const int v = 300 * b + 37 * y - 11 * x + (x * y) % 7;
      std::string s;
      if (c.bytes == 2 && c.type[0] == 'M') put_be16(s, static_cast<std::uint16_t>(v - 100));
      if (c.bytes == 2 && c.type[0] == 'L') put_le16(s, static_cast<std::uint16_t>(v - 100));
      if (c.type[0] == 'I') put_ieee_be(s, static_cast<float>(v) / 8.0f);
      if (c.type[0] == 'V') put_vax_f(s, static_cast<float>(v + 50) / 4.0f);
      return s;
    };
    ScratchDir dir;
    write_qube(dir, q);
    std::string band2;
    for (int y = 0; y < q.lines; ++y) {
      for (int x = 0; x < q.samples; ++x) band2 += q.item(x, y, 1);
    }
    dir.write("i.img", attached_fixed({"LINES = " + std::to_string(q.lines),
                                       "LINE_SAMPLES = " + std::to_string(q.samples),
                                       "SAMPLE_BITS = " + std::to_string(8 * c.bytes),
                                       "SAMPLE_TYPE = " + std::string(c.type)},
                                      band2, 16));
    const auto image = run_vornex(dir, {"-if", "i.img"});
    ASSERT_EQ(image.exit_code, 0) << image.err;
    const auto qube = run_vornex(dir, {"--object", "1", "--band", "2", "-if", "q.lbl"});
    ASSERT_EQ(qube.exit_code, 0) << qube.err;
    EXPECT_EQ(qube.out, image.out);
    const auto decoded = decode_jpeg(qube.out);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, q.samples);
    EXPECT_EQ(decoded->height, q.lines);
  }
}

// A SPECTRAL_QUBE whose data the label names with ^QUBE is read; without --object a label
// whose only image-like object is a qube still ends with exit code 3, and says how to read
// it.
TEST(QubeRead, SpectralQubeWithQubePointerAndTheHintWithoutObject) {
  ScratchDir dir;
  Qube q;
  q.cls = "SPECTRAL_QUBE";
  q.order = {'S', 'B', 'L'};
  write_qube(dir, q);
  const auto r = run_vornex(dir, {"-if", "q.lbl"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kPreamble +
                       "ERROR - Find image object failed.\n"
                       "vornex: the label holds a qube but no image object; --object "
                       "SPECTRAL_QUBE reads the qube\n");
  expect_picture(run_vornex(dir, {"--object", "SPECTRAL_QUBE", "-if", "q.lbl"}), q.lines, q.samples,
                 band_picture(q, 1));
}

// --band beyond the object's bands, and values that are no band number.
TEST(QubeRead, BandOutOfRange) {
  ScratchDir dir;
  Qube q;
  write_qube(dir, q);
  for (const char* band : {"4", "99"}) {
    const auto r = run_vornex(dir, {"--object", "QUBE", "--band", band, "-if", "q.lbl"});
    EXPECT_EQ(r.exit_code, 24);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kPreamble + "vornex: --band " + band +
                         " is out of range: the QUBE object has bands 1 to 3\n");
  }
  for (const char* band : {"0", "-1", "x", "2b", "99999999999"}) {
    const auto r = run_vornex(dir, {"--object", "QUBE", "--band", band, "-if", "q.lbl"});
    EXPECT_EQ(r.exit_code, 20) << band;
    EXPECT_EQ(r.err,
              std::string("Command line option \"--band\" takes a band number from 1, not \"") +
                  band + "\"\n");
  }
}

// A qube whose axes are not SAMPLE, LINE and BAND is refused by the reader.
TEST(QubeRead, AxesOtherThanSampleLineBandAreRefused) {
  ScratchDir dir;
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3",
                                    "RECORD_TYPE = FIXED_LENGTH",
                                    "RECORD_BYTES = 16",
                                    "^QUBE = (\"q.qub\", 1)",
                                    "OBJECT = QUBE",
                                    "  AXES = 3",
                                    "  AXIS_NAME = (SAMPLE, LINE, LINE)",
                                    "  CORE_ITEMS = (2, 2, 1)",
                                    "  CORE_ITEM_BYTES = 1",
                                    "  CORE_ITEM_TYPE = MSB_UNSIGNED_INTEGER",
                                    "END_OBJECT = QUBE",
                                    "END"};
  dir.write("q.lbl", label_lines(lines));
  dir.write("q.qub", std::string(16, '\x01'));
  const auto r = run_vornex(dir, {"--object", "QUBE", "-if", "q.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_NE(r.err.find("RyReadImageObject: QUBE AXIS_NAME must name the three axes SAMPLE, LINE "
                       "and BAND.\nERROR - Read image failed.\n"),
            std::string::npos)
      << r.err;
}

// The SPECTRAL_QUBE object of a calibrated radiance product as published (its back planes
// take BAND_SUFFIX_ITEM_BYTES, there is no SUFFIX_BYTES, END_OBJECT names no class), over
// made-up radiances: the last core band gives the JPEG of an IMAGE holding those reals.
TEST(QubeRead, PublishedSpectralQubeObject) {
  const std::vector<std::string> object = {"OBJECT = SPECTRAL_QUBE",
                                           "  AXES = 3",
                                           "  AXIS_NAME = (SAMPLE, LINE, BAND)",
                                           "  ISIS_STRUCTURE_VERSION_ID = \"2.1\"",
                                           "  /* Core Description */",
                                           "  CORE_ITEMS = (100, 66, 17)",
                                           "  CORE_NAME = \"CALIBRATED SPECTRAL RADIANCE\"",
                                           "  CORE_ITEM_BYTES = 4",
                                           "  CORE_ITEM_TYPE = IEEE_REAL",
                                           "  CORE_BASE = 0.000000",
                                           "  CORE_MULTIPLIER = 1.000000",
                                           "  CORE_UNIT = \"uWATT*CM**-2*SR**-1*uM**-1\"",
                                           "  CORE_NULL = -1.0",
                                           "  CORE_VALID_MINIMUM = 0.0",
                                           "  CORE_LOW_REPR_SATURATION = -32767.0",
                                           "  CORE_LOW_INSTR_SATURATION = -32766.0",
                                           "  CORE_HIGH_REPR_SATURATION = -32765.0",
                                           "  CORE_HIGH_INSTR_SATURATION = -32764.0  ",
                                           "  SUFFIX_ITEMS = (0,0,8)",
                                           "  BAND_SUFFIX_ITEM_BYTES = 4",
                                           "END_OBJECT"};
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
                                    "RECORD_BYTES = 400", "^QUBE = (\"r.qub\", 1)"};
  lines.insert(lines.end(), object.begin(), object.end());
  lines.emplace_back("END");
  auto radiance = [](int x, int y, int b) {
    return b < 17 ? static_cast<float>((x * y) % 97) + 0.5f * static_cast<float>(b) : -5.0f;
  };
  std::string qube;
  std::string band17;
  for (int b = 0; b < 17 + 8; ++b) {
    for (int y = 0; y < 66; ++y) {
      for (int x = 0; x < 100; ++x) {
        put_ieee_be(qube, radiance(x, y, b));
        if (b == 16) put_ieee_be(band17, radiance(x, y, b));
      }
    }
  }
  ScratchDir dir;
  dir.write("r.lbl", label_lines(lines));
  dir.write("r.qub", qube);
  dir.write("i.img", attached_fixed({"LINES = 66", "LINE_SAMPLES = 100", "SAMPLE_BITS = 32",
                                     "SAMPLE_TYPE = IEEE_REAL"},
                                    band17, 400));
  const auto image = run_vornex(dir, {"-if", "i.img"});
  ASSERT_EQ(image.exit_code, 0) << image.err;
  const auto r = run_vornex(dir, {"--object", "SPECTRAL_QUBE", "--band", "17", "-if", "r.lbl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, image.out);
  const auto list = run_vornex(dir, {"--list", "-if", "r.lbl"});
  EXPECT_EQ(list.out, "1\tSPECTRAL_QUBE\t-\t66\t100\t17\tIEEE_REAL\t32\tUNCOMPRESSED\n");
}

// Core and suffix counts whose offsets pass any file are refused before anything is read;
// the list still shows the counts.
TEST(QubeRead, HugeCountsAreRefusedAndStillListed) {
  ScratchDir dir;
  dir.write("q.lbl", label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
                                  "RECORD_BYTES = 16", "^QUBE = (\"q.qub\", 1)", "OBJECT = QUBE",
                                  "  AXIS_NAME = (BAND, LINE, SAMPLE)",
                                  "  CORE_ITEMS = (2147483647, 2147483647, 2147483647)",
                                  "  CORE_ITEM_BYTES = 16", "  CORE_ITEM_TYPE = IEEE_REAL",
                                  "  SUFFIX_ITEMS = (2147483647, 2147483647, 2147483647)",
                                  "  SUFFIX_BYTES = 16", "END_OBJECT = QUBE", "END"}));
  dir.write("q.qub", std::string(16, '\0'));
  const auto r = run_vornex(dir, {"--object", "QUBE", "--band", "2147483647", "-if", "q.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_NE(r.err.find("RyReadImageObject: QUBE CORE_ITEMS and SUFFIX_ITEMS make a qube too "
                       "large to read.\nERROR - Read image failed.\n"),
            std::string::npos)
      << r.err;
  const auto list = run_vornex(dir, {"--list", "-if", "q.lbl"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out,
            "1\tQUBE\t-\t2147483647\t2147483647\t2147483647\tIEEE_REAL\t128\tUNCOMPRESSED\n");
}

// ---- Several image objects ----

// A label with a calibration strip first, then the science image (by NAME), then a qube;
// each is one record of 16 bytes wide.
struct Product {
  ScratchDir dir;
  std::vector<std::string> calibration = {"LINES = 1", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8",
                                          "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER"};
  std::vector<std::string> science = {"NAME = \"SCIENCE FRAME\"",
                                      "LINES = 2",
                                      "LINE_SAMPLES = 3",
                                      "SAMPLE_BITS = 8",
                                      "BANDS = 2",
                                      "BAND_STORAGE_TYPE = BAND_SEQUENTIAL",
                                      "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER"};
  Qube qube;
  Product() {
    qube.samples = 2;
    qube.lines = 2;
    qube.bands = 1;
    std::vector<std::string> lines = {
        "KAL_VERSION_ID = KAL3",     "RECORD_TYPE = FIXED_LENGTH",
        "RECORD_BYTES = 16",         "^CALIBRATION_IMAGE = (\"p.dat\", 1)",
        "^IMAGE = (\"p.dat\", 2)",   "^QUBE = (\"p.dat\", 3)",
        "OBJECT = CALIBRATION_IMAGE"};
    for (const auto& k : calibration) lines.push_back("  " + k);
    lines.emplace_back("END_OBJECT = CALIBRATION_IMAGE");
    lines.emplace_back("OBJECT = IMAGE");
    for (const auto& k : science) lines.push_back("  " + k);
    lines.emplace_back("END_OBJECT = IMAGE");
    lines.emplace_back("OBJECT = QUBE");
    for (const auto& k : qube_keywords(qube)) lines.push_back("  " + k);
    lines.emplace_back("END_OBJECT = QUBE");
    lines.emplace_back("END");
    dir.write("p.lbl", label_lines(lines));
    std::string data = std::string("\x01\x02\x03\x04", 4) + std::string(12, '\0');
    data +=
        std::string("\x0A\x0B\x0C\x0D\x0E\x0F\x14\x15\x16\x17\x18\x19", 12) + std::string(4, '\0');
    data += qube_bytes(qube);
    dir.write("p.dat", data);
  }
};

const Bytes kCalibration = {1, 2, 3, 4};
const Bytes kScienceBand1 = {10, 11, 12, 13, 14, 15};
const Bytes kScienceBand2 = {20, 21, 22, 23, 24, 25};

// Without --object the first object whose class ends in IMAGE is read, as always; the
// selector counts from 1, names a class or a NAME.
TEST(ObjectChoice, PositionClassAndName) {
  Product p;
  const auto classic = run_vornex(p.dir, {"-if", "p.lbl"});
  expect_picture(classic, 1, 4, kCalibration);
  EXPECT_EQ(classic.err, listing("CALIBRATION_IMAGE", p.calibration));

  struct Case {
    std::vector<std::string> args;
    int lines, samples;
    Bytes expected;
  };
  const Case cases[] = {
      {{"--object", "1"}, 1, 4, kCalibration},
      {{"--object", "CALIBRATION_IMAGE"}, 1, 4, kCalibration},
      {{"--object", "IMAGE"}, 2, 3, kScienceBand1},
      {{"--object", "2"}, 2, 3, kScienceBand1},
      {{"--object", "SCIENCE FRAME", "--band", "2"}, 2, 3, kScienceBand2},
      {{"--object", "002", "--band", "2"}, 2, 3, kScienceBand2},
      {{"--object", "3"}, 2, 2, band_picture(p.qube, 1)},
      {{"--band", "1"}, 1, 4, kCalibration},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args[0] + " " + args[1]);
    args.insert(args.end(), {"-if", "p.lbl"});
    const auto r = run_vornex(p.dir, args);
    expect_picture(r, c.lines, c.samples, c.expected);
    if (c.lines == 2 && c.samples == 3) {
      EXPECT_EQ(r.err, listing("IMAGE", p.science));
    }
  }
}

// A selector that chooses nothing, and a band the chosen image does not have.
TEST(ObjectChoice, NothingSelectedAndBandBeyondTheImage) {
  Product p;
  for (const char* selector : {"4", "0", "image", "SCIENCE", "\"SCIENCE FRAME\"x"}) {
    const auto r = run_vornex(p.dir, {"--object", selector, "-if", "p.lbl"});
    EXPECT_EQ(r.exit_code, 24) << selector;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kPreamble + "ERROR - Find image object failed.\nvornex: --object \"" +
                         selector +
                         "\" selects no image object or qube of the label (vornex --list shows "
                         "them)\n");
  }
  const auto beyond = run_vornex(p.dir, {"--band", "2", "-if", "p.lbl"});
  EXPECT_EQ(beyond.exit_code, 24);
  EXPECT_EQ(beyond.err,
            kPreamble +
                "vornex: --band 2 is out of range: the CALIBRATION_IMAGE object has bands 1 "
                "to 1\n");
  const auto empty = run_vornex(p.dir, {"--object", "", "-if", "p.lbl"});
  EXPECT_EQ(empty.exit_code, 20);
  EXPECT_EQ(empty.err, "Command line option \"--object\" must be followed by SELECTOR\n");
}

// --list: one tab-separated line per image object and qube on standard output, nothing on
// standard error, exit code 0, no JPEG; "-" where the label does not say.
TEST(ObjectList, OneLinePerImageObjectAndQube) {
  Product p;
  const auto r = run_vornex(p.dir, {"--list", "-if", "p.lbl"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "1\tCALIBRATION_IMAGE\t-\t1\t4\t1\tMSB_UNSIGNED_INTEGER\t8\tUNCOMPRESSED\n"
            "2\tIMAGE\tSCIENCE FRAME\t2\t3\t2\tMSB_UNSIGNED_INTEGER\t8\tUNCOMPRESSED\n"
            "3\tQUBE\t-\t2\t2\t1\tMSB_UNSIGNED_INTEGER\t8\tUNCOMPRESSED\n");

  // Nested objects count where they stand, encodings by name, unreadable counts as "-".
  ScratchDir dir;
  dir.write("n.lbl", label_lines({"KAL_VERSION_ID = KAL3",
                                  "RECORD_TYPE = FIXED_LENGTH",
                                  "RECORD_BYTES = 8",
                                  "OBJECT = FILE",
                                  "  OBJECT = BROWSE_IMAGE",
                                  "    LINES = X",
                                  "    LINE_SAMPLES = 8",
                                  "    SAMPLE_BITS = 8",
                                  "    ENCODING_TYPE = \"HFD\"",
                                  "  END_OBJECT = BROWSE_IMAGE",
                                  "END_OBJECT = FILE",
                                  "OBJECT = SPECTRAL_QUBE",
                                  "  NAME = CUBE",
                                  "  AXIS_NAME = (BAND, SAMPLE, LINE)",
                                  "  CORE_ITEMS = (7, 6, 5)",
                                  "  CORE_ITEM_BYTES = 4",
                                  "  CORE_ITEM_TYPE = IEEE_REAL",
                                  "END_OBJECT = SPECTRAL_QUBE",
                                  "OBJECT = TABLE",
                                  "  ROWS = 1",
                                  "END_OBJECT = TABLE",
                                  "END"}));
  const auto nested = run_vornex(dir, {"-if", "n.lbl", "--list"});
  EXPECT_EQ(nested.exit_code, 0);
  EXPECT_EQ(nested.err, "");
  EXPECT_EQ(nested.out,
            "1\tBROWSE_IMAGE\t-\t-\t8\t1\t-\t8\tHFD\n"
            "2\tSPECTRAL_QUBE\tCUBE\t5\t6\t7\tIEEE_REAL\t32\tUNCOMPRESSED\n");

  // A label without image objects lists nothing; one that does not parse fails as always.
  dir.write("t.lbl",
            label_lines({"RECORD_TYPE = STREAM", "OBJECT = TABLE", "END_OBJECT = TABLE", "END"}));
  const auto none = run_vornex(dir, {"--list", "-if", "t.lbl"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
  const auto missing = run_vornex(dir, {"--list", "-if", "absent.lbl"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
}

}  // namespace
}  // namespace vornex::test
