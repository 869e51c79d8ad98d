// Parses a label text with the installed label library and prints one keyword's value:
// print_keyword prints the value of TARGET_NAME in the label below.
#include <cstdint>
#include <cstdio>

#include "access/ry.h"
#include "label/tev.h"

int main() {
  char text[] =
      "KAL_VERSION_ID = KAL3\r\n"
      "TARGET_NAME = MOON\r\n"
      "OBJECT = IMAGE\r\n"
      "  LINES = 2\r\n"
      "  LINE_SAMPLES = 3\r\n"
      "END_OBJECT = IMAGE\r\n"
      "END\r\n";
  TEVTREE* root = TevParseLabelString(text, nullptr, 0, 1);
  if (root == nullptr) {
    std::fprintf(stderr, "print_keyword: the label did not parse\n");
    return 1;
  }
  TEVKWD* target = TevFindKeyword(root, "TARGET_NAME", nullptr, 1, TEV_SCOPE_THIS_OBJECT);
  TEVTREE* image = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  std::int32_t lines = 0;
  const bool found =
      target != nullptr && image != nullptr && RyKwdValuetoLong("LINES", image, &lines) == 0;
  if (found) std::printf("TARGET_NAME = %s, LINES = %d\n", TevGetKeywordValue(target), lines);
  TevFreeTree(root);
  return found ? 0 : 1;
}
