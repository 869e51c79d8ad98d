// Shared helpers of the fuzz targets: a private working folder, quiet messages, a clean
// process-wide state for every input, and the size bounds that keep a small input from
// asking for gigabytes.
#ifndef VORNEX_FUZZ_FUZZ_SUPPORT_H
#define VORNEX_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "label/tev.h"

namespace vornex::fuzz {

// Inputs larger than this are ignored: every surface is reached by small files.
inline constexpr std::size_t kMaxInputBytes = 1 << 20;

// The most samples, items or bytes any object of a label may declare (products along the
// object's ancestors included) for the input to be tried.
inline constexpr std::int64_t kMaxDeclaredItems = std::int64_t{1} << 24;

// Held for the run of one input. The first one makes a private temporary folder (removed
// again at exit); each one empties it and makes it the working folder, returns each
// subsystem's process-wide state to that of a fresh process and sends the messages of the
// libraries to /dev/null. Its end goes back to the folder the process started in, so that
// the fuzzer's own relative paths (corpus folders, artifacts) keep working.
class InputScope {
 public:
  InputScope();
  ~InputScope();
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
};

// Writes `bytes` to `name` in the working folder; false when it cannot be written.
[[nodiscard]] bool write_file(const char* name, const std::uint8_t* bytes, std::size_t size);
[[nodiscard]] bool write_file(const char* name, const std::string& bytes);

// False when some object of the tree declares more than kMaxDeclaredItems samples, items,
// records or bytes, directly or multiplied by its ancestors' counts, or any single size
// keyword above that bound.
[[nodiscard]] bool label_within_bounds(TEVTREE* root);

// Visits what a caller of the label library would look at: every keyword's value kind and
// pointer file name, the version and a search for the first image object.
void walk_label(TEVTREE* root);

// Splits an input into files: the bytes up to the first line "--8<-- NAME" become
// `first_name`, the bytes after each such line the file NAME (letters, digits, '.', '_'
// and '-', at most 32 of them; other lines of that form are kept as text). Returns false
// when a file cannot be written.
[[nodiscard]] bool write_files(const std::uint8_t* data, std::size_t size, const char* first_name);

// Little-endian fields of the fuzz inputs that carry their own parameters.
[[nodiscard]] inline std::uint32_t le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

}  // namespace vornex::fuzz

#endif  // VORNEX_FUZZ_FUZZ_SUPPORT_H
