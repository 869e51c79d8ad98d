// The converter's hand-off of camera-compressed input to the camera decompressor.
#ifndef VORNEX_DRIVER_PREPARE_INPUT_H
#define VORNEX_DRIVER_PREPARE_INPUT_H

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// Decides whether the file named in `input_name_buffer` is a camera-compressed file (always
// so when `decomp_zan` is 1; otherwise when the name contains ".imq" or ".IMQ" and the
// file's first 500 bytes name TALVERAN). If so, decompresses it into a new file of the
// run's own in the working folder, ".<stem>.tmp.<pid>.<n>", and replaces the buffer's text
// with that name (the buffer holds vornex::kInputNameBytes or more), so that the run converts
// exactly what it decompressed. The file is put in place as <stem>.tmp when the process
// ends, however it ends (put_decompressed_file_in_place, registered with atexit).
// Otherwise the buffer is left unchanged. Ends the process with exit code 9 when a .imq
// input cannot be opened, 10 when the name gives no valid temporary file name or the
// temporary file would replace the input file itself, and 2 when no file of the run's own
// can be created (after the decompressor's message).
namespace vornex::driver {
void PrepareInputFile(char* input_name_buffer, int decomp_zan);
}  // namespace vornex::driver

namespace vornex {

// The least size of the input name buffer given to PrepareInputFile: a name of up to 100
// characters and its terminator (the command line's buffer is larger).
inline constexpr std::size_t kInputNameBytes = 101;

// The temporary file name for `input_name`: the start of the file's own name (the text
// after the last '/' or '\') up to and including its first dot, cut to its first 31
// characters, followed by "tmp" (ab123.imq gives ab123.tmp, ab123 gives ab123tmp).
// nullopt when the own name is empty or begins with a dot.
[[nodiscard]] std::optional<std::string> temporary_file_name(std::string_view input_name);

// The converter's test for a camera-compressed file without -m: the name contains ".imq"
// or ".IMQ" and the file's first 500 bytes name TALVERAN. False when it cannot be opened.
[[nodiscard]] bool looks_like_camera_file(const char* input_name);

// Renames the decompressed file of the last PrepareInputFile to its temporary name, at
// once replacing any file of that name; does nothing when there is none or it is in place
// already. When the rename fails the file stays under its own name, and one line on
// standard error says where it is kept.
void put_decompressed_file_in_place();

// While a decompressed file waits to be put in place: a stream that writes to `to`, with
// every mention of the file's own name shown as its temporary name (for the message stream
// of the run that converts it). Null otherwise. The stream lasts until the process ends.
[[nodiscard]] std::FILE* messages_naming_final_file(std::FILE* to);

}  // namespace vornex

#endif  // VORNEX_DRIVER_PREPARE_INPUT_H
