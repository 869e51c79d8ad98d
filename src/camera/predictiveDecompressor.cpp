// The decompressor's driver: the fragment loop of read_zan, the decoding of one fragment,
// and the process-wide state of the camera decompressor.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <new>
#include <span>
#include <vector>

#include "camera/detail/checksum.h"
#include "camera/detail/decomp_none.h"
#include "camera/detail/predictive.h"
#include "camera/detail/predictive_image_decoder.h"
#include "camera/detail/state.h"
#include "camera/detail/transform.h"
#include "camera/zan.h"
#include "common/base.h"
#include "common/bytes.h"
#include "common/confine.h"
#include "common/handles.h"

namespace vornex::camera {

namespace {
CameraState g_state;
}  // namespace

CameraState& camera_state() { return g_state; }

void reset_camera_state() {
  if (g_state.output != nullptr && g_state.owns_output) std::fclose(g_state.output);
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
// Predictive data is read in pieces of at most this many bytes.
constexpr std::int64_t kPieceBytes = std::int64_t{256} << 10;

using Header = std::array<std::uint8_t, kHeaderBytes>;

// The most lines a JPEG can hold: an image is never decompressed past what can be
// converted, whatever its headers claim.
constexpr std::int64_t kMostLines = 65500;

// What one call of read_zan knows about the image.
struct Run {
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  int width = 0;
  std::int64_t declared_lines = 0;  // bytes 40-41 of the first header, times 16
  bool memory_read = false;
  std::int64_t total = 0;  // image bytes written
  bool cut = false;        // a fragment asked for more than the image may hold
  // Image bytes that may still be written: never more than kMostLines lines in all.
  std::int64_t room() const {
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(width) * kMostLines - total);
  }
  // Zero bytes written in place of missing data never take the image past its declared
  // size: a lying header cannot make the output grow by zeros alone.
  std::int64_t zero_room() const {
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(width) * declared_lines - total);
  }
  // Writes what fits of `count` bytes (zero bytes when `bytes` is null); a cut is noted.
  void put(const std::uint8_t* bytes, std::int64_t count) {
    if (count <= 0) return;
    const std::int64_t fits = std::min(count, room());
    if (fits < count) cut = true;
    total += bytes == nullptr ? vornex::camera::write_zeros(output, fits)
                              : write_bytes(output, bytes, fits);
  }
  // The data of an uncompressed fragment, then zero bytes up to `expected` bytes in all, as
  // far as the declared lines go.
  void put_filled(std::span<const std::uint8_t> data, std::int64_t expected) {
    const std::int64_t room_now = room();
    const auto length = static_cast<std::int64_t>(data.size());
    const std::int64_t wanted = std::max(length, std::min(expected, zero_room()));
    if (wanted > room_now) cut = true;
    total += vornex::camera::decompNONE(
        output, data.first(static_cast<std::size_t>(std::min(length, room_now))), expected,
        std::min(zero_room(), room_now));
  }

 private:
  static std::int64_t write_bytes(std::FILE* out, const std::uint8_t* bytes, std::int64_t count) {
    if (count <= 0) return 0;
    return static_cast<std::int64_t>(std::fwrite(bytes, 1, static_cast<std::size_t>(count), out));
  }
};

struct ImageFreer {
  void operator()(std::uint8_t* p) const noexcept { RyFree(p); }
};
using Image = std::unique_ptr<std::uint8_t, ImageFreer>;

