// The JPEG sink on several threads: strips of block rows compressed apart and joined into
// one baseline JPEG with a restart interval of one strip.
//
// libjpeg ends a restart interval by padding the last byte with 1-bits (the padding byte
// stuffed like any other), writes RSTn, and starts the next interval with DC predictions
// of 0 and an empty bit buffer; at the end of the scan it pads the same way before EOI. A
// compressor given one strip as a picture of its own does exactly that from its first
// block to its last, so its entropy-coded data is the interval as the one compressor of
// the whole picture would write it: every block is coded from its own 8 × 8 samples (a
// gray picture has no sampling across rows), the last block row of the picture is padded
// from its own last line in both, and the tables depend only on the quality.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/detail/workers.h"
#include "driver/picture.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace vornex::driver {
namespace {

// The largest restart interval a DRI segment holds, in blocks.
constexpr std::int64_t kMostBlocksPerInterval = 65535;
// libjpeg's largest picture side.
constexpr std::int64_t kLargestSide = JPEG_MAX_DIMENSION;
// The strip size aimed at: about 32 strips a picture, each of 4096 to 32768 blocks
// (256 KiB to 2 MiB of samples), so that every thread has several strips to compress and
// a strip's fixed cost (a compressor's set-up, two marker bytes and the padding) stays
// small.
constexpr std::int64_t kStripsAimedAt = 64;
constexpr std::int64_t kFewestBlocksPerStrip = 4096;
constexpr std::int64_t kMostBlocksPerStrip = 16384;

// A growing buffer as libjpeg's destination: what the compressor writes, kept in memory.
struct MemoryDestination {
  jpeg_destination_mgr manager{};  // first, so that the library's pointer is this record's
  std::unique_ptr<JOCTET[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;  // set when the compressor is done

  static MemoryDestination& of(j_compress_ptr cinfo) {
    return *reinterpret_cast<MemoryDestination*>(cinfo->dest);
  }
  static void init(j_compress_ptr cinfo) {
    MemoryDestination& d = of(cinfo);
    if (d.capacity == 0) d.grow(64 * 1024, 0);
    d.manager.next_output_byte = d.bytes.get();
    d.manager.free_in_buffer = d.capacity;
  }
  // Called when the buffer is full (the library need not have brought free_in_buffer up
  // to date): double it, keeping all of it.
  static boolean empty(j_compress_ptr cinfo) {
    MemoryDestination& d = of(cinfo);
    const std::size_t used = d.capacity;
    d.grow(2 * d.capacity, used);
    d.manager.next_output_byte = d.bytes.get() + used;
    d.manager.free_in_buffer = d.capacity - used;
    return TRUE;
  }
  static void term(j_compress_ptr cinfo) {
    MemoryDestination& d = of(cinfo);
    d.size = d.written();
  }
  [[nodiscard]] std::size_t written() const { return capacity - manager.free_in_buffer; }
  void grow(std::size_t to, std::size_t keep) {
    auto larger = std::make_unique_for_overwrite<JOCTET[]>(to);
    if (keep > 0) std::memcpy(larger.get(), bytes.get(), keep);
    bytes = std::move(larger);
    capacity = to;
  }
  void attach(j_compress_ptr cinfo) {
    manager.init_destination = init;
    manager.empty_output_buffer = empty;
    manager.term_destination = term;
    manager.free_in_buffer = capacity;
    size = 0;
    cinfo->dest = &manager;
  }
};

// Where the entropy-coded data of a JPEG begins: just after its SOS segment (0 when the
// stream has none).
std::size_t scan_data_start(const JOCTET* jpeg, std::size_t size) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= size && jpeg[at] == 0xFF) {
    const int marker = jpeg[at + 1];
    const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    at += 2 + length;
    if (marker == 0xDA) return at <= size ? at : 0;
  }
  return 0;
}

// A compressor with the settings of the single-stream sink.
void set_up(jpeg_compress_struct& cinfo, std::int64_t width, std::int64_t height, int quality) {
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
}

// One strip: its lines as given, then the entropy-coded data its compressor wrote.
struct Strip {
  std::vector<unsigned char> lines;
  std::int64_t rows = 0;
  MemoryDestination jpeg;
  std::size_t data_begin = 0;
  std::size_t data_end = 0;
  std::atomic<bool> done{false};
};

void compress_strip(Strip& strip, std::int64_t width, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // A fatal error (memory ran out) ends the process with the library's message, as the
  // single stream does.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  strip.jpeg.attach(&cinfo);
  set_up(cinfo, width, strip.rows, quality);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(strip.rows));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = strip.lines.data() + y * static_cast<std::size_t>(width);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline,
                         cinfo.image_height - cinfo.next_scanline);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The stream ends with EOI, which the joined file writes once.
  strip.data_begin = scan_data_start(strip.jpeg.bytes.get(), strip.jpeg.size);
  strip.data_end = strip.jpeg.size >= 2 ? strip.jpeg.size - 2 : 0;
  strip.done.store(true);
}

