// Tests of the GIF reader: the made-up label, the LZW decoding with its departures from a
// minimal decoder, interlaced rows, and damaged files.
#include "decoders/gif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "access/gif_files.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/message_capture.h"

namespace {

using vornex::test::Bytes;
using vornex::test::GifFile;
using vornex::test::GifImage;
using vornex::test::MessageCapture;
using vornex::test::ScratchDir;

// The tree as one line: CLASS{NAME=VALUE;...}{children}.
std::string describe(const TEVTREE* node) {
  // The recursion is depth first and keeps list order, so two trees compare equal as text only if
  // keywords and children come in the same order. Children stand in square brackets after the
  // braces, and a node without children gets no brackets.
  std::string out = node->object_class;
  out += "{";
  for (const TEVKWD* k = node->first_kwd; k != nullptr; k = k->right) {
    out += k->name;
    out += "=";
    // A keyword can have a null value, and appending a null char pointer to a std::string is
    // undefined, so a word is put in its place.
    out += k->value != nullptr ? k->value : "(null)";
    out += ";";
  }
  out += "}";
  if (node->first_child != nullptr) {
    out += "[";
    for (const TEVTREE* c = node->first_child; c != nullptr; c = c->right) out += describe(c);
    out += "]";
  }
  return out;
}

// The outcome of one label-making run as plain text, so that a test can compare it after the tree
// and the stream are gone.
struct Synthesis {
  std::string tree;  // empty when no tree was made
  std::string messages;
};

// Runs the label maker on bytes held in memory. The default name matches the file name written
// into pointer(), so a test that passes another name cannot use that helper for its expected tree.
// The capture is made before the call and read after the tree is freed, so messages from either
// step would show up in the result.
Synthesis synthesise(const Bytes& bytes, const char* name = "pic.gif") {
  MessageCapture capture;
  std::FILE* f = vornex::test::temp_file_with(bytes);
  TEVTREE* root = RylCreateTEVTreeFromGif(f, name);
  // The stream is closed here whether or not a tree came back, so the reader must leave it open.
  std::fclose(f);
  Synthesis s;
  if (root != nullptr) {
    s.tree = describe(root);
    EXPECT_STREQ(root->source_file, name);
    TevFreeTree(root);
  }
  s.messages = capture.text();
  return s;
}

// The columns of one table row: START_BYTE counts from 1, and three columns of one byte each fill
// the ROW_BYTES=3 given in table_object.
const std::string kColourColumns =
    "[COLUMN{NAME=RED;DATA_TYPE=UNSIGNED_INTEGER;START_BYTE=1;BYTES=1;}"
    "COLUMN{NAME=GREEN;DATA_TYPE=UNSIGNED_INTEGER;START_BYTE=2;BYTES=1;}"
    "COLUMN{NAME=BLUE;DATA_TYPE=UNSIGNED_INTEGER;START_BYTE=3;BYTES=1;}]";

// Expected text of a colour table with one row for each colour. The keywords must stand in the
// order in which the reader adds them, since the comparison is of whole strings.
std::string table_object(const char* name, int rows) {
  return std::string(name) + "{ROWS=" + std::to_string(rows) +
         ";COLUMNS=3;ROW_BYTES=3;INTERCHANGE_FORMAT=BINARY;}" + kColourColumns;
}

// Takes lines before samples, the reverse of the width and height order of image_of and pattern;
// swapped arguments would still compile. INTERLACE appears only for interlaced images, so a reader
// that wrote INTERLACE=0 would fail the comparison.
std::string image_object(const char* name, int lines, int samples, bool interlace) {
  return std::string(name) + "{LINES=" + std::to_string(lines) +
         ";LINE_SAMPLES=" + std::to_string(samples) +
         ";SAMPLE_BITS=8;SAMPLE_TYPE=UNSIGNED_INTEGER;ENCODING_TYPE=GIF;" +
         (interlace ? "INTERLACE=1;" : "") + "}";
}

// The position counts bytes from 1: a table that directly follows the 13 bytes of signature and
// screen descriptor is at 14.
std::string pointer(const char* name, long position) {
  return std::string("^") + name + "=(\"pic.gif\"," + std::to_string(position) + "<BYTES>);";
}

// Pixels from 0 to colours - 1, the same on each run for a given seed. The count of colours must
// not be zero, as it is the divisor of the remainder.
Bytes pattern(int width, int height, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes px(static_cast<std::size_t>(width * height));
  for (auto& p : px) p = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours));
  return px;
}

