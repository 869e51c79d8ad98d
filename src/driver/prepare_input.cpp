// Recognition of camera-compressed input and its hand-off to the camera decompressor.
#include "driver/prepare_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "camera/zan.h"
#include "common/base.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/report.h"
#include "driver/options.h"

namespace vornex {

std::optional<std::string> temporary_file_name(std::string_view input_name) {
  // Both separators name directories; the temporary file is made from the file's own name.
  const std::size_t slash = input_name.find_last_of("/\\");
  const std::string_view own =
      slash == std::string_view::npos ? input_name : input_name.substr(slash + 1);
  if (own.empty() || own.front() == '.') return std::nullopt;
  const std::size_t dot = own.find('.');
  const std::size_t stem =
      std::min<std::size_t>(dot == std::string_view::npos ? own.size() : dot, 30);
  // The stem with its dot, when the dot falls within the first 31 characters.
  std::string name(own.substr(0, std::min(stem + 1, own.size())));
  name += "tmp";
  return name;
}

}  // namespace vornex

namespace {

constexpr std::size_t kProbeBytes = 500;
// Names tried for a run's own decompressed file before giving up.
constexpr int kNameTries = 100;

// True when the file's first 500 bytes, read as text up to the first zero byte, name the
// camera's spacecraft; *opened tells whether the file could be opened at all, *refused
// whether a confined run refused it.
bool probe_spacecraft(const char* input_name, bool* opened, bool* refused = nullptr) {
  vornex::confine::Outcome outcome = vornex::confine::Outcome::absent;
  std::FILE* f = vornex::confine::open_for_reading(input_name, "rb", &outcome);
  if (refused != nullptr) *refused = outcome == vornex::confine::Outcome::refused;
  *opened = f != nullptr;
  if (f == nullptr) return false;
  char buff[kProbeBytes + 1];
  const std::size_t got = std::fread(buff, 1, kProbeBytes, f);
  std::fclose(f);
  buff[got] = '\0';
  return std::strstr(buff, "TALVERAN") != nullptr;
}

// probe_spacecraft for the converter: ends the process (exit code 9) when the file cannot
// be opened.
bool names_spacecraft(const char* input_name) {
  bool opened = false;
  bool refused = false;
  const bool named = probe_spacecraft(input_name, &opened, &refused);
  if (refused) std::exit(vornex::driver::kExitConfined);
  if (!opened) {
    std::fprintf(stderr, "vornex could not open %s\n", input_name);
    std::exit(9);
  }
  return named;
}

// The decompressed file of the run, from its creation until it is put in place. Runs in
// one folder never share a file: each decompresses into a name of its own and converts
// that file, and only a finished file takes the common name, by one rename that replaces
// whatever is there at once.
struct HandOff {
  bool pending = false;
  int folder = -1;         // the working folder at the hand-off, for the rename
  std::string own_name;    // the file as it was made: ".<final>.<pid>.<n>"
  std::string final_name;  // <stem>.tmp
};

HandOff& hand_off() {
  // Never destroyed: the rename may run from an exit handler after static destructors.
  static HandOff* state = new HandOff;
  return *state;
}

void put_in_place_at_exit() { vornex::put_decompressed_file_in_place(); }

// Creates a file of a name no other run can have in `folder`, for reading and writing
// (mode 0644 before the umask, as the decompressor makes its file): never an existing file
// or a link planted there. Null when none could be made.
std::FILE* create_own_file(int folder, const std::string& final_name, std::string& own_name) {
  for (int n = 0; n < kNameTries; ++n) {
    own_name = vornex::format(".%s.%ld.%d", final_name.c_str(), static_cast<long>(::getpid()), n);
    // Never: the temporary name has at most 34 characters, a process id at most 10.
    if (own_name.size() >= vornex::kInputNameBytes) return nullptr;
    const int fd = ::openat(folder, own_name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::FILE* f = ::fdopen(fd, "w+b");
      if (f == nullptr) {
        ::close(fd);
        ::unlinkat(folder, own_name.c_str(), 0);
      }
      return f;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// A message stream that forwards to another with one name shown as another: the object
// access library names the file it reads, and the run's own decompressed file is to be
// known by the name it is put in place as. Whole lines are forwarded as they end (every
// message does), so no name is ever split.
struct NameShown {
  std::FILE* to = nullptr;
  std::string from;
  std::string shown;
  std::string pending;  // the start of a line not yet ended
};

ssize_t write_name_shown(void* cookie, const char* bytes, std::size_t size) noexcept {
  auto* s = static_cast<NameShown*>(cookie);
  try {
    s->pending.append(bytes, size);
    const std::size_t end = s->pending.rfind('\n');
    if (end == std::string::npos) return static_cast<ssize_t>(size);
    std::string lines = s->pending.substr(0, end + 1);
    s->pending.erase(0, end + 1);
    for (std::size_t at = lines.find(s->from); at != std::string::npos;
         at = lines.find(s->from, at + s->shown.size())) {
      lines.replace(at, s->from.size(), s->shown);
    }
    std::fwrite(lines.data(), 1, lines.size(), s->to);
  } catch (...) {
    // Without memory for the copy the text goes on as it came.
    std::fwrite(bytes, 1, size, s->to);
  }
  std::fflush(s->to);
  return static_cast<ssize_t>(size);
}

}  // namespace

bool vornex::looks_like_camera_file(const char* input_name) {
  if (input_name == nullptr) return false;
  const std::string_view name(input_name);
  if (name.find(".IMQ") == std::string_view::npos && name.find(".imq") == std::string_view::npos) {
    return false;
  }
  bool opened = false;
  return probe_spacecraft(input_name, &opened);
}

void vornex::driver::PrepareInputFile(char* input_name_buffer, int decomp_zan) {
  if (input_name_buffer == nullptr) return;
  const std::string input(input_name_buffer);
  if (decomp_zan == 0) {
    if (input.find(".IMQ") == std::string::npos && input.find(".imq") == std::string::npos) return;
    if (!names_spacecraft(input_name_buffer)) return;
  }
  const std::optional<std::string> temporary = vornex::temporary_file_name(input);
  if (!temporary) {
    std::fputs("ERROR - Invalid file id", stderr);
    std::exit(10);
  }
  // The finished file replaces whatever has the temporary name; when that is the input
  // file itself (abc.tmp given as input), or a link to it, the input would be lost.
  struct stat in_info {};
  struct stat in_link_info {};
  struct stat tmp_info {};
  const auto same_file = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  if (::lstat(temporary->c_str(), &tmp_info) == 0 &&
      ((::stat(input_name_buffer, &in_info) == 0 && same_file(in_info, tmp_info)) ||
       (::lstat(input_name_buffer, &in_link_info) == 0 && same_file(in_link_info, tmp_info)))) {
    std::fprintf(stderr, "ERROR - The decompressed file %s would replace the input file\n",
                 temporary->c_str());
    std::exit(10);
  }

  // In a confined run the decompressed file is written in the working folder and read
  // back from there, so the working folder must lie in the confining folder; and an input
  // that is refused leaves no file behind.
  if (vornex::confine::active()) {
    vornex::confine::Outcome outcome = vornex::confine::Outcome::absent;
    const vornex::FileHandle probe(
        vornex::confine::open_for_reading(input_name_buffer, "rb", &outcome));
    if (outcome == vornex::confine::Outcome::refused) std::exit(vornex::driver::kExitConfined);
  }
  std::string working;
  if (!vornex::confine::holds_folder(".", &working)) {
    vornex::confine::refuse(vornex::format(
        "Refused to write the decompressed file %s: the working folder %s lies outside %s",
        temporary->c_str(), working.empty() ? "." : working.c_str(),
        vornex::confine::root().c_str()));
    std::exit(vornex::driver::kExitConfined);
  }

  // A file of an earlier call goes in place first (one call per run; tests make more).
  vornex::put_decompressed_file_in_place();
  HandOff& h = hand_off();
  if (h.folder >= 0) ::close(h.folder);
  h.folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string own_name;
  vornex::FileHandle output(h.folder >= 0 ? create_own_file(h.folder, *temporary, own_name)
                                          : nullptr);
  if (output) {
    // From here every way the run ends puts the file in place, as far as it was written.
    static bool registered = false;
    if (!registered) registered = std::atexit(put_in_place_at_exit) == 0;
    h.own_name = own_name;
    h.final_name = *temporary;
    h.pending = true;
  }
  (void)vornex::camera::read_zan_into(input_name_buffer, output.get(), temporary->c_str());
  if (!output) {
    // No file of the run's own to convert (the decompressor told why); any file of the
    // temporary name is someone else's.
    RyReportError("ERROR - From RyReadLabelFile");
    std::exit(2);
  }
  output.reset();
  // The rest of the run converts the file by its own name.
  std::memcpy(input_name_buffer, own_name.c_str(), own_name.size() + 1);
}

namespace vornex {

void put_decompressed_file_in_place() {
  HandOff& h = hand_off();
  if (!h.pending) return;
  h.pending = false;
  if (::renameat(h.folder, h.own_name.c_str(), h.folder, h.final_name.c_str()) == 0) return;
  const int why = errno;
  struct stat info {};
  // A file that is gone has nothing left to put in place.
  if (::fstatat(h.folder, h.own_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  std::fprintf(stderr,
               "vornex could not put the decompressed file in place as %s (%s); it is kept as "
               "%s\n",
               h.final_name.c_str(), std::strerror(why), h.own_name.c_str());
  std::fflush(stderr);
}

std::FILE* messages_naming_final_file(std::FILE* to) {
  const HandOff& h = hand_off();
  if (!h.pending || to == nullptr) return nullptr;
  // Never closed nor destroyed: messages may come until the process ends. The list keeps
  // them reachable from here, not only from the standard library's stream.
  static auto* shown = new std::vector<std::unique_ptr<NameShown>>;
  shown->push_back(std::make_unique<NameShown>(NameShown{to, h.own_name, h.final_name, {}}));
  const cookie_io_functions_t functions{nullptr, write_name_shown, nullptr, nullptr};
  std::FILE* stream = ::fopencookie(shown->back().get(), "w", functions);
  if (stream == nullptr) shown->pop_back();
  return stream;
}

}  // namespace vornex
