// Confinement of the files the libraries read to one folder.
#include "common/confine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/base.h"
#include "common/report.h"

namespace {

constexpr const char* kInputFile = "the input file";

struct State {
  std::string root;  // resolved; "" while nothing is confined
  int root_fd = -1;  // the folder as it was when set: every open walks down from here
  std::uint64_t refusals = 0;
  std::string naming = kInputFile;
  vornex_refusal_handler handler = nullptr;
  void* context = nullptr;
};

State& state() {
  // Never destroyed: a refusal may end the process from its handler at any time.
  static State* s = new State;
  return *s;
}

// The resolved form of `path` (every link followed), or "" when it resolves to nothing.
std::string resolve(const char* path) {
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return {};
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// Whether the resolved path `resolved` is the confining folder itself (when `or_root`) or
// lies below it.
bool within(const std::string& resolved, bool or_root) {
  const std::string& root = state().root;
  if (resolved == root) return or_root;
  if (root == "/") return !resolved.empty() && resolved.front() == '/';
  return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
         resolved[root.size()] == '/';
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "something other than a file";
}

// A name as a refusal shows it: control characters become '?', so that the refusal stays
// one line whatever the label or the folder holds.
std::string shown(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How a walk from the confining folder ended.
enum class Walk { opened, absent, changed };

// Opens `resolved` (a path inside the confining folder without links) by walking down
// from the folder without following any link, and only when the last component is still
// the ordinary file `checked`. The descriptor in `*fd`.
Walk walk_open(const std::string& resolved, const struct stat& checked, int* fd) {
  const State& s = state();
  std::string_view rest(resolved);
  rest.remove_prefix(s.root == "/" ? 1 : s.root.size() + 1);
  int folder = s.root_fd;
  const auto leave = [&folder, &s](Walk walk) {
    if (folder != s.root_fd) ::close(folder);
    return walk;
  };
  const auto failed = [&leave]() {
    // A component that became a link or a file is a change; one that went away is absent.
    return leave(errno == ELOOP || errno == ENOTDIR ? Walk::changed : Walk::absent);
  };
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    const std::string component(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    const int next =
        ::openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return failed();
    if (folder != s.root_fd) ::close(folder);
    folder = next;
  }
  const std::string last(rest);
  struct stat found {};
  if (::fstatat(folder, last.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return failed();
  if (!S_ISREG(found.st_mode) || !same_file(found, checked)) return leave(Walk::changed);
  // Non-blocking, so that a fifo swapped in after the test cannot hold the open.
  const int opened =
      ::openat(folder, last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return failed();
  struct stat now {};
  if (::fstat(opened, &now) != 0 || !S_ISREG(now.st_mode) || !same_file(now, checked)) {
    ::close(opened);
    return leave(Walk::changed);
  }
  const int flags = ::fcntl(opened, F_GETFL);
  if (flags >= 0) (void)::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
  *fd = opened;
  return leave(Walk::opened);
}

std::FILE* refused(vornex::confine::Outcome* outcome, const std::string& text) {
  if (outcome != nullptr) *outcome = vornex::confine::Outcome::refused;
  vornex::confine::refuse(text);
  errno = EACCES;
  return nullptr;
}

std::FILE* absent(vornex::confine::Outcome* outcome) {
  if (outcome != nullptr) *outcome = vornex::confine::Outcome::absent;
  return nullptr;
}

}  // namespace

namespace vornex::confine {

bool active() noexcept { return !state().root.empty(); }

const std::string& root() noexcept { return state().root; }

std::uint64_t refusals() noexcept { return state().refusals; }

void refuse(const std::string& text) {
  State& s = state();
  RyReportError(text.c_str());
  ++s.refusals;
  if (s.handler != nullptr) s.handler(s.context, text.c_str());
}

std::FILE* open_for_reading(const char* path, const char* mode, Outcome* outcome) {
  if (path == nullptr) return absent(outcome);
  if (!active()) {
    std::FILE* file = std::fopen(path, mode);
    if (outcome != nullptr) *outcome = file != nullptr ? Outcome::opened : Outcome::absent;
    return file;
  }
  const State& s = state();
  const std::string resolved = resolve(path);
  const std::string what = s.naming + " " + shown(path);
  struct stat checked {};
  if (resolved.empty()) {
    // What leads nowhere would not open either; what leads to something without a name
    // (a pipe given as /dev/stdin) is no file inside the folder.
    if (::stat(path, &checked) != 0) return absent(outcome);
    if (!S_ISREG(checked.st_mode)) {
      return refused(outcome, format("Refused to open %s: it is %s, not an ordinary file",
                                     what.c_str(), kind_of(checked.st_mode)));
    }
    return refused(outcome, format("Refused to open %s: it has no name inside %s", what.c_str(),
                                   shown(s.root).c_str()));
  }
  if (::stat(resolved.c_str(), &checked) != 0) return absent(outcome);
  if (!S_ISREG(checked.st_mode)) {
    return refused(outcome, format("Refused to open %s: it is %s, not an ordinary file",
                                   what.c_str(), kind_of(checked.st_mode)));
  }
  if (!within(resolved, false)) {
    if (resolved == path) {
      return refused(outcome, format("Refused to open %s: it lies outside %s", what.c_str(),
                                     shown(s.root).c_str()));
    }
    return refused(outcome, format("Refused to open %s: it resolves to %s, outside %s",
                                   what.c_str(), shown(resolved).c_str(), shown(s.root).c_str()));
  }
  int fd = -1;
  switch (walk_open(resolved, checked, &fd)) {
    case Walk::absent:
      return absent(outcome);
    case Walk::changed:
      return refused(outcome, format("Refused to open %s: it changed while it was being opened",
                                     what.c_str()));
    case Walk::opened:
      break;
  }
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    ::close(fd);
    return absent(outcome);
  }
  if (outcome != nullptr) *outcome = Outcome::opened;
  return file;
}

bool holds_folder(const char* folder, std::string* resolved) {
  const std::string found = folder != nullptr ? resolve(folder) : std::string();
  if (resolved != nullptr) *resolved = found;
  if (!active()) return true;
  return !found.empty() && within(found, true);
}

Naming::Naming(const char* keyword) : previous_(state().naming) {
  if (keyword != nullptr && keyword[0] != '\0')
    state().naming = std::string("the ") + keyword + " file";
}

Naming::~Naming() { state().naming = std::move(previous_); }

}  // namespace vornex::confine

int vornex_set_confine_root(const char* folder) {
  State& s = state();
  if (folder == nullptr) {
    if (s.root_fd >= 0) ::close(s.root_fd);
    s.root_fd = -1;
    s.root.clear();
    s.refusals = 0;
    return 0;
  }
  const std::string resolved = resolve(folder);
  if (resolved.empty()) return -1;
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  struct stat named {};
  // The folder opened must be the one resolved, not one swapped in since.
  if (::fstat(fd, &opened) != 0 || ::stat(resolved.c_str(), &named) != 0 ||
      !same_file(opened, named)) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  if (s.root_fd >= 0) ::close(s.root_fd);
  s.root_fd = fd;
  s.root = resolved;
  s.refusals = 0;
  return 0;
}

const char* vornex_confine_root(void) {
  const State& s = state();
  return s.root.empty() ? nullptr : s.root.c_str();
}

void vornex_set_refusal_handler(vornex_refusal_handler handler, void* context) {
  State& s = state();
  s.handler = handler;
  s.context = handler != nullptr ? context : nullptr;
}

unsigned long vornex_confine_refusals(void) { return static_cast<unsigned long>(state().refusals); }
