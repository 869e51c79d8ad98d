// Public face of the object access library: the object record, the message stream,
// memory wrappers, keyword helpers, record streams, label files, image reading and
// image handles.
#ifndef VORNEX_ACCESS_RY_H
#define VORNEX_ACCESS_RY_H

#include <cstdint>
#include <cstdio>

#include "label/tev.h"

struct stream_id;
struct image_handle;

// The conversion profile: five signed one-byte settings, in this order.
struct RY_PROFILE {
  std::int8_t ascii_src_dst_format;
  std::int8_t binary_src_dst_format;
  std::int8_t dst_alignment_type;
  std::int8_t data_translation_profile;
  std::int8_t check_ASCII_writes;
};

// The object record handed back by the reading operations.
struct RY_Object {
  TEVTREE* tevtree;           // owned label copy describing data_ptr
  unsigned char* data_ptr;    // owned data block in native form
  std::int32_t size;          // bytes in data_ptr
  struct stream_id* stream_id;  // open stream of an image-handle record, else null
  std::int32_t is_in_memory;  // 1 when data_ptr holds data read into memory
  void* appl1;                // the image_handle of an image-handle record
  RY_PROFILE profile;         // the profile as it stood when the data was produced
};

// ---- Memory and messages ----
// A new block of `size` bytes, or null when size < 1 or the allocator fails.
void* RyMalloc(std::int32_t size);
// The resized block (contents kept), or null with nothing done.
void* RyRealloc(void* block, std::int32_t current_size, std::int32_t new_size);
void RyFree(void* block);
// Writes the text and a line end to the message stream (standard error by default).
int RyReportError(const char* message);
int RySetMessageStream(const char* file_name, std::FILE* stream);
RY_Object* RyNewRyObject();
int RyDeleteObject(RY_Object* object);

// The keyword helpers, streams, label files, image reading and image handles are
// declared below as they are built.

#endif  // VORNEX_ACCESS_RY_H
