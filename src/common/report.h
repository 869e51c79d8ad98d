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

// Prints the text-copy out-of-memory message on standard output and exits with status 1.
[[noreturn]] void die_text_out_of_memory();

// Reports `message` through RyReportError and exits with status 1.
[[noreturn]] void die_reported(const std::string& message);

}  // namespace vornex

#endif  // VORNEX_COMMON_REPORT_H
