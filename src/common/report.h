// Message composition and fatal-exit helpers shared by the libraries.
#ifndef VORNEX_COMMON_REPORT_H
#define VORNEX_COMMON_REPORT_H

#include <cstdarg>
#include <string>

namespace vornex {

// printf-style formatting into a std::string of any length.
[[nodiscard]] std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] std::string vformat(const char* fmt, std::va_list args);

// Composes a message and hands it to RyReportError (which adds the line end).
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Exhausted memory in a text copy: the program's out-of-memory handler is told, or else the
// text-copy message is printed on standard output; then the process exits with status 1.
[[noreturn]] void die_text_out_of_memory();

// Exhausted memory for one of the libraries' own records or buffers: the program's
// out-of-memory handler is told `message`, or else it is reported through RyReportError;
// then the process exits with status 1.
[[noreturn]] void die_reported(const std::string& message);

// Hands `text` to the program's out-of-memory handler; false when none is set.
[[nodiscard]] bool tell_out_of_memory(const char* text);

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
