// Test helpers: scratch folders, running the real vornex binary, and JPEG round trips.
#include "support/harness.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vornex::test {

namespace fs = std::filesystem;

// Gives tests a scratch folder, runs programs inside it under limits, and converts gray images to
// and from JPEG. The constructor makes a uniquely named folder and the destructor removes it with
// its contents. The run functions all end in run_program_with, which forks, redirects the standard
// streams, applies the limits in the child, and polls until it ends. The JPEG functions work in
// memory through libjpeg.
ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "vornex-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing, which matters in a destructor.
  fs::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  const fs::path p = fs::path(path_) / name;
  // Lets a name such as "sub/a.img" create its folder first.
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

void ScratchDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  write(name, std::string(bytes.begin(), bytes.end()));
}

std::string ScratchDir::read(const std::string& name) const {
  // A file that cannot be opened reads as an empty string; exists tells a missing file from an
  // empty one.
  std::ifstream f(fs::path(path_) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(const std::string& name) const {
  return fs::exists(fs::path(path_) / name);
}

const char* vornex_binary() { return VORNEX_BINARY; }

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

RunResult run_program_with(const std::string& path, const ScratchDir& dir,
                           const std::vector<std::string>& args, const RunLimits& limits) {
  // Output goes to files outside the working folder so the run sees only its own files.
  ScratchDir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");

  // argv_store owns the strings and must be complete before pointers to them are taken, because
  // growing it could move them.
  std::vector<std::string> argv_store;
  argv_store.push_back(path);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves only through execv or _exit, so it never runs the parent's destructors or
  // exit handlers. Both a failed setup and a failed execv show up as exit code 127.
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    dup2(in, 0);
    // A zero limit means none. If the memory limit cannot be set the run ends with 127, while
    // failures to set the CPU and file size limits are ignored.
    if (limits.address_space_bytes != 0) {
      const rlimit limit{limits.address_space_bytes, limits.address_space_bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (limits.cpu_seconds > 0) {
      const auto seconds = static_cast<rlim_t>(limits.cpu_seconds);
      const rlimit limit{seconds, seconds};
      (void)setrlimit(RLIMIT_CPU, &limit);
    }
    if (limits.file_bytes != 0) {
      const rlimit limit{limits.file_bytes, limits.file_bytes};
      (void)setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Set after the fork, so the variables reach the program but not the test process.
    for (const auto& [name, value] : limits.environment) setenv(name.c_str(), value.c_str(), 1);
    // execv does not search PATH, and a relative path is resolved against dir because chdir has
    // already run.
    execv(path.c_str(), argv.data());
    _exit(127);
  }

  int status = 0;
  rusage usage{};
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(limits.timeout_seconds);
  bool killed = false;
  for (;;) {
    // WNOHANG returns at once while the child runs, which leaves room for the deadline check.
    // wait4 also fills in the resource use of this one child.
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline && !killed) {
      // The loop goes on after the kill so that the child is still reaped and its status
      // collected; `killed` keeps the signal from being sent twice.
      kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  RunResult result;
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A signal is reported as a shell does: a run killed at its deadline by SIGKILL, signal 9,
    // gives 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  result.max_rss_kb = usage.ru_maxrss;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Read while `capture` still exists, as its destructor deletes both files.
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

RunResult run_vornex(const ScratchDir& dir, const std::vector<std::string>& args,
                     int timeout_seconds) {
  RunLimits limits;
  limits.timeout_seconds = timeout_seconds;
  return run_program_with(VORNEX_BINARY, dir, args, limits);
}

RunResult run_program(const std::string& path, const ScratchDir& dir,
                      const std::vector<std::string>& args, int timeout_seconds) {
  // An address space of 0 leaves memory unlimited.
  return run_program_limited(path, dir, args, 0, timeout_seconds);
}

RunResult run_program_limited(const std::string& path, const ScratchDir& dir,
                              const std::vector<std::string>& args,
                              std::uint64_t address_space_bytes, int timeout_seconds) {
  RunLimits limits;
  limits.timeout_seconds = timeout_seconds;
  limits.address_space_bytes = address_space_bytes;
  return run_program_with(path, dir, args, limits);
}

std::string encode_gray_jpeg(int lines, int line_samples, const std::vector<std::uint8_t>& pixels,
                             unsigned restart_interval) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&cinfo, &mem, &mem_size);
  cinfo.image_width = static_cast<JDIMENSION>(line_samples);
  cinfo.image_height = static_cast<JDIMENSION>(lines);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so it is set first. They also reset restart_interval,
  // which is why that is assigned afterwards.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  cinfo.restart_interval = restart_interval;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // pixels must hold lines x line_samples bytes. The const_cast only satisfies libjpeg's row
    // type; compression reads the row.
    JSAMPROW row = const_cast<JSAMPLE*>(pixels.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * line_samples;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // mem and mem_size are final only after jpeg_finish_compress. The bytes are copied because the
  // buffer came from malloc inside libjpeg and is freed here.
  std::string out(reinterpret_cast<const char*>(mem), mem_size);
  jpeg_destroy_compress(&cinfo);
  std::free(mem);
  return out;
}

namespace {

struct DecodeError {
  jpeg_error_mgr mgr;
  bool failed = false;
};

}  // namespace

std::optional<GrayImage> decode_jpeg(const std::string& jpeg) {
  // Reject anything that is not a JPEG before libjpeg's error manager could exit.
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8) {
    return std::nullopt;
  }
  jpeg_decompress_struct dinfo{};
  jpeg_error_mgr jerr{};
  dinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&dinfo);
  jpeg_mem_src(&dinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&dinfo, TRUE);
  // Must be set after the header is read, which picks a default, and before decompression starts;
  // colour files then come out as one gray byte per pixel.
  dinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&dinfo);
  GrayImage img;
  img.width = static_cast<int>(dinfo.output_width);
  img.height = static_cast<int>(dinfo.output_height);
  // The output size is known only once decompression has started, so the buffer is allocated here,
  // before rows are written straight into it.
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height);
  while (dinfo.output_scanline < dinfo.output_height) {
    JSAMPROW row = img.pixels.data() + static_cast<std::size_t>(dinfo.output_scanline) * img.width;
    jpeg_read_scanlines(&dinfo, &row, 1);
  }
  jpeg_finish_decompress(&dinfo);
  jpeg_destroy_decompress(&dinfo);
  return img;
}

}  // namespace vornex::test
