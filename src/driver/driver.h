// The converter's run: command line, label listing, image reading, scaling and JPEG output.
#ifndef VORNEX_DRIVER_DRIVER_H
#define VORNEX_DRIVER_DRIVER_H

namespace vornex {

// Runs the whole conversion; returns (or exits with) the process exit code.
int run_converter(int argc, char** argv);

}  // namespace vornex

#endif  // VORNEX_DRIVER_DRIVER_H