// The indices are expected row by row from the top, width times height of them, each below 2 to
// the power of min_code_size. The default of 8 therefore suits any byte value.
GifImage image_of(int width, int height, const Bytes& indices, int min_code_size = 8) {
  GifImage im;
  im.width = width;
  im.height = height;
  im.indices = indices;
  im.min_code_size = min_code_size;
  return im;
}

TEST(RylCreateTEVTreeFromGif, DescribesGlobalTableAndImage) {
  GifFile gif;
  gif.width = 640;
  gif.height = 480;
  gif.global_table = vornex::test::gif_color_table(256);
  gif.images.push_back(image_of(640, 480, pattern(640, 480, 4, 1)));
  std::vector<long> at;
  const Synthesis s = synthesise(vornex::test::encode_gif(gif, &at));
  // The table starts after 6 bytes of signature and 7 of screen descriptor, at byte 14. Its 256
  // colours take 768 bytes and the image descriptor 10, so the image pointer is 14 + 768 + 10 =
  // 792, the byte that holds the code size and not the start of the descriptor.
  ASSERT_EQ(at, (std::vector<long>{14, 14 + 768 + 10}));
  EXPECT_EQ(s.messages, "");
  EXPECT_EQ(s.tree, "ROOT{KAL_VERSION_ID=KAL3;RECORD_TYPE=UNDEFINED;" +
                        pointer("GLOBAL_COLOR_TABLE", 14) + pointer("GIF_IMAGE", 792) + "}[" +
                        table_object("GLOBAL_COLOR_TABLE", 256) +
                        image_object("GIF_IMAGE", 480, 640, false) + "]");
}

// Images and local tables are numbered separately, and the first of each kind has no number. The
// first image has no local table, so LOCAL_COLOR_TABLE belongs to GIF_2_IMAGE and
// LOCAL_2_COLOR_TABLE to GIF_3_IMAGE.
TEST(RylCreateTEVTreeFromGif, ListsTablesAndImagesInFileOrder) {
  GifFile gif;
  gif.width = 20;
  gif.height = 10;
  gif.global_table = vornex::test::gif_color_table(4);
  gif.images.push_back(image_of(20, 10, pattern(20, 10, 4, 2), 2));
  GifImage second = image_of(7, 9, pattern(7, 9, 16, 3), 4);
  second.local_table = vornex::test::gif_color_table(16);
  second.interlace = true;
  // The extensions stand between the first and second image; they must be skipped without a
  // message and without a node in the tree.
  second.before = vornex::test::gif_extensions();
  gif.images.push_back(second);
  GifImage third = image_of(3, 2, pattern(3, 2, 2, 4), 2);
  third.local_table = vornex::test::gif_color_table(2);
  gif.images.push_back(third);
  std::vector<long> at;
  const Synthesis s = synthesise(vornex::test::encode_gif(gif, &at));
  // One position for each table and image in file order: global table, image, then local table and
  // image twice.
  ASSERT_EQ(at.size(), 6u);
  EXPECT_EQ(s.messages, "");
  EXPECT_EQ(s.tree,
            "ROOT{KAL_VERSION_ID=KAL3;RECORD_TYPE=UNDEFINED;" +
                pointer("GLOBAL_COLOR_TABLE", at[0]) + pointer("GIF_IMAGE", at[1]) +
                pointer("LOCAL_COLOR_TABLE", at[2]) + pointer("GIF_2_IMAGE", at[3]) +
                pointer("LOCAL_2_COLOR_TABLE", at[4]) + pointer("GIF_3_IMAGE", at[5]) + "}[" +
                table_object("GLOBAL_COLOR_TABLE", 4) + image_object("GIF_IMAGE", 10, 20, false) +
                table_object("LOCAL_COLOR_TABLE", 16) + image_object("GIF_2_IMAGE", 9, 7, true) +
                table_object("LOCAL_2_COLOR_TABLE", 2) + image_object("GIF_3_IMAGE", 2, 3, false) +
                "]");
}

