/* A C99 program on the C face (<vornex/vornex.h>): prints the layout of its records, then
 * parses a label, reads a keyword through the object access library, lists and chooses its
 * image object and receives a report through the message handler. c_face_layout.cpp prints the same
 * layout from the C++ headers; the test compares the two. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <vornex/vornex.h>

static int reports = 0;

static void count_report(void* context, const char* text) {
  (void)context;
  if (strncmp(text, "RyKwdValuetoLong: ", 18) == 0) ++reports;
}

int main(void) {
  char text[] =
      "KAL_VERSION_ID = KAL3\r\n"
      "OBJECT = IMAGE\r\n"
      "  LINES = 2\r\n"
      "  LINE_SAMPLES = X\r\n"
      "END_OBJECT = IMAGE\r\n"
      "END\r\n";
  TEVTREE* root;
  TEVTREE* image;
  int32_t lines = 0;
  int32_t samples = 0;
  int ok;
#define LAYOUT_SIZE(type) printf("%s %lu\n", #type, (unsigned long)sizeof(type));
#define LAYOUT_FIELD(type, field) \
  printf("%s.%s %lu\n", #type, #field, (unsigned long)offsetof(type, field));
#include "layout_fields.h"
  vornex_set_message_handler(count_report, NULL);
  root = TevParseLabelString(text, NULL, 0, 1);
  image = TevFindObject(root, "*IMAGE", NULL, NULL, 1, TEV_SCOPE_SUBTREE);
  ok = image != NULL && RyKwdValuetoLong("LINES", image, &lines) == 0 && lines == 2 &&
       RyKwdValuetoLong("LINE_SAMPLES", image, &samples) != 0 && reports == 1;
  {
    RY_ImageObject* objects = NULL;
    int32_t count = 0;
    ok = ok && RyListImageObjects(root, &objects, &count) == 0 && count == 1 &&
         objects[0].node == image && objects[0].lines == 2 && objects[0].line_samples == -1 &&
         RyFindImageObject(root, "1") == image && RyFindImageObject(root, "IMAGE") == image &&
         RyIsQubeObject(image) == 0;
    RyFree(objects);
  }
  TevFreeTree(root);
  vornex_set_message_handler(NULL, NULL);
  /* Confinement: set, looked at and ended again. */
  vornex_set_refusal_handler(NULL, NULL);
  ok = ok && vornex_set_confine_root(".") == 0 && vornex_confine_root() != NULL &&
       vornex_confine_refusals() == 0 && vornex_set_confine_root(NULL) == 0 &&
       vornex_confine_root() == NULL;
  if (!ok) {
    fprintf(stderr, "c_face: LINES %d, reports %d\n", (int)lines, reports);
    return 1;
  }
  return 0;
}
