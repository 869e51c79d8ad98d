// The contact sheet in a real browser: headless Chromium renders DIR/index.html and the
// screenshot shows every thumbnail.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

// Four pictures of one gray level each are converted into a page of thumbnails, a headless browser
// renders the page to a PNG, and the pixels of each gray are counted in it. The browser is looked
// for at two fixed paths, and the test is skipped when neither file can be opened. libspng turns
// the screenshot into RGBA bytes for the count.
const char* chromium_binary() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (std::FILE* f = std::fopen(path, "rb")) {
      std::fclose(f);
      return path;
    }
  }
  return nullptr;
}

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// After a failure the remaining steps are skipped through ok, so the context is freed in one
// place. On false, out may already hold the size and a buffer without a valid picture.
bool decode_png(const std::string& bytes, Rgba* out) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) return false;
  bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0;
  spng_ihdr ihdr{};
  std::size_t size = 0;
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 &&
       spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    out->width = static_cast<int>(ihdr.width);
    out->height = static_cast<int>(ihdr.height);
    out->pixels.resize(size);
    ok = spng_decode_image(ctx, out->pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

TEST(ContactSheet, HeadlessChromiumShowsEveryThumbnail) {
  const char* chromium = chromium_binary();
  if (chromium == nullptr) GTEST_SKIP() << "no Chromium on this machine (.ci/run installs it)";
  ScratchDir dir;
  // Pictures of one gray level each: a uniform JPEG decodes to exactly that level, so each
  // thumbnail is a square of its own colour in the screenshot.
  const std::vector<int> levels = {30, 90, 150, 210};
  std::vector<std::string> args = {"--index", "-o", "sheet/"};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".lbl";
    dir.write(name, attached_fixed({"LINES = 64", "LINE_SAMPLES = 64",
                                    "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
                                   std::string(64 * 64, static_cast<char>(levels[i])), 512));
    args.push_back(name);
  }
  ASSERT_EQ(run_vornex(dir, args).exit_code, 0);
  std::string screenshot = "--screenshot=";
  screenshot += dir.file("shot.png");
  std::string page = "file://";
  page += dir.file("sheet/index.html");
  RunLimits limits;
  limits.timeout_seconds = 120;
  // Grays are compared exactly below, so the sRGB profile is forced to keep the colour management
  // of the machine from shifting them. The window has to be large enough to show all four
  // thumbnails, because the screenshot covers no more than that.
  const RunResult shot =
      run_program_with(chromium, dir,
                       {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                        "--force-color-profile=srgb", "--window-size=1000,700", screenshot,
                        "file://" + dir.file("sheet/index.html")},
                       limits);
  ASSERT_TRUE(dir.exists("shot.png")) << shot.err;
  Rgba image;
  ASSERT_TRUE(decode_png(dir.read("shot.png"), &image));
  for (const int level : levels) {
    long count = 0;
    for (std::size_t p = 0; p + 3 < image.pixels.size(); p += 4) {
      if (image.pixels[p] == level && image.pixels[p + 1] == level &&
          image.pixels[p + 2] == level) {
        ++count;
      }
    }
    // Nine tenths of 64 x 64 is 3686 pixels, so a thumbnail that is missing, much reduced or of a
    // slightly different gray fails.
    EXPECT_GE(count, 64 * 64 * 9 / 10)
        << "the thumbnail of gray level " << level << " is not shown";
  }
}

}  // namespace
}  // namespace vornex::test
