// The picture path: line source, sample map, picture sink.
//
// Uncompressed bands (and compressed bands above the kept budget) are streamed. 8-bit samples go
// in one pass. Samples whose map needs the band's range, and bands whose reading can fail
// part-way, are read through once first (every message of the read is given then, and a
// failed read ends the run before any picture is written), then read again, quietly, for
// the picture. Other bands are held whole by the source, and mapped and written from there.
#include "driver/convert_picture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "access/image_source.h"
#include "access/ry.h"
#include "common/base.h"
#include "common/report.h"
#include "driver/detail/workers.h"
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

// The most that the sources of one band may hold together while they read (each holds a
// record buffer, which a label may make as large as its file).
constexpr std::int64_t kReadersBudget = std::int64_t{256} << 20;

// Sources of one seekable band, one for each thread (fewer when their records are large):
// each part of the band is read by whichever source is free, straight from where its lines
// are stored.
class LineReaders {
 public:
  // `first` is the run's own source; the others are opened beside it, quietly (the first
  // gave every message of the opening). Null when one of them does not open seekable.
  static std::unique_ptr<LineReaders> open(access::ImageSource& first, TEVTREE* node,
                                           std::int32_t band, int threads) {
    const std::int64_t each = std::max<std::int64_t>(1, first.reading_bytes());
    const auto count =
        static_cast<int>(std::clamp<std::int64_t>(kReadersBudget / each, 1, threads));
    auto readers = std::make_unique<LineReaders>();
    readers->free_.push_back(&first);
    const QuietReports quiet;
    for (int i = 1; i < count; ++i) {
      std::unique_ptr<access::ImageSource> source =
          access::ImageSource::open(node, band, access::kKeptBandBudget);
      if (source == nullptr || !source->seekable() || source->line_bytes() != first.line_bytes()) {
        return nullptr;
      }
      readers->free_.push_back(source.get());
      readers->owned_.push_back(std::move(source));
    }
    return readers;
  }

  // Lines first .. first + count - 1 into `buffer`, on any thread (waiting for a source
  // when every one is reading).
  void read(std::int64_t first, std::int64_t count, unsigned char* buffer) {
    access::ImageSource* source = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      returned_.wait(lock, [&] { return !free_.empty(); });
      source = free_.back();
      free_.pop_back();
    }
    source->read_lines(first, count, buffer);
    if (source->ended()) ended_.store(true);
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(source);
    returned_.notify_one();
  }

  // True once a read met the end of the data (the file changed since it was opened).
  [[nodiscard]] bool ended() const { return ended_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<access::ImageSource*> free_;  // the sources not reading now
  std::vector<std::unique_ptr<access::ImageSource>> owned_;
  std::atomic<bool> ended_{false};
};

// One range pass over a seekable band on the threads: the band cut into one run of lines
// a thread, each run observed by a part of the map, and the parts merged in order. False,
// with the map as it was, when the map has no parts or a read met the end of the data.
bool observe_in_parallel(SampleMap& map, LineReaders& readers, std::int64_t lines,
                         std::int64_t width, std::int64_t row_bytes, int threads) {
  const auto runs = static_cast<std::size_t>(std::min<std::int64_t>(threads, lines));
  std::vector<std::unique_ptr<SampleMap>> parts;
  for (std::size_t i = 0; i < runs; ++i) {
    std::unique_ptr<SampleMap> part = map.range_part();
    if (part == nullptr) return false;
    parts.push_back(std::move(part));
  }
  const std::int64_t run =
      (lines + static_cast<std::int64_t>(runs) - 1) / static_cast<std::int64_t>(runs);
  const std::int64_t band_lines = lines_per_band(row_bytes, lines, 1);
  const QuietReports quiet;
  parallel_for(threads, runs, [&](std::size_t i) {
    std::vector<unsigned char> band(static_cast<std::size_t>(band_lines * row_bytes));
    const std::int64_t end = std::min(lines, (static_cast<std::int64_t>(i) + 1) * run);
    for (std::int64_t y = static_cast<std::int64_t>(i) * run; y < end; y += band_lines) {
      const std::int64_t count = std::min(band_lines, end - y);
      readers.read(y, count, band.data());
      parts[i]->observe(band.data(), static_cast<std::size_t>(count * width));
    }
  });
  if (readers.ended()) return false;
  for (const std::unique_ptr<SampleMap>& part : parts) map.merge_range(*part);
  return true;
}

