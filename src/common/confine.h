// Confinement of the files the libraries read to one folder (vornex_set_confine_root).
//
// Every open for reading of a label, a file a label names or a camera file goes through
// open_for_reading. Without a confining folder it is std::fopen. With one, the name is
// resolved first (links followed); a name that resolves to nothing is absent, as a failed
// open would be; one that resolves to anything but an ordinary file inside the folder is
// refused before it is opened: the refusal is reported in one line, counted and told to
// the program's refusal handler. The file is then opened by a walk from the folder, one
// component at a time without following links, and the opened descriptor must be the
// ordinary file that was checked, so that a link or file swapped in between is refused too.
#ifndef VORNEX_COMMON_CONFINE_H
#define VORNEX_COMMON_CONFINE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace vornex::confine {

// True while a confining folder is set.
[[nodiscard]] bool active() noexcept;

// The resolved confining folder ("" when none is set).
[[nodiscard]] const std::string& root() noexcept;

// What became of a name given to open_for_reading.
enum class Outcome { opened, absent, refused };

// Opens `path` for reading ("r" or "rb"): the open file, or null with `*outcome` (when
// given) telling whether the name was absent or refused.
[[nodiscard]] std::FILE* open_for_reading(const char* path, const char* mode,
                                          Outcome* outcome = nullptr);

// Refusals since the confining folder was last set.
[[nodiscard]] std::uint64_t refusals() noexcept;

// Whether `folder`, resolved, is the confining folder or lies inside it; the resolved
// folder in `*resolved`. True when no confining folder is set.
[[nodiscard]] bool holds_folder(const char* folder, std::string* resolved);

// Reports `text` as a refusal: one line through RyReportError, counted, then the program's
// refusal handler is told.
void refuse(const std::string& text);

// Names the file being looked up in refusal texts while it lives: "the <keyword> file".
// Without one (or with a null or empty keyword), the file is "the input file". Scopes
// nest; the innermost names.
class Naming {
 public:
  explicit Naming(const char* keyword);
  ~Naming();
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;

 private:
  std::string previous_;
};

}  // namespace vornex::confine

#endif  // VORNEX_COMMON_CONFINE_H
