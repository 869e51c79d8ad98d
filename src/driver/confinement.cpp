// The converter's confinement of the files it reads (--confine DIR).
#include "driver/confinement.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/base.h"
#include "common/report.h"

namespace vornex::driver {
namespace {

// The refusal has been reported; the run goes no further.
void end_run(void* /*context*/, const char* /*text*/) { std::exit(kExitConfined); }

}  // namespace

void begin_confinement(const Options& options) {
  if (options.confine.empty()) return;
  if (vornex_set_confine_root(options.confine.c_str()) != 0) {
    // The folder was there when the command line was read.
    RyReportError(format("Command line option \"--confine\" needs a folder: %s (%s)",
                         options.confine.c_str(), std::strerror(errno))
                      .c_str());
    std::exit(kExitBadOption);
  }
  vornex_set_refusal_handler(end_run, nullptr);
}

}  // namespace vornex::driver
