// The memory wrappers, the library-wide message stream and the program's hooks.
#include "common/base.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/report.h"

namespace {

// The message stream: null until the first report or RySetMessageStream chooses one.
std::FILE* g_message_stream = nullptr;

// The program's hooks (null: none).
struct Hooks {
  vornex_message_handler message = nullptr;
  void* message_context = nullptr;
  vornex_out_of_memory_handler out_of_memory = nullptr;
  void* out_of_memory_context = nullptr;
};
Hooks g_hooks;

// Allocations still to go before the injected failure (0: none to come).
std::int64_t g_failure_countdown = 0;

// Scopes of quiet reports now open (QuietReports), on any thread.
std::atomic<int> g_quiet_scopes{0};

// Whether a positive size can be asked of the system allocator (always so where size_t has
// 64 bits).
bool fits_size_t(std::int64_t size) {
  return static_cast<std::uint64_t>(size) <= std::numeric_limits<std::size_t>::max();
}

}  // namespace

void vornex::fail_allocation(std::int64_t nth) { g_failure_countdown = nth > 0 ? nth : 0; }

bool vornex::allocation_fails() {
  if (g_failure_countdown == 0) return false;
  return --g_failure_countdown == 0;
}

bool vornex::allocation_failure_pending() { return g_failure_countdown != 0; }

vornex::QuietReports::QuietReports() { ++g_quiet_scopes; }
vornex::QuietReports::~QuietReports() { --g_quiet_scopes; }

void vornex_set_message_handler(vornex_message_handler handler, void* context) {
  g_hooks.message = handler;
  g_hooks.message_context = handler != nullptr ? context : nullptr;
}

void vornex_set_out_of_memory_handler(vornex_out_of_memory_handler handler, void* context) {
  g_hooks.out_of_memory = handler;
  g_hooks.out_of_memory_context = handler != nullptr ? context : nullptr;
}

bool vornex::tell_out_of_memory(const char* text) {
  if (g_hooks.out_of_memory == nullptr) return false;
  g_hooks.out_of_memory(g_hooks.out_of_memory_context, text);
  return true;
}

void* RyMalloc(std::int64_t size) {
  if (size < 1 || !fits_size_t(size) || vornex::allocation_fails()) return nullptr;
  return std::malloc(static_cast<std::size_t>(size));
}

void* RyRealloc(void* block, std::int64_t /*current_size*/, std::int64_t new_size) {
  if (block == nullptr || new_size < 1 || !fits_size_t(new_size) || vornex::allocation_fails()) {
    return nullptr;
  }
  return std::realloc(block, static_cast<std::size_t>(new_size));
}

void RyFree(void* block) { std::free(block); }

int RyReportError(const char* message) {
  const char* text = message != nullptr ? message : "";
  if (g_quiet_scopes > 0) return 0;
  if (g_hooks.message != nullptr) {
    g_hooks.message(g_hooks.message_context, text);
    return 0;
  }
  if (g_message_stream == nullptr) g_message_stream = stderr;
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

std::FILE* RyMessageStream() { return g_message_stream != nullptr ? g_message_stream : stderr; }