TEST(RylGifAddImage, AddsThePointerAndTheImageObject) {
  TEVTREE* root = TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, "pic.gif", 0, 0);
  const std::int32_t position = 31;  // the label builders take positions as read from the file
  // The last three arguments are lines, samples and the interlace flag. The call must do two
  // things: put the pointer keyword on the root and hang the image object below it.
  EXPECT_EQ(RylGifAddImage(root, "GIF_2_IMAGE", "pic.gif", position, 5, 6, 1), 0);
  EXPECT_EQ(describe(root), "ROOT{" + pointer("GIF_2_IMAGE", 31) + "}[" +
                                image_object("GIF_2_IMAGE", 5, 6, true) + "]");
  TevFreeTree(root);
}

// A small valid file: no global table, one 4 x 3 image.
GifFile small_gif() {
  // The fault table relies on this layout, with offsets from 0: signature and screen descriptor in
  // 0 to 12, image descriptor in 13 to 22, code size at 23, the first block's count at 24 and its
  // data from 25. A global table or an extension here would shift them all.
  GifFile gif;
  gif.width = 4;
  gif.height = 3;
  gif.images.push_back(image_of(4, 3, pattern(4, 3, 4, 5), 2));
  return gif;
}

// The image pointer is 13 + 10 + 1 = 24, the code size byte counted from 1.
const std::string kSmallTree = "ROOT{KAL_VERSION_ID=KAL3;RECORD_TYPE=UNDEFINED;" +
                               pointer("GIF_IMAGE", 24) + "}[" +
                               image_object("GIF_IMAGE", 3, 4, false) + "]";

// One way to damage the small file and what must come of it. The damage is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct FaultCase {
  const char* name;
  void (*damage)(Bytes& file);
  bool tree_made;
  const char* messages;
};

constexpr const char* kEofOnImageData =
    "RylCreateTEVTreeFromGif: EOF or read error on image data\n";

// Offset 4 is the version digit, 10 the screen flags and 12 the pixel aspect byte. GIF defines the
// ratio as (byte + 15) / 64, so 49 gives exactly 1 and must pass without a warning, while 1 gives
// 0.25. The resizes cut inside one part each: 12 loses the last byte of the screen descriptor, 20
// leaves 7 of the 10 descriptor bytes, 23 removes the code size byte, and 26 leaves a single byte
// of the first data block.
const FaultCase kFaults[] = {
    {"Version88a", [](Bytes& f) { f[4] = '8'; }, true,
     "RylCreateTEVTreeFromGif: bad version number, not '87a' or '89a'\n"},
    {"NonSquarePixels", [](Bytes& f) { f[12] = 1; }, true,
     "RylCreateTEVTreeFromGif: warning - non-square pixels\n"},
    {"PixelRatioFortyNineIsSquare", [](Bytes& f) { f[12] = 49; }, true, ""},
    {"NoTrailer", [](Bytes& f) { f.pop_back(); }, false, kEofOnImageData},
    {"NotAGif", [](Bytes& f) { f[0] = 'J'; }, false, "RylCreateTEVTreeFromGif: not a GIF file\n"},
    {"ShortMagic", [](Bytes& f) { f.resize(5); }, false,
     "RylCreateTEVTreeFromGif: error reading magic number\n"},
    {"ShortScreenDescriptor", [](Bytes& f) { f.resize(12); }, false,
     "RylCreateTEVTreeFromGif: failed to read screen descriptor\n"},
    {"ShortGlobalTable",
     [](Bytes& f) {
       // The top bit announces a table, and the low three bits n give it 2 to the power of n + 1
       // colours. Cutting at 17 leaves 13 header bytes and the 4 spare ones.
       f[10] |= 0x80;  // announces 2 colours (6 bytes); only 4 bytes follow
       f.resize(17);
     },
     false,
     "RylGifReadColorMap: bad colormap\nRylCreateTEVTreeFromGif: error reading global colormap\n"},
    {"ShortImageDescriptor", [](Bytes& f) { f.resize(20); }, false,
     "RylCreateTEVTreeFromGif: couldn't read left/top/width/height\n"},
    {"ShortLocalTable",
     [](Bytes& f) {
       // Offset 22 is the flags byte, the last of the image descriptor. Two bytes remain after it,
       // while the smallest table needs 6.
       f[22] |= 0x80;
       f.resize(25);
     },
     false,
     "RylGifReadColorMap: bad colormap\nRylCreateTEVTreeFromGif: error reading local colormap\n"},
    {"EofInExtension",
     [](Bytes& f) {
       // Only the header stays, followed by the byte that introduces an extension, so the stream
       // ends just where its function code should be.
       f.resize(13);
       f.push_back('!');
     },
     false, "RylCreateTEVTreeFromGif: EOF or read error on extension function code\n"},
    {"EofInImageData", [](Bytes& f) { f.resize(23); }, false,
     "RylGifReadImage: EOF or read error on image data\n"
     "RylCreateTEVTreeFromGif: EOF or read error on image data\n"},
    {"EofInDataBlocks", [](Bytes& f) { f.resize(26); }, false,
     "RylGifGetDataBlock: error in reading DataBlock\n"
     "RylCreateTEVTreeFromGif: EOF or read error on image data\n"},
};

