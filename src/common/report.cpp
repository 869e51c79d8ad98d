// Message composition and fatal-exit helpers shared by the libraries.
#include "common/report.h"

#include <cstdio>
#include <cstdlib>

#include "common/base.h"

namespace vornex {

namespace {

constexpr const char* kTextOutOfMemory = "I'm out of memory and I can't get up!";

}  // namespace

std::string vformat(const char* fmt, std::va_list args) {
  std::va_list copy;
  // The measuring pass uses up the list it reads, so it runs on a copy and `args` stays fresh for
  // the writing pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (needed <= 0) return {};
  // One byte more than the text, for the terminator that vsnprintf writes; the resize below drops
  // it. For "abc", needed is 3, the buffer 4 and the result 3.
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

std::string format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

void report(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = vformat(fmt, args);
  va_end(args);
  RyReportError(text.c_str());
}

void die_text_out_of_memory() {
  if (!tell_out_of_memory(kTextOutOfMemory)) {
    std::fprintf(stdout, "%s\n", kTextOutOfMemory);
    std::fflush(stdout);
    std::exit(1);
  }
  RyReportError(kTextOutOfMemory);
  // public_call catches this without reporting again, since handler and report are both done by
  // now.
  throw OutOfMemory();
}

void die_reported(const char* message) {
  // Kept in a variable because the report must come out in both cases, before the exit or the
  // throw.
  const bool told = tell_out_of_memory(message);
  RyReportError(message);
  if (!told) std::exit(1);
  throw OutOfMemory();
}

void die_reported(const std::string& message) { die_reported(message.c_str()); }

void report_out_of_memory(const char* message) {
  (void)tell_out_of_memory(message);
  RyReportError(message);
}

void out_of_memory_in(const char* function) {
  // A stack buffer, so composing the message needs no std::string while memory is exhausted; text
  // beyond 159 characters is cut.
  char message[160];
  std::snprintf(message, sizeof message, "%s: out of memory!", function);
  const bool told = tell_out_of_memory(message);
  RyReportError(message);
  if (!told) std::exit(1);
}

}  // namespace vornex
