// Endless sources of seeded random bytes: a named pipe that reads like /dev/urandom, but
// gives the same bytes on every run.
#ifndef VORNEX_TESTS_SUPPORT_RANDOM_PIPE_H
#define VORNEX_TESTS_SUPPORT_RANDOM_PIPE_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/harness.h"

namespace vornex::test {

// The first `count` bytes of the random stream of `seed`: each output of std::mt19937_64
// (seeded with `seed`) as eight bytes, least significant first.
std::string seeded_random_bytes(std::uint64_t seed, std::size_t count);

// A named pipe `name` in `dir` that gives the random stream of `seed` without end. A
// child process writes the stream in blocks of 4096 bytes, each written whole, for as long
// as the pipe lives, so a reader that reads in blocks of 4096 (as stdio does on a pipe)
// always sees the stream from its first byte on. Opening the pipe again while it is open
// (freopen) goes on where the bytes already taken end; bytes a reader buffered but did not
// use are gone, as they would be from a device. The writer is ended on destruction (and
// with the process that made it).
class RandomPipe {
 public:
  RandomPipe(const ScratchDir& dir, const std::string& name, std::uint64_t seed);
  ~RandomPipe();
  RandomPipe(const RandomPipe&) = delete;
  RandomPipe& operator=(const RandomPipe&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t writer_ = -1;
};

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_RANDOM_PIPE_H
