// The outputs of RyGetFileKeywords, owned.
#include "support/file_keywords.h"

#include "access/ry.h"

namespace vornex::test {

// Hands the struct's own fields to RyGetFileKeywords as output slots and frees both names with
// RyFree once the holder is destroyed.
FileKeywords::~FileKeywords() {
  RyFree(label_filename);
  RyFree(data_filename);
}

int FileKeywords::call(TEVTREE* object) {
  return RyGetFileKeywords(object, &label_filename, &data_filename, &record_type, &record_bytes,
                           &file_records, &file_offset, &interchange);
}

}  // namespace vornex::test
