// The converter's command line.
//
// -m and -if keep their classic rules: each argument is compared with its leading and
// trailing blanks removed, -if takes the next argument as the file name (a later -if
// replaces an earlier one), and every other argument is passed over. The long options are
// read from one table, which also gives the --help text.
#include "driver/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/base.h"
#include "common/report.h"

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

// Where the picture goes.
std::string set_output(Options& options, const char* value) {
  options.output_path = value;
  return {};
}

// Threads: a whole number from 1 to 256.
std::string set_threads(Options& options, const char* value) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || n < 1 || n > 256) {
    return format(
        "Command line option \"--threads\" needs a whole number from 1 to 256, not \"%s\"", value);
  }
  options.threads = static_cast<int>(n);
  return {};
}

// Batch mode.
std::string set_index(Options& options, const char*) {
  options.index = true;
  return {};
}

// The long options. Each feature adds its rows here (and its fields to Options).
const OptionSpec kOptions[] = {
    {"--help", "-h", nullptr, "print this text and exit", set_help},
    {"--version", nullptr, nullptr, "print the version and exit", set_version},
    // Scaling down.
    {"--max-size", nullptr, "N", "scale the picture down so that its longer side is at most N",
     set_max_size},
    // The label as JSON.
    {"--json", nullptr, nullptr, "write the label as JSON to standard output; convert nothing",
     set_json},
    // Where the picture goes.
    {"-o", nullptr, "PATH",
     "write the picture to PATH (whole or not at all) instead of standard output", set_output,
     false},
    // Threads.
    {"--threads", "-j", "N", "use N threads (default 1)", set_threads, false},
    // Batch mode.
    {"--index", nullptr, nullptr, "with -o DIR/: also write a contact sheet DIR/index.html",
     set_index, false},
};

const OptionSpec* find_option(const std::string& argument) {
  for (const OptionSpec& spec : kOptions) {
    if (argument == spec.name || (spec.alias != nullptr && argument == spec.alias)) return &spec;
  }
  return nullptr;
}

[[noreturn]] void bad_option(const std::string& text) {
  RyReportError(text.c_str());
  std::exit(kExitBadOption);
}

}  // namespace

bool is_batch(const Options& options) {
  if (options.output_path.empty() || options.inputs.empty()) return false;
  if (options.output_path.back() == '/') return true;
  struct stat st {};
  return ::stat(options.output_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const OptionSpec* option_table(std::size_t* count) {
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
  for (const OptionSpec& spec : kOptions) {
    std::string spelling = spec.name;
    if (spec.alias != nullptr) spelling += std::string(", ") + spec.alias;
    if (spec.value != nullptr) spelling += std::string(" ") + spec.value;
    std::fprintf(stdout, "   %-22s %s\n", spelling.c_str(), spec.help);
  }
  std::fflush(stdout);
}

void print_version() {
  std::fprintf(stdout, "vornex %s\n", kVersion);
  std::fflush(stdout);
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
    if (const OptionSpec* spec = find_option(argument)) {
      const char* value = nullptr;
      if (spec->value != nullptr) {
        if (i + 1 >= argc) {
          bad_option(
              format("Command line option \"%s\" must be followed by %s", argv[i], spec->value));
        }
        value = argv[++i];
      }
      const std::string problem = spec->apply(*options, value);
      if (!problem.empty()) bad_option(problem);
      if (spec->per_input) {
        options->passthrough.emplace_back(spec->name);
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
