// The converter's run: command line, label listing, image reading, scaling, JPEG output.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "access/ry.h"
#include "common/report.h"
#include "convert/convert.h"
#include "driver/batch.h"
#include "driver/label_json.h"
#include "driver/options.h"
#include "driver/picture.h"
#include "driver/prepare_input.h"
#include "driver/scale_down.h"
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

}  // namespace

int run_converter(int argc, char** argv) {
  // Standard output and input carry binary data; on this system text and binary modes
  // are the same, so nothing needs switching.
  driver::Options options;
  driver::ParseCommandLine(argc, argv, &options);
  if (driver::is_batch(options)) std::exit(driver::run_batch(options, "/proc/self/exe"));
  static char input_name[driver::kMaxNameLength + 64];
  static_assert(sizeof input_name >= kInputNameBytes);
  std::memcpy(input_name, options.input_name.c_str(), options.input_name.size() + 1);
  const int decomp_zan = options.decomp_zan;

  // --json: the file's own label, after its structure is expanded; nothing is decompressed,
  // converted or written besides it.
  if (options.json) {
    TEVTREE* label = RyParseLabelFile(input_name, nullptr, 1, 1);
    if (label == nullptr) fail("ERROR - From RyReadLabelFile", 2);
    const std::string text = driver::label_json(label, input_name);
    std::fwrite(text.data(), 1, text.size(), stdout);
    TevFreeTree(label);
    std::exit(std::fclose(stdout) == 0 ? 0 : 1);
  }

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

  // The picture goes to the sink row by row; a map that needs the band's range sees the
  // whole band first. Each row is mapped in place just before it is compressed, while it
  // is still in the cache.
  const auto n = static_cast<std::size_t>(count);
  unsigned char* block = image->data_ptr;
  const auto width = static_cast<std::size_t>(line_samples > 0 ? line_samples : 0);
  const auto native_row_bytes = width * static_cast<std::size_t>(sample_bits / 8);
  const std::unique_ptr<driver::SampleMap> map =
      driver::make_classic_map(sample_bits, converted_sample_type(image, image_node), n);
  if (map->needs_range()) {
    map->observe(block, n);
    map->end_range();
  }
  std::unique_ptr<driver::PictureSink> sink = driver::make_jpeg_sink(stdout, kQuality);
  if (options.max_size > 0) sink = driver::make_scale_down_sink(std::move(sink), options.max_size);
  sink->begin({line_samples, lines, map->picture_bits()});
  for (std::int32_t y = 0; y < lines && width > 0; ++y) {
    unsigned char* row = block + static_cast<std::size_t>(y) * native_row_bytes;
    map->map(row, width);
    sink->write_rows(row, 1);
  }
  sink->finish();

  TevFreeTree(root);
  // The image record lives until the process ends.
  std::exit(0);
}

}  // namespace vornex
