// Private state control of the HFD decoder.
#ifndef VORNEX_DECODERS_DETAIL_HFD_INTERNAL_H
#define VORNEX_DECODERS_DETAIL_HFD_INTERNAL_H

#include <cstdint>

#include "decoders/hfd.h"

namespace vornex {

// Forgets the code lookup of the tree made last; lines are then decoded bit by bit until
// RylCreateHFDTree makes a tree again.
void reset_hfd_lookup();

}  // namespace vornex

#endif  // VORNEX_DECODERS_DETAIL_HFD_INTERNAL_H
