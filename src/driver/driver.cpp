// The converter's run: command line, label listing, image reading, scaling, JPEG output.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "access/ry.h"
#include "common/report.h"
#include "convert/convert.h"
#include "driver/convert_picture.h"
#include "driver/options.h"
#include "driver/picture.h"
#include "driver/prepare_input.h"
#include "label/tev.h"

namespace vornex {
namespace {

constexpr int kQuality = 75;
constexpr std::size_t kValueDisplayLength = 30;

[[noreturn]] void fail(const char* text, int code) {
  RyReportError(text);
  std::exit(code);
}

// The keyword listing of the image object.
void list_keywords(TEVTREE* image) {
  RyReportError(format("\nOBJECT = %s", TevGetObjectClass(image)).c_str());
  TEVKWD* keyword = TevGetFirstKeyword(image);
  if (keyword == nullptr) fail("ERROR - Find first image keyword failed.", 4);
  for (; keyword != nullptr; keyword = TevGetNextKeyword(keyword)) {
    const char* value = TevGetKeywordValue(keyword);
    const std::string shown(value == nullptr ? "" : value,
                            value == nullptr ? 0 : strnlen(value, kValueDisplayLength));
    const char* name = TevGetKeywordName(keyword);
    RyReportError(format("   %s = %s", name == nullptr ? "" : name, shown.c_str()).c_str());
  }
  RyReportError("\n");
}

}  // namespace

int run_converter(int argc, char** argv) {
  // Standard output and input carry binary data; on this system text and binary modes
  // are the same, so nothing needs switching.
  driver::Options options;
  driver::ParseCommandLine(argc, argv, &options);
  static char input_name[driver::kMaxNameLength + 64];
  static_assert(sizeof input_name >= kInputNameBytes);
  std::memcpy(input_name, options.input_name.c_str(), options.input_name.size() + 1);
  const int decomp_zan = options.decomp_zan;

  driver::PrepareInputFile(input_name, decomp_zan);
  // A decompressed file is converted by its own name; messages show the name it will have.
  if (std::FILE* messages = messages_naming_final_file(stderr)) {
    RySetMessageStream(nullptr, messages);
  }

  RyReportError("vornex - Assuming 8 bit, 256 gray scaled image.");
  RyReportError("Reading Label");

  TEVTREE* root = RyParseLabelFile(input_name, nullptr, 1, 1);
  if (root == nullptr) fail("ERROR - From RyReadLabelFile", 2);

  TEVTREE* image_node = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  if (image_node == nullptr) fail("ERROR - Find image object failed.", 3);

  list_keywords(image_node);

  driver::convert_picture(image_node, stdout, kQuality);

  TevFreeTree(root);
  std::exit(0);
}

}  // namespace vornex
