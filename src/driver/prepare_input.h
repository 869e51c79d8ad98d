// The converter's hand-off of camera-compressed input to the camera decompressor.
#ifndef VORNEX_DRIVER_PREPARE_INPUT_H
#define VORNEX_DRIVER_PREPARE_INPUT_H

#include <optional>
#include <string>
#include <string_view>

// Decides whether the file named in `input_name_buffer` is a camera-compressed file (always
// so when `decomp_zan` is 1; otherwise when the name contains ".imq" or ".IMQ" and the
// file's first 500 bytes name TALVERAN). If so, decompresses it into the working folder and
// replaces the buffer's text with the decompressed file's name (at most 34 characters: the
// buffer must hold at least 35 bytes; the command line's 101-byte buffer does). Otherwise
// the buffer is left unchanged. Ends the process with exit code 9 when a .imq input cannot
// be opened, and 10 when the name gives no valid temporary file name or the temporary
// file would be the input file itself.
void PrepareInputFile(char* input_name_buffer, int decomp_zan);

namespace vornex {

// The temporary file name for `input_name`: the start of the file's own name (the text
// after the last '/' or '\') up to and including its first dot, cut to its first 31
// characters, followed by "tmp" (ab123.imq gives ab123.tmp, ab123 gives ab123tmp).
// nullopt when the own name is empty or begins with a dot.
[[nodiscard]] std::optional<std::string> temporary_file_name(std::string_view input_name);

}  // namespace vornex

#endif  // VORNEX_DRIVER_PREPARE_INPUT_H
