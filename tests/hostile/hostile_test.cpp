// Damaged and hostile input files run through the real vornex binary with a memory, CPU
// time, file size and wall-clock limit: each must end with its exit code and the one line
// of standard error that tells what went wrong, never with a crash, a hang or a kill.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/camera_encoder.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/hfd_encoder.h"
#include "support/random_pipe.h"
#include "support/records.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORNEX_HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Two spellings are needed for one fact: GCC defines __SANITIZE_ADDRESS__, while Clang answers
// through __has_feature. The question stands in an #if of its own because a preprocessor without
// __has_feature could not parse it as part of the #elif condition above.
#define VORNEX_HOSTILE_ASAN 1
#endif
#endif

namespace {

namespace t = vornex::test;
using t::ScratchDir;
using Args = std::vector<std::string>;

#ifndef VORNEX_HOSTILE_ASAN
// Defined for the normal build alone, since the sanitizer branch of run_limited never uses it. The
// braces make the shift 64 bits wide: 2 << 30 is 2147483648, one more than a 32-bit int holds.
constexpr std::uint64_t kMemoryBytes = std::uint64_t{2} << 30;  // address space of a normal build
#endif
constexpr std::uint64_t kFileBytes = std::uint64_t{256} << 20;  // the largest file a run may write
// One value serves both limits. CPU time ends a busy loop, and wall-clock time ends a run that
// merely waits and so uses no CPU.
constexpr int kSeconds = 60;  // CPU and wall-clock time of one run

// Runs vornex in `dir` under the limits. A sanitizer build cannot live in a small address
// space, so there the allocator's own limits stand in for it: allocations beyond the limit
// fail (and the program reports its out-of-memory text) and a resident size beyond it ends
// the run with a report.
t::RunResult run_limited(const ScratchDir& dir, const Args& args) {
  t::RunLimits limits;
  limits.timeout_seconds = kSeconds;
  limits.cpu_seconds = kSeconds;
  limits.file_bytes = kFileBytes;
#ifdef VORNEX_HOSTILE_ASAN
  // Leak detection is off because a leak report at exit would change the exit code that the cases
  // compare. With allocator_may_return_null an oversized request gives null, as in a normal build,
  // instead of ending the process. The two values of 2048 MB repeat the 2 GiB of kMemoryBytes, so
  // change them together.
  limits.environment = {{"ASAN_OPTIONS",
                         "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=2048:"
                         "hard_rss_limit_mb=2048"}};
#else
  limits.address_space_bytes = kMemoryBytes;
#endif
  return t::run_program_with(t::vornex_binary(), dir, args, limits);
}

// The last line of `text`, without its line end.
std::string last_line(std::string text) {
  // Just one line end is removed: "a\nb\n" gives "b", but "a\n\n" gives an empty string. Empty
  // text comes back empty, and text without a line break comes back whole.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Compares whole lines, not substrings, so an expected text must match to the last blank. A final
// line without a line end counts too, because getline still returns it.
bool has_line(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

// ---- Builders ----

const Args kImageArgs = {"-if", "IMAGE.IMG"};
// The order matters, because the cases replace entries through with() by position: 0 is LINES, 1
// is LINE_SAMPLES and 2 is SAMPLE_BITS. The image takes 3 x 4 x 1 = 12 bytes, which is the default
// data size of image8.
const std::vector<std::string> kBase8 = {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8",
                                         "SAMPLE_TYPE = UNSIGNED_INTEGER"};

std::string bytes_of(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Builds a label with its data attached. The data bytes step by 7 (0, 7, 14 and so on) and wrap
// past 255, so neighbouring pixels differ. Nothing ties data_bytes to the keywords: a case that
// declares another size decides for itself whether the data fits.
std::string image8(const std::vector<std::string>& keywords = kBase8, int record_bytes = 64,
                   std::size_t data_bytes = 12) {
  std::string data;
  for (std::size_t i = 0; i < data_bytes; ++i) data += static_cast<char>(i * 7);
  return t::attached_fixed(keywords, data, record_bytes);
}

// Works on its own copy of the list, so kBase8 stays as it is for the next case. The index is not
// checked and must lie inside the list.
std::vector<std::string> with(std::vector<std::string> keywords, std::size_t index,
                              const std::string& keyword) {
  keywords[index] = keyword;
  return keywords;
}

// Replaces the label line that begins with `start` by `line`, taking the difference in
// length out of (or adding it to) the blanks that pad the label to whole records, so that
// the data stays where it was.
std::string patch_label(std::string file, const std::string& start, const std::string& line) {
  // The first match anywhere in the file is taken, and everything up to its line end is replaced.
  // When nothing matches, the second search starts at npos and also fails, so the check below
  // catches both and a case cannot run with an unchanged label.
  const std::size_t at = file.find(start);
  const std::size_t eol = file.find("\r\n", at);
  if (at == std::string::npos || eol == std::string::npos) throw std::runtime_error("no " + start);
  const std::size_t old_length = eol - at;
  file.replace(at, old_length, line);
  // The padding starts after the five bytes of "END\r\n"; "END_OBJECT = ..." does not match this
  // search. Going from RECORD_BYTES = 64 to RECORD_BYTES = 2147483647 adds 8 characters, so 8
  // blanks go; RECORD_BYTES = 0 is one shorter, so one blank is added. The label must have an END
  // line and at least as many blanks after it as the line grows.
  const std::size_t pad = file.find("END\r\n") + 5;
  if (line.size() > old_length) {
    file.erase(pad, line.size() - old_length);
  } else {
    file.insert(pad, old_length - line.size(), ' ');
  }
  return file;
}

// Writes IMAGE.IMG and gives the arguments that convert it.
std::function<Args(const ScratchDir&)> image_file(std::function<std::string()> make) {
  // The file is built when the test runs, not when the list of cases is made, so the big inputs
  // take memory just during their own test. The builder is captured by value because the returned
  // function outlives this call.
  return [make](const ScratchDir& dir) {
    dir.write("IMAGE.IMG", make());
    return kImageArgs;
  };
}

// The cut function sees the complete file and returns how many bytes to keep, so a case can search
// for a structure and stop at it. A search that finds nothing returns npos, and resize then throws
// instead of leaving the file uncut.
std::function<Args(const ScratchDir&)> truncated(
    std::function<std::string()> make, std::function<std::size_t(const std::string&)> cut) {
  return image_file([make, cut] {
    std::string file = make();
    file.resize(cut(file));
    return file;
  });
}

// An HFD image of two 4-pixel lines in variable-length records behind its histogram.
std::string hfd_file(const std::string& items, const std::string& counts,
                     const std::vector<std::string>& lines = {std::string("\x80\x00", 2),
                                                              std::string("\x80\xff", 2)},
                     const char* record_type = "VARIABLE_LENGTH") {
  std::vector<std::string> label = {
      "KAL_VERSION_ID = KAL3",
      std::string("RECORD_TYPE = ") + record_type,
      "RECORD_BYTES = 2044",
      "^ENCODING_HISTOGRAM = 0",
      "^IMAGE = 0",
      "OBJECT = ENCODING_HISTOGRAM",
      "  ITEMS = " + items,
      "  ITEM_TYPE = VAX_INTEGER",
      "  ITEM_BITS = 32",
      "END_OBJECT = ENCODING_HISTOGRAM",
      "OBJECT = IMAGE",
      "  LINES = 2",
      "  LINE_SAMPLES = 4",
      "  SAMPLE_BITS = 8",
      "  SAMPLE_TYPE = UNSIGNED_INTEGER",
      "  ENCODING_TYPE = \"HUFFMAN_FIRST_DIFFERENCE\"",
      "END_OBJECT = IMAGE",
      "END",
  };
  // Each label line is one record and pointers count records from 1, so the pointers can be filled
  // in once the number of lines is known. The 18 lines here put the histogram at record 19 and the
  // first image line at record 20. Entries 3 and 4 must stay the two pointers, and the counts must
  // stay one record. Its 511 items of 32 bits make 2044 bytes, the declared RECORD_BYTES.
  const auto n = static_cast<int>(label.size());
  label[3] = "^ENCODING_HISTOGRAM = " + std::to_string(n + 1);
  label[4] = "^IMAGE = " + std::to_string(n + 2);
  label.push_back(counts);
  label.insert(label.end(), lines.begin(), lines.end());
  return t::variable_records(label);
}

// The fill comes first, so the pairs in `set` override it. An index is used unchecked and must lie
// inside the array.
std::string counts_of(std::int32_t fill, const std::vector<std::pair<int, std::int32_t>>& set) {
  t::HfdCounts counts{};
  counts.fill(fill);
  for (const auto& [i, v] : set) counts[static_cast<std::size_t>(i)] = v;
  return bytes_of(t::hfd_count_bytes(counts));
}

// The sound starting point for the GIF cases: 16 pixels, all of colour 1. The minimum code size of
// 2 fits the 4 colours and makes 4 the clear code and 5 the end code, which the hand-packed data
// in the cases relies on.
t::GifFile small_gif() {
  t::GifFile gif;
  gif.width = 4;
  gif.height = 4;
  gif.global_table = t::gif_color_table(4);
  t::GifImage image;
  image.width = 4;
  image.height = 4;
  image.min_code_size = 2;
  image.indices = std::vector<std::uint8_t>(16, 1);
  gif.images.push_back(image);
  return gif;
}

// The change is applied before encoding, so a case alters fields by name and need not know their
// byte offsets in the file.
std::string gif_with(std::function<void(t::GifFile&)> change) {
  t::GifFile gif = small_gif();
  change(gif);
  return bytes_of(t::encode_gif(gif));
}

// The data always encodes 32 lines of 16 samples (512 pixels of value 90), whatever lines_keyword
// declares, so a case can make label and data disagree. A keep_data of 0 means no cut, not empty
// data.
std::string clementine_image(const std::string& lines_keyword, std::size_t keep_data = 0) {
  const t::ClementineTables tables = t::clementine_tables(64, 16);
  std::string data =
      bytes_of(t::encode_clementine(tables, 32, 16, std::vector<std::uint8_t>(512, 90)));
  if (keep_data != 0) data.resize(keep_data);
  return t::attached_fixed({lines_keyword, "LINE_SAMPLES = 16", "SAMPLE_BITS = 8",
                            "SAMPLE_TYPE = UNSIGNED_INTEGER", "ENCODING_TYPE = \"CLEM-JPEG-1\""},
                           data, 128);
}

// The label declares 2 x 3 samples of 16 bits, 12 bytes once decoded; the caller gives the encoded
// bytes.
std::string previous_pixel_image(const std::string& data) {
  return t::attached_fixed({"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 16",
                            "SAMPLE_TYPE = MSB_INTEGER", "ENCODING_TYPE = PREVIOUS_PIXEL"},
                           data, 16);
}

// A camera file of two uncompressed 32 x 16 fragments, the second changed by `change`.
std::function<Args(const ScratchDir&)> camera_file(
    std::function<void(std::vector<t::CameraFragment>&)> change, std::size_t keep = 0) {
  // Both fragments are handed to `change` after the defaults are set, so a case can alter either
  // one. By default they are numbers 0 and 1, filled with 10 and 50, and their 16 lines each make
  // up the 32 image lines. A keep of 0 leaves the file whole; other values count bytes from its
  // start.
  return [change, keep](const ScratchDir& dir) {
    std::vector<t::CameraFragment> frags(2);
    for (int i = 0; i < 2; ++i) {
      frags[i].number = i;
      frags[i].width = 32;
      frags[i].fragment_lines = 16;
      frags[i].image_lines = 32;
      frags[i].data = std::vector<std::uint8_t>(512, static_cast<std::uint8_t>(40 * i + 10));
    }
    frags[1].last = true;
    change(frags);
    std::string file =
        t::camera_file(t::camera_label(t::default_camera_label_lines(32, 32)), frags);
    if (keep != 0) file.resize(keep);
    dir.write("CAMERA.IMQ", file);
    return Args{"-m", "-if", "CAMERA.IMQ"};
  };
}

// `make` writes the input files into the scratch directory and returns the arguments for the run.
// `line` may stand anywhere in standard error but must match a whole line. It is a bare pointer,
// so it has to be a literal or a constant that outlives the list.
struct HostileCase {
  const char* name;
  std::function<Args(const ScratchDir&)> make;
  int exit_code;
  const char* line;  // the decisive line of standard error
};

const char* const kReadFailed = "ERROR - Read image failed.";
const char* const kLabelFailed = "ERROR - From RyReadLabelFile";
const char* const kNoImage = "ERROR - Find image object failed.";
// This line goes with exit code 0 as well as 16: the source may run out after part of the image
// was read, and the run can still give a picture.
const char* const kAborting = "RyReadImage: RylReadStream returned error, aborting.";

std::vector<HostileCase> cases() {
  std::vector<HostileCase> c;
  // ---- The label file itself ----
  c.push_back({"EmptyFile", image_file([] { return std::string(); }), 2,
               "RylOpenStream: FREAD() failed to read 6 bytes to determine actual record type."});
  // Writing a file inside FOLDER is what brings the directory into being; its content does not
  // matter.
  c.push_back({"LabelIsADirectory",
               [](const ScratchDir& dir) {
                 dir.write("FOLDER/x", std::string("x"));
                 return Args{"-if", "FOLDER"};
               },
               2,
               "RylOpenStream: FREAD() failed to read 6 bytes to determine actual record type."});
  c.push_back({"LabelIsDevZero",
               [](const ScratchDir&) {
                 return Args{"-if", "/dev/zero"};
               },
               2,
               "RyParseLabelFile: no END record in the first 4194304 bytes of label, aborting."});
  // The 9437184 zero bytes are 4718592 empty two-byte length words. Either count is above 4194304,
  // so the run meets the bound before the end of the file.
  c.push_back({"EmptyRecordsWithoutEnd",
               image_file([] { return std::string(std::size_t{9} << 20, '\0'); }), 2,
               "RyParseLabelFile: no END record in the first 4194304 bytes of label, aborting."});
  c.push_back({"RecordLabelEndsBeforeEnd", image_file([] {
                 return t::variable_records({"KAL_VERSION_ID = KAL3", "A = 1"});
               }),
               2, "RyParseLabelFile: RylReadStream returned error, aborting."});
  // The first length word is zero, an empty record. The second claims 510 bytes, or more if read
  // in the other byte order, while four bytes follow. The explicit length of 4 is needed because
  // the literal begins with zero bytes, which would otherwise end the string.
  c.push_back({"LengthWordPastTheFile",
               image_file([] { return std::string("\x00\x00\xfe\x01", 4) + "ABCD"; }), 2,
               "RyParseLabelFile: RylReadStream returned error, aborting."});
  // ---- Truncated at each structure boundary ----
  c.push_back({"CutInsideTheFirstStatement",
               truncated([] { return image8(); }, [](auto&) { return 6; }), 3, kNoImage});
  c.push_back(
      {"CutBeforeTheImageObject",
       truncated([] { return image8(); }, [](const std::string& f) { return f.find("OBJECT"); }), 3,
       kNoImage});
  // Unlike the cut before OBJECT, this one keeps the image keywords. The object is found and the
  // run gets as far as reading the data, so the code is 16 and not 3.
  c.push_back({"CutBeforeEndObject",
               truncated([] { return image8(); },
                         [](const std::string& f) { return f.find("END_OBJECT"); }),
               16, kAborting});
  c.push_back({"CutAfterEnd",
               truncated([] { return image8(); },
                         [](const std::string& f) { return f.find("END\r\n") + 5; }),
               16, kAborting});
  // The one data record of 64 bytes holds the 12 image bytes and zeros after them.
  c.push_back(
      {"CutInsideTheFirstRecord",
       truncated([] { return image8(); }, [](const std::string& f) { return f.size() - 64 + 6; }),
       0, kAborting});
  c.push_back(
      {"CutInsideTheRecordAfterTheImage",
       truncated([] { return image8(); }, [](const std::string& f) { return f.size() - 1; }), 0,
       "File may have been corrupted by network transfer from another machine."});
  // At 64 samples a line fills exactly one 64-byte record, and the three lines take 192 bytes.
  // Dropping the last 128 leaves the first line whole, and that is enough for exit code 0 and a
  // picture.
  c.push_back({"CutAfterTheFirstLine",
               truncated([] { return image8(with(kBase8, 1, "LINE_SAMPLES = 64"), 64, 192); },
                         [](const std::string& f) { return f.size() - 128; }),
               0, kAborting});
  // ---- Sizes of 0, of 2^31 - 1, negative and too large ----
  c.push_back({"LinesZero", image_file([] { return image8(with(kBase8, 0, "LINES = 0")); }), 16,
               kReadFailed});
  c.push_back({"LinesNegative", image_file([] { return image8(with(kBase8, 0, "LINES = -1")); }),
               16, kReadFailed});
  // The value itself fits a signed 32-bit integer, but its product with the 4 samples of a line,
  // 8589934588, does not.
  c.push_back({"LinesLargest",
               image_file([] { return image8(with(kBase8, 0, "LINES = 2147483647")); }), 16,
               kReadFailed});
  c.push_back({"LineSamplesLargest",
               image_file([] { return image8(with(kBase8, 1, "LINE_SAMPLES = 2147483647")); }), 16,
               kReadFailed});
  c.push_back({"LinesSmallest",
               image_file([] { return image8(with(kBase8, 0, "LINES = -2147483648")); }), 16,
               kReadFailed});
  // 4294967297 is 2^32 + 1, which would turn into a plausible 1 if cut to 32 bits. The expected
  // message shows that the keyword counts as missing instead.
  c.push_back({"LinesPast32Bits",
               image_file([] { return image8(with(kBase8, 0, "LINES = 4294967297")); }), 16,
               "RyGetImageKeywords: LINES keyword missing."});
  c.push_back({"SampleBitsLargest",
               image_file([] { return image8(with(kBase8, 2, "SAMPLE_BITS = 2147483647")); }), 16,
               kReadFailed});
  c.push_back({"SampleBitsOdd",
               image_file([] { return image8(with(kBase8, 2, "SAMPLE_BITS = 7")); }), 16,
               kReadFailed});
  c.push_back({"ImagePointerZero",
               image_file([] { return patch_label(image8(), "^IMAGE =", "^IMAGE = 0"); }), 16,
               "RyGetFileKeywords: start location 0 of ^IMAGE is out of range."});
  // The number fits 32 bits, but the byte offset does not: (2147483647 - 1) x 64 is 137438953344.
  c.push_back({"ImagePointerLargestRecord",
               image_file([] { return patch_label(image8(), "^IMAGE =", "^IMAGE = 2147483647"); }),
               16, "RyGetFileKeywords: start location 2147483647 of ^IMAGE is out of range."});
  // With <BYTES> the number is already a byte position and is not multiplied by the record size.
  // It passes the range check that stops the record form above, and the run fails later, when it
  // reads past the end of the file.
  c.push_back({"ImagePointerLargestByte", image_file([] {
                 return patch_label(image8(), "^IMAGE =", "^IMAGE = 2147483647 <BYTES>");
               }),
               16, kAborting});
  c.push_back({"RecordBytesZero", image_file([] {
                 return patch_label(image8(), "RECORD_BYTES = 64", "RECORD_BYTES = 0");
               }),
               16, "RyGetFileKeywords: invalid RECORD_BYTES value: 0."});
  c.push_back({"RecordBytesNegative", image_file([] {
                 return patch_label(image8(), "RECORD_BYTES = 64", "RECORD_BYTES = -1");
               }),
               16, "RyGetFileKeywords: invalid RECORD_BYTES value: -1."});
  c.push_back({"RecordBytesLargest", image_file([] {
                 return patch_label(image8(), "RECORD_BYTES = 64", "RECORD_BYTES = 2147483647");
               }),
               16, kReadFailed});
  // 40000 x 40000 samples of one byte are the 1600000000 bytes in the message. The 64 bytes held
  // are the 12 data bytes padded to one record.
  c.push_back({"GigabytesDeclaredByATinyFile", image_file([] {
                 return image8({"LINES = 40000", "LINE_SAMPLES = 40000", "SAMPLE_BITS = 8",
                                "SAMPLE_TYPE = UNSIGNED_INTEGER"});
               }),
               16,
               "RyReadImage: the image needs 1600000000 bytes but IMAGE.IMG holds only 64 bytes "
               "from its start."});
  // A large image must be at least half held by its file: at the bound and one short.
  c.push_back({"LargeImageHalfHeldReads", image_file([] {
                 // The image needs 4100 x 4100 = 16810000 bytes, and 2050 lines are 8405000,
                 // exactly half. Records as long as a line keep padding from adding to the amount
                 // held. The read still runs out of data, hence the aborting line beside exit code
                 // 0.
                 return image8({"LINES = 4100", "LINE_SAMPLES = 4100", "SAMPLE_BITS = 8",
                                "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                               4100, 4100 * 2050);
               }),
               0, kAborting});
  // One line fewer gives 4100 x 2049 = 8400900 bytes, just under half, and the image is refused
  // before it is read.
  c.push_back({"LargeImageLessThanHalfHeld", image_file([] {
                 return image8({"LINES = 4100", "LINE_SAMPLES = 4100", "SAMPLE_BITS = 8",
                                "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                               4100, 4100 * 2049);
               }),
               16,
               "RyReadImage: the image needs 16810000 bytes but IMAGE.IMG holds only 8400900 bytes "
               "from its start."});
  // ---- Files that point at themselves, at folders and at devices ----
  c.push_back({"ImagePointsAtItsOwnLabel", image_file([] {
                 // "Reading Label" also appears in ordinary runs, so in the cases that expect it
                 // the weight lies on exit code 0 and on the output decoding as a JPEG.
                 return patch_label(image8(), "^IMAGE =", "^IMAGE = \"IMAGE.IMG\"");
               }),
               0, "Reading Label"});
  c.push_back({"StructureIncludesItsOwnFile", image_file([] {
                 std::vector<std::string> k = kBase8;
                 k.emplace_back("^STRUCTURE = \"IMAGE.IMG\"");
                 return image8(k);
               }),
               0, "Reading Label"});
  // The expected line ends with a blank after DATA. It belongs to the message, and has_line would
  // not match without it.
  c.push_back({"DataFileIsADirectory",
               [](const ScratchDir& dir) {
                 dir.write("DATA/x", std::string("x"));
                 dir.write("IMAGE.IMG", patch_label(image8(), "^IMAGE =", "^IMAGE = \"DATA\""));
                 return kImageArgs;
               },
               16, "RyGetFileKeywords: couldn't find DATA "});
  // The image needs 1000000 bytes from a source that has no end, so a reader that waited for the
  // end of the file would run into the time limit.
  c.push_back({"DataFileIsDevZero", image_file([] {
                 return patch_label(image8({"LINES = 1000", "LINE_SAMPLES = 1000",
                                            "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"}),
                                    "^IMAGE =", "^IMAGE = \"/dev/zero\"");
               }),
               0, "Reading Label"});
  // Depth is what counts here: 100000 levels would exhaust the stack of a reader that recursed
  // without a bound. The text is about 2.8 MB, well below the 16777216 bytes at which a label is
  // cut short. The nest is passed as a single label line, so its own last line end is removed.
  c.push_back({"DeeplyNestedObjects", image_file([] {
                 std::string nest;
                 for (int i = 0; i < 100000; ++i) nest += "OBJECT = A\r\n";
                 for (int i = 0; i < 100000; ++i) nest += "END_OBJECT = A\r\n";
                 nest.resize(nest.size() - 2);
                 return t::attached_fixed(kBase8, std::string(12, 'x'), 512, {nest});
               }),
               0, "Reading Label"});
  // ---- HFD ----
  c.push_back({"HfdItemsLargest", image_file([] {
                 return hfd_file("2147483647", counts_of(0, {{254, 5}, {255, 9}}));
               }),
               16, "RyReadImage: couldn't read encoding histogram for HFD compressed image."});
  c.push_back({"HfdAllCountsZero", image_file([] { return hfd_file("511", counts_of(0, {})); }), 16,
               "RyReadImage: RylCreateHFDTree returned NULL."});
  // The smallest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit an int
  // before the minus sign is applied. With every count at that value, adding any two leaves the
  // 32-bit range.
  c.push_back({"HfdCountsNegative",
               image_file([] { return hfd_file("511", counts_of(-2147483647 - 1, {})); }), 0,
               "Reading Label"});
  c.push_back({"HfdCountsLargest",
               image_file([] { return hfd_file("511", counts_of(2147483647, {})); }), 0,
               "Reading Label"});
  c.push_back({"HfdEmptyLineRecord", image_file([] {
                 return hfd_file("511", counts_of(0, {{254, 5}, {255, 9}}), {"", ""});
               }),
               16, "RylHFDDecompress: invalid inputs!"});
  // The counts that are there are read; the image's records are gone.
  c.push_back({"HfdHistogramCut",
               truncated([] { return hfd_file("511", counts_of(1, {})); },
                         [](const std::string& f) { return f.size() - 1000; }),
               16, kAborting});
  // ---- GIF ----
  c.push_back({"GifCutInTheScreenDescriptor",
               truncated([] { return gif_with([](t::GifFile&) {}); }, [](auto&) { return 8; }), 2,
               "RylCreateTEVTreeFromGif: failed to read screen descriptor"});
  // The header and screen descriptor take 13 bytes and the table of 4 colours takes 12. The last 4
  // bytes are the image separator, the left position and half of the top position, so the read
  // fails inside the descriptor.
  c.push_back(
      {"GifCutInTheImageDescriptor",
       truncated([] { return gif_with([](t::GifFile&) {}); }, [](auto&) { return 13 + 12 + 4; }), 2,
       "RylCreateTEVTreeFromGif: couldn't read left/top/width/height"});
  c.push_back({"GifCutBeforeTheTrailer",
               truncated([] { return gif_with([](t::GifFile&) {}); },
                         [](const std::string& f) { return f.size() - 1; }),
               2, "RylCreateTEVTreeFromGif: EOF or read error on image data"});
  c.push_back(
      {"GifLargestDimensions", image_file([] {
         // The dimensions ask for 4294836225 pixels, but the data holds one. Its three codes of 3
         // bits are clear (4), colour 1 and end (5). The data is set by hand so that no array of
         // that many indices has to be built.
         return gif_with([](t::GifFile& g) {
           g.width = g.images[0].width = 65535;
           g.height = g.images[0].height = 65535;
           g.images[0].data = t::gif_data_blocks(t::gif_pack_codes({{4, 3}, {1, 3}, {5, 3}}));
         });
       }),
       16,
       "RylGifReadImage: an image of 65535 x 65535 pixels is empty or larger than its "
       "data could hold"});
  // Only the image width becomes 0; the screen stays 4 x 4. The data is a clear code followed
  // directly by the end code, a well-formed stream without pixels.
  c.push_back({"GifEmptyImage", image_file([] {
                 return gif_with([](t::GifFile& g) {
                   g.images[0].width = 0;
                   g.images[0].indices.clear();
                   g.images[0].data = t::gif_data_blocks(t::gif_pack_codes({{4, 3}, {5, 3}}));
                 });
               }),
               16,
               "RylGifReadImage: an image of 0 x 4 pixels is empty or larger than its data could "
               "hold"});
  // ---- Clementine ----
  c.push_back({"ClementineLinesLargest",
               image_file([] { return clementine_image("LINES = 2147483647"); }), 16, kReadFailed});
  // The label is intact and asks for 32 lines, but just the first 100 bytes of the encoded data
  // remain. The run is still expected to end with a picture.
  c.push_back({"ClementineCutInTheTables",
               image_file([] { return clementine_image("LINES = 32", 100); }), 0, "Reading Label"});
  // ---- Previous pixel ----
  c.push_back({"PreviousPixelFirstByteNot255", image_file([] {
                 return previous_pixel_image(std::string("\x0a\x80\x80\x80\x80\x80", 6));
               }),
               16, kReadFailed});
  c.push_back({"PreviousPixelEscapeAtTheEnd", image_file([] {
                 return previous_pixel_image(std::string("\xff\x01\x00\x80\xff", 5));
               }),
               0, "Reading Label"});
  // ---- Camera files ----
  c.push_back({"CameraLabelOnly", camera_file([](auto&) {}, 2048), 2, kLabelFailed});
  c.push_back({"CameraCutInTheData", camera_file([](auto&) {}, 2048 + 62 + 100), 16, kReadFailed});
  // The first fragment claims 2147483647 bytes of data but carries 512.
  c.push_back({"CameraDataLengthLargest",
               camera_file([](auto& f) { f[0].data_length = 0x7FFFFFFFu; }), 16, kReadFailed});
  c.push_back({"CameraWidthZero", camera_file([](auto& f) { f[0].width = 0; }), 2, kLabelFailed});
  // The second fragment has number 65535 where 1 would follow. The 32 image lines have room for
  // two fragments of 16, so one is padded, and not the 65534 that the gap in the numbers suggests.
  c.push_back({"CameraFragmentNumberLargest", camera_file([](auto& f) { f[1].number = 65535; }), 0,
               "padding 1 frags"});
  return c;
}

// GoogleTest finds this function through the namespace of HostileCase, so it must stay in the same
// one. Without it a failing case would be printed as raw bytes instead of by name.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileFiles : public testing::TestWithParam<HostileCase> {};

// The scratch directory has to outlive the run, because the arguments name files inside it. Both
// checks are EXPECTs, so a wrong exit code does not hide a missing message. The output is decoded
// just for exit code 0, the one code that promises a picture.
TEST_P(HostileFiles, EndWithTheirExitCodeAndMessage) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const Args args = c.make(dir);
  const t::RunResult r = run_limited(dir, args);
  EXPECT_EQ(r.exit_code, c.exit_code) << "standard error:\n" << r.err.substr(0, 4000);
  EXPECT_TRUE(has_line(r.err, c.line)) << "missing line: " << c.line << "\nstandard error:\n"
                                       << r.err.substr(0, 4000);
  if (c.exit_code == 0) {
    EXPECT_TRUE(t::decode_jpeg(r.out).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names,
                           // and each must be unique within the suite.
                           return std::string(info.param.name);
                         });

// A label that is a device giving random bytes without end (seeded, through a pipe, so the
// same bytes on every run). Whatever the bytes, the run ends with a refusal: read as text
// lines, the parse stops at its bound and finds no image object; read as variable-length
// records, the label ends at the first impossible record length or at the bound of record
// labels. Seed 54's stream has a zero second byte, which reads as records; the others
// read as text.
class EndlessRandomLabel : public testing::TestWithParam<std::uint64_t> {};

// The pipe object must stay alive for the whole run, since it feeds the label. This test is
// stricter than HostileFiles: the refusal must be the very last line, must pair with its own exit
// code (2 with the label error, 3 with the missing image object), and nothing may reach standard
// output.
TEST_P(EndlessRandomLabel, EndsWithARefusal) {
  ScratchDir dir;
  const t::RandomPipe source(dir, "random.lbl", GetParam());
  const t::RunResult r = run_limited(dir, {"-if", "random.lbl"});
  const std::string last = last_line(r.err);
  const bool refused =
      (r.exit_code == 2 && last == kLabelFailed) || (r.exit_code == 3 && last == kNoImage);
  EXPECT_TRUE(refused) << "exit " << r.exit_code << ", standard error:\n" << r.err.substr(0, 4000);
  EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, EndlessRandomLabel, testing::Values(1, 2, 3, 54));

}  // namespace
