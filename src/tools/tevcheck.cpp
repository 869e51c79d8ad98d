// tevcheck: says what the converter will do with a KAL label (its image objects and qubes
// and their data files), checks the label with the label library's syntax messages turned
// on, and with -p prints it back as tidy label text. Labels are read as the converter
// reads them (text lines, variable-length records, the label made from a GIF picture).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/ry.h"
#include "common/report.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

enum ExitCode : int { kClean = 0, kMessages = 1, kTrouble = 2 };

const char kUsage[] =
    "Usage: tevcheck [-p] [--strict] FILE...\n"
    "Checks KAL labels: says what vornex will do with each FILE (the image objects\n"
    "and qubes it finds, the data file each names and whether it holds the declared\n"
    "bytes), then parses FILE as vornex does with the label syntax messages turned\n"
    "on, follows its structure pointers, and writes the messages to standard output.\n"
    "\n"
    "  -p        print the label of FILE (one file only) back to standard output as\n"
    "            tidy label text; everything else then goes to standard error\n"
    "  --strict  also report the forms real labels use and readers accept:\n"
    "            namespaced keyword names (ORB:TDI), line breaks before a comma in\n"
    "            a set or sequence, times without a date (12:00:45)\n"
    "  -h        show this text\n"
    "  --        end of options (for file names that begin with \"-\")\n"
    "\n"
    "Exit status: 0 when no message was written, 1 when one was, 2 when a file could\n"
    "not be read or the command line is wrong.\n";

