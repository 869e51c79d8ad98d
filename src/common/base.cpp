// The memory wrappers and the library-wide message stream.
#include "common/base.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The message stream: null until the first report or RySetMessageStream chooses one.
std::FILE* g_message_stream = nullptr;

}  // namespace

void* RyMalloc(std::int32_t size) {
  if (size < 1) return nullptr;
  return std::malloc(static_cast<std::size_t>(size));
}

void* RyRealloc(void* block, std::int32_t /*current_size*/, std::int32_t new_size) {
  if (block == nullptr || new_size < 1) return nullptr;
  return std::realloc(block, static_cast<std::size_t>(new_size));
}

void RyFree(void* block) { std::free(block); }

int RyReportError(const char* message) {
  if (g_message_stream == nullptr) g_message_stream = stderr;
  const char* text = message != nullptr ? message : "";
  if (std::fprintf(g_message_stream, "%s\n", text) < 0) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  } else {
    std::fflush(g_message_stream);
  }
  return 0;
}

int RySetMessageStream(const char* file_name, std::FILE* stream) {
  if (stream != nullptr) {
    g_message_stream = stream;
  } else if (file_name != nullptr) {
    // The previous stream is never closed: callers may still write to it themselves.
    std::FILE* opened = std::fopen(file_name, "a");
    if (opened != nullptr) {
      g_message_stream = opened;
    } else {
      g_message_stream = stderr;
      std::fprintf(stderr, "Couldn't open file: %s. Messages will be written to stderr\n",
                   file_name);
    }
  } else {
    g_message_stream = stderr;
  }
  return 0;
}
