// Process-wide state of the conversion engine, private to the conversion subsystem.
#ifndef VORNEX_CONVERT_DETAIL_STATE_H
#define VORNEX_CONVERT_DETAIL_STATE_H

#include "convert/convert.h"

namespace vornex {

// Returns the engine to its state at process start: statistics zero, partial-item and text
// buffers empty, native descriptions to be looked up again and the static descriptions'
// order texts to be parsed again. For tests and fuzz targets.
void reset_conversion_state();

// Parses the order texts of a description into its numeric lists if that has not been
// done yet. False when the texts do not describe a convertible format.
[[nodiscard]] bool parse_binrep_orders(RY_BINREP_DESCRIP* desc);

}  // namespace vornex

#endif  // VORNEX_CONVERT_DETAIL_STATE_H
