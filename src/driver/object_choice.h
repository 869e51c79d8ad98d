// The image object a run reads (--object, --band) and the list of a label's image objects
// and qubes (--list).
#ifndef VORNEX_DRIVER_OBJECT_CHOICE_H
#define VORNEX_DRIVER_OBJECT_CHOICE_H

#include <cstdint>
#include <cstdio>

#include "driver/options.h"
#include "label/tev.h"

namespace vornex::driver {

// Writes one line per image object and qube of the label to `out`, in label order: its
// number, class, NAME, lines, line samples, bands, sample type, sample bits and encoding,
// separated by tabs, "-" for what the label does not say.
void print_image_objects(TEVTREE* root, std::FILE* out);

// The name --list gives an encoding code: UNCOMPRESSED, HFD, PREVIOUS_PIXEL, CLEMENTINE,
// GIF or UNKNOWN.
[[nodiscard]] const char* encoding_name(std::int32_t code);

// The object the run reads: the one --object selects, else the first whose class ends in
// IMAGE. Ends the process when there is none (exit code 3, or kExitNoSuchObject for an
// --object that selects nothing) and when --band names a band the object does not have
// (kExitNoSuchObject).
TEVTREE* choose_image_node(TEVTREE* root, const Options& options, const char* label_file);

// The band the run reads, from 1.
[[nodiscard]] inline std::int32_t chosen_band(const Options& options) {
  return options.band > 0 ? options.band : 1;
}

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_OBJECT_CHOICE_H
