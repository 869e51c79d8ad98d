// tevcheck: checks KAL labels with the label library's syntax messages turned on, and
// with -p prints a label back as tidy label text.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

enum ExitCode : int { kClean = 0, kMessages = 1, kTrouble = 2 };

const char kUsage[] =
    "Usage: tevcheck [-p] FILE...\n"
    "Checks KAL labels: parses each FILE with the label syntax messages turned on,\n"
    "follows its structure pointers, and writes the messages to standard output.\n"
    "\n"
    "  -p    print the label of FILE (one file only) back to standard output as tidy\n"
    "        label text; the messages then go to standard error\n"
    "  -h    show this text\n"
    "  --    end of options (for file names that begin with \"-\")\n"
    "\n"
    "Exit status: 0 when no message was written, 1 when one was, 2 when a file could\n"
    "not be read or the command line is wrong.\n";

struct Options {
  bool print = false;
  std::vector<const char*> files;
};

// A temporary file that the label library appends its messages to by name; removed when
// the checker ends.
class MessageFile {
 public:
  MessageFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/tevcheck-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
      close(fd);
      path_ = name.data();
    }
  }
  ~MessageFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  MessageFile(const MessageFile&) = delete;
  MessageFile& operator=(const MessageFile&) = delete;

  [[nodiscard]] bool ok() const { return !path_.empty(); }
  [[nodiscard]] const char* path() const { return path_.c_str(); }

  // Copies everything written since the last call to `out`, handing each piece to `seen`
  // as well (a label can have far more messages than are worth holding in memory); the
  // file is emptied for the next label.
  template <typename Seen>
  void move_to(std::FILE* out, Seen&& seen) {
    vornex::FileHandle f(std::fopen(path_.c_str(), "rb"));
    if (f) {
      std::vector<char> block(std::size_t{1} << 16);
      std::size_t n = 0;
      while ((n = std::fread(block.data(), 1, block.size(), f.get())) > 0) {
        std::fwrite(block.data(), 1, n, out);
        seen(std::string_view(block.data(), n));
      }
    }
    vornex::FileHandle empty(std::fopen(path_.c_str(), "wb"));
  }

 private:
  std::string path_;
};

// The parser frames the messages of every file it reads (the label and each included
// file) with a header and a footer naming the file. Told the written text piece by piece,
// this finds whether anything else was written, holding no more than a frame's start.
class FrameScanner {
 public:
  void feed(std::string_view piece) {
    if (messages_) return;
    pending_ += piece;
    scan(false);
  }
  // True when anything but frames was written.
  [[nodiscard]] bool finish() {
    if (!messages_) scan(true);
    return messages_;
  }

 private:
  void scan(bool at_end) {
    static const std::string dashes(74, '-');
    static const std::string header = "\n" + dashes + "\nParsing File:  ";
    static const std::string footer = "\n" + dashes + "\nEnd of Parsing File:  ";
    static const std::string frame_end = "\n" + dashes + "\n\n";
    while (!messages_ && !pending_.empty()) {
      const std::string_view rest = pending_;
      if (!in_frame_) {
        // A frame's start, or what may still become one.
        const std::string* start = rest.starts_with(header)   ? &header
                                   : rest.starts_with(footer) ? &footer
                                                              : nullptr;
        if (start == nullptr) {
          const bool may_start = std::string_view(header).starts_with(rest) ||
                                 std::string_view(footer).starts_with(rest);
          if (!may_start || at_end) messages_ = true;
          return;
        }
        pending_.erase(0, start->size());
        in_frame_ = true;
        continue;
      }
      const std::size_t end = rest.find(frame_end);
      if (end == std::string_view::npos) {
        if (at_end) {
          messages_ = true;
        } else if (pending_.size() >= frame_end.size()) {
          pending_.erase(0, pending_.size() - (frame_end.size() - 1));
        }
        return;
      }
      pending_.erase(0, end + frame_end.size());
      in_frame_ = false;
    }
    if (in_frame_ && at_end) messages_ = true;
  }

  std::string pending_;
  bool in_frame_ = false;
  bool messages_ = false;
};

// True when the file opens and its first byte can be read (an empty file is readable);
// otherwise says why on standard error.
bool readable(const char* path) {
  errno = 0;
  vornex::FileHandle f(std::fopen(path, "r"));
  if (f) {
    std::fgetc(f.get());
    if (!std::ferror(f.get())) return true;
  }
  std::fprintf(stderr, "tevcheck: cannot read %s: %s\n", path,
               errno != 0 ? std::strerror(errno) : "read error");
  return false;
}

bool parse_arguments(int argc, char** argv, Options& options, bool& help) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "-p") {
      options.print = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      help = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tevcheck: unknown option %s\n", argv[i]);
      return false;
    } else {
      options.files.push_back(argv[i]);
    }
  }
  if (help) return true;
  if (options.files.empty()) {
    std::fputs("tevcheck: no label file given\n", stderr);
    return false;
  }
  if (options.print && options.files.size() != 1) {
    std::fputs("tevcheck: -p prints one label file\n", stderr);
    return false;
  }
  return true;
}

// Parses `path` with messages on and structure pointers followed; the messages go to
// `out`. Returns the file's exit code.
int check(const char* path, MessageFile& messages, std::FILE* out) {
  if (!readable(path)) return kTrouble;
  vornex::TreeHandle root(TevParseLabelFile(path, messages.path(), 1, 0));
  root.reset();  // the messages are all written; the tree's memory is free for copying them
  FrameScanner frames;
  messages.move_to(out, [&frames](std::string_view piece) { frames.feed(piece); });
  std::fflush(out);
  return frames.finish() ? kMessages : kClean;
}

// Writes the label's own statements (included files are not merged in) back as label text.
void print_label(const char* path) {
  vornex::TreeHandle root(TevParseLabelFile(path, nullptr, 0, 1));
  if (root) TevPrintLabel(root.get(), nullptr, stdout, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!parse_arguments(argc, argv, options, help)) {
    std::fputs(kUsage, stderr);
    return kTrouble;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return kClean;
  }
  MessageFile messages;
  if (!messages.ok()) {
    std::fprintf(stderr, "tevcheck: cannot create a temporary file: %s\n", std::strerror(errno));
    return kTrouble;
  }

  int result = kClean;
  for (const char* path : options.files) {
    const int code = check(path, messages, options.print ? stderr : stdout);
    if (code > result) result = code;
    if (options.print && code != kTrouble) print_label(path);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("tevcheck: error writing standard output\n", stderr);
    return kTrouble;
  }
  return result;
}