class GifFault : public testing::TestWithParam<FaultCase> {};

TEST_P(GifFault, ReportsAndDecides) {
  const FaultCase& c = GetParam();
  Bytes file = vornex::test::encode_gif(small_gif());
  c.damage(file);
  const Synthesis s = synthesise(file);
  if (c.tree_made) {
    // Where the damage is only warned about, the tree must be the same as that of the undamaged
    // file.
    EXPECT_EQ(s.tree, kSmallTree);
  } else {
    EXPECT_EQ(s.tree, "");
  }
  // The whole text is compared, so a missing, extra or reordered message fails the case.
  EXPECT_EQ(s.messages, c.messages);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits; GoogleTest rejects names with spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Files, GifFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(RylCreateTEVTreeFromGif, BogusByteIsReportedAndPassedOver) {
  GifFile gif = small_gif();
  // The stray byte comes before the image descriptor and moves everything after it by one, hence
  // the pointer to 25 instead of 24.
  gif.images[0].before = {0x00};
  const Synthesis s = synthesise(vornex::test::encode_gif(gif));
  EXPECT_EQ(s.messages, "RylCreateTEVTreeFromGif: bogus character 0x00, ignoring\n");
  EXPECT_EQ(s.tree, "ROOT{KAL_VERSION_ID=KAL3;RECORD_TYPE=UNDEFINED;" + pointer("GIF_IMAGE", 25) +
                        "}[" + image_object("GIF_IMAGE", 3, 4, false) + "]");
}

TEST(RylCreateTEVTreeFromGif, DataWithoutEndCodeStillFindsTheNextImage) {
  // The first image's codes stop without an end code, and a circular table entry would stop
  // a decoder that expanded them; both images are still listed.
  GifFile gif = small_gif();
  // With min code size 2, clear is 4, end is 5 and the first free entry is 6. Code 1 adds no entry
  // and the two 3-bit 7s fill entries 6 and 7; the table then holds 8, so the next codes take 4
  // bits. The CircularEntry case below begins with the same five codes and shows where decoding
  // stops.
  gif.images[0].data = vornex::test::gif_data_blocks(
      vornex::test::gif_pack_codes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}, {7, 4}}));
  gif.images.push_back(image_of(2, 2, {1, 0, 1, 0}, 2));
  const Synthesis s = synthesise(vornex::test::encode_gif(gif));
  // Only the second image is looked for; the messages are left unchecked here.
  EXPECT_NE(s.tree.find("GIF_2_IMAGE{LINES=2;LINE_SAMPLES=2;"), std::string::npos) << s.tree;
}

// Decoding through RylReadImageFromGif: the file is written to a scratch folder and the
// image node comes from the made-up label.
struct Read {
  // Stays empty when no object was made, so tests check `made` or the messages as well.
  std::vector<std::uint8_t> pixels;
  bool made = false;
  std::string messages;
  std::string label;  // the result's label copy
};

