// Prints the layout of the C face's records from the C++ headers, in the form c_face.c
// prints it from the C declarations of <vornex/vornex.h>.
#include <cstddef>
#include <cstdio>

#include "access/ry.h"
#include "label/tev.h"

int main() {
#define LAYOUT_SIZE(type) std::printf("%s %lu\n", #type, static_cast<unsigned long>(sizeof(type)));
#define LAYOUT_FIELD(type, field) \
  std::printf("%s.%s %lu\n", #type, #field, static_cast<unsigned long>(offsetof(type, field)));
#include "layout_fields.h"
  return 0;
}
