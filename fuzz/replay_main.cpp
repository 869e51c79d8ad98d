// A stand-in for libFuzzer's driver in ordinary builds: runs LLVMFuzzerTestOneInput over
// every file of the given corpus folders (and files), then over N simple mutations of them
// drawn from a fixed seed. The number is fixed rather than a time budget, so that every run
// tries the same inputs however fast or busy the machine is. An input that crashes or
// hangs the target is written to "replay-crash-<pid>" in the folder the replay started in
// before the process ends.
//
//   replay_<target> CORPUS... [--mutations N] [--seed S]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

// Replays inputs in two passes: each corpus file as it stands, then mutated copies of randomly
// picked corpus entries. Both go through run, which publishes the input in g_current and arms an
// alarm around the target call. If a signal or a sanitizer death interrupts that call,
// save_current writes the published input to g_crash_path, so main must fill that path and install
// the handlers before the first run. Sorted files and a single seeded generator make the sequence
// repeatable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so the address is null when nothing linked in defines the function; test it before
// calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The input being run, kept where a signal handler can reach it.
const Bytes* g_current = nullptr;
// Filled once in main, because building a path inside a signal handler could need the allocator.
char g_crash_path[4096];
constexpr unsigned kSecondsPerInput = 20;

// Keeps to open, write and close, which may be called from a signal handler. Outside run g_current
// is null and nothing is saved.
void save_current() {
  if (g_current == nullptr) return;
  const int fd = open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  // A write may take only part of the data, so the loop goes on from where the last one stopped.
  while (done < g_current->size()) {
    const ssize_t n = write(fd, g_current->data() + done, g_current->size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  static constexpr char kNote[] = "replay: the failing input was saved as ";
  (void)!write(2, kNote, sizeof kNote - 1);
  (void)!write(2, g_crash_path, std::strlen(g_crash_path));
  (void)!write(2, "\n", 1);
}

void on_signal(int sig) {
  if (sig == SIGALRM) {
    static constexpr char kHang[] = "replay: an input ran longer than the time allowed\n";
    (void)!write(2, kHang, sizeof kHang - 1);
  }
  save_current();
  // With the default action back, raising the signal again ends the process with that signal's
  // status instead of returning to the faulting instruction. A timeout is passed on as SIGABRT.
  signal(sig, SIG_DFL);
  raise(sig == SIGALRM ? SIGABRT : sig);
}

void install_handlers() {
  // A sanitizer can end the process without raising any of the signals below, so it gets its own
  // route to save_current.
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(save_current);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) signal(sig, on_signal);
}

void run(const Bytes& input) {
  g_current = &input;
  alarm(kSecondsPerInput);
  LLVMFuzzerTestOneInput(input.data(), input.size());
  alarm(0);
  // The caller's buffer may be changed or destroyed after this, so the pointer must not outlive
  // the call.
  g_current = nullptr;
}

bool read_file(const fs::path& path, Bytes& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// Texts that labels and headers are sensitive to.
const char* const kTokens[] = {
    "0",          "-1",   "1",  "2147483647", "-2147483648", "4294967296", "65535", "=",
    "\"",         "(",    ")",  "{",          "}",           "<BYTES>",    "END",   "OBJECT",
    "END_OBJECT", "\r\n", "\n", "/*",         "^",           ",",          "*"};

// Applies one to four edits, each to the result of the one before. Edits that need existing bytes
// do nothing on an empty input, so a step can leave it unchanged.
void mutate(Bytes& b, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t{rng() % n}; };
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 8) {
      case 0:  // flip a bit
        if (!b.empty()) b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1: {  // an interesting byte
        static constexpr std::uint8_t kBytes[] = {0, 1, 0x7F, 0x80, 0xFF, '\n', ' ', '9'};
        if (!b.empty()) b[pick(b.size())] = kBytes[rng() % sizeof kBytes];
        break;
      }
      case 2:  // truncate
        b.resize(pick(b.size() + 1));
        break;
      case 3: {  // erase a range
        if (b.empty()) break;
        const std::size_t at = pick(b.size());
        // Clips the length to what is left: with 10 bytes, at = 8 and a drawn length of 5, only 2
        // are erased.
        const std::size_t n = std::min(b.size() - at, 1 + pick(16));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                b.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 4: {  // duplicate a range
        // The size limit stops repeated duplication from growing an already large input.
        if (b.empty() || b.size() > (1u << 20)) break;
        const std::size_t at = pick(b.size());
        const std::size_t n = std::min(b.size() - at, 1 + pick(64));
        // A separate copy is needed because insert may not take its source range from the vector
        // it changes.
        const Bytes copy(b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(at + n));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)), copy.begin(),
                 copy.end());
        break;
      }
      case 5: {  // insert a token
        const char* t = kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)), t,
                 t + std::strlen(t));
        break;
      }
      case 6: {  // overwrite a run of digits with a token
        if (b.empty()) break;
        // Scans forward from a random spot to the next digit. In "LINES = 100" a start at 0
        // replaces "100", but a start on the first zero replaces only "00". With no digit ahead,
        // at and end both reach the size and the token is appended.
        std::size_t at = pick(b.size());
        while (at < b.size() && (b[at] < '0' || b[at] > '9')) ++at;
        std::size_t end = at;
        while (end < b.size() && b[end] >= '0' && b[end] <= '9') ++end;
        // Only the first six entries of kTokens are numbers, so their place at the front matters.
        const char* t = kTokens[rng() % 6];
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                b.begin() + static_cast<std::ptrdiff_t>(end));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), t, t + std::strlen(t));
        break;
      }
      default: {  // a random 16-bit or 32-bit field
        if (b.size() < 4) break;
        // The last possible start is size - 4, which leaves room for the 4-byte width.
        const std::size_t at = pick(b.size() - 3);
        // Half the values are all ones from some bit down: a shift of 17 gives 0x7FFF, stored low
        // byte first as FF 7F.
        const std::uint32_t v = (rng() % 2) ? 0xFFFFFFFFu >> (rng() % 32) : rng();
        const int width = (rng() % 2) ? 2 : 4;
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long mutations = 10000;
  unsigned seed = 1;
  std::vector<fs::path> sources;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc) {
      mutations = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      // Made absolute now, so a later change of working folder cannot redirect it. An option given
      // last without its value also lands here.
      sources.emplace_back(fs::absolute(arg));
    }
  }
  std::snprintf(g_crash_path, sizeof g_crash_path, "%s/replay-crash-%d", fs::current_path().c_str(),
                static_cast<int>(getpid()));
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  install_handlers();

  std::vector<fs::path> files;
  for (const auto& source : sources) {
    std::error_code ec;
    if (fs::is_directory(source, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(source, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(source, ec)) {
      files.push_back(source);
    } else {
      std::fprintf(stderr, "replay: no corpus at %s\n", source.c_str());
      return 2;
    }
  }
  // Directory iteration has no fixed order; without the sort the same seed could pick different
  // files.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "replay: the corpus is empty\n");
    return 2;
  }

  std::vector<Bytes> corpus;
  for (const auto& path : files) {
    Bytes input;
    if (!read_file(path, input)) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 2;
    }
    run(input);
    corpus.push_back(std::move(input));
  }

  std::mt19937 rng(seed);
  for (unsigned long i = 0; i < mutations; ++i) {
    // A fresh copy each time, so edits do not build up across iterations. The empty-corpus check
    // above keeps the modulus from being zero.
    Bytes input = corpus[rng() % corpus.size()];
    mutate(input, rng);
    run(input);
  }
  std::printf("replay: %zu corpus files and %lu mutations ran cleanly\n", corpus.size(), mutations);
  return 0;
}
