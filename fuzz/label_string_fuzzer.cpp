// Fuzz target: the label parser on a label held in memory (TevParseLabelString), with
// syntax messages written and structure pointers expanded in an empty working folder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "label/tev.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes) return 0;
  const vornex::fuzz::InputScope scope;
  // The parser overwrites the line ends of its text: it gets a terminated copy.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  TEVTREE* root = TevParseLabelString(text.data(), "/dev/null", 3, 0);
  vornex::fuzz::walk_label(root);
  TevFreeTree(root);
  return 0;
}
