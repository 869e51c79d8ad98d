// RAII owners of the object access library's own records: open streams, conversion plans,
// HFD decoding trees and the file names that RyGetFileKeywords hands out.
#ifndef VORNEX_ACCESS_DETAIL_OWNERS_H
#define VORNEX_ACCESS_DETAIL_OWNERS_H

#include <memory>

#include "access/ry.h"
#include "convert/convert.h"
#include "decoders/hfd.h"

namespace vornex {

struct StreamCloser {
  void operator()(stream_id* s) const noexcept { RylCloseStream(s); }
};
using StreamHandle = std::unique_ptr<stream_id, StreamCloser>;

struct PlanFreer {
  void operator()(TEVTREE* t) const noexcept { RylFreeSDT(t); }
};
using PlanHandle = std::unique_ptr<TEVTREE, PlanFreer>;

struct ObjectDeleter {
  void operator()(RY_Object* o) const noexcept { RyDeleteObject(o); }
};
using ObjectHandle = std::unique_ptr<RY_Object, ObjectDeleter>;

struct ImageCloser {
  void operator()(RY_Object* o) const noexcept { RyCloseImage(o); }
};
using ImageHandle = std::unique_ptr<RY_Object, ImageCloser>;

struct HfdTreeFreer {
  void operator()(HFD_node* t) const noexcept { RylFreeHFDTree(t); }
};
using HfdTreeHandle = std::unique_ptr<HFD_node, HfdTreeFreer>;

// The label and data file names of RyGetFileKeywords, released together.
struct FileNames {
  char* label_filename = nullptr;
  char* data_filename = nullptr;
  FileNames() = default;
  FileNames(const FileNames&) = delete;
  FileNames& operator=(const FileNames&) = delete;
  ~FileNames() {
    RyFree(label_filename);
    RyFree(data_filename);
  }
};

}  // namespace vornex

#endif  // VORNEX_ACCESS_DETAIL_OWNERS_H
