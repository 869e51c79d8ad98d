// The boundary of every public function that may run out of memory: no C++ exception
// leaves the libraries through a function of <vornex/vornex.h>.
#ifndef VORNEX_COMMON_PUBLIC_CALL_H
#define VORNEX_COMMON_PUBLIC_CALL_H

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "common/report.h"

namespace vornex {

// How many public functions are under way on this thread, one inside the other.
inline thread_local int g_public_call_depth = 0;

// Runs `body` as the public function `function`, which gives `failure` when it fails.
// Exhausted memory inside it (OutOfMemory, after the program's handler was told, or
// std::bad_alloc / std::length_error from the standard library) makes the outermost public
// function under way give its failure value; the public functions it called on the way
// pass the exception up instead, so that no caller inside the libraries mistakes it for
// an ordinary failure of its own.
template <typename Body, typename Result = std::invoke_result_t<Body&>>
Result public_call(const char* function, std::type_identity_t<Result> failure, Body&& body) {
  struct Depth {
    Depth() { ++g_public_call_depth; }
    ~Depth() { --g_public_call_depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    [[nodiscard]] bool nested() const { return g_public_call_depth > 1; }
  } depth;
  try {
    return body();
  } catch (const OutOfMemory&) {
    if (depth.nested()) throw;
  } catch (const std::bad_alloc&) {
    if (depth.nested()) throw;
    out_of_memory_in(function);
  } catch (const std::length_error&) {
    if (depth.nested()) throw;
    out_of_memory_in(function);
  }
  return failure;
}

// The same for a public function that gives nothing back.
template <typename Body>
void public_call(const char* function, Body&& body) {
  static_assert(std::is_void_v<std::invoke_result_t<Body&>>);
  public_call(function, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace vornex

#endif  // VORNEX_COMMON_PUBLIC_CALL_H
