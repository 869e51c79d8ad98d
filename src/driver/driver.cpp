// The converter's run sequence.
#include "driver/driver.h"

namespace vornex {

int run_converter(int, char**) { return 15; }

}  // namespace vornex
