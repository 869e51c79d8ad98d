// Test helpers: scratch folders, running the real vornex binary, and JPEG round trips.
#ifndef VORNEX_TESTS_SUPPORT_HARNESS_H
#define VORNEX_TESTS_SUPPORT_HARNESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornex::test {

// A fresh folder under the system's temporary folder, removed with its contents on
// destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to `name` (relative to the folder; sub-folders are created).
  void write(const std::string& name, const std::string& bytes) const;
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  [[nodiscard]] std::string read(const std::string& name) const;
  [[nodiscard]] bool exists(const std::string& name) const;

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;   // the process's exit status; 128 + signal when it was killed
  std::string out;      // standard output
  std::string err;      // standard error
  long max_rss_kb = 0;  // the peak resident size of the process, in KiB
  double seconds = 0;   // its wall-clock time
};

// What a run may take, and what it sees besides its arguments.
struct RunLimits {
  int timeout_seconds = 60;               // wall clock; a longer run is killed (128 + SIGKILL)
  std::uint64_t address_space_bytes = 0;  // RLIMIT_AS, strictly (0: no limit)
  int cpu_seconds = 0;                    // RLIMIT_CPU where the system allows it (0: none)
  std::uint64_t file_bytes = 0;           // RLIMIT_FSIZE where the system allows it (0: none)
  // Variables set in the run's environment (the rest is inherited).
  std::vector<std::pair<std::string, std::string>> environment;
};

// Runs the program at `path` with `args` in `dir` as working folder, standard input from
// /dev/null, under `limits`, and returns its exit code, output, error text and resource
// use. Every helper below runs through this one.
RunResult run_program_with(const std::string& path, const ScratchDir& dir,
                           const std::vector<std::string>& args, const RunLimits& limits);

// Runs the built vornex with `args` in `dir` as working folder. A run that takes longer
// than `timeout_seconds` is killed and reported as exit code 128 + SIGKILL.
RunResult run_vornex(const ScratchDir& dir, const std::vector<std::string>& args,
                     int timeout_seconds = 60);
// Path of the built vornex binary.
const char* vornex_binary();
// Runs the program at `path` with `args` in `dir` as working folder, as run_vornex does.
RunResult run_program(const std::string& path, const ScratchDir& dir,
                      const std::vector<std::string>& args, int timeout_seconds = 60);
// The same with the address space of the run limited to `address_space_bytes` (0: no
// limit), so that a run that would take too much memory fails instead of taking it.
RunResult run_program_limited(const std::string& path, const ScratchDir& dir,
                              const std::vector<std::string>& args,
                              std::uint64_t address_space_bytes, int timeout_seconds = 60);

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row after row
};

// Encodes `pixels` exactly as vornex does (baseline, grayscale, quality 75), with
// `restart_interval` blocks to a restart interval (0: none, as a single stream has).
std::string encode_gray_jpeg(int lines, int line_samples, const std::vector<std::uint8_t>& pixels,
                             unsigned restart_interval = 0);
// Decodes a JPEG stream; nullopt when it is not one.
std::optional<GrayImage> decode_jpeg(const std::string& jpeg);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_HARNESS_H