// Decodes one fragment and writes what it yields, as far as the image may go. The data of
// a predictive fragment is not passed in `data`: `extent` tells where it lies in the input
// (null when the fragment brings none).
void decode_fragment(Run& run, const Header& h, std::span<const std::uint8_t> data,
                     const vornex::camera::DataExtent* extent, int& errors) {
  CameraState& state = vornex::camera::camera_state();
  const auto length = static_cast<std::int64_t>(data.size());
  if (run.memory_read) {
    run.put_filled(data, kMemoryReadBytes);
    return;
  }
  const std::int64_t fragment_lines = std::int64_t{vornex::load_le16(&h[6])} * 16;
  const int predictive = h[44] & 3;
  const int transform = (h[44] >> 2) & 3;
  const int table = h[45] & 0x0F;
  const int groups = (h[45] >> 5) + 1;
  const int spacing = vornex::load_le16(&h[48]);
  if (predictive != 0 && transform != 0) {
    camera_message("readzan: error: both pcomp and xcomp set, error %d", 1026);
    return;
  }
  if (predictive == 0 && transform == 0) {
    // A fragment shorter than its lines is written as far as it goes, then filled with 0.
    run.put_filled(data, run.width * fragment_lines);
    return;
  }
  if (transform != 0) {
    state.decoding_mode = 2;
    int error = 0;
    // Only the lines that fit the image are kept in memory.
    const std::int64_t fits = (run.room() + run.width - 1) / run.width;
    Image image(vornex::camera::transform_decode(data.data(), length,
                                                 static_cast<int>(fragment_lines), run.width,
                                                 transform - 1, spacing, groups, fits, &error));
    if (error != 0 || !image) return;
    run.put(image.get(), run.width * fragment_lines);
    return;
  }

  state.decoding_mode = 1;
  if (extent != nullptr && extent->length > 0) {
    try {
      state.gathered.push_back(*extent);
    } catch (const std::bad_alloc&) {
      camera_message("Read_zan decode: can't allocate temp space (%d bytes), error %d",
                     static_cast<int>(std::min<std::int64_t>(extent->length, 0x7FFFFFFF)), 1027);
      return;
    }
    state.gathered_bytes += extent->length;
  }
  // The table named by the fragment that ends the image decodes the whole image.
  if (vornex::camera::decodeTable(table) != 0) return;
  if ((h[13] & 2) == 0) return;
  // No more lines are decoded than the image may still take.
  const std::int64_t asked = std::int64_t{vornex::load_le16(&h[40])} * 16;
  const std::int64_t fits = (run.room() + run.width - 1) / run.width;
  const int lines = static_cast<int>(std::min(asked, fits));

  // The gathered data is read again from the input, fragment after fragment, as the
  // decoder asks for it; the decoded lines go to the output a block at a time.
  std::size_t index = 0;
  std::int64_t within = 0;  // bytes of gathered[index] given so far
  const vornex::camera::PredictiveSource source = [&](std::uint8_t* into,
                                                      std::int64_t room) -> std::int64_t {
    while (index < state.gathered.size()) {
      const vornex::camera::DataExtent& e = state.gathered[index];
      if (within >= e.length) {
        ++index;
        within = 0;
        continue;
      }
      const std::int64_t piece = std::min(room, e.length - within);
      if (std::fseek(run.input, static_cast<long>(e.offset + within), SEEK_SET) != 0) return 0;
      const std::size_t got = std::fread(into, 1, static_cast<std::size_t>(piece), run.input);
      within += static_cast<std::int64_t>(got);
      return static_cast<std::int64_t>(got);  // 0 when the input fails: the data ends there
    }
    return 0;
  };
  const vornex::camera::PredictiveSink sink = [&](const std::uint8_t* block, int count) {
    run.put(block, std::int64_t{count} * run.width);
  };
  vornex::camera::PredictiveImageOptions options;
  options.length = state.gathered_bytes;
  options.source = &source;
  options.lines = lines;
  options.width = run.width;
  options.sync_pattern = kSyncPattern;
  options.mode = vornex::camera::prediction_mode(predictive & 1, predictive & 2);
  vornex::camera::PredictiveImageDecoder decoder(options, sink);
  // A lost synchronisation still yields the lines decoded before it.
  (void)decoder.run();
  errors += decoder.errors_counted();
  if (decoder.lines_decoded() == lines && lines < asked) run.cut = true;
}

// Ends a call: an output of our own is closed, a caller's is flushed, and the next call
// starts from a clean state.
struct CallEnd {
  ~CallEnd() {
    CameraState& state = vornex::camera::camera_state();
    if (state.output != nullptr) {
      if (state.owns_output) {
        std::fclose(state.output);
      } else {
        std::fflush(state.output);
      }
    }
    state.output = nullptr;
    state.owns_output = true;
    state.first_fragment = true;
    std::vector<vornex::camera::DataExtent>().swap(state.gathered);
    state.gathered_bytes = 0;
    state.decoding_mode = 0;
  }
};

