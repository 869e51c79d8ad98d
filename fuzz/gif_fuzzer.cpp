// Fuzz target: the GIF reader. The input is a GIF file: its made-up label is built
// (RylCreateTEVTreeFromGif) and then each of its first images is decoded
// (RylReadImageFromGif) at the position its pointer keyword gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "access/gif_files.h"
#include "access/ry.h"
#include "decoders/gif.h"
#include "fuzz/fuzz_support.h"
#include "label/tev.h"

namespace {

constexpr const char* kFile = "PICTURE.GIF";
constexpr int kMaxImages = 8;

void read_images(TEVTREE* root) {
  int images = 0;
  for (TEVTREE* node = root->first_child; node != nullptr && images < kMaxImages;
       node = node->right) {
    // An object of another class is skipped before the counter goes up, so only image objects use
    // up the limit of eight.
    if (TevWildcardMatch("*IMAGE", node->object_class) != 1) continue;
    ++images;
    std::int32_t lines = 0;
    std::int32_t line_samples = 0;
    if (RyKwdValuetoLong("LINES", node, &lines) != 0 ||
        RyKwdValuetoLong("LINE_SAMPLES", node, &line_samples) != 0) {
      continue;
    }
    // The product is formed in 64 bits, so two large 32-bit counts cannot overflow before they are
    // compared with the bound.
    if (std::int64_t{lines} * line_samples > vornex::fuzz::kMaxDeclaredItems) continue;
    const std::string pointer = std::string("^") + node->object_class;
    TEVKWD* keyword = TevFindKeyword(root, pointer.c_str(), nullptr, 1, TEV_SCOPE_THIS_OBJECT);
    std::uint32_t start = 0;
    std::int16_t unit = 0;
    char* name = TevGetFileName(keyword, &start, &unit);
    RyFree(name);
    // The pointer counts bytes from 1 and the reader's offset counts from 0, so a start of 1
    // becomes offset 0. The upper limit keeps the offset at or below 1048576, which also makes the
    // cast to a signed 32-bit value lossless.
    if (name == nullptr || start < 1 || start > vornex::fuzz::kMaxInputBytes + 1) continue;
    RY_Object* image =
        RylReadImageFromGif(kFile, static_cast<std::int32_t>(start - 1), lines, line_samples, node);
    RyDeleteObject(image);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes) return 0;
  // This must come before the write: kFile is a relative name, and the scope decides which folder
  // it lands in.
  const vornex::fuzz::InputScope scope;
  if (!vornex::fuzz::write_file(kFile, data, size)) return 0;
  std::FILE* file = std::fopen(kFile, "rb");
  if (file == nullptr) return 0;
  TEVTREE* root = RylCreateTEVTreeFromGif(file, kFile);
  std::fclose(file);
  if (root != nullptr) read_images(root);
  TevFreeTree(root);
  return 0;
}
