// Reading back PNG (libspng) and PGM (by hand) pictures.
#include "support/picture_files.h"

#include <cstdio>
#include <memory>

// spng.h includes C headers inside its extern "C" block: the C++ headers come first so
// that nothing of theirs takes C linkage.
#include <spng.h>

namespace vornex::test {

std::optional<GrayPicture> decode_png(const std::string& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx || spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE ||
      (ihdr.bit_depth != 8 && ihdr.bit_depth != 16)) {
    return std::nullopt;
  }
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RAW, &size) != 0) return std::nullopt;
  std::vector<unsigned char> raw(size);
  if (spng_decode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_RAW, 0) != 0) {
    return std::nullopt;
  }
  GrayPicture picture;
  picture.width = static_cast<int>(ihdr.width);
  picture.height = static_cast<int>(ihdr.height);
  picture.bits = ihdr.bit_depth;
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  if (raw.size() != count * (picture.bits / 8)) return std::nullopt;
  picture.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    picture.samples[i] =
        picture.bits == 8 ? raw[i] : static_cast<std::uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
  }
  return picture;
}

std::optional<GrayPicture> decode_pgm(const std::string& pgm) {
  int width = 0;
  int height = 0;
  int maximum = 0;
  int header = 0;
  // The maximum value ends at one whitespace byte; the samples follow it (a "\n" in the
  // pattern would pass over samples that happen to be whitespace codes).
  if (std::sscanf(pgm.c_str(), "P5\n%d %d\n%d%n", &width, &height, &maximum, &header) != 3 ||
      header == 0 || static_cast<std::size_t>(header) >= pgm.size() || pgm[header] != '\n' ||
      width <= 0 || height <= 0 || (maximum != 255 && maximum != 65535)) {
    return std::nullopt;
  }
  ++header;
  GrayPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bits = maximum == 255 ? 8 : 16;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  const std::size_t bytes = count * (picture.bits / 8);
  if (pgm.size() - static_cast<std::size_t>(header) != bytes) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(pgm.data()) + header;
  picture.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    picture.samples[i] = picture.bits == 8
                             ? data[i]
                             : static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
  }
  return picture;
}

}  // namespace vornex::test