// The decompression of read_zan and read_zan_into: into `output` when it is given (the
// caller's stream; null with `create` false: it could not be made), else into a file
// `output_file_name` created at the first fragment. The label names the file
// `output_file_name`.
int decompress(const char* input_file_name, std::FILE* output, bool create,
               const char* output_file_name) {
  CameraState& state = vornex::camera::camera_state();
  CallEnd call_end;
  state.output = output;
  state.owns_output = output == nullptr && create;
  state.first_fragment = true;
  state.decoding_mode = 0;
  state.gathered.clear();
  state.gathered_bytes = 0;

  vornex::confine::Outcome outcome = vornex::confine::Outcome::absent;
  vornex::FileHandle input(vornex::confine::open_for_reading(input_file_name, "rb", &outcome));
  if (outcome == vornex::confine::Outcome::refused) return 1025;  // told already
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
        decode_fragment(run, header, {}, nullptr, errors);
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
      if (vornex::camera::write_header(run.width, label_lines, run.input, output_file_name,
                                       &error) != 0) {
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
      // The padding stops where the declared lines end, within its last block if need be,
      // and never passes what the image may hold.
      const std::int64_t zeros = std::min(missing * kMemoryReadBytes, run.zero_room());
      const std::int64_t padded = std::min(zeros, run.room());
      camera_message("padding %d frags\n",
                     static_cast<int>((padded + kMemoryReadBytes - 1) / kMemoryReadBytes));
      run.put(nullptr, zeros);
      ++errors;
      flags |= 4;
    }
    if (run.cut) break;
    previous_number = number;

    const std::int64_t length = vornex::load_le32(&header[58]);
    if (length > file_size - (at + kHeaderBytes)) {
      ++errors;
      break;
    }
    // A predictive fragment's data is only summed here, a piece at a time: it is read
    // again when the image is decoded. Other fragments are decoded from their data whole.
    const bool gathered = !run.memory_read && (header[44] & 3) != 0 && (header[44] & 0x0C) == 0;
    std::uint64_t sum = vornex::camera::byte_sum(header.data(), kHeaderBytes);
    bool complete = true;
    try {
      data.resize(static_cast<std::size_t>(gathered ? std::min(length, kPieceBytes) : length));
    } catch (const std::bad_alloc&) {
      ++errors;
      break;
    }
    for (std::int64_t left = length; left > 0 && complete;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, data.size()));
      complete = std::fread(data.data(), 1, n, run.input) == n;
      sum += vornex::camera::byte_sum(data.data(), static_cast<std::int64_t>(n));
      left -= static_cast<std::int64_t>(n);
    }
    if (!complete) {
      ++errors;
      break;
    }
    const int checksum = std::fgetc(run.input);
    if (checksum == EOF ||
        !vornex::camera::checksum_passes(sum + static_cast<std::uint64_t>(checksum))) {
      ++errors;
      flags |= 8;
    }
    const vornex::camera::DataExtent extent{at + kHeaderBytes, length};
    if (gathered) {
      decode_fragment(run, header, {}, &extent, errors);
    } else {
      decode_fragment(run, header, data, nullptr, errors);
    }
    offset += length + 63;
    if (run.cut || (header[13] & 2) != 0) break;
  }

  if (!have_header) {
    camera_message("read_zan: no image fragment in %s, error %d",
                   input_file_name != nullptr ? input_file_name : "", 1032);
    return 1032;
  }
  const std::int64_t lines_written = run.total / run.width;
  if (run.cut) {
    camera_message("read_zan: image cut at %d lines, the most that can be converted, error %d\n",
                   static_cast<int>(lines_written), 1034);
    ++errors;
  }
  if (lines_written != run.declared_lines) {
    int error = 0;
    (void)vornex::camera::write_header(
        run.width, static_cast<int>(std::min<std::int64_t>(lines_written, 0x7FFFFFFF)), run.input,
        output_file_name, &error);
    ++errors;
    flags |= 2;
  }
  return errors == 0 ? 0 : state.decoding_mode * 16 + flags + 1;
}

}  // namespace

int vornex::camera::read_zan(const char* input_file_name, const char* output_file_name) {
  return decompress(input_file_name, nullptr, true, output_file_name);
}

int vornex::camera::read_zan_into(const char* input_file_name, std::FILE* output,
                                  const char* label_file_name) {
  return decompress(input_file_name, output, false, label_file_name);
}
