// The converter's command line: the classic -m and -if, and the long options.
#ifndef VORNEX_DRIVER_OPTIONS_H
#define VORNEX_DRIVER_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/picture_modes.h"

namespace vornex::driver {

// The longest input name the command line accepts, and the shortest.
inline constexpr std::size_t kMinNameLength = 3;
inline constexpr std::size_t kMaxNameLength = 100;

// Exit code of a command-line option whose value is missing or not acceptable.
inline constexpr int kExitBadOption = 20;
// Exit code of a run without -o whose standard output is a terminal.
inline constexpr int kExitOutputIsTerminal = 21;
// Exit code of a picture that cannot be written where -o says.
inline constexpr int kExitCannotWriteOutput = 25;

// --confine: exit code of a run that met a file outside the confining folder.
inline constexpr int kExitConfined = 22;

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

  // The image object to read and its band (--object, --band, --list).
  std::string object_selector;  // --object: a position, a class or a NAME; empty: the first
                                // object whose class ends in IMAGE
  std::int32_t band = 0;        // --band: the band from 1; 0 when not given (band 1)
  bool list_objects = false;    // --list: list the image objects and qubes, convert nothing
  // Output: where the picture goes, in which format, and how quietly.
  std::string output_path;  // -o: the picture's file (empty: standard output)
  std::string format;       // --format: "jpeg", "png" or "pgm" (empty: from -o, else jpeg)
  int quality = 75;         // --quality: the JPEG quality, 1 to 100
  bool quiet = false;       // -q: no progress texts and no keyword listing
  // Labels in any case.
  bool any_case = false;  // --any-case: keywords, classes and symbolic values in any case
  // Confining the files read.
  std::string confine;  // --confine DIR: every file read lies in DIR ("": anywhere)
  // Picture modes: special values, stretch, GIF colours, display directions.
  PictureChoices picture;
  // Threads for one picture.
  int threads = 1;  // --threads, -j: range, mapping and JPEG strips on this many threads
  // Batch mode: -o naming a folder, with one or more inputs.
  bool index = false;                    // --index: a contact sheet DIR/index.html
  std::vector<std::string> inputs;       // arguments that are neither options nor their values
  std::vector<std::string> passthrough;  // the options each input's own run is given
};

// Exit code of an --object that selects nothing, or a --band beyond the object's bands.
inline constexpr int kExitNoSuchObject = 24;

// One long option (or short option other than -m and -if): its spellings, the name of its
// value as the usage shows it (null for a flag; in brackets, "[V]", for a value that may be
// left out: the next argument is then taken as the value only when it is a number, as a
// label writes one), one line of help, and what it sets.
// `apply` returns an empty text when the value is accepted, else the message to report.
struct OptionRow {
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
[[nodiscard]] const OptionRow* option_table(std::size_t* count);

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
