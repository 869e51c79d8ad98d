// The decompressor's driver: the fragment loop of read_zan, the decoding of one fragment,
// and the process-wide state of the camera decompressor.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <new>
#include <span>
#include <vector>

#include "access/ry.h"
#include "camera/detail/decomp_none.h"
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "common/bytes.h"
#include "common/handles.h"

namespace vornex::camera {

namespace {
CameraState g_state;
}  // namespace

CameraState& camera_state() { return g_state; }

void reset_camera_state() {
  if (g_state.output != nullptr) std::fclose(g_state.output);
  std::FILE* messages = g_state.messages;
  g_state = CameraState{};
  g_state.messages = messages;
}

void set_camera_message_stream(std::FILE* stream) { g_state.messages = stream; }

void camera_message(const char* fmt, ...) {
  std::FILE* out = g_state.messages != nullptr ? g_state.messages : stderr;
  std::va_list args;
  va_start(args, fmt);
  std::vfprintf(out, fmt, args);
  va_end(args);
  std::fflush(out);
}

}  // namespace vornex::camera

namespace {

using vornex::camera::camera_message;
using vornex::camera::CameraState;

constexpr std::int64_t kLabelBytes = 2048;
constexpr int kHeaderBytes = 62;
constexpr std::int64_t kMemoryReadBytes = 512 * 480;  // also the size of one padded fragment
constexpr int kSyncPattern = 0xF0CA;

using Header = std::array<std::uint8_t, kHeaderBytes>;

// What one call of read_zan knows about the image.
struct Run {
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  int width = 0;
  std::int64_t declared_lines = 0;  // bytes 40-41 of the first header, times 16
  bool memory_read = false;
  std::int64_t total = 0;  // image bytes written
  // Zero bytes written in place of missing data never take the image past its declared
  // size: a lying header cannot make the output grow without bound.
  std::int64_t zero_room() const {
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(width) * declared_lines - total);
  }
};

struct ImageFreer {
  void operator()(std::uint8_t* p) const noexcept { RyFree(p); }
};
using Image = std::unique_ptr<std::uint8_t, ImageFreer>;

std::int64_t write_bytes(std::FILE* out, const std::uint8_t* bytes, std::int64_t count) {
  if (bytes == nullptr || count <= 0) return 0;
  return static_cast<std::int64_t>(std::fwrite(bytes, 1, static_cast<std::size_t>(count), out));
}

// Decodes one fragment and writes what it yields; returns the bytes written.
std::int64_t decode_fragment(Run& run, const Header& h, std::span<const std::uint8_t> data,
                             int& errors) {
  CameraState& state = vornex::camera::camera_state();
  const auto length = static_cast<std::int64_t>(data.size());
  if (run.memory_read) {
    return vornex::camera::decompNONE(run.output, data, kMemoryReadBytes, run.zero_room());
  }
  const std::int64_t fragment_lines = std::int64_t{vornex::load_le16(&h[6])} * 16;
  const int predictive = h[44] & 3;
  const int transform = (h[44] >> 2) & 3;
  const int table = h[45] & 0x0F;
  const int groups = (h[45] >> 5) + 1;
  const int spacing = vornex::load_le16(&h[48]);
  if (predictive != 0 && transform != 0) {
    camera_message("readzan: error: both pcomp and xcomp set, error %d", 1026);
    return 0;
  }
  if (predictive == 0 && transform == 0) {
    // A fragment shorter than its lines is written as far as it goes, then filled with 0.
    return vornex::camera::decompNONE(run.output, data, run.width * fragment_lines,
                                      run.zero_room());
  }
  int error = 0;
  if (transform != 0) {
    state.decoding_mode = 2;
    if (fragment_lines > 0x7FFFFFFF) return 0;
    Image image(transform_decomp_main(data.data(), length, static_cast<int>(fragment_lines),
                                      run.width, transform - 1, spacing, groups, &error));
    if (error != 0 || !image) return 0;
    return write_bytes(run.output, image.get(), run.width * fragment_lines);
  }

  state.decoding_mode = 1;
  auto gather = [&]() {
    try {
      state.gathered.insert(state.gathered.end(), data.begin(), data.end());
    } catch (const std::bad_alloc&) {
      camera_message("Read_zan decode: can't allocate temp space (%d bytes), error %d",
                     static_cast<int>(std::min<std::int64_t>(length, 0x7FFFFFFF)), 1027);
      return false;
    }
    return true;
  };
  // A fragment that ends the image and holds all its data is decoded where it lies: no
  // second copy of the data is made (nothing is read after the fragment that ends the
  // image, so nothing would be gathered after it).
  const bool alone = (h[13] & 2) != 0 && state.gathered.empty();
  if (!alone && !gather()) return 0;
  // The table named by the fragment that ends the image decodes the whole image.
  if (decodeTable(table) != 0) return 0;
  if ((h[13] & 2) == 0) return 0;
  const int lines = static_cast<int>(vornex::load_le16(&h[40])) * 16;
  int lines_decoded = 0;
  const std::uint8_t* coded = alone ? data.data() : state.gathered.data();
  const auto coded_length = alone ? length : static_cast<std::int64_t>(state.gathered.size());
  std::int64_t written = 0;
  {
    Image image(predictive_decomp_main(coded, coded_length, lines, run.width, kSyncPattern,
                                       predictive & 1, predictive & 2, &lines_decoded, &error,
                                       &errors));
    // A lost synchronisation still yields the lines decoded before it.
    if (image) written = write_bytes(run.output, image.get(), std::int64_t{lines_decoded} * run.width);
  }
  return written;
}