// Reads the image whose code size byte is at the 1-based `position` of `file`, described by
// an image node made here.
Read read_at(const Bytes& file, long position, std::int32_t lines, std::int32_t samples,
             bool interlace = false) {
  ScratchDir dir;
  dir.write("pic.gif", file);
  const std::string path = dir.file("pic.gif");
  // The node carries the keywords a made-up label would have, since the reader looks at
  // ENCODING_TYPE and INTERLACE there and the result's label is compared afterwards.
  TEVTREE* node = TevNewObject("GIF_IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  RyLongtoKwdValue("LINES", node, lines);
  RyLongtoKwdValue("LINE_SAMPLES", node, samples);
  RyStrtoKwdValue("SAMPLE_BITS", node, "8");
  RyStrtoKwdValue("ENCODING_TYPE", node, "GIF");
  if (interlace) RyStrtoKwdValue("INTERLACE", node, "1");
  MessageCapture capture;
  // Label pointers count from 1 and the reader takes an offset from 0, so position 24 becomes
  // offset 23.
  RY_Object* obj = RylReadImageFromGif(path.c_str(), static_cast<std::int32_t>(position - 1), lines,
                                       samples, node);
  Read r;
  r.messages = capture.text();
  if (obj != nullptr) {
    r.made = true;
    // One byte for each pixel, whatever the code size of the stream.
    EXPECT_EQ(obj->size, lines * samples);
    EXPECT_EQ(obj->is_in_memory, 1);
    EXPECT_EQ(obj->stream_id, nullptr);
    r.pixels.assign(obj->data_ptr, obj->data_ptr + obj->size);
    // Pixels and label are copied out before the object is deleted, because both are reached
    // through it.
    r.label = describe(obj->tevtree);
    RyDeleteObject(obj);
  }
  // The node still belongs to this function after the read and is freed apart from the object, so
  // the result must not share it.
  TevFreeTree(node);
  return r;
}

// The colours must not exceed 2 to the power of min_code_size, or the pattern would hold values
// that collide with the clear and end codes.
struct RoundTripCase {
  const char* name;
  int width;
  int height;
  int colours;
  int min_code_size;
  bool interlace;
  bool local_table;
};

// The 60000 random pixels of TableFillsAndClears need far more codes than the 4096 entries of a
// GIF table. With three rows, the interlace pass that starts at row 4 has no rows at all, so the
// order is 0, 2, 1. One column makes each row a single pixel, so strings run across rows.
const RoundTripCase kRoundTrips[] = {
    {"Plain", 37, 23, 16, 4, false, false},
    {"Interlaced", 41, 29, 256, 8, true, false},
    {"LocalTable", 16, 16, 4, 2, false, true},
    {"TwoColours", 64, 3, 2, 1, false, false},
    {"TableFillsAndClears", 300, 200, 256, 8, false, false},
    {"InterlacedFewRows", 9, 3, 8, 3, true, true},
    {"OneColumn", 1, 50, 4, 2, true, false},
};

class GifRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(GifRoundTrip, DecodesTheEncodedIndices) {
  const RoundTripCase& c = GetParam();
  GifFile gif;
  gif.width = c.width;
  gif.height = c.height;
  // Each case has either a global or a local table, which changes the bytes that lie before the
  // image data.
  if (!c.local_table)
    gif.global_table = vornex::test::gif_color_table(1 << std::max(1, c.min_code_size));
  // A first image, then the one decoded: the pointer must lead past the first.
  gif.images.push_back(image_of(5, 5, pattern(5, 5, 2, 9), 2));
  GifImage im =
      image_of(c.width, c.height, pattern(c.width, c.height, c.colours, 7), c.min_code_size);
  im.interlace = c.interlace;
  if (c.local_table)
    im.local_table = vornex::test::gif_color_table(1 << std::max(1, c.min_code_size));
  gif.images.push_back(im);
  std::vector<long> at;
  const Bytes file = vornex::test::encode_gif(gif, &at);
  // The last recorded position is the code size byte of the second image, whichever tables come
  // before it.
  const Read r = read_at(file, at.back(), c.height, c.width, c.interlace);
  ASSERT_TRUE(r.made) << r.messages;
  EXPECT_EQ(r.messages, "");
  // The indices are in display order, so for interlaced cases the reader must have put the rows
  // back in place.
  EXPECT_EQ(r.pixels, im.indices);
  // The pixels in memory are plain rows, so the result's label must no longer call them interlaced
  // or encoded, while SAMPLE_BITS is kept.
  EXPECT_EQ(r.label.find("INTERLACE"), std::string::npos);
  EXPECT_EQ(r.label.find("ENCODING_TYPE"), std::string::npos);
  EXPECT_NE(r.label.find("SAMPLE_BITS=8;"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Images, GifRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTripCase>& i) {
                           return std::string(i.param.name);
                         });

// In a run of one colour each string can be one pixel longer than the last, and 1 + 2 + ... + 447
// = 100128, so about 447 codes can hold all 100000 pixels. The reader's size limit must admit such
// strong compression, and its strings must carry on over row ends.
TEST(RylReadImageFromGif, ConstantImageOfLongStrings) {
  GifFile gif;
  gif.width = 1000;
  gif.height = 100;
  gif.images.push_back(image_of(1000, 100, Bytes(100000, 3), 2));
  const Read r = read_at(vornex::test::encode_gif(gif), 24, 100, 1000);
  ASSERT_TRUE(r.made);
  EXPECT_EQ(r.pixels, Bytes(100000, 3));
}

TEST(RylReadImageFromGif, InterlacedRowsArriveInPassOrder) {
  // A 1 x 10 image whose stored pixels are 0..9: row r shows the index at which it came.
  GifFile gif;
  // One pixel per row makes the value in each row the order of its arrival.
  gif.width = 1;
  gif.height = 10;
  GifImage im;
  im.width = 1;
  im.height = 10;
  im.interlace = true;
  // Values up to 9 need 4 bits.
  im.min_code_size = 4;
  // The codes are given directly instead of through indices, so the stored order is 0 to 9 by
  // construction and does not depend on how the encoder arranges interlaced rows.
  im.data =
      vornex::test::gif_data_blocks(vornex::test::gif_lzw_codes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4));
  gif.images.push_back(im);
  const Read r = read_at(vornex::test::encode_gif(gif), 24, 10, 1, true);
  // Rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9 received pixels 0 to 9.
  EXPECT_EQ(r.pixels, (Bytes{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
}

// A hand-made code stream for an image one row high, with the pixels and messages it must give.
// Pixels that the stream never reaches are expected as 0.
struct CodeCase {
  const char* name;
  int width;
  // Each pair is a code and its width in bits; the widths must grow just where the decoder's do,
  // or all later codes are misread.
  std::vector<std::pair<int, int>> codes;  // with min code size 2 unless said
  int min_code_size;
  bool terminate;  // the zero-length block follows the codes
  Bytes pixels;
  const char* messages;
};

// In LeadingClears, codes 2 and 3 add entries 6 and 7, so the end code already takes 4 bits. In
// CodeBeyondNextFree, 7 arrives while 6 is the next free entry and is read as the last string plus
// its first pixel: 1, then 1 1. In CircularEntry, 1 gives 1, the first 7 gives 1 1 and the second
// 0 0 1; the third is reported, and the last two pixels stay 0. TooMuchData has three colours for
// two pixels, so the 3 is dropped with a message.
const CodeCase kCodeCases[] = {
    // Clear 4, end 5, first free entry 6; codes are 3 bits until the table reaches 8.
    {"LeadingClears",
     3,
     {{4, 3}, {4, 3}, {4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}},
     2,
     true,
     {1, 2, 3},
     ""},
    {"CodeBeyondNextFree", 3, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}, 2, true, {1, 1, 1}, ""},
    {"ClearInsideData",
     4,
     {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {0, 3}, {5, 3}},
     2,
     true,
     {1, 2, 3, 0},
     ""},
    {"CircularEntry",
     8,
     {{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}, {5, 4}},
     2,
     true,
     {1, 1, 1, 0, 0, 1, 0, 0},
     "RylGifLWZReadByte: circular table entry BIG ERROR\n"},
    // Min code size 3: clear 8, end 9, 4-bit codes; 16 bits fill two bytes exactly.
    {"RanOffTheEnd",
     5,
     {{8, 4}, {1, 4}, {2, 4}, {3, 4}},
     3,
     true,
     {1, 2, 3, 0, 0},
     "RylGifGetCode: ran off the end of my bits\n"},
    {"BlockCountUnreadable",
     5,
     {{8, 4}, {1, 4}, {2, 4}, {3, 4}},
     3,
     false,
     {1, 2, 3, 0, 0},
     "RylGifGetDataBlock: error in getting DataBlock size\n"},
    {"EndCodeWithoutZeroBlock",
     3,
     {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}},
     2,
     false,
     {1, 2, 3},
     "RylGifGetDataBlock: error in getting DataBlock size\n"
     "RylGifLWZReadByte: missing EOD in data stream (common occurence)\n"},
    {"TooMuchData",
     2,
     {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}},
     2,
     true,
     {1, 2},
     "RylGifReadImage: too much input data, ignoring extra...\n"},
    {"FirstCodeNotAColour", 2, {{4, 3}, {6, 3}, {1, 3}, {5, 3}}, 2, true, {0, 0}, ""},
};

class GifCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(GifCodes, DecodeAsTheReaderDefines) {
  const CodeCase& c = GetParam();
  GifFile gif;
  gif.width = c.width;
  gif.height = 1;
  GifImage im;
  im.width = c.width;
  im.height = 1;
  im.min_code_size = c.min_code_size;
  im.data = vornex::test::gif_data_blocks(vornex::test::gif_pack_codes(c.codes), 255, c.terminate);
  gif.images.push_back(im);
  // Without the zero-length block the trailer must go too; its byte 0x3b would otherwise be read
  // as the count of another block, and the file would not end right after the codes.
  gif.trailer = c.terminate;
  const Read r = read_at(vornex::test::encode_gif(gif), 24, 1, c.width);
  // An image comes back even for streams that end early or contain a circular entry; the trouble
  // shows only in the messages and the zero pixels.
  ASSERT_TRUE(r.made) << r.messages;
  EXPECT_EQ(r.pixels, c.pixels);
  EXPECT_EQ(r.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Streams, GifCodes, testing::ValuesIn(kCodeCases),
                         [](const testing::TestParamInfo<CodeCase>& i) {
                           return std::string(i.param.name);
                         });

// Both sizes come from the label and may not fit the file. 60000 x 60000 is 3.6 thousand million,
// more than a 32-bit signed integer holds, so the product must not be formed in that type. 3000 x
// 3000 fits the type but is far beyond what this tiny file could expand to. The message gives
// samples before lines, the reverse of the fields here.
TEST(RylReadImageFromGif, RefusesSizesTheDataCannotHold) {
  const Bytes file = vornex::test::encode_gif(small_gif());
  const struct {
    std::int32_t lines;
    std::int32_t samples;
    const char* message;
  } cases[] = {
      {0, 4,
       "RylGifReadImage: an image of 4 x 0 pixels is empty or larger than its data could hold\n"},
      {3, 0,
       "RylGifReadImage: an image of 0 x 3 pixels is empty or larger than its data could hold\n"},
      {60000, 60000,
       "RylGifReadImage: an image of 60000 x 60000 pixels is empty or larger than its data could "
       "hold\n"},
      {3000, 3000,
       "RylGifReadImage: an image of 3000 x 3000 pixels is empty or larger than its data could "
       "hold\n"},
  };
  for (const auto& c : cases) {
    const Read r = read_at(file, 24, c.lines, c.samples);
    EXPECT_FALSE(r.made);
    EXPECT_EQ(r.messages, c.message);
  }
}

TEST(RylReadImageFromGif, ChecksEncodingTypeAndFile) {
  MessageCapture capture;
  TEVTREE* node = TevNewObject("GIF_IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // The node has no ENCODING_TYPE yet. The file does not exist either, but the expected message is
  // about the keyword, so the label is checked before the file is opened.
  EXPECT_EQ(RylReadImageFromGif("x.gif", 0, 1, 1, node), nullptr);
  RyStrtoKwdValue("ENCODING_TYPE", node, "HFD");
  EXPECT_EQ(RylReadImageFromGif("x.gif", 0, 1, 1, node), nullptr);
  // GIF is recognised as the image reader recognises it: quotes removed, any case; a
  // longer text that only contains it is not GIF.
  RyStrtoKwdValue("ENCODING_TYPE", node, "GIF87");
  EXPECT_EQ(RylReadImageFromGif("x.gif", 0, 1, 1, node), nullptr);
  for (const char* spelling : {"GIF", "\"GIF\"", "gif"}) {
    RyStrtoKwdValue("ENCODING_TYPE", node, spelling);
    // Reaching the message about opening the file proves that the spelling was accepted.
    EXPECT_EQ(RylReadImageFromGif("/nonexistent/x.gif", 0, 1, 1, node), nullptr);
  }
  // Six messages in the order of the six calls. The space before the line end after the file name
  // is part of the text.
  EXPECT_EQ(capture.text(),
            "RylReadImageFromGif: Couldn't find ENCODING_TYPE = GIF!\n"
            "RylReadImageFromGif: ENCODING_TYPE must be GIF!\n"
            "RylReadImageFromGif: ENCODING_TYPE must be GIF!\n"
            "RylReadImageFromGif: couldn't open /nonexistent/x.gif \n"
            "RylReadImageFromGif: couldn't open /nonexistent/x.gif \n"
            "RylReadImageFromGif: couldn't open /nonexistent/x.gif \n");
  TevFreeTree(node);
}

TEST(GifReader, DamagedFilesNeverBreakTheReader) {
  // Random damage to real files, read both as a label and as an image; the sanitizer build
  // checks every access, and every read must end.
  GifFile gif;
  // The image is 30 x 20 to match the size asked for in every read below, and it is stored once
  // interlaced and once plain.
  gif.width = 30;
  gif.height = 20;
  gif.global_table = vornex::test::gif_color_table(16);
  GifImage a = image_of(30, 20, pattern(30, 20, 16, 11), 4);
  a.interlace = true;
  gif.images.push_back(a);
  gif.images.push_back(image_of(30, 20, pattern(30, 20, 16, 12), 4));
  const Bytes good = vornex::test::encode_gif(gif);
  // The fixed seed makes a failing trial repeat on the next run.
  std::mt19937 rng(5);
  ScratchDir dir;
  for (int trial = 0; trial < 300; ++trial) {
    Bytes file = good;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      file[rng() % file.size()] = static_cast<std::uint8_t>(rng());
    }
    // About one file in four is also cut, to any length from 0 up to one byte less than the whole.
    if (rng() % 4 == 0) file.resize(rng() % file.size());
    dir.write("d.gif", file);
    const std::string path = dir.file("d.gif");
    // Damage gives unpredictable messages, so they are captured but not compared.
    MessageCapture quiet;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    TEVTREE* root = RylCreateTEVTreeFromGif(f, path.c_str());
    std::fclose(f);
    if (root != nullptr) TevFreeTree(root);
    TEVTREE* node = TevNewObject("GIF_IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    RyStrtoKwdValue("ENCODING_TYPE", node, "GIF");
    // Interlace alternates by trial regardless of how the stored image is arranged, so both row
    // orders meet damaged data.
    RyStrtoKwdValue("INTERLACE", node, trial % 2 == 0 ? "1" : "0");
    // The offset is drawn from the undamaged length plus 10, so a read may start in the header, in
    // the middle of the codes or beyond the end of the file.
    const std::int32_t offset = static_cast<std::int32_t>(rng() % (good.size() + 10));
    RY_Object* obj = RylReadImageFromGif(path.c_str(), offset, 20, 30, node);
    if (obj != nullptr) {
      // A returned object has the full 20 x 30 = 600 bytes even if its data ended early.
      EXPECT_EQ(obj->size, 600);
      RyDeleteObject(obj);
    }
    TevFreeTree(node);
  }
}

}  // namespace
