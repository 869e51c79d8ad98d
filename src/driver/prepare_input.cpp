// Recognition of camera-compressed input and its hand-off to the camera decompressor.
#include "driver/prepare_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera/zan.h"

namespace vornex {

std::optional<std::string> temporary_file_name(std::string_view input_name) {
  // Both separators name directories; the temporary file is made from the file's own name.
  const std::size_t slash = input_name.find_last_of("/\\");
  const std::string_view own =
      slash == std::string_view::npos ? input_name : input_name.substr(slash + 1);
  if (own.empty() || own.front() == '.') return std::nullopt;
  const std::size_t dot = own.find('.');
  const std::size_t stem =
      std::min<std::size_t>(dot == std::string_view::npos ? own.size() : dot, 30);
  // The stem with its dot, when the dot falls within the first 31 characters.
  std::string name(own.substr(0, std::min(stem + 1, own.size())));
  name += "tmp";
  return name;
}

}  // namespace vornex

namespace {

constexpr std::size_t kProbeBytes = 500;

// True when the file's first 500 bytes, read as text up to the first zero byte, name the
// camera's spacecraft. Ends the process (exit code 9) when the file cannot be opened.
bool names_spacecraft(const char* input_name) {
  std::FILE* f = std::fopen(input_name, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "vornex could not open %s\n", input_name);
    std::exit(9);
  }
  char buff[kProbeBytes + 1];
  const std::size_t got = std::fread(buff, 1, kProbeBytes, f);
  std::fclose(f);
  buff[got] = '\0';
  return std::strstr(buff, "TALVERAN") != nullptr;
}

}  // namespace

void PrepareInputFile(char* input_name_buffer, int decomp_zan) {
  if (input_name_buffer == nullptr) return;
  const std::string input(input_name_buffer);
  if (decomp_zan == 0) {
    if (input.find(".IMQ") == std::string::npos && input.find(".imq") == std::string::npos) return;
    if (!names_spacecraft(input_name_buffer)) return;
  }
  const std::optional<std::string> temporary = vornex::temporary_file_name(input);
  if (!temporary) {
    std::fputs("ERROR - Invalid file id", stderr);
    std::exit(10);
  }
  // The old temporary file is removed before a new one is made; when that name is the
  // input file itself (abc.tmp given as input), removing it would lose the input. The input
  // may also be a link of that name: removing the link loses the input just the same.
  struct stat in_info {};
  struct stat in_link_info {};
  struct stat tmp_info {};
  const auto same_file = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  if (::lstat(temporary->c_str(), &tmp_info) == 0 &&
      ((::stat(input_name_buffer, &in_info) == 0 && same_file(in_info, tmp_info)) ||
       (::lstat(input_name_buffer, &in_link_info) == 0 && same_file(in_link_info, tmp_info)))) {
    std::fprintf(stderr, "ERROR - The decompressed file %s would replace the input file\n",
                 temporary->c_str());
    std::exit(10);
  }
  // Removing first and then creating exclusively, the decompressor never writes through a
  // link left at the temporary name.
  ::unlink(temporary->c_str());
  (void)read_zan(input_name_buffer, temporary->c_str());
  std::memcpy(input_name_buffer, temporary->c_str(), temporary->size() + 1);
}
