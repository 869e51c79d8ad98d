// Fuzz target: the label parser on a label file (TevParseLabelFile) with structure and
// catalog expansion. The input may carry more files, each after a line "--8<-- NAME", so
// that the pointers of the label can name files that exist, the label itself included.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "label/tev.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes) return 0;
  const vornex::fuzz::InputScope scope;
  if (!vornex::fuzz::write_files(data, size, "LABEL.LBL")) return 0;
  // Messages are written (to /dev/null) so that the checks compose every text.
  TEVTREE* root = TevParseLabelFile("LABEL.LBL", "/dev/null", 3, 0);
  vornex::fuzz::walk_label(root);
  TevFreeTree(root);
  return 0;
}
