// Builders for labels that make far more tree than their size suggests.
#include "support/hostile_labels.h"

#include "support/fixtures.h"

namespace vornex::test {

// Builds label text whose cost lies in repetition and inclusion. A block of short keyword lines is
// followed by pointers back to the same file, while a small image label names such a file many
// times over. The line must not be empty, or the loop here would never end. With "A=1\n" and 10
// bytes the result is two whole lines and "A=".
std::string repeated_lines(const std::string& line, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() + line.size() <= bytes) text += line;
  text.append(line, 0, bytes - text.size());
  return text;
}

std::string self_including_structure(const std::string& name, std::size_t keywords, int pointers) {
  // Four bytes per "A=1\n", so the text holds exactly the requested number of lines.
  std::string text = repeated_lines("A=1\n", keywords * 4);
  for (int i = 0; i < pointers; ++i) text += "^STRUCTURE = \"" + name + "\"\n";
  return text;
}

std::string image_label_including(const std::string& structure, int pointers) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED",
                                    "^IMAGE = (\"img.dat\", 1)", "OBJECT = IMAGE"};
  for (int i = 0; i < pointers; ++i) lines.push_back("  ^STRUCTURE = \"" + structure + "\"");
  for (const char* keyword : {"  LINES = 2", "  LINE_SAMPLES = 2", "  SAMPLE_BITS = 8",
                              "  SAMPLE_TYPE = UNSIGNED_INTEGER", "END_OBJECT = IMAGE", "END"}) {
    lines.emplace_back(keyword);
  }
  return label_lines(lines);
}

std::string image_label_data() { return std::string("\x01\x02\x03\x04", 4); }

}  // namespace vornex::test
