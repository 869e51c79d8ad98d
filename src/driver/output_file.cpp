// Files that appear whole or not at all, and the removal of unfinished ones when the
// process ends early.
#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace vornex::driver {
namespace {

// The temporary names of the files not yet committed, for the exit handler and the signal
// handler. A slot holds a pointer to the file's own text, which lives until the slot is
// emptied; a handler only reads the slots and calls unlink, which is safe in a signal.
constexpr int kSlots = 64;
std::atomic<const char*> g_pending[kSlots];

// The longest part of the file's own name that goes into its temporary name, so that the
// dot, the process id and the counter still fit a folder entry.
constexpr std::size_t kNameKept = 200;

void remove_pending() {
  for (std::atomic<const char*>& slot : g_pending) {
    if (const char* name = slot.exchange(nullptr)) ::unlink(name);
  }
}

void remove_pending_then_die(int signal_number) {
  for (std::atomic<const char*>& slot : g_pending) {
    if (const char* name = slot.load()) ::unlink(name);
  }
  // The handler was installed to run once: the signal's own action now ends the process,
  // so its status still says which signal it was.
  std::raise(signal_number);
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(remove_pending);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = remove_pending_then_die;
      action.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    // A file grown past the size limit is a write error (and the file is removed) instead
    // of a signal that ends the process on the spot.
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      std::signal(SIGXFSZ, SIG_IGN);
    }
  });
}

int take_slot(const char* name) {
  for (int i = 0; i < kSlots; ++i) {
    const char* empty = nullptr;
    if (g_pending[i].compare_exchange_strong(empty, name)) return i;
  }
  return -1;
}

void free_slot(int slot) {
  if (slot >= 0) g_pending[slot].store(nullptr);
}

std::string reason(int error_number) { return std::strerror(error_number); }

}  // namespace

OutputFile::OutputFile(std::string path, std::string temporary, std::FILE* stream, int slot)
    : path_(std::move(path)), temporary_(std::move(temporary)), stream_(stream), slot_(slot) {}

OutputFile::~OutputFile() { discard(); }

ssize_t OutputFile::write_to_file(void* cookie, const char* bytes, std::size_t size) {
  auto* file = static_cast<OutputFile*>(cookie);
  std::size_t done = 0;
  while (file->write_error_ == 0 && done < size) {
    const ssize_t n = ::write(file->fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file->write_error_ = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int OutputFile::close_file(void* cookie) {
  auto* file = static_cast<OutputFile*>(cookie);
  if (file->fd_ >= 0 && ::close(file->fd_) != 0 && file->write_error_ == 0) {
    file->write_error_ = errno;
  }
  file->fd_ = -1;
  return 0;
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string* error) {
  struct stat status {};
  const bool exists = !path.empty() && ::stat(path.c_str(), &status) == 0;
  if (path.empty() || path.back() == '/' || (exists && S_ISDIR(status.st_mode))) {
    *error = std::strerror(EISDIR);
    return nullptr;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a FIFO (/dev/null, /dev/stdout, a pipe to a viewer) is written as it
    // stands: renaming a file over it would replace the device, not write to it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *error = std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<OutputFile> file(new OutputFile(path, std::string(), nullptr, -1));
    file->fd_ = fd;
    const cookie_io_functions_t functions{nullptr, write_to_file, nullptr, close_file};
    file->stream_ = ::fopencookie(file.get(), "wb", functions);
    if (file->stream_ == nullptr) {
      *error = std::strerror(errno);
      return nullptr;
    }
    return file;
  }
  install_handlers();
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string stem = folder + "." + name.substr(0, kNameKept) + "." +
                           std::to_string(static_cast<long>(::getpid())) + ".";
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = stem + std::to_string(counter.fetch_add(1));
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = std::strerror(errno);
      return nullptr;
    }
    // The object owns the text the slot points to before the slot is taken.
    std::unique_ptr<OutputFile> file(new OutputFile(path, std::move(temporary), nullptr, -1));
    file->fd_ = fd;
    // The stream records a failed write instead of telling the writer: a picture library
    // that would end the process on a write error writes on, and commit reports it.
    const cookie_io_functions_t functions{nullptr, write_to_file, nullptr, close_file};
    file->stream_ = ::fopencookie(file.get(), "wb", functions);
    if (file->stream_ == nullptr) {
      *error = std::strerror(errno);
      return nullptr;
    }
    file->slot_ = take_slot(file->temporary_.c_str());
    return file;
  }
  *error = std::strerror(EEXIST);
  return nullptr;
}

bool OutputFile::commit(std::string* error) {
  if (stream_ == nullptr) {
    *error = "the file was closed before it was finished";
    return false;
  }
  std::fflush(stream_);
  // A file system that cannot sync a file (EINVAL) still has the bytes.
  if (write_error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) write_error_ = errno;
  std::fclose(stream_);  // closes the file too
  stream_ = nullptr;
  if (write_error_ == 0 && !temporary_.empty() &&
      std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    write_error_ = errno;
  }
  const bool written = write_error_ == 0;
  if (!written) {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    *error = reason(write_error_);
  }
  free_slot(slot_);
  slot_ = -1;
  temporary_.clear();
  return written;
}

void OutputFile::discard() {
  if (stream_ != nullptr) std::fclose(stream_);  // closes the file too
  stream_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  free_slot(slot_);
  slot_ = -1;
  temporary_.clear();
}

}  // namespace vornex::driver