// The picture's rows of a seekable band, made on the sink's threads: each part read by a
// source of its own and mapped; 8-bit samples are read straight into the picture's rows.
RowMaker rows_from(LineReaders& readers, SampleMap& map, std::int64_t width,
                   std::int64_t row_bytes) {
  return [&readers, &map, width, row_bytes](std::int64_t first, std::int64_t count,
                                            unsigned char* rows) {
    const auto w = static_cast<std::size_t>(width);
    // After the range passes a map only reads its own state, so the threads share it
    // (picture.h).
    if (row_bytes == width) {
      readers.read(first, count, rows);
      for (std::int64_t y = 0; y < count; ++y) map.map(rows + static_cast<std::size_t>(y) * w, w);
      return;
    }
    const std::int64_t step = lines_per_band(row_bytes, count, 1);
    std::vector<unsigned char> band(static_cast<std::size_t>(step * row_bytes));
    for (std::int64_t y = 0; y < count; y += step) {
      const std::int64_t lines = std::min(step, count - y);
      readers.read(first + y, lines, band.data());
      for (std::int64_t i = 0; i < lines; ++i) {
        unsigned char* row = band.data() + static_cast<std::size_t>(i * row_bytes);
        map.map(row, w);
        std::memcpy(rows + static_cast<std::size_t>(y + i) * w, row, w);
      }
    }
  };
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
  if (setup.threads > 1 && map->picture_bits() == 8 && width > 0) {
    // Rows mapped and compressed on the sink's threads, each part where it is made.
    const bool made =
        sink->make_rows([&](std::int64_t first, std::int64_t count, unsigned char* rows) {
          for (std::int64_t y = 0; y < count; ++y) {
            unsigned char* row = block + static_cast<std::size_t>(first + y) * native_row_bytes;
            map->map(row, width);
            std::memcpy(rows + static_cast<std::size_t>(y) * width, row, width);
          }
        });
    if (made) {
      sink->finish();
      return;
    }
  }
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

// Whether the picture takes the band's samples in one pass: 8-bit samples whose map needs
// no range. (A guess from the label alone: a band read twice after all is decoded twice.)
bool read_once(TEVTREE* image_node, const PictureSetup& setup) {
  if (!setup.eight_bits_in_one_pass) return false;
  const QuietReports quiet;
  std::int32_t bits = 0;
  return RyKwdValuetoLong("SAMPLE_BITS", image_node, &bits) == 0 && bits == 8;
}

}  // namespace

void convert_block(unsigned char* block, std::int64_t block_bytes, TEVTREE* described,
                   const char* sample_type, const PictureSetup& setup) {
  const Dimensions checked = checked_dimensions(described, block_bytes, setup);
  write_held(block, sample_type, checked, setup);
}

void convert_picture(TEVTREE* image_node, std::int32_t band_number, const PictureSetup& setup) {
  // A band read in one pass need not be held: decoders that hand out their lines as they
  // go are streamed then, whatever the size of their band.
  const std::unique_ptr<access::ImageSource> source = access::ImageSource::open(
      image_node, band_number, access::kKeptBandBudget, read_once(image_node, setup));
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
  // The band read on this thread, made when it is first needed: with a source for each
  // thread it is not.
  std::vector<unsigned char> band;
  const auto band_ready = [&] { band.resize(static_cast<std::size_t>(band_lines * row_bytes)); };
  const std::unique_ptr<SampleMap> map =
      setup.make_map(d.sample_bits, converted_sample_type(*source, image_node),
                     static_cast<std::size_t>(width * d.lines));
  // With several threads, the lines of a band stored at places of their own are read by a
  // source for each thread. The first line is read here first, so that the conversion's
  // descriptions are made ready before the threads share them.
  std::unique_ptr<LineReaders> readers;
  if (setup.threads > 1 && source->seekable() && d.lines > 1) {
    {
      const QuietReports quiet;
      std::vector<unsigned char> line(static_cast<std::size_t>(row_bytes));
      source->read_lines(0, 1, line.data());
    }
    if (!source->ended())
      readers = LineReaders::open(*source, image_node, band_number, setup.threads);
  }
  const bool two_passes = map->needs_range() || source->may_fail();
  if (two_passes) {
    bool first = true;
    do {
      // Passes after the first (a map that asks for another) are quiet: the first gave
      // every message of the read.
      std::unique_ptr<Quiet> quiet;
      if (!first) quiet = std::make_unique<Quiet>();
      if (readers != nullptr && map->needs_range() &&
          observe_in_parallel(*map, *readers, d.lines, width, row_bytes, setup.threads)) {
        first = false;
        map->end_range();
        continue;
      }
      band_ready();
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
  if (readers != nullptr && map->picture_bits() == 8) {
    bool made = false;
    {
      const QuietReports quiet;
      made = sink->make_rows(rows_from(*readers, *map, width, row_bytes));
    }
    if (made) {
      sink->finish();
      // Every line was in the file when the run began: a read that met its end found the
      // file changed under it.
      if (readers->ended()) fail("ERROR - Read image failed.", 16);
      return;
    }
  }
  band_ready();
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
