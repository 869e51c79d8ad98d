// Owners of the object records the access library hands out, for tests that read images.
#ifndef VORNEX_TESTS_SUPPORT_OBJECT_RECORDS_H
#define VORNEX_TESTS_SUPPORT_OBJECT_RECORDS_H

#include <memory>

#include "access/ry.h"

namespace vornex::test {

// A record of RyReadImage, RyReadPartialImage and the like (released with RyDeleteObject).
struct ObjectRecordDeleter {
  void operator()(RY_Object* r) const noexcept { RyDeleteObject(r); }
};
using ObjectRecord = std::unique_ptr<RY_Object, ObjectRecordDeleter>;

// An image-handle record of RyOpenImage (released with RyCloseImage).
struct ImageRecordCloser {
  void operator()(RY_Object* r) const noexcept { RyCloseImage(r); }
};
using ImageRecord = std::unique_ptr<RY_Object, ImageRecordCloser>;

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_OBJECT_RECORDS_H
