// Builders for labels that make far more tree than their size suggests: runs of short
// keyword lines, and structure files that include themselves or are named many times.
#ifndef VORNEX_TESTS_SUPPORT_HOSTILE_LABELS_H
#define VORNEX_TESTS_SUPPORT_HOSTILE_LABELS_H

#include <cstddef>
#include <string>

namespace vornex::test {

// `line` repeated until the text is `bytes` long (cut in the middle of a line when `bytes`
// is not a multiple of the line's length).
std::string repeated_lines(const std::string& line, std::size_t bytes);

// A structure file named `name`: `keywords` lines "A=1", then `pointers` lines
// ^STRUCTURE = "name" that include the file again, so that each pass doubles it.
std::string self_including_structure(const std::string& name, std::size_t keywords, int pointers);

// A detached label for the 2 x 2 image of 8-bit samples in "img.dat", whose IMAGE object
// holds `pointers` structure pointers to `structure` ahead of its own keywords.
std::string image_label_including(const std::string& structure, int pointers);

// The 4 bytes of the image that image_label_including describes.
std::string image_label_data();

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_HOSTILE_LABELS_H
