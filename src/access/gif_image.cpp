// Reading one GIF image, located by a label's pointer, into a record of colour indices.
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/detail/decoded_lines.h"
#include "access/gif_files.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "decoders/gif.h"
#include "label/tree_handle.h"

namespace {

// ENCODING_TYPE names GIF when it reads GIF once enclosing double quotes are removed and
// letters upper-cased: the same reading by which the image reader sent the image here, so
// that every image classed as GIF is also read as one.
bool names_gif(const char* value) {
  if (value == nullptr) return false;
  std::string_view v(value);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  if (v.size() != 3) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(v[0]) == 'G' && up(v[1]) == 'I' && up(v[2]) == 'F';
}

}  // namespace

namespace {

constexpr const char* kProc = "RylReadImageFromGif";

// The image's INTERLACE flag (0 when the label has none).
std::int32_t interlace_of(TEVTREE* image_node) {
  std::int32_t interlace = 0;
  if (RyKwdValuetoLong("INTERLACE", image_node, &interlace) != 0) interlace = 0;
  return interlace;
}

// Checks the image's encoding and opens its file at the image's LZW data. Null after the
// message.
vornex::FileHandle open_gif_image(const char* file_name, std::int64_t file_offset,
                                  TEVTREE* image_node) {
  using vornex::report;
  char* encoding = nullptr;
  if (RyKwdValuetoStr("ENCODING_TYPE", image_node, &encoding) != 0) {
    report("%s: Couldn't find ENCODING_TYPE = GIF!", kProc);
    return nullptr;
  }
  if (!names_gif(encoding)) {
    report("%s: ENCODING_TYPE must be GIF!", kProc);
    return nullptr;
  }
  vornex::confine::Outcome outcome = vornex::confine::Outcome::absent;
  vornex::FileHandle file(vornex::confine::open_for_reading(file_name, "rb", &outcome));
  if (outcome == vornex::confine::Outcome::refused) return nullptr;
  if (!file) {
    report("%s: couldn't open %s ", kProc, file_name != nullptr ? file_name : "(null)");
    return nullptr;
  }
  if (file_offset < 0 || ::fseeko(file.get(), static_cast<off_t>(file_offset), SEEK_SET) != 0) {
    report("%s: fseek returned error!", kProc);
    return nullptr;
  }
  return file;
}

// While one lives, the decoder state `state` is the process's (other GIF images may be
// decoded between two bands of a streamed one).
class StateIn {
 public:
  explicit StateIn(vornex::GifDecoderState& state) : state_(state) { state_.swap(); }
  ~StateIn() { state_.swap(); }
  StateIn(const StateIn&) = delete;
  StateIn& operator=(const StateIn&) = delete;

 private:
  vornex::GifDecoderState& state_;
};

// A plain (not interlaced) GIF image streamed: its rows are decoded in file order, which
// is the picture's, a band of lines at a time into the caller's buffer.
class GifLines final : public vornex::access::DecodedLines {
 public:
  GifLines(vornex::FileHandle file, std::int64_t file_offset, std::int32_t lines,
           std::int32_t line_samples, std::string sample_type)
      : DecodedLines(lines, line_samples, std::move(sample_type)),
        file_(std::move(file)),
        file_offset_(file_offset),
        lines_(lines),
        line_samples_(line_samples) {}

  // Once begun, the decoding of an image gives one: data that end early leave zeros.
  [[nodiscard]] bool may_fail() const override { return false; }

  // Begins the decoder, as the whole-band read begins it; false after its message.
  bool begin() {
    begun_ = true;
    state_ = std::make_unique<vornex::GifDecoderState>();
    const StateIn in(*state_);
    return ::fseeko(file_.get(), static_cast<off_t>(file_offset_), SEEK_SET) == 0 &&
           vornex::gif_begin_image(file_.get(), line_samples_, lines_);
  }

 private:
  bool restart() override {
    over_ = false;
    if (begun_) {
      begun_ = false;
      return true;
    }
    return begin();
  }

  void decode(std::int64_t first, std::int64_t count, unsigned char* buffer) override {
    if (over_) return;
    const StateIn in(*state_);
    const bool more = vornex::gif_decode_span(file_.get(), buffer, count * line_samples_);
    if (!more || first + count >= lines_) {
      over_ = true;
      vornex::gif_end_image(file_.get());
      if (!more) stop(false);
    }
  }

