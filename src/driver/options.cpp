// The converter's command line.
//
// -m and -if keep their classic rules: each argument is compared with its leading and
// trailing blanks removed, -if takes the next argument as the file name (a later -if
// replaces an earlier one), and every other argument is passed over. The long options are
// read from one table, which also gives the --help text.
//
// Why a parser of our own and not CLI11 (Debian libcli11-dev 2.1) or cxxopts: both know
// one-character short names and "--" long names only, so "-if" cannot even be declared
// (CLI11 refuses it as "Invalid one char name: -if"; cxxopts reads it as -i -f); they
// match arguments as given, so " -m " would not count as -m; they take "-m" after a value
// option as the next option, where -if must end with exit code 12 and its own text; and
// their errors end with their own codes and texts instead of 11, 12, 14 and 15. Keeping
// -m and -if in our loop and giving only the long options to such a library would make
// two parsers of one command line that disagree on what an unknown argument is. One
// table-driven loop keeps every classic rule and gives --help from the same rows.
#include "driver/options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "access/picture_keywords.h"
#include "common/base.h"
#include "common/report.h"
#include "driver/picture_modes.h"

namespace vornex::driver {
namespace {

constexpr const char* kVersion = "6.0";

// Removes every leading and trailing `c` from `text`.
std::string trimmed(const char* text, char c) {
  std::string copy = text;
  const std::size_t start = copy.find_first_not_of(c);
  if (start == std::string::npos) return {};
  const std::size_t end = copy.find_last_not_of(c);
  return copy.substr(start, end - start + 1);
}

std::string set_help(Options& options, const char*) {
  options.show_help = true;
  return {};
}

std::string set_version(Options& options, const char*) {
  options.show_version = true;
  return {};
}

// Scaling down: a whole number of samples from 1 to 1000000000.
std::string set_max_size(Options& options, const char* value) {
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > 1000000000) {
    return format(
        "Command line option \"--max-size\" needs a whole number of samples from 1 to "
        "1000000000, not \"%s\"",
        value);
  }
  options.max_size = n;
  return {};
}

// The label as JSON.
std::string set_json(Options& options, const char*) {
  options.json = true;
  return {};
}

// The image object to read and its band.
std::string set_object(Options& options, const char* value) {
  if (*value == '\0') return "Command line option \"--object\" must be followed by SELECTOR";
  options.object_selector = value;
  return {};
}

std::string set_band(Options& options, const char* value) {
  long long band = 0;
  const char* c = value;
  for (; *c >= '0' && *c <= '9' && band <= 2147483647LL; ++c) band = band * 10 + (*c - '0');
  if (c == value || *c != '\0' || band < 1 || band > 2147483647LL) {
    return format("Command line option \"--band\" takes a band number from 1, not \"%s\"", value);
  }
  options.band = static_cast<std::int32_t>(band);
  return {};
}

std::string set_list(Options& options, const char*) {
  options.list_objects = true;
  return {};
}

// Output: -o, --format, --quality and -q.
std::string set_output(Options& options, const char* value) {
  if (*value == '\0') return "vornex: -o needs a file name";
  options.output_path = value;
  return {};
}

std::string set_format(Options& options, const char* value) {
  const std::string_view name = value;
  if (name != "jpeg" && name != "png" && name != "pgm") {
    return format("vornex: --format must be jpeg, png or pgm, not \"%s\"", value);
  }
  options.format = value;
  return {};
}

std::string set_quality(Options& options, const char* value) {
  // Digits only: "75", not "+75", " 75", "75%" or "7.5".
  int quality = 0;
  const std::size_t length = std::strlen(value);
  bool digits = length > 0 && length <= 3;
  for (std::size_t i = 0; digits && i < length; ++i) {
    digits = value[i] >= '0' && value[i] <= '9';
    quality = quality * 10 + (value[i] - '0');
  }
  if (!digits || quality < 1 || quality > 100) {
    return format("vornex: --quality must be a whole number from 1 to 100, not \"%s\"", value);
  }
  options.quality = quality;
  return {};
}

std::string set_quiet(Options& options, const char*) {
  options.quiet = true;
  return {};
}

// Labels in any case.
std::string set_any_case(Options& options, const char*) {
  options.any_case = true;
  return {};
}

// Confining the files read: the folder must exist when the run starts.
std::string set_confine(Options& options, const char* value) {
  struct stat status {};
  if (value[0] == '\0' || ::stat(value, &status) != 0 || !S_ISDIR(status.st_mode)) {
    return format("Command line option \"--confine\" needs a folder: %s", value);
  }
  options.confine = value;
  return {};
}

// Picture modes.
std::string set_nodata(Options& options, const char* value) {
  if (value == nullptr) {
    options.picture.nodata_label = true;
    return {};
  }
  const std::optional<LabelNumber> number = parse_label_number(value);
  if (!number) return format("Command line option \"--nodata\" does not accept \"%s\"", value);
  options.picture.nodata_values.push_back(*number);
  return {};
}

std::string set_stretch(Options& options, const char* value) {
  const std::optional<Stretch> stretch = parse_stretch(value);
  if (!stretch) {
    return format(
        "Command line option \"--stretch\" does not accept \"%s\": give minmax, none, "
        "percent:LO,HI (0 <= LO < HI <= 100) or range:LO,HI (LO < HI)",
        value);
  }
  options.picture.stretch = *stretch;
  return {};
}

std::string set_palette(Options& options, const char*) {
  options.picture.palette = true;
  return {};
}

std::string set_orient(Options& options, const char*) {
  options.picture.orient = true;
  return {};
}

// Batch mode.
std::string set_index(Options& options, const char*) {
  options.index = true;
  return {};
}

// Threads for one picture: a whole number from 1 to 256.
std::string set_threads(Options& options, const char* value) {
  constexpr long kMostThreads = 256;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || errno != 0 || n < 1 || n > kMostThreads ||
      !std::isdigit(static_cast<unsigned char>(value[0]))) {
    return format("vornex: --threads takes a whole number from 1 to %ld, not \"%s\"", kMostThreads,
                  value);
  }
  options.threads = static_cast<int>(n);
  return {};
}

