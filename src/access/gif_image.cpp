// Reading one GIF image, located by a label's pointer, into a record of colour indices.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "access/gif_files.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "decoders/gif.h"
#include "label/tree_handle.h"

namespace {

// ENCODING_TYPE names GIF when it reads GIF once enclosing double quotes are removed and
// letters upper-cased: the same reading by which the image reader sent the image here, so
// that every image classed as GIF is also read as one.
bool names_gif(const char* value) {
  if (value == nullptr) return false;
  std::string_view v(value);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  if (v.size() != 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(v[0]) == 'G' && up(v[1]) == 'I' && up(v[2]) == 'F';
}

}  // namespace

static RY_Object* ryl_read_image_from_gif(const char* file_name, std::int64_t file_offset,
                                          std::int32_t lines, std::int32_t line_samples,
                                          TEVTREE* image_node) {
  constexpr const char* kProc = "RylReadImageFromGif";
  using vornex::report;
  std::int32_t interlace = 0;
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
  vornex::confine::Outcome outcome = vornex::confine::Outcome::absent;
  vornex::FileHandle file(vornex::confine::open_for_reading(file_name, "rb", &outcome));
  if (outcome == vornex::confine::Outcome::refused) return nullptr;
  if (!file) {
    report("%s: couldn't open %s ", kProc, file_name != nullptr ? file_name : "(null)");
    return nullptr;
  }
  if (file_offset < 0 || ::fseeko(file.get(), static_cast<off_t>(file_offset), SEEK_SET) != 0) {
    report("%s: fseek returned error!", kProc);
    return nullptr;
  }
  vornex::RyOwned<unsigned char> pixels(
      RylGifReadImage(file.get(), line_samples, lines, interlace, 0));
  file.reset();
  if (!pixels) return nullptr;

  vornex::TreeHandle label(RyDuplicateTree(image_node, 0));
  RyDeleteKwd("INTERLACE", label.get());
  RyDeleteKwd("ENCODING_TYPE", label.get());
  RY_Object* object = RyNewRyObject();
  object->tevtree = label.release();
  object->data_ptr = pixels.release();
  object->size = std::int64_t{lines} * line_samples;
  object->stream_id = nullptr;
  object->is_in_memory = 1;
  object->appl1 = nullptr;
  object->profile = Ry_profile;
  return object;
}

RY_Object* RylReadImageFromGif(const char* file_name, std::int64_t file_offset, std::int32_t lines,
                               std::int32_t line_samples, TEVTREE* image_node) {
  return vornex::public_call("RylReadImageFromGif", nullptr, [&] {
    return ryl_read_image_from_gif(file_name, file_offset, lines, line_samples, image_node);
  });
}
