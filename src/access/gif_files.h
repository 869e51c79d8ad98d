// The GIF files of the object access library: the made-up label tree that describes a GIF
// file, and the reading of one of its images into a record of colour indices (one byte per
// pixel).
#ifndef VORNEX_ACCESS_GIF_FILES_H
#define VORNEX_ACCESS_GIF_FILES_H

#include <cstdint>
#include <cstdio>

#include "access/ry.h"
#include "label/tev.h"

// Builds the label of the GIF whose data starts at the current position of `file`
// (normally byte 0): a ROOT object (source file `file_name`) with KAL_VERSION_ID,
// RECORD_TYPE and, in file order, a pointer keyword and an object for every colour
// table and image. Returns the new tree (the caller releases it with TevFreeTree), or
// null after a reported error. `file` is read but neither repositioned nor closed.
TEVTREE* RylCreateTEVTreeFromGif(std::FILE* file, const char* file_name);

// Decodes the image whose LZW data (minimum code size byte) begins at the 0-based byte
// `file_offset` of `file_name` into lines x line_samples colour indices. Returns a new
// record (release with RyDeleteObject) holding a copy of `image_node` without INTERLACE
// and ENCODING_TYPE, or null after a reported error.
RY_Object* RylReadImageFromGif(const char* file_name, std::int64_t file_offset, std::int32_t lines,
                               std::int32_t line_samples, TEVTREE* image_node);

// Adds a colour table object and its pointer keyword to root. 0.
int RylGifAddColorTable(TEVTREE* root, const char* name, const char* file_name, long position,
                        std::int32_t colours);
// Adds an image object and its pointer keyword to root. 0.
int RylGifAddImage(TEVTREE* root, const char* name, const char* file_name, long position,
                   std::int32_t height, std::int32_t width, int interlace);

#endif  // VORNEX_ACCESS_GIF_FILES_H
