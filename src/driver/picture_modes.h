// The picture modes the command line can ask for: how samples are stretched onto gray
// levels, which samples are special (left out of the range and written as 0), a GIF's
// colours in place of its indices, and the picture turned as the label says it is
// displayed. Each is a SampleMap or a PictureSink of picture.h.
#ifndef VORNEX_DRIVER_PICTURE_MODES_H
#define VORNEX_DRIVER_PICTURE_MODES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/picture_keywords.h"
#include "driver/picture.h"
#include "label/tev.h"

namespace vornex::driver {

// How samples become gray levels.
enum class StretchMode {
  kDefault,  // none for 8-bit samples, minmax for wider ones
  kMinMax,   // linear from the band's minimum to its maximum (the classic map)
  kNone,     // the samples' own values
  kPercent,  // linear between the values at two percentiles of the band
  kRange,    // linear between two given values
};

struct Stretch {
  StretchMode mode = StretchMode::kDefault;
  double low = 0.0;  // kPercent: percent (0 to 100); kRange: a sample value
  double high = 0.0;
};

// The stretch MODE names: "minmax", "none", "percent:LO,HI" (0 <= LO < HI <= 100) or
// "range:LO,HI" (LO < HI, finite); nullopt for anything else.
[[nodiscard]] std::optional<Stretch> parse_stretch(const char* text);

// What the command line asks of the picture. The defaults give the classic picture.
struct PictureChoices {
  Stretch stretch;
  bool nodata_label = false;               // --nodata: the label's special values
  std::vector<LabelNumber> nodata_values;  // --nodata V, each V given
  bool palette = false;                    // --palette
  bool orient = false;                     // --orient
};

// The map for one band: the classic map when the choices ask for nothing else. A map whose
// picture samples would be wider than `max_picture_bits` is refused: null, with the
// message in `refusal`. `note`, when not empty afterwards, is a line to tell the user (a
// choice that does not apply to this image). `sample_type` is the converted samples'
// SAMPLE_TYPE (null when unknown), `total` the band's number of samples.
struct ChosenMap {
  std::unique_ptr<SampleMap> map;
  std::string refusal;
  std::string note;
};
[[nodiscard]] ChosenMap make_picture_map(const PictureChoices& choices, TEVTREE* image_node,
                                         int sample_bits, const char* sample_type,
                                         std::size_t total, int max_picture_bits);

// The byte of `value` stretched linearly from `low` (0) to `high` (255): 0 at or below low,
// 255 at or above high, else round((value - low) * 255 / (high - low)) with halves up,
// worked in double precision.
[[nodiscard]] inline std::uint8_t stretch_byte(double value, double low, double high) {
  if (!(value > low)) return 0;  // a value that is not a number too
  if (value >= high) return 255;
  double t = (value - low) * 255.0 / (high - low);
  // Ends so far apart that the products overflow: the same ratio from halves.
  if (!(t < 255.0)) t = (value / 2 - low / 2) / (high / 2 - low / 2) * 255.0;
  if (!(t < 255.0)) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(t + 0.5));
}

// A sink that hands `inner` the picture turned as `directions` say it is displayed:
// samples to the right and lines down is the stored picture; samples to the left mirrors
// each row; lines up turns the rows over; samples up or down with lines to the right or
// left turns the picture a quarter (rows become columns). Mirroring rows alone needs one
// row of memory; every other turn keeps the whole picture until it is finished. Directions
// that name no display orientation (both across, both along, or a value other than RIGHT,
// LEFT, UP, DOWN) give the picture as stored and the line to tell in `note`.
[[nodiscard]] std::unique_ptr<PictureSink> make_oriented_sink(std::unique_ptr<PictureSink> inner,
                                                              const DisplayDirections& directions,
                                                              std::string* note);

// make_oriented_sink with the display directions of `image_node`; the note, if any, is
// reported.
[[nodiscard]] std::unique_ptr<PictureSink> oriented_as_labelled(std::unique_ptr<PictureSink> inner,
                                                                TEVTREE* image_node);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_PICTURE_MODES_H
