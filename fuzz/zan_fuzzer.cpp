// Fuzz target: the ZAN camera decompressor. The input is a camera file (a 2048-byte label,
// then fragments); read_zan decompresses it into a new labelled file in the working folder.
// Every input is tried whatever its headers claim; a decompressed file larger than its
// label and the 65500 lines a JPEG can hold, or one written when no fragment gave the
// image a width, is a finding.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "camera/zan.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::int64_t kMostLines = 65500;
constexpr std::size_t kLabelBytes = 2048;
constexpr std::size_t kHeaderBytes = 62;
constexpr const char* kInput = "CAMERA.IMQ";
constexpr const char* kOutput = "CAMERAtmp.IMG";

std::uint32_t le32(const std::uint8_t* p) {
  return vornex::fuzz::le16(p) | (vornex::fuzz::le16(p + 2) << 16);
}

// The record length the first fragment gives the output (0 when there is no fragment).
std::int64_t output_width(const std::uint8_t* data, std::size_t size) {
  if (size < kLabelBytes + kHeaderBytes) return 0;
  const std::uint8_t* h = data + kLabelBytes;
  if (le32(h + 58) == 0) return 0;
  return h[14] == 21 || h[14] == 22 ? 512 : std::int64_t{h[43]} * 16;
}

[[noreturn]] void finding(const char* what, long long size, long long most) {
  std::fprintf(stderr, "zan_fuzzer: %s: %lld bytes, at most %lld allowed\n", what, size, most);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes) return 0;
  const vornex::fuzz::InputScope scope;
  if (!vornex::fuzz::write_file(kInput, data, size)) return 0;
  (void)vornex::camera::read_zan(kInput, kOutput);

  struct stat info {};
  if (::stat(kOutput, &info) != 0) return 0;
  const std::int64_t width = output_width(data, size);
  const auto written = static_cast<std::int64_t>(info.st_size);
  if (width == 0) {
    if (written != 0) finding("output without an image width", written, 0);
    return 0;
  }
  const std::int64_t label = (static_cast<std::int64_t>(kLabelBytes) + width - 1) / width * width;
  if (written > label + kMostLines * width) {
    finding("decompressed file past 65500 lines", written, label + kMostLines * width);
  }
  return 0;
}
