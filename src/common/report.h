// Message composition and fatal-exit helpers shared by the libraries.
#ifndef VORNEX_COMMON_REPORT_H
#define VORNEX_COMMON_REPORT_H

#include <cstdarg>
#include <cstdint>
#include <new>
#include <string>

namespace vornex {

// printf-style formatting into a std::string of any length.
[[nodiscard]] std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] std::string vformat(const char* fmt, std::va_list args);

// Composes a message and hands it to RyReportError (which adds the line end).
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Thrown once a program's out-of-memory handler has been told and has returned: the
// operation under way is abandoned, everything it holds is released on the way out, and
// the public function that began it returns its failure value (common/public_call.h).
// Never thrown while no handler is set.
class OutOfMemory : public std::bad_alloc {
 public:
  [[nodiscard]] const char* what() const noexcept override { return "vornex: out of memory"; }
};

// Exhausted memory in a text copy. Without a handler the text-copy message is printed on
// standard output and the process exits with status 1. With one, the handler is told the
// message; when it returns, the message is reported once through RyReportError and
// OutOfMemory is thrown.
[[noreturn]] void die_text_out_of_memory();

// Exhausted memory for one of the libraries' own records or buffers. Without a handler
// `message` is reported through RyReportError and the process exits with status 1. With
// one, the handler is told `message`; when it returns, `message` is reported once through
// RyReportError and OutOfMemory is thrown.
[[noreturn]] void die_reported(const std::string& message);
// The same for a message composed in place (no allocation on the way).
[[noreturn]] void die_reported(const char* message);

// Exhausted memory that the operation survives by failing as it always did: the program's
// handler (when set) is told `message`, which is then reported through RyReportError.
void report_out_of_memory(const char* message);

// Exhausted memory that reached the public function `function` as std::bad_alloc (or
// std::length_error) from the standard library: the message "<function>: out of memory!"
// is handled as die_reported handles its message, except that with a handler this
// returns after the report instead of throwing.
void out_of_memory_in(const char* function);

// Hands `text` to the program's out-of-memory handler; false when none is set.
[[nodiscard]] bool tell_out_of_memory(const char* text);

// ---- Allocation failure injection, for tests ----
// From now on the `nth` allocation (counting from 1) through RyMalloc and RyRealloc, and
// through anything else that asks allocation_fails(), fails; 0 turns failures off.
void fail_allocation(std::int64_t nth);
// True when the allocation asking now is the one to fail (the injection is then spent).
[[nodiscard]] bool allocation_fails();
// True while an injected failure is still to come.
[[nodiscard]] bool allocation_failure_pending();
// While one lives, RyReportError writes nothing: for a reading done only to learn
// something, whose messages would repeat what the caller has already said.
class QuietReports {
 public:
  QuietReports();
  ~QuietReports();
  QuietReports(const QuietReports&) = delete;
  QuietReports& operator=(const QuietReports&) = delete;
};

}  // namespace vornex

#endif  // VORNEX_COMMON_REPORT_H
