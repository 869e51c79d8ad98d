/* The C99 twin of consumer/print_keyword.cpp: parses a label text with the installed
 * libraries through the C face and prints the value of TARGET_NAME and LINES. */
#include <stdint.h>
#include <stdio.h>
#include <vornex/vornex.h>

int main(void) {
  char text[] =
      "KAL_VERSION_ID = KAL3\r\n"
      "TARGET_NAME = MOON\r\n"
      "OBJECT = IMAGE\r\n"
      "  LINES = 2\r\n"
      "  LINE_SAMPLES = 3\r\n"
      "END_OBJECT = IMAGE\r\n"
      "END\r\n";
  TEVTREE* root = TevParseLabelString(text, NULL, 0, 1);
  if (root == NULL) {
    fprintf(stderr, "print_keyword: the label did not parse\n");
    return 1;
  }
  TEVKWD* target = TevFindKeyword(root, "TARGET_NAME", NULL, 1, TEV_SCOPE_THIS_OBJECT);
  TEVTREE* image = TevFindObject(root, "*IMAGE", NULL, NULL, 1, TEV_SCOPE_SUBTREE);
  int32_t lines = 0;
  const int found =
      target != NULL && image != NULL && RyKwdValuetoLong("LINES", image, &lines) == 0;
  if (found) printf("TARGET_NAME = %s, LINES = %d\n", TevGetKeywordValue(target), (int)lines);
  TevFreeTree(root);
  return found ? 0 : 1;
}
