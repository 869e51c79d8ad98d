// The converter's confinement of the files it reads (--confine DIR).
#ifndef VORNEX_DRIVER_CONFINEMENT_H
#define VORNEX_DRIVER_CONFINEMENT_H

#include "driver/options.h"

namespace vornex::driver {

// When the command line names a confining folder: from now on the libraries read only
// ordinary files inside it (vornex_set_confine_root), and the first refusal ends the run
// with kExitConfined right after its one line. Nothing otherwise.
void begin_confinement(const Options& options);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_CONFINEMENT_H
