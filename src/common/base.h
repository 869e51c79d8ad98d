// The ground floor every library of vornex stands on: the memory wrappers through which
// blocks are taken and given back, and the library-wide message stream.
#ifndef VORNEX_COMMON_BASE_H
#define VORNEX_COMMON_BASE_H

#include <cstdint>
#include <cstdio>

// ---- Memory and messages ----
// A new block of `size` bytes, or null when size < 1 or the allocator fails.
void* RyMalloc(std::int32_t size);
// The resized block (contents kept), or null with nothing done.
void* RyRealloc(void* block, std::int32_t current_size, std::int32_t new_size);
void RyFree(void* block);
// Writes the text and a line end to the message stream (standard error by default).
int RyReportError(const char* message);
int RySetMessageStream(const char* file_name, std::FILE* stream);

#endif  // VORNEX_COMMON_BASE_H