  vornex::FileHandle file_;
  std::int64_t file_offset_;
  std::int32_t lines_;
  std::int32_t line_samples_;
  std::unique_ptr<vornex::GifDecoderState> state_;
  bool begun_ = false;
  bool over_ = false;
};

// An interlaced GIF image streamed. Its rows come in four passes over the picture (every
// eighth row from row 0, every eighth from row 4, every fourth from row 2, every second
// from row 1), so each pass of the picture has a decoder of its own over the same file,
// by turns: the decoder of a pass decodes the rows of the passes before it and drops them,
// then gives its pass's rows as the lines asked for reach them. The image is thus decoded
// once for each of its passes (the first eighth, a quarter, a half and all of it), and
// nothing of the picture is held. The decoder of the last pass goes through all of the
// data as the whole-band read does, and gives every message of the read; the others are
// quiet.
class GifInterlacedLines final : public vornex::access::DecodedLines {
 public:
  GifInterlacedLines(vornex::FileHandle file, std::int64_t file_offset, std::int32_t lines,
                     std::int32_t line_samples, std::string sample_type)
      : DecodedLines(lines, line_samples, std::move(sample_type)),
        file_(std::move(file)),
        file_offset_(file_offset),
        lines_(lines),
        line_samples_(line_samples),
        scratch_(static_cast<std::size_t>(line_samples)) {
    std::int64_t before = 0;
    for (int p = 0; p < 4; ++p) {
      Pass& pass = passes_[static_cast<std::size_t>(p)];
      pass.start = kPassStart[p];
      pass.step = kPassStep[p];
      pass.rows = pass.start < lines ? (lines - 1 - pass.start) / pass.step + 1 : 0;
      pass.before = before;
      before += pass.rows;
      if (pass.rows > 0) loud_ = p;
    }
  }

  [[nodiscard]] bool may_fail() const override { return false; }

  // Begins every pass's decoder; false after the message of the whole-band read.
  bool begin() {
    begun_ = true;
    for (int p = 0; p < 4; ++p) {
      Pass& pass = passes_[static_cast<std::size_t>(p)];
      pass.state = std::make_unique<vornex::GifDecoderState>();
      pass.done = 0;
      pass.over = pass.rows == 0;
      if (pass.over) continue;
      std::unique_ptr<vornex::QuietReports> quiet;
      if (p != loud_) quiet = std::make_unique<vornex::QuietReports>();
      const Turn turn(*this, pass);
      if (::fseeko(file_.get(), static_cast<off_t>(file_offset_), SEEK_SET) != 0 ||
          !vornex::gif_begin_image(file_.get(), line_samples_, lines_)) {
        pass.over = true;
        if (p == loud_) return false;
      }
    }
    return true;
  }

 private:
  static constexpr int kPassStart[4] = {0, 4, 2, 1};
  static constexpr int kPassStep[4] = {8, 8, 4, 2};

  struct Pass {
    std::int64_t start = 0;
    std::int64_t step = 1;
    std::int64_t rows = 0;    // the picture's rows in this pass
    std::int64_t before = 0;  // rows of the passes before it
    std::int64_t done = 0;    // rows its decoder has decoded, its own and those before
    bool over = true;         // its decoder has no more rows to give
    long position = 0;        // where its decoder reads next
    std::unique_ptr<vornex::GifDecoderState> state;
  };

  // While one lives, the pass's decoder is the process's, reading at its own place.
  struct Turn {
    Turn(GifInterlacedLines& lines, Pass& pass) : lines_(lines), pass_(pass) {
      pass_.state->swap();
      if (pass_.position > 0) (void)std::fseek(lines_.file_.get(), pass_.position, SEEK_SET);
    }
    ~Turn() {
      pass_.position = std::ftell(lines_.file_.get());
      pass_.state->swap();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    GifInterlacedLines& lines_;
    Pass& pass_;
  };

  bool restart() override {
    if (begun_) {
      begun_ = false;
      return true;
    }
    return begin();
  }

  // The next row of the pass's decoder into `row` (zeros); false once it has none.
  bool next_row(int p, Pass& pass, unsigned char* row) {
    if (pass.over) return false;
    ++pass.done;
    const bool more = vornex::gif_decode_span(file_.get(), row, line_samples_);
    if (!more || pass.done == pass.before + pass.rows) pass.over = true;
    if (pass.over && p == loud_) {
      vornex::gif_end_image(file_.get());
      if (!more) note_end();
    }
    return true;
  }

