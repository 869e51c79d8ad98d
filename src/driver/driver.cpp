// The converter's run: command line, label listing, image reading, scaling, JPEG output.
#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "access/ry.h"
#include "common/report.h"
#include "convert/convert.h"
#include "driver/batch.h"
#include "driver/confinement.h"
#include "driver/convert_picture.h"
#include "driver/label_json.h"
#include "driver/object_choice.h"
#include "driver/options.h"
#include "driver/parallel.h"
#include "driver/picture.h"
#include "driver/picture_modes.h"
#include "driver/picture_output.h"
#include "driver/prepare_input.h"
#include "driver/scale_down.h"
#include "label/tev.h"

namespace vornex {
namespace {

constexpr std::size_t kValueDisplayLength = 30;

[[noreturn]] void fail(const char* text, int code) {
  RyReportError(text);
  std::exit(code);
}

// The keyword listing of the image object (only its failure when `quiet`).
void list_keywords(TEVTREE* image, bool quiet) {
  if (!quiet) RyReportError(format("\nOBJECT = %s", TevGetObjectClass(image)).c_str());
  TEVKWD* keyword = TevGetFirstKeyword(image);
  if (keyword == nullptr) fail("ERROR - Find first image keyword failed.", 4);
  if (quiet) return;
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
  driver::begin_confinement(options);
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

  // Where the picture goes is settled before anything is read or decompressed (--list
  // writes its text to standard output instead of a picture).
  std::optional<driver::PictureOutput> output;
  if (!options.list_objects) output.emplace(driver::PictureOutput::open(options));
  driver::PrepareInputFile(input_name, decomp_zan);
  // A decompressed file is converted by its own name; messages show the name it will have.
  if (std::FILE* messages = messages_naming_final_file(stderr)) {
    RySetMessageStream(nullptr, messages);
  }

  if (options.any_case) TevSetAnyCase(1);

  if (!options.list_objects && !options.quiet) {
    RyReportError("vornex - Assuming 8 bit, 256 gray scaled image.");
    RyReportError("Reading Label");
  }

  TEVTREE* root = RyParseLabelFile(input_name, nullptr, 1, 1);
  if (root == nullptr) fail("ERROR - From RyReadLabelFile", 2);
  if (options.list_objects) {
    driver::print_image_objects(root, stdout);
    TevFreeTree(root);
    std::exit(0);
  }

  TEVTREE* image_node = driver::choose_image_node(root, options, input_name);

  list_keywords(image_node, options.quiet);

  // The picture: the map of the band's samples, and the sink of the chosen format (scaled
  // down first when asked).
  driver::PictureSetup setup;
  // The map the picture modes choose (the classic map without them); 16-bit picture
  // samples only where the format holds them.
  const int most_picture_bits = output->is_jpeg() ? 8 : 16;
  setup.make_map = [&](int bits, const char* type, std::size_t total) {
    driver::ChosenMap chosen =
        driver::make_picture_map(options.picture, image_node, bits, type, total, most_picture_bits);
    if (!chosen.note.empty()) RyReportError(chosen.note.c_str());
    if (chosen.map == nullptr) fail(chosen.refusal.c_str(), driver::kExitBadOption);
    return std::move(chosen.map);
  };
  // Rows are scaled down before they are turned, so a turn holds only the smaller picture.
  setup.make_sink = [&]() {
    std::unique_ptr<driver::PictureSink> sink = output->make_sink();
    if (options.picture.orient) sink = driver::oriented_as_labelled(std::move(sink), image_node);
    if (options.max_size > 0) {
      sink = driver::make_scale_down_sink(std::move(sink), options.max_size);
    }
    return sink;
  };
  setup.most_samples = output->is_jpeg() ? driver::kMostJpegSamples : 0;
  setup.max_side = options.max_size;
  // With more than one thread the range pass, the mapping of bands of rows and the JPEG's
  // strips are shared among the threads.
  setup.threads = options.threads;
  // Whether 8-bit samples go to the picture in one pass (their map needs no range): the
  // map the picture modes would choose for them, asked without a word.
  {
    const QuietReports quiet;
    const driver::ChosenMap probe = driver::make_picture_map(
        options.picture, image_node, 8, "UNSIGNED_INTEGER", 0, most_picture_bits);
    setup.eight_bits_in_one_pass = probe.map != nullptr && !probe.map->needs_range();
  }

  if (RyIsQubeObject(image_node) != 0) {
    // A qube's band is read whole and described by the label copy read with it.
    RY_Object* image = RyReadImageObject(image_node, driver::chosen_band(options));
    if (image == nullptr || image->data_ptr == nullptr) fail("ERROR - Read image failed.", 16);
    char* type = nullptr;
    if (RyKwdValuetoStr("SAMPLE_TYPE", image->tevtree, &type) != 0) type = nullptr;
    driver::convert_block(image->data_ptr, image->size, image->tevtree, type, setup);
  } else {
    driver::convert_picture(image_node, driver::chosen_band(options), setup);
  }

  TevFreeTree(root);
  std::exit(0);
}

}  // namespace vornex