// The long options. Each feature adds its rows here (and its fields to Options).
const OptionRow kOptions[] = {
    {"--help", "-h", nullptr, "print this text and exit", set_help},
    {"--version", nullptr, nullptr, "print the version and exit", set_version},
    // Scaling down.
    {"--max-size", nullptr, "N", "scale the picture down so that its longer side is at most N",
     set_max_size},
    // The label as JSON.
    {"--json", nullptr, nullptr, "write the label as JSON to standard output; convert nothing",
     set_json},
    // The image object to read and its band.
    {"--object", nullptr, "SELECTOR",
     "read this image object or qube: its number (from 1), class or NAME", set_object},
    {"--band", nullptr, "N", "read band N (from 1) of the image object or qube", set_band},
    {"--list", nullptr, nullptr, "list the image objects and qubes on standard output and exit",
     set_list},
    // Output: where the picture goes, in which format, and how quietly.
    {"-o", nullptr, "PATH",
     "write the picture to PATH (whole or not at all) instead of standard output; with a folder "
     "DIR/ and inputs, convert each into DIR",
     set_output, false},
    {"--format", nullptr, "FORMAT",
     "jpeg, png or pgm (default jpeg; -o NAME.png gives png, NAME.pgm pgm)", set_format},
    {"--quality", nullptr, "N", "JPEG quality from 1 to 100 (default 75)", set_quality},
    {"-q", "--quiet", nullptr, "no progress texts and no keyword listing: only errors", set_quiet},
    // Labels in any case.
    {"--any-case", nullptr, nullptr,
     "match keywords, classes, END statements and symbolic values in any case", set_any_case},
    // Confining the files read.
    {"--confine", nullptr, "DIR", "read only ordinary files inside DIR; refuse others (exit 22)",
     set_confine},
    // Picture modes: special values, stretch, GIF colours, display directions.
    {"--nodata", nullptr, "[V]",
     "leave special values (the label's, or V) out of the range; write them as 0", set_nodata},
    {"--stretch", nullptr, "MODE", "minmax, none, percent:LO,HI or range:LO,HI", set_stretch},
    {"--palette", nullptr, nullptr, "a GIF's colours as gray levels in place of its indices",
     set_palette},
    {"--orient", nullptr, nullptr, "turn the picture as the label's display directions say",
     set_orient},
    // Threads for one picture.
    {"--threads", "-j", "N", "use N threads (default 1); in a batch, N inputs at a time",
     set_threads, false},
    // Batch mode.
    {"--index", nullptr, nullptr, "with -o DIR/: also write a contact sheet DIR/index.html",
     set_index, false},
};