  void decode(std::int64_t first, std::int64_t count, unsigned char* buffer) override {
    const auto width = static_cast<std::size_t>(line_samples_);
    for (int p = 0; p < 4; ++p) {
      Pass& pass = passes_[static_cast<std::size_t>(p)];
      // The pass's rows among the lines asked for: indices from..to - 1 of the pass.
      const std::int64_t from =
          first <= pass.start ? 0 : (first - pass.start + pass.step - 1) / pass.step;
      const std::int64_t to =
          std::min(pass.rows, first + count <= pass.start
                                  ? 0
                                  : (first + count - pass.start + pass.step - 1) / pass.step);
      if (from >= to || pass.over) continue;
      std::unique_ptr<vornex::QuietReports> quiet;
      if (p != loud_) quiet = std::make_unique<vornex::QuietReports>();
      const Turn turn(*this, pass);
      while (!pass.over && pass.done < pass.before + from) {
        std::fill(scratch_.begin(), scratch_.end(), static_cast<unsigned char>(0));
        (void)next_row(p, pass, scratch_.data());
      }
      for (std::int64_t i = from; i < to && !pass.over; ++i) {
        (void)next_row(
            p, pass, buffer + static_cast<std::size_t>(pass.start + i * pass.step - first) * width);
      }
    }
  }

  vornex::FileHandle file_;
  std::int64_t file_offset_;
  std::int32_t lines_;
  std::int32_t line_samples_;
  std::array<Pass, 4> passes_;
  int loud_ = 0;                        // the last pass that has rows
  std::vector<unsigned char> scratch_;  // a row of a pass before the decoder's own
  bool begun_ = false;
};

}  // namespace

std::unique_ptr<vornex::access::DecodedLines> vornex::access::gif_lines(const char* file_name,
                                                                        std::int64_t file_offset,
                                                                        std::int32_t lines,
                                                                        std::int32_t line_samples,
                                                                        TEVTREE* image_node) {
  vornex::FileHandle file = open_gif_image(file_name, file_offset, image_node);
  if (!file) return nullptr;
  char* type = nullptr;
  std::string sample_type;
  if (RyKwdValuetoStr("SAMPLE_TYPE", image_node, &type) == 0 && type != nullptr) sample_type = type;
  if (interlace_of(image_node) != 0) {
    auto source = std::make_unique<GifInterlacedLines>(std::move(file), file_offset, lines,
                                                       line_samples, std::move(sample_type));
    if (!source->begin()) return nullptr;
    return source;
  }
  auto source = std::make_unique<GifLines>(std::move(file), file_offset, lines, line_samples,
                                           std::move(sample_type));
  if (!source->begin()) return nullptr;
  return source;
}

static RY_Object* ryl_read_image_from_gif(const char* file_name, std::int64_t file_offset,
                                          std::int32_t lines, std::int32_t line_samples,
                                          TEVTREE* image_node) {
  const std::int32_t interlace = interlace_of(image_node);
  vornex::FileHandle file = open_gif_image(file_name, file_offset, image_node);
  if (!file) return nullptr;
  vornex::RyOwned<unsigned char> pixels(
      RylGifReadImage(file.get(), line_samples, lines, interlace, 0));
  file.reset();
  if (!pixels) return nullptr;

  vornex::TreeHandle label(RyDuplicateTree(image_node, 0));
  RyDeleteKwd("INTERLACE", label.get());
  RyDeleteKwd("ENCODING_TYPE", label.get());
  RY_Object* object = RyNewRyObject();
  object->tevtree = label.release();
  object->data_ptr = pixels.release();
  object->size = std::int64_t{lines} * line_samples;
  object->stream_id = nullptr;
  object->is_in_memory = 1;
  object->appl1 = nullptr;
  object->profile = Ry_profile;
  return object;
}

RY_Object* RylReadImageFromGif(const char* file_name, std::int64_t file_offset, std::int32_t lines,
                               std::int32_t line_samples, TEVTREE* image_node) {
  return vornex::public_call("RylReadImageFromGif", nullptr, [&] {
    return ryl_read_image_from_gif(file_name, file_offset, lines, line_samples, image_node);
  });
}
