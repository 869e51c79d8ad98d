// The picture path: line source, sample map, picture sink.
//
// Uncompressed bands (and HFD bands above the kept budget) are streamed. 8-bit samples go
// in one pass. Samples whose map needs the band's range, and bands whose reading can fail
// part-way, are read through once first (every message of the read is given then, and a
// failed read ends the run before any picture is written), then read again, quietly, for
// the picture. Other bands are held whole by the source, and mapped and written from there.
#include "driver/convert_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "access/image_source.h"
#include "access/ry.h"
#include "common/base.h"
#include "common/report.h"
#include "driver/parallel.h"
#include "driver/picture.h"
#include "driver/scale_down.h"
#include "label/tev.h"

namespace vornex::driver {
namespace {

[[noreturn]] void fail(const char* text, int code) {
  RyReportError(text);
  std::exit(code);
}

void drop_message(void*, const char*) {}

// The sample type of the converted samples: the source's label copy describes them; the
// image node's label is the fallback.
const char* converted_sample_type(const access::ImageSource& source, TEVTREE* node) {
  if (const char* type = source.sample_type()) return type;
  char* type = nullptr;
  if (RyKwdValuetoStr("SAMPLE_TYPE", node, &type) == 0) return type;
  return nullptr;
}

// Messages are dropped while one lives (the converter sets no message handler of its own).
struct Quiet {
  Quiet() { vornex_set_message_handler(drop_message, nullptr); }
  ~Quiet() { vornex_set_message_handler(nullptr, nullptr); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

struct Dimensions {
  std::int32_t line_samples = 0;
  std::int32_t lines = 0;
  std::int32_t sample_bits = 0;
};

// Whether the picture, once scaled down as asked, fits the sink's format.
bool fits(const Dimensions& d, const PictureSetup& setup) {
  if (setup.most_samples <= 0) return true;
  const PictureShape shape = scaled_shape({d.line_samples, d.lines, 8}, setup.max_side);
  return shape.width <= setup.most_samples && shape.height <= setup.most_samples;
}

// The picture's dimensions from the image object, checked in the converter's order; a
// failed check ends the run with its exit code.
Dimensions checked_dimensions(TEVTREE* node, std::int64_t band_bytes, const PictureSetup& setup) {
  Dimensions d;
  if (RyKwdValuetoLong("LINE_SAMPLES", node, &d.line_samples) != 0) {
    fail("ERROR - Find/Convert LINE_SAMPLES failed.", 5);
  }
  if (RyKwdValuetoLong("LINES", node, &d.lines) != 0) {
    fail("ERROR - Find/Convert LINES failed.", 6);
  }
  if (RyKwdValuetoLong("SAMPLE_BITS", node, &d.sample_bits) != 0) {
    fail("ERROR - Find/Convert SAMPLE_BITS failed.", 7);
  }
  if (d.sample_bits != 8 && d.sample_bits != 16 && d.sample_bits != 32) {
    fail("ERROR - Image does not have 8, 16, or 32 bit samples.", 8);
  }
  // The band must hold every sample the picture is made of; a label whose dimensions
  // disagree with what was read must not make the map or libjpeg read past it.
  const long long count =
      d.lines > 0 && d.line_samples > 0 ? static_cast<long long>(d.lines) * d.line_samples : 0;
  if (count * (d.sample_bits / 8) > band_bytes) fail("ERROR - Read image failed.", 16);
  if (!fits(d, setup)) {
    RyReportError(format("ERROR - The image is %ld x %ld samples; a JPEG holds at most "
                         "%lld x %lld.",
                         static_cast<long>(d.line_samples), static_cast<long>(d.lines),
                         static_cast<long long>(kMostJpegSamples),
                         static_cast<long long>(kMostJpegSamples))
                      .c_str());
    std::exit(kExitTooLarge);
  }
  return d;
}

// The same checks without a word: true when every one passes.
bool dimensions_pass(TEVTREE* node, std::int64_t band_bytes, const PictureSetup& setup,
                     Dimensions* d) {
  const Quiet quiet;
  if (RyKwdValuetoLong("LINE_SAMPLES", node, &d->line_samples) != 0 ||
      RyKwdValuetoLong("LINES", node, &d->lines) != 0 ||
      RyKwdValuetoLong("SAMPLE_BITS", node, &d->sample_bits) != 0) {
    return false;
  }
  if (d->sample_bits != 8 && d->sample_bits != 16 && d->sample_bits != 32) return false;
  if (d->lines <= 0 || d->line_samples <= 0) return false;
  const std::int64_t count = std::int64_t{d->lines} * d->line_samples;
  return count * (d->sample_bits / 8) <= band_bytes && fits(*d, setup);
}

// Reads every line of a streamed band and drops it: the read's messages are given.
void read_through(access::ImageSource& source, std::vector<unsigned char>& band,
                  std::int64_t band_lines) {
  for (std::int64_t y = 0; y < source.lines(); y += band_lines) {
    const std::int64_t count = std::min(band_lines, source.lines() - y);
    source.read_lines(y, count, band.data());
  }
}

// Lines of `row_bytes` bytes that make about kBandBytes.
// With several threads a band is shared among them: each thread gets about kBandBytes
// several times over, so that handing out the work costs little beside it.
std::int64_t lines_per_band(std::int64_t row_bytes, std::int64_t lines, int threads) {
  const std::int64_t bytes = threads > 1 ? kBandBytes * 4 * threads : kBandBytes;
  std::int64_t count = row_bytes > 0 ? bytes / row_bytes : 1;
  if (count < 1) count = 1;
  return count < lines ? count : (lines > 0 ? lines : 1);
}

// The picture from a band held whole: the range over the whole block, then each row
// mapped in place just before it is written, while it is still in the cache.
void write_held(unsigned char* block, const char* sample_type, const Dimensions& d,
                const PictureSetup& setup) {
  const long long count =
      d.lines > 0 && d.line_samples > 0 ? static_cast<long long>(d.lines) * d.line_samples : 0;
  const auto n = static_cast<std::size_t>(count);
  const auto width = static_cast<std::size_t>(d.line_samples > 0 ? d.line_samples : 0);
  const auto native_row_bytes = width * static_cast<std::size_t>(d.sample_bits / 8);
  const std::unique_ptr<SampleMap> map = setup.make_map(d.sample_bits, sample_type, n);
  if (map->needs_range()) {
    do {
      observe_band(*map, block, n, setup.threads);
      map->end_range();
    } while (map->wants_another_pass());
  }
  const std::unique_ptr<PictureSink> sink = setup.make_sink();
  sink->begin({d.line_samples, d.lines, map->picture_bits()});
  if (setup.threads > 1) {
    // Bands of rows mapped on the threads, then handed to the sink.
    const std::int32_t band = rows_per_band(width, setup.threads);
    for (std::int32_t y = 0; y < d.lines && width > 0; y += band) {
      unsigned char* rows = block + static_cast<std::size_t>(y) * native_row_bytes;
      const auto count = static_cast<std::size_t>(std::min(band, d.lines - y));
      map_rows(*map, rows, count, width, native_row_bytes, setup.threads);
      for (std::size_t r = 0; r < count; ++r) sink->write_rows(rows + r * native_row_bytes, 1);
    }
  } else {
    for (std::int32_t y = 0; y < d.lines && width > 0; ++y) {
      unsigned char* row = block + static_cast<std::size_t>(y) * native_row_bytes;
      map->map(row, width);
      sink->write_rows(row, 1);
    }
  }
  sink->finish();
}

}  // namespace

void convert_block(unsigned char* block, std::int64_t block_bytes, TEVTREE* described,
                   const char* sample_type, const PictureSetup& setup) {
  const Dimensions checked = checked_dimensions(described, block_bytes, setup);
  write_held(block, sample_type, checked, setup);
}

void convert_picture(TEVTREE* image_node, std::int32_t band_number, const PictureSetup& setup) {
  const std::unique_ptr<access::ImageSource> source =
      access::ImageSource::open(image_node, band_number, access::kKeptBandBudget);
  if (source == nullptr) fail("ERROR - Read image failed.", 16);

  Dimensions d;
  const bool pass = dimensions_pass(image_node, source->band_bytes(), setup, &d);
  const std::int64_t width = d.line_samples;
  const std::int64_t row_bytes = width * (d.sample_bits / 8);
  if (!pass || source->kept() || source->line_bytes() != row_bytes) {
    // The band is used as the whole-band read gives it: read through first, so that its
    // messages come before the checks' own.
    if (!source->kept()) {
      if (pass) {
        // Lines whose converted samples are laid out otherwise than the picture's rows.
        if (!source->keep()) {
          fail(format("vornex: no memory for the %lld bytes of the image.",
                      static_cast<long long>(source->band_bytes()))
                   .c_str(),
               1);
        }
      } else {
        std::vector<unsigned char> band(static_cast<std::size_t>(source->line_bytes()));
        read_through(*source, band, 1);
      }
      if (source->failed()) fail("ERROR - Read image failed.", 16);
    }
    const Dimensions checked = checked_dimensions(image_node, source->band_bytes(), setup);
    // A band still not held here is one of no rows (the checks pass it, libjpeg does not).
    write_held(source->block(), converted_sample_type(*source, image_node), checked, setup);
    return;
  }

  const std::int64_t band_lines = lines_per_band(row_bytes, d.lines, setup.threads);
  std::vector<unsigned char> band(static_cast<std::size_t>(band_lines * row_bytes));
  const std::unique_ptr<SampleMap> map =
      setup.make_map(d.sample_bits, converted_sample_type(*source, image_node),
                     static_cast<std::size_t>(width * d.lines));
  const bool two_passes = map->needs_range() || source->may_fail();
  if (two_passes) {
    bool first = true;
    do {
      // Passes after the first (a map that asks for another) are quiet: the first gave
      // every message of the read.
      std::unique_ptr<Quiet> quiet;
      if (!first) quiet = std::make_unique<Quiet>();
      for (std::int64_t y = 0; y < d.lines; y += band_lines) {
        const std::int64_t count = std::min<std::int64_t>(band_lines, d.lines - y);
        source->read_lines(y, count, band.data());
        if (map->needs_range()) {
          observe_band(*map, band.data(), static_cast<std::size_t>(count * width), setup.threads);
        }
      }
      if (first && source->failed()) fail("ERROR - Read image failed.", 16);
      first = false;
      if (map->needs_range()) map->end_range();
    } while (map->needs_range() && map->wants_another_pass());
  }
  const std::unique_ptr<PictureSink> sink = setup.make_sink();
  sink->begin({width, d.lines, map->picture_bits()});
  for (std::int64_t y = 0; y < d.lines; y += band_lines) {
    const std::int64_t count = std::min<std::int64_t>(band_lines, d.lines - y);
    if (two_passes) {
      // The first pass gave every message of the read.
      const Quiet quiet;
      source->read_lines(y, count, band.data());
    } else {
      source->read_lines(y, count, band.data());
    }
    if (setup.threads > 1) {
      map_rows(*map, band.data(), static_cast<std::size_t>(count), static_cast<std::size_t>(width),
               static_cast<std::size_t>(row_bytes), setup.threads);
      for (std::int64_t i = 0; i < count; ++i) sink->write_rows(band.data() + i * row_bytes, 1);
    } else {
      for (std::int64_t i = 0; i < count; ++i) {
        unsigned char* row = band.data() + i * row_bytes;
        map->map(row, static_cast<std::size_t>(width));
        sink->write_rows(row, 1);
      }
    }
  }
  sink->finish();
}

}  // namespace vornex::driver