// A value that may be left out is taken only when it is a number.
bool optional_value(const OptionRow& row) { return row.value != nullptr && row.value[0] == '['; }

const OptionRow* find_option(const std::string& argument) {
  for (const OptionRow& row : kOptions) {
    if (argument == row.name || (row.alias != nullptr && argument == row.alias)) return &row;
  }
  return nullptr;
}

[[noreturn]] void bad_option(const std::string& text) {
  RyReportError(text.c_str());
  std::exit(kExitBadOption);
}

}  // namespace

const OptionRow* option_table(std::size_t* count) {
  *count = sizeof kOptions / sizeof kOptions[0];
  return kOptions;
}

void print_usage() {
  std::fputs("\n\nVORNEX Version 6.0, Nov. 19, 2003\n", stdout);
  std::fputs("\nUsage:\n", stdout);
  std::fputs("vornex -m -if file_name\n", stdout);
  std::fputs("Where:\n", stdout);
  std::fputs("   -m:              indicates this is a compressed ZAN file\n", stdout);
  std::fputs("   -if:<file name>: name of the image file to be converted\n", stdout);
  std::fputs("    output is to standard out\n", stdout);
  std::fflush(stdout);
}

void print_help() {
  print_usage();
  std::fputs("\nOptions:\n", stdout);
  for (const OptionRow& row : kOptions) {
    std::string spelling = row.name;
    if (row.alias != nullptr) spelling += std::string(", ") + row.alias;
    if (row.value != nullptr) spelling += std::string(" ") + row.value;
    std::fprintf(stdout, "   %-22s %s\n", spelling.c_str(), row.help);
  }
  std::fflush(stdout);
}

void print_version() {
  std::fprintf(stdout, "vornex %s\n", kVersion);
  std::fflush(stdout);
}

bool is_batch(const Options& options) {
  if (options.output_path.empty() || options.inputs.empty()) return false;
  if (options.output_path.back() == '/') return true;
  struct stat st {};
  return ::stat(options.output_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ParseCommandLine(int argc, char** argv, Options* options) {
  *options = Options{};
  bool have_name = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = trimmed(argv[i], ' ');
    if (argument == "-m") {
      options->decomp_zan = 1;
      continue;
    }
    if (argument == "-if") {
      if (i + 1 >= argc) {
        RyReportError(
            format("Command line option \"%s\" must be followed by a file name", argv[i]).c_str());
        std::exit(11);
      }
      if (argv[i + 1][0] == '-') {
        RyReportError(
            format("Command line option \"%s\" must be followed by a file name", argv[i]).c_str());
        std::exit(12);
      }
      const char* name = argv[++i];
      const std::size_t length = std::strlen(name);
      if (length < kMinNameLength || length > kMaxNameLength) {
        RyReportError("ERROR - Invalid name for the input file");
        std::exit(14);
      }
      options->input_name = name;
      have_name = true;
      continue;
    }
    if (const OptionRow* row = find_option(argument)) {
      const char* value = nullptr;
      if (optional_value(*row)) {
        if (i + 1 < argc && parse_label_number(argv[i + 1]).has_value()) value = argv[++i];
      } else if (row->value != nullptr) {
        if (i + 1 >= argc) {
          bad_option(
              format("Command line option \"%s\" must be followed by %s", argv[i], row->value));
        }
        value = argv[++i];
      }
      const std::string problem = row->apply(*options, value);
      if (!problem.empty()) bad_option(problem);
      if (row->per_input) {
        options->passthrough.emplace_back(row->name);
        if (value != nullptr) options->passthrough.emplace_back(value);
      }
      continue;
    }
    if (argument.rfind("--", 0) == 0) {
      RyReportError(
          format("vornex: unknown option \"%s\" passed over (see vornex --help)", argv[i]).c_str());
      continue;
    }
    if (!argument.empty() && argument[0] != '-') options->inputs.emplace_back(argv[i]);
  }
  if (options->decomp_zan != 0) options->passthrough.insert(options->passthrough.begin(), "-m");
  if (have_name) options->inputs.insert(options->inputs.begin(), options->input_name);
  if (options->show_help) {
    print_help();
    std::exit(0);
  }
  if (options->show_version) {
    print_version();
    std::exit(0);
  }
  if (!have_name && !is_batch(*options)) {
    print_usage();
    std::exit(15);
  }
}

}  // namespace vornex::driver
