// Endless sources of seeded random bytes.
#include "support/random_pipe.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>

namespace vornex::test {

namespace {

constexpr std::size_t kBlock = 4096;
// A write of up to PIPE_BUF bytes lands in the pipe whole, never split by a reader.
static_assert(PIPE_BUF >= kBlock);

void fill(std::mt19937_64& random, unsigned char* out, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 8) {
    const std::uint64_t v = random();
    for (std::size_t b = 0; b < 8 && i + b < count; ++b) {
      out[i + b] = static_cast<unsigned char>(v >> (8 * b));
    }
  }
}

// The writer: only system calls and the generator, nothing that allocates or locks.
[[noreturn]] void write_forever(const char* path, std::uint64_t seed, pid_t parent) {
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  const int fd = open(path, O_WRONLY);  // waits for the first reader
  if (fd < 0) _exit(1);
  std::mt19937_64 random(seed);
  unsigned char block[kBlock];
  for (;;) {
    fill(random, block, kBlock);
    for (;;) {
      const ssize_t n = write(fd, block, kBlock);
      if (n == static_cast<ssize_t>(kBlock)) break;
      if (n < 0 && errno == EINTR) continue;
      // No reader has the pipe open just now: keep the block for the next one.
      if (n < 0 && errno == EPIPE) {
        usleep(1000);
        continue;
      }
      _exit(1);
    }
  }
}

}  // namespace

std::string seeded_random_bytes(std::uint64_t seed, std::size_t count) {
  std::mt19937_64 random(seed);
  std::string bytes(count, '\0');
  fill(random, reinterpret_cast<unsigned char*>(bytes.data()), count);
  return bytes;
}

RandomPipe::RandomPipe(const ScratchDir& dir, const std::string& name, std::uint64_t seed)
    : path_(dir.file(name)) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_);
  const pid_t parent = getpid();
  writer_ = fork();
  if (writer_ < 0) throw std::runtime_error("fork failed");
  if (writer_ == 0) write_forever(path_.c_str(), seed, parent);
}

RandomPipe::~RandomPipe() {
  kill(writer_, SIGKILL);
  waitpid(writer_, nullptr, 0);
}

}  // namespace vornex::test
