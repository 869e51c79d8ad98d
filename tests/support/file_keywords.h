// The outputs of RyGetFileKeywords, owned.
#ifndef VORNEX_TESTS_SUPPORT_FILE_KEYWORDS_H
#define VORNEX_TESTS_SUPPORT_FILE_KEYWORDS_H

#include <cstdint>

#include "label/tev.h"

namespace vornex::test {

// What RyGetFileKeywords gives for an object; the two names are released on destruction.
// The numbers start at -1 so that a test sees which ones a call left alone.
struct FileKeywords {
  char* label_filename = nullptr;
  char* data_filename = nullptr;
  std::int32_t record_type = -1, record_bytes = -1, file_records = -1, file_offset = -1,
               interchange = -1;
  FileKeywords() = default;
  FileKeywords(const FileKeywords&) = delete;
  FileKeywords& operator=(const FileKeywords&) = delete;
  ~FileKeywords();
  // Calls RyGetFileKeywords for `object` and returns its result.
  int call(TEVTREE* object);
};

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_FILE_KEYWORDS_H
