// Reading one GIF image, located by a label's pointer, into a record of colour indices.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/handles.h"
#include "common/report.h"
#include "convert/convert.h"
#include "decoders/detail/gif_internal.h"
#include "decoders/gif.h"

namespace {

// ENCODING_TYPE names GIF: label comparisons are case-sensitive, and the value must be the
// text GIF itself.
bool names_gif(const char* value) { return value != nullptr && std::strcmp(value, "GIF") == 0; }

}  // namespace

// Checks the label's keywords before the file is opened, then lets RylGifReadImage decode from the
// offset. Failures up to the decoding return null after a message; data that end early still give
// a record, its unreached pixels 0.
RY_Object* RylReadImageFromGif(const char* file_name, std::int32_t file_offset, std::int32_t lines,
                               std::int32_t line_samples, TEVTREE* image_node) {
  constexpr const char* kProc = "RylReadImageFromGif";
  using vornex::report;
  std::int32_t interlace = 0;
  // An image without a readable INTERLACE counts as not interlaced. Nonzero means four passes: 10
  // lines are stored as rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  if (RyKwdValuetoLong("INTERLACE", image_node, &interlace) != 0) interlace = 0;
  char* encoding = nullptr;
  if (RyKwdValuetoStr("ENCODING_TYPE", image_node, &encoding) != 0) {
    report("%s: Couldn't find ENCODING_TYPE = GIF!", kProc);
    return nullptr;
  }
  if (!names_gif(encoding)) {
    report("%s: ENCODING_TYPE must be GIF!", kProc);
    return nullptr;
  }
  vornex::FileHandle file(file_name != nullptr ? std::fopen(file_name, "rb") : nullptr);
  if (!file) {
    report("%s: couldn't open %s ", kProc, file_name != nullptr ? file_name : "(null)");
    return nullptr;
  }
  // The offset counts from the file's start and must land on the minimum code size byte, which the
  // decoder reads first.
  if (file_offset < 0 || std::fseek(file.get(), file_offset, SEEK_SET) != 0) {
    report("%s: fseek returned error!", kProc);
    return nullptr;
  }
  vornex::RyOwned<unsigned char> pixels(
      RylGifReadImage(file.get(), line_samples, lines, interlace, 0));
  file.reset();
  // The decoder has already reported the reason.
  if (!pixels) return nullptr;

  RY_Object* object = RyNewRyObject();
  object->tevtree = RyDuplicateTree(image_node, 0);
  // The pixels are now decoded and in row order, so the copied label must not keep describing them
  // as GIF or interlaced.
  RyDeleteKwd("INTERLACE", object->tevtree);
  RyDeleteKwd("ENCODING_TYPE", object->tevtree);
  object->data_ptr = pixels.release();
  object->size = lines * line_samples;  // RylGifReadImage checked it fits
  object->stream_id = nullptr;
  object->is_in_memory = 1;
  object->appl1 = nullptr;
  object->profile = Ry_profile;
  return object;
}