struct Options {
  bool print = false;
  bool strict = false;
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
    } else if (!options_done && arg == "--strict") {
      options.strict = true;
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

// The reports of the object access library (RyReportError) while a label is read: kept,
// to be shown where they belong.
std::vector<std::string>* g_reports = nullptr;

void keep_report(void*, const char* text) {
  if (g_reports == nullptr) return;
  std::string line(text);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  g_reports->push_back(std::move(line));
}

// Keeps every report made while it lives.
class ReportsKept {
 public:
  explicit ReportsKept(std::vector<std::string>& into) : previous_(g_reports) { g_reports = &into; }
  ~ReportsKept() { g_reports = previous_; }
  ReportsKept(const ReportsKept&) = delete;
  ReportsKept& operator=(const ReportsKept&) = delete;

 private:
  std::vector<std::string>* previous_;
};

bool is_gif(const char* path) {
  vornex::FileHandle f(std::fopen(path, "rb"));
  char head[6] = {};
  return f && std::fread(head, 1, sizeof head, f.get()) == sizeof head &&
         (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

const char* encoding_name(std::int32_t encoding) {
  switch (encoding) {
    case RY_UNCOMPRESSED_ENCODING:
      return "uncompressed";
    case RY_HFD_ENCODING:
      return "HFD compressed";
    case RY_PREVIOUS_PIXEL_ENCODING:
      return "previous-pixel compressed";
    case RY_CLEMENTINE_ENCODING:
      return "Clementine compressed";
    case RY_GIF_ENCODING:
      return "GIF";
    default:
      return "of an unknown encoding";
  }
}

std::string object_title(const char* kind, int number, const TEVTREE* node) {
  std::string title = vornex::format("  %s %d: %s", kind, number,
                                     node->object_class != nullptr ? node->object_class : "");
  if (node->source_line > 0) title += vornex::format(" (line %d)", node->source_line);
  return title;
}

std::string last_or(const std::vector<std::string>& reports, const char* otherwise) {
  return reports.empty() ? std::string(otherwise) : reports.back();
}

// Bytes a file holds from `offset` on, or -1 when it is not a regular file.
long long bytes_from(const char* path, long long offset) {
  struct stat status {};
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  const long long held = static_cast<long long>(status.st_size) - offset;
  return held < 0 ? 0 : held;
}

// The data file an object names, where it starts, and whether it holds `declared` bytes
// from there (0: the size is not known from the label).
void describe_data(std::FILE* out, TEVTREE* node, long long declared) {
  std::vector<std::string> reports;
  const ReportsKept keep(reports);
  char* label_file = nullptr;
  char* data_file = nullptr;
  std::int32_t record_type = 0;
  std::int32_t record_bytes = 0;
  std::int32_t file_records = 0;
  std::int32_t offset = 0;
  std::int32_t interchange = 0;
  const int status = RyGetFileKeywords(node, &label_file, &data_file, &record_type, &record_bytes,
                                       &file_records, &offset, &interchange);
  const vornex::RyOwned<char> owned_label(label_file);
  const vornex::RyOwned<char> owned_data(data_file);
  if (status != 0) {
    std::fprintf(out, "    data: %s\n", last_or(reports, "not found").c_str());
    return;
  }
  if (record_type == RY_VARIABLE_LENGTH) {
    std::fprintf(out, "    data: %s from record %ld (variable-length records)\n", data_file,
                 static_cast<long>(offset) + 1);
    return;
  }
  const long long held = bytes_from(data_file, offset);
  std::string state;
  if (held < 0) {
    state = "not a regular file";
  } else if (declared <= 0) {
    state = vornex::format("the file holds %lld bytes from there", held);
  } else if (held >= declared) {
    state = vornex::format("%lld bytes declared, the file holds them", declared);
  } else {
    state = vornex::format("%lld bytes declared, the file holds only %lld", declared, held);
  }
  std::fprintf(out, "    data: %s from byte %lld: %s\n", data_file,
               static_cast<long long>(offset) + 1, state.c_str());
}

void describe_image(std::FILE* out, TEVTREE* node) {
  std::vector<std::string> reports;
  std::int32_t lines = 0;
  std::int32_t samples = 0;
  std::int32_t bits = 0;
  char* type = nullptr;
  std::int32_t bands = 0;
  std::int32_t storage = 0;
  std::int32_t prefix = 0;
  std::int32_t suffix = 0;
  std::int32_t encoding = 0;
  int status = 0;
  {
    const ReportsKept keep(reports);
    status = RyGetImageKeywords(node, &lines, &samples, &bits, &type, &bands, &storage, &prefix,
                                &suffix, &encoding);
  }
  long long declared = 0;
  if (status != 0) {
    std::fprintf(out, "    keywords: %s\n", last_or(reports, "unusable").c_str());
  } else {
    std::fprintf(out, "    %ld lines, %ld samples, %ld band%s, %ld-bit %s, %s\n",
                 static_cast<long>(lines), static_cast<long>(samples), static_cast<long>(bands),
                 bands == 1 ? "" : "s", static_cast<long>(bits), type != nullptr ? type : "",
                 encoding_name(encoding));
    if (encoding == RY_UNCOMPRESSED_ENCODING && lines > 0 && samples > 0 && bits > 0) {
      declared = static_cast<long long>(bands < 1 ? 1 : bands) * lines *
                 (prefix + static_cast<long long>(samples) * (bits / 8) + suffix);
    }
  }
  describe_data(out, node, declared);
}

void describe_qube(std::FILE* out, TEVTREE* node) {
  char* items = nullptr;
  char* item_bytes = nullptr;
  char* item_type = nullptr;
  RyKwdValuetoStr("CORE_ITEMS", node, &items);
  RyKwdValuetoStr("CORE_ITEM_BYTES", node, &item_bytes);
  RyKwdValuetoStr("CORE_ITEM_TYPE", node, &item_type);
  std::fprintf(out, "    CORE_ITEMS = %s, CORE_ITEM_BYTES = %s, CORE_ITEM_TYPE = %s\n",
               items != nullptr ? items : "(none)", item_bytes != nullptr ? item_bytes : "(none)",
               item_type != nullptr ? item_type : "(none)");
  std::int32_t* counts = nullptr;
  std::int32_t count = 0;
  std::int32_t bytes = 0;
  long long declared = 0;
  {
    std::vector<std::string> reports;
    const ReportsKept keep(reports);
    if (RySequencetoLongArray("CORE_ITEMS", node, &counts, &count) == 0 &&
        RyKwdValuetoLong("CORE_ITEM_BYTES", node, &bytes) == 0 && bytes > 0) {
      declared = bytes;
      for (std::int32_t k = 0; k < count && declared > 0; ++k) {
        declared = counts[k] > 0 && declared <= (1LL << 40) ? declared * counts[k] : 0;
      }
    }
  }
  RyFree(counts);
  describe_data(out, node, declared);
}

// What the converter does with the label: the image objects (classes ending in IMAGE, in
// the order it searches them) and qubes it finds, which one it converts, and the data
// file each names; or why it finds none. `root` is released here.
void describe(std::FILE* out, const char* path, TEVTREE* root, bool gif,
              const std::vector<std::string>& parse_reports) {
  if (root == nullptr) {
    std::fprintf(out, "vornex: %s: the label cannot be read\n", path);
    for (const std::string& r : parse_reports) std::fprintf(out, "  %s\n", r.c_str());
    return;
  }
  TEVTREE* converted = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  std::vector<std::pair<TEVTREE*, bool>> found;  // node, is a qube
  for (TEVTREE* node = root; node != nullptr; node = TevNextInWalk(node, 0)) {
    if (node == root) continue;
    if (TevWildcardMatch("*IMAGE", node->object_class) != 0) {
      found.emplace_back(node, false);
    } else if (TevWildcardMatch("*QUBE", node->object_class) != 0) {
      found.emplace_back(node, true);
    }
  }
  if (converted != nullptr) {
    std::string where = converted->object_class != nullptr ? converted->object_class : "";
    if (converted->source_line > 0) where += vornex::format(" (line %d)", converted->source_line);
    std::fprintf(out, "vornex: %s: %sreads %s\n", path,
                 gif ? "a GIF picture, read through the label made from it; " : "", where.c_str());
  } else {
    bool qube = false;
    for (const auto& f : found) qube = qube || f.second;
    const char* why = "";
    if (qube) {
      why = ", only a qube (vornex --object QUBE reads it)";
    } else if (RyAnyCaseFindsImage(path, root) != 0) {
      why =
          " as the label is spelled: it writes its statements, keywords or classes in lower "
          "or mixed case (vornex --any-case reads it)";
    }
    std::fprintf(out, "vornex: %s: no image object%s\n", path, why);
  }
  for (const std::string& r : parse_reports) std::fprintf(out, "  %s\n", r.c_str());
  int images = 0;
  int qubes = 0;
  for (const auto& [node, is_qube] : found) {
    std::string title = is_qube ? object_title("qube", ++qubes, node)
                                : object_title("image object", ++images, node);
    if (node == converted) title += ", the one vornex reads";
    std::fprintf(out, "%s\n", title.c_str());
    if (is_qube) {
      describe_qube(out, node);
    } else {
      describe_image(out, node);
    }
  }
  TevFreeTree(root);
}

// Reads `path` as the converter does, with messages on and structure pointers followed,
// says what the converter does with it, then writes the label's messages. Everything
// goes to `out`. Returns the file's exit code.
int check(const char* path, MessageFile& messages, std::FILE* out) {
  if (!readable(path)) return kTrouble;
  const bool gif = is_gif(path);
  std::vector<std::string> parse_reports;
  TEVTREE* root = nullptr;
  {
    const ReportsKept keep(parse_reports);
    root = RyParseLabelFile(path, messages.path(), 1, 0);
  }
  describe(out, path, root, gif, parse_reports);  // releases the tree
  FrameScanner frames;
  messages.move_to(out, [&frames](std::string_view piece) { frames.feed(piece); });
  std::fflush(out);
  return frames.finish() || !parse_reports.empty() ? kMessages : kClean;
}

// Writes the label's own statements (included files are not merged in) back as label text;
// for a GIF picture, the label made from it.
void print_label(const char* path) {
  std::vector<std::string> reports;
  const ReportsKept keep(reports);
  vornex::TreeHandle root(RyParseLabelFile(path, nullptr, 0, 1));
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
  vornex_set_message_handler(keep_report, nullptr);
  if (!options.strict) TevSetLenientChecks(1);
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
