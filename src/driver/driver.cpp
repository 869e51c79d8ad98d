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
#include "driver/jpeg_output.h"
#include "driver/options.h"
#include "driver/prepare_input.h"
#include "driver/scaling.h"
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

// The sample type of the converted samples: the record's own label copy describes them;
// the image node's label is the fallback.
const char* converted_sample_type(const RY_Object* image, TEVTREE* node) {
  char* type = nullptr;
  if (image->tevtree != nullptr && RyKwdValuetoStr("SAMPLE_TYPE", image->tevtree, &type) == 0 &&
      type != nullptr) {
    return type;
  }
  type = nullptr;
  if (RyKwdValuetoStr("SAMPLE_TYPE", node, &type) == 0) return type;
  return nullptr;
}

bool contains(const char* text, const char* part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

SampleSign sign_of(const char* type) {
  return contains(type, "INTEGER") && !contains(type, "UNSIGNED") ? SampleSign::kSigned
                                                                  : SampleSign::kUnsigned;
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

  RY_Object* image = RyReadImage(image_node, 1);
  if (image == nullptr || image->data_ptr == nullptr) fail("ERROR - Read image failed.", 16);

  std::int32_t line_samples = 0;
  std::int32_t lines = 0;
  std::int32_t sample_bits = 0;
  if (RyKwdValuetoLong("LINE_SAMPLES", image_node, &line_samples) != 0) {
    fail("ERROR - Find/Convert LINE_SAMPLES failed.", 5);
  }
  if (RyKwdValuetoLong("LINES", image_node, &lines) != 0) {
    fail("ERROR - Find/Convert LINES failed.", 6);
  }
  if (RyKwdValuetoLong("SAMPLE_BITS", image_node, &sample_bits) != 0) {
    fail("ERROR - Find/Convert SAMPLE_BITS failed.", 7);
  }
  if (sample_bits != 8 && sample_bits != 16 && sample_bits != 32) {
    fail("ERROR - Image does not have 8, 16, or 32 bit samples.", 8);
  }

  // The block must hold every sample the picture is made of; a label whose dimensions
  // disagree with what was read must not make the reduction or libjpeg read past it.
  const long long count =
      lines > 0 && line_samples > 0 ? static_cast<long long>(lines) * line_samples : 0;
  if (count * (sample_bits / 8) > image->size) {
    fail("ERROR - Read image failed.", 16);
  }

  const auto n = static_cast<std::size_t>(count);
  // 16-bit and real samples are reduced row by row just before each row is compressed:
  // the same bytes as reducing the whole block first (the map comes from the whole block,
  // and the rows go front to back), while each row is still in the cache.
  unsigned char* block = image->data_ptr;
  const auto row_bytes = static_cast<std::size_t>(line_samples > 0 ? line_samples : 0);
  std::function<void(std::int32_t)> prepare_row;
  std::unique_ptr<Reduction16> map16;
  ReductionFloat map_float{};
  if (sample_bits == 16) {
    const SampleSign sign = sign_of(converted_sample_type(image, image_node));
    map16 = std::make_unique<Reduction16>(prepare_reduce16(block, n, sign));
    prepare_row = [&](std::int32_t y) {
      reduce16_run(block, static_cast<std::size_t>(y) * row_bytes, row_bytes, *map16);
    };
  } else if (sample_bits == 32) {
    const char* type = converted_sample_type(image, image_node);
    if (contains(type, "REAL") || contains(type, "FLOAT")) {
      map_float = prepare_reduce_float(block, n);
      prepare_row = [&](std::int32_t y) {
        reduce_float_run(block, static_cast<std::size_t>(y) * row_bytes, row_bytes, map_float);
      };
    } else {
      reduce_int32(block, n, sign_of(type));
    }
  }

  write_jpeg_rows(lines, line_samples, block, kQuality, prepare_row);

  TevFreeTree(root);
  // The image record lives until the process ends.
  std::exit(0);
}

}  // namespace vornex
