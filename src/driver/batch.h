// Batch mode: many inputs converted into one folder, several at a time.
#ifndef VORNEX_DRIVER_BATCH_H
#define VORNEX_DRIVER_BATCH_H

#include <string>

#include "driver/options.h"

namespace vornex::driver {

// Exit code of a batch in which not every input was converted.
inline constexpr int kExitBatchIncomplete = 23;

// The name a batch gives the picture of `input`: its file name without the last extension,
// then `extension` ("moon.lbl" -> "moon.jpg"; "a.b.img" -> "a.b.jpg"; "noext" -> "noext.jpg").
[[nodiscard]] std::string batch_output_name(const std::string& input, const char* extension);

// Converts every input of `options` into the folder options.output_path (made when it does
// not exist), options.threads inputs at a time, each by a run of the converter of its own
// (`self`) with the per-input options, in that folder as working folder. Each picture is
// written under a hidden name and renamed into place only when its run succeeds. Two inputs
// of one stem are refused before anything is written. A progress line is kept on standard
// error while it is a terminal; a summary follows. Returns 0 when every input converted,
// kExitBatchIncomplete otherwise, kExitBadOption when the batch cannot start.
[[nodiscard]] int run_batch(const Options& options, const char* self);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_BATCH_H
