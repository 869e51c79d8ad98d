// The converter's command line: the classic -m and -if, and the long options.
#ifndef VORNEX_DRIVER_OPTIONS_H
#define VORNEX_DRIVER_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornex::driver {

// The longest input name the command line accepts, and the shortest.
inline constexpr std::size_t kMinNameLength = 3;
inline constexpr std::size_t kMaxNameLength = 100;

// Exit code of a command-line option whose value is missing or not acceptable.
inline constexpr int kExitBadOption = 20;

// Everything the command line asks for. Without any long option every field keeps its
// default and the run is the classic conversion of one file to standard output.
struct Options {
  int decomp_zan = 0;         // -m: the input is a compressed ZAN camera file
  std::string input_name;     // -if: the file to convert
  bool show_help = false;     // --help, -h
  bool show_version = false;  // --version
  // Scaling down.
  std::int64_t max_size = 0;  // --max-size N: the longer side at most N (0: as it is)
  // The label as JSON.
  bool json = false;  // --json: the label as JSON on standard output, nothing converted
  // Where the picture goes.
  std::string output_path;  // -o PATH
  // Threads.
  int threads = 1;  // --threads N, -j N
  // Batch mode: -o naming a folder, with one or more inputs.
  bool index = false;                    // --index: a contact sheet DIR/index.html
  std::vector<std::string> inputs;       // arguments that are neither options nor their values
  std::vector<std::string> passthrough;  // the options each input's own run is given
};

// One long option (or short option other than -m and -if): its spellings, the name of its
// value as the usage shows it (null for a flag), one line of help, and what it sets.
// `apply` returns an empty text when the value is accepted, else the message to report.
struct OptionSpec {
  const char* name;   // "--object"
  const char* alias;  // "-j", or null
  const char* value;  // "SELECTOR", or null for a flag
  const char* help;
  std::string (*apply)(Options& options, const char* value);
  // False for the options that shape a batch as a whole (-o, --threads, --index): they are
  // not handed on to each input's own run.
  bool per_input = true;
};

// Every option other than -m and -if, in the order the usage lists them.
[[nodiscard]] const OptionSpec* option_table(std::size_t* count);

// Reads the command line into `options`. A misuse of -if ends the process with its classic
// exit code (11, 12, 14) and a run without --help, --version or a named file prints the
// usage and ends with 15; a long option without its value, or with a value it does not
// accept, ends with kExitBadOption. An argument that begins with "--" and names no option
// gets one warning line and is passed over, like every other argument the converter does
// not know.
void ParseCommandLine(int argc, char** argv, Options* options);

// True when the command line asks for batch mode: -o names a folder (it ends in "/" or is
// one) and -if or a plain argument names at least one input.
[[nodiscard]] bool is_batch(const Options& options);

// The classic usage text (printed to standard output when no file is named).
void print_usage();

// The usage followed by every option and its help (for --help).
void print_help();

// The version line (for --version).
void print_version();

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_OPTIONS_H