// Ends a call: the output is closed and the next call starts from a clean state.
struct CallEnd {
  ~CallEnd() {
    CameraState& state = vornex::camera::camera_state();
    if (state.output != nullptr) std::fclose(state.output);
    state.output = nullptr;
    state.first_fragment = true;
    std::vector<std::uint8_t>().swap(state.gathered);
    state.decoding_mode = 0;
  }
};

}  // namespace

int read_zan(const char* input_file_name, const char* output_file_name) {
  CameraState& state = vornex::camera::camera_state();
  CallEnd call_end;
  state.first_fragment = true;
  state.decoding_mode = 0;
  state.gathered.clear();

  vornex::FileHandle input(input_file_name != nullptr ? std::fopen(input_file_name, "rb")
                                                      : nullptr);
  if (!input) {
    camera_message("read zan can't open input file %s, error %d",
                   input_file_name != nullptr ? input_file_name : "", 1025);
    return 1025;
  }
  struct stat info {};
  const std::int64_t file_size =
      ::fstat(::fileno(input.get()), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;

  Run run;
  run.input = input.get();
  std::int64_t offset = 0;  // of the next fragment, from the end of the label
  int previous_number = -1;
  int errors = 0;
  int flags = 0;
  Header header{};
  bool have_header = false;
  std::vector<std::uint8_t> data;

  for (;;) {
    const Header last = header;
    bool got = false;
    const std::int64_t at = kLabelBytes + offset;
    if (at + kHeaderBytes <= file_size &&
        std::fseek(run.input, static_cast<long>(at), SEEK_SET) == 0) {
      got = std::fread(header.data(), 1, kHeaderBytes, run.input) == kHeaderBytes;
    }
    if (got && vornex::load_le32(&header[58]) == 0) got = false;
    if (!got) {
      header = last;
      // Predictive data is decoded only by a fragment marked last; when the file ends
      // without one, the last fragment is taken as such.
      if (have_header && state.decoding_mode == 1 && (header[13] & 2) == 0) {
        header[13] = static_cast<std::uint8_t>(header[13] | 2);
        run.total += decode_fragment(run, header, {}, errors);
      }
      break;
    }

    if (state.first_fragment) {
      run.width = header[43] * 16;
      run.declared_lines = std::int64_t{vornex::load_le16(&header[40])} * 16;
      int label_lines = static_cast<int>(run.declared_lines);
      run.memory_read = header[14] == 21 || header[14] == 22;
      if (run.memory_read) {
        run.width = 512;
        label_lines = 512;
      }
      int error = 0;
      if (write_header(run.width, label_lines, run.input, output_file_name, &error) != 0) {
        return error;
      }
      run.output = state.output;
      state.first_fragment = false;
    }
    // Every fragment is decoded with the first fragment's width (run.width); the header
    // itself stays as read, for its checksum.
    have_header = true;

    const int number = vornex::load_le16(&header[2]);
    const int missing = number - previous_number - 1;
    if (missing > 0 && (header[44] & 3) == 0) {
      const std::int64_t room = run.zero_room();
      const std::int64_t padded =
          std::min<std::int64_t>(missing, (room + kMemoryReadBytes - 1) / kMemoryReadBytes);
      camera_message("padding %d frags\n", static_cast<int>(padded));
      run.total += vornex::camera::write_zeros(run.output, padded * kMemoryReadBytes);
      ++errors;
      flags |= 4;
    }
    previous_number = number;

    const std::int64_t length = vornex::load_le32(&header[58]);
    if (length > file_size - (at + kHeaderBytes)) {
      ++errors;
      break;
    }
    try {
      data.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
      ++errors;
      break;
    }
    if (std::fread(data.data(), 1, data.size(), run.input) != data.size()) {
      ++errors;
      break;
    }
    const int checksum = std::fgetc(run.input);
    if (checksum == EOF ||
        CheckSum(header.data(), data.data(), length, static_cast<std::uint8_t>(checksum)) == 0) {
      ++errors;
      flags |= 8;
    }
    run.total += decode_fragment(run, header, data, errors);
    offset += length + 63;
    if ((header[13] & 2) != 0) break;
  }

  if (!have_header) {
    camera_message("read_zan: no image fragment in %s, error %d",
                   input_file_name != nullptr ? input_file_name : "", 1032);
    return 1032;
  }
  const std::int64_t lines_written = run.total / run.width;
  if (lines_written != run.declared_lines) {
    int error = 0;
    (void)write_header(run.width,
                       static_cast<int>(std::min<std::int64_t>(lines_written, 0x7FFFFFFF)),
                       run.input, output_file_name, &error);
    ++errors;
    flags |= 2;
  }
  return errors == 0 ? 0 : state.decoding_mode * 16 + flags + 1;
}