class ParallelJpegSink final : public PictureSink {
 public:
  ParallelJpegSink(std::FILE* out, int quality, int threads)
      : out_(out), quality_(quality), threads_(threads) {
    header_.err = jpeg_std_error(&jerr_);
    jpeg_create_compress(&header_);
  }
  ~ParallelJpegSink() override { jpeg_destroy_compress(&header_); }
  ParallelJpegSink(const ParallelJpegSink&) = delete;
  ParallelJpegSink& operator=(const ParallelJpegSink&) = delete;

  void begin(const PictureShape& shape) override {
    width_ = shape.width < 0 ? 0 : shape.width;
    height_ = shape.height < 0 ? 0 : shape.height;
    const bool fits =
        width_ > 0 && height_ > 0 && width_ <= kLargestSide && height_ <= kLargestSide;
    if (fits) strip_rows_ = 8 * jpeg_strip_block_rows(width_, height_);
    // A picture of one strip, and one libjpeg refuses (with its own message), go as one stream.
    if (!fits || strip_rows_ >= height_) {
      single_ = make_jpeg_sink(out_, quality_);
      single_->begin(shape);
      return;
    }
    // The frame and scan headers of the whole picture, restart interval and all, as its
    // one compressor writes them: they are out once the first line is taken, before any
    // block row is complete.
    header_bytes_.attach(&header_);
    set_up(header_, width_, height_, quality_);
    header_.restart_interval = static_cast<unsigned int>(strip_rows_ / 8 * ((width_ + 7) / 8));
    jpeg_start_compress(&header_, TRUE);
    std::vector<JSAMPLE> line(static_cast<std::size_t>(width_));
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&header_, &row, 1);
    const std::size_t header_size =
        scan_data_start(header_bytes_.bytes.get(), header_bytes_.written());
    put(header_bytes_.bytes.get(), header_size);
    pool_ = &shared_workers(threads_);
  }

  void write_rows(const unsigned char* rows, std::int64_t count) override {
    if (single_ != nullptr) {
      single_->write_rows(rows, count);
      return;
    }
    const auto width = static_cast<std::size_t>(width_);
    for (std::int64_t y = 0; y < count && rows_taken_ < height_; ++y, ++rows_taken_) {
      if (filling_ == nullptr) start_strip();
      std::memcpy(filling_->lines.data() + static_cast<std::size_t>(filling_->rows) * width,
                  rows + static_cast<std::size_t>(y) * width, width);
      if (++filling_->rows == std::min(strip_rows_, height_ - strip_first_row_)) send_strip();
    }
  }

  bool make_rows(const RowMaker& make) override {
    if (single_ != nullptr || rows_taken_ > 0) return false;
    StripRun run(*this, make);
    run.go();
    rows_taken_ = height_;
    strip_first_row_ = height_;
    return true;
  }

  void finish() override {
    if (single_ != nullptr) {
      single_->finish();
      return;
    }
    if (filling_ != nullptr) send_strip();
    while (!in_flight_.empty()) write_oldest();
    // Fewer lines than the picture has: libjpeg's own complaint, as the single stream makes it.
    if (rows_taken_ < height_) jpeg_finish_compress(&header_);
    static const JOCTET kEndOfImage[] = {0xFF, 0xD9};
    put(kEndOfImage, sizeof kEndOfImage);
    // The stream stays open, as with the single stream: whoever opened it closes it (and
    // tells of a write that failed).
    std::fflush(out_);
  }

 private:
  void put(const JOCTET* bytes, std::size_t size) {
    if (size > 0 && std::fwrite(bytes, 1, size, out_) != size) ERREXIT(&header_, JERR_FILE_WRITE);
  }

  void start_strip() {
    if (spare_.empty()) {
      filling_ = std::make_unique<Strip>();
      filling_->lines.resize(static_cast<std::size_t>(strip_rows_ * width_));
    } else {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    filling_->rows = 0;
    filling_->done.store(false);
  }

  // Hands the full strip to a worker, then writes every strip that is done, in order;
  // with `threads_` strips in flight it waits for the oldest. This thread never compresses
  // a strip itself: while it did, the workers would run out of strips.
  void send_strip() {
    Strip* strip = filling_.get();
    const std::int64_t width = width_;
    const int quality = quality_;
    pool_->submit([strip, width, quality] { compress_strip(*strip, width, quality); });
    strip_first_row_ += filling_->rows;
    in_flight_.push_back(std::move(filling_));
    while (!in_flight_.empty() && (in_flight_.front()->done.load() ||
                                   in_flight_.size() >= static_cast<std::size_t>(threads_))) {
      write_oldest();
    }
  }

  // The strips of make_rows: each made and compressed on whichever thread claims it
  // next (the workers and this thread), at most `window_` strips ahead of the one written
  // last, each in the slot of its number; this thread writes them in order as they are
  // done.
  class StripRun {
   public:
    StripRun(ParallelJpegSink& sink, const RowMaker& make)
        : sink_(sink),
          make_(make),
          count_((sink.height_ + sink.strip_rows_ - 1) / sink.strip_rows_),
          window_(2 * static_cast<std::int64_t>(sink.threads_)) {
      slots_.resize(static_cast<std::size_t>(std::min(window_, count_)));
      for (std::unique_ptr<Strip>& slot : slots_) {
        slot = std::make_unique<Strip>();
        slot->lines.resize(static_cast<std::size_t>(sink.strip_rows_ * sink.width_));
      }
    }

    void go() {
      const int helpers = static_cast<int>(std::min<std::int64_t>(sink_.threads_ - 1, count_ - 1));
      for (int i = 0; i < helpers; ++i) {
        sink_.pool_->submit([this] {
          for (std::int64_t n = claim(true); n >= 0; n = claim(true)) work(n);
          std::lock_guard<std::mutex> lock(mutex_);
          ++helpers_done_;
          changed_.notify_all();
        });
      }
      std::unique_lock<std::mutex> lock(mutex_);
      while (written_ < count_) {
        Strip& oldest = slot(written_);
        if (oldest.done.load()) {
          lock.unlock();
          sink_.write_strip(oldest);
          lock.lock();
          oldest.done.store(false);
          ++written_;
          changed_.notify_all();
          continue;
        }
        if (next_ < count_ && next_ < written_ + window_) {
          const std::int64_t n = next_++;
          lock.unlock();
          work(n);
          lock.lock();
          continue;
        }
        changed_.wait(lock);
      }
      changed_.wait(lock, [&] { return helpers_done_ == helpers; });
    }

   private:
    Strip& slot(std::int64_t n) { return *slots_[static_cast<std::size_t>(n) % slots_.size()]; }

    // The next strip to make, or -1 when none is left; waits while the window is full.
    std::int64_t claim(bool wait) {
      std::unique_lock<std::mutex> lock(mutex_);
      while (next_ < count_ && next_ >= written_ + window_) {
        if (!wait) return -1;
        changed_.wait(lock);
      }
      return next_ < count_ ? next_++ : -1;
    }

    void work(std::int64_t n) {
      Strip& strip = slot(n);
      const std::int64_t first = n * sink_.strip_rows_;
      strip.rows = std::min(sink_.strip_rows_, sink_.height_ - first);
      make_(first, strip.rows, strip.lines.data());
      compress_strip(strip, sink_.width_, sink_.quality_);
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.notify_all();
    }

    ParallelJpegSink& sink_;
    const RowMaker& make_;
    const std::int64_t count_;
    const std::int64_t window_;
    std::vector<std::unique_ptr<Strip>> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
    std::int64_t written_ = 0;
    int helpers_done_ = 0;
  };

  // A compressed strip into the file: RSTn before every strip but the first, then its
  // entropy-coded data.
  void write_strip(const Strip& strip) {
    if (strips_written_ > 0) {
      const JOCTET restart[] = {0xFF, static_cast<JOCTET>(JPEG_RST0 + (strips_written_ - 1) % 8)};
      put(restart, sizeof restart);
    }
    if (strip.data_end > strip.data_begin) {
      put(strip.jpeg.bytes.get() + strip.data_begin, strip.data_end - strip.data_begin);
    }
    ++strips_written_;
  }

  void write_oldest() {
    Strip& strip = *in_flight_.front();
    pool_->wait_until([&strip] { return strip.done.load(); });
    write_strip(strip);
    spare_.push_back(std::move(in_flight_.front()));
    in_flight_.pop_front();
  }

  std::FILE* out_;
  int quality_;
  int threads_;
  std::unique_ptr<PictureSink> single_;
  jpeg_compress_struct header_{};
  jpeg_error_mgr jerr_{};
  MemoryDestination header_bytes_;
  WorkerPool* pool_ = nullptr;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::int64_t strip_rows_ = 0;
  std::int64_t rows_taken_ = 0;
  std::int64_t strip_first_row_ = 0;
  std::int64_t strips_written_ = 0;
  std::unique_ptr<Strip> filling_;
  std::deque<std::unique_ptr<Strip>> in_flight_;
  std::vector<std::unique_ptr<Strip>> spare_;
};

}  // namespace

std::int64_t jpeg_strip_block_rows(std::int64_t width, std::int64_t height) {
  const std::int64_t row_blocks = std::max<std::int64_t>(1, (width + 7) / 8);
  const std::int64_t block_rows = std::max<std::int64_t>(1, (height + 7) / 8);
  const std::int64_t aimed = std::clamp(row_blocks * block_rows / kStripsAimedAt,
                                        kFewestBlocksPerStrip, kMostBlocksPerStrip);
  // A block row of libjpeg's widest picture is 8188 blocks, so 8 block rows always fit.
  const std::int64_t most = std::max<std::int64_t>(1, kMostBlocksPerInterval / row_blocks);
  return std::clamp<std::int64_t>((aimed + row_blocks - 1) / row_blocks, 1, most);
}

std::unique_ptr<PictureSink> make_parallel_jpeg_sink(std::FILE* out, int quality, int threads) {
  if (threads <= 1) return make_jpeg_sink(out, quality);
  return std::make_unique<ParallelJpegSink>(out, quality, threads);
}

}  // namespace vornex::driver
