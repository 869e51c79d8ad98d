// The sample maps of the picture modes: special values, the stretches and a GIF's colours.
//
// 8-bit and 16-bit samples go through a table of the picture sample of every raw value,
// made once the band's histogram is known (an exact histogram is one count per raw value).
// 32-bit samples are mapped one by one; their percentiles come from two range passes: the
// counts of the upper 16 bits of an order-keeping key, then the counts of the lower 16 bits
// within the one or two upper values that hold the wanted ranks.
#include "driver/picture_modes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "common/bytes.h"
#include "common/report.h"
#include "driver/detail/kernels.h"
#include "driver/scaling.h"

namespace vornex::driver {
namespace {

bool contains(const char* text, const char* part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

bool parse_number(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

bool parse_pair(const std::string& text, double* low, double* high) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return parse_number(text.substr(0, comma), low) && parse_number(text.substr(comma + 1), high);
}

// What a native sample is.
struct SampleKind {
  int bits = 8;
  bool is_signed = false;
  bool is_real = false;
};

// The special values resolved for one kind of sample.
class SpecialSet {
 public:
  SpecialSet(const SampleKind& kind, const SpecialValues& declared, bool not_finite)
      : kind_(kind), not_finite_(not_finite) {
    for (const LabelNumber& n : declared.constants) {
      if (kind.is_real && n.form == LabelNumber::Form::kBits) {
        patterns_.push_back(static_cast<std::uint32_t>(n.bits));
      } else if (const auto v = value_of(n)) {
        values_.push_back(*v);
      }
    }
    if (declared.valid_minimum) {
      if (const auto v = value_of(*declared.valid_minimum)) low_ = *v;
    }
    if (declared.valid_maximum) {
      if (const auto v = value_of(*declared.valid_maximum)) high_ = *v;
    }
    plain_ = values_.empty() && patterns_.empty() && std::isinf(low_) && std::isinf(high_);
  }

  [[nodiscard]] bool integer_special(std::int64_t v) const {
    return !plain_ && declared(static_cast<double>(v), 0, false);
  }

  // Kept small, so that it is inlined in the loops over the samples: most bands declare
  // nothing of their own.
  [[nodiscard]] bool real_special(float v) const {
    if (!(v == v)) return true;  // not a number
    if (not_finite_ && std::isinf(v)) return true;
    return !plain_ && declared(static_cast<double>(v), std::bit_cast<std::uint32_t>(v), true);
  }

 private:
  [[nodiscard]] bool declared(double d, std::uint32_t bits, bool real) const {
    if (d < low_ || d > high_) return true;
    if (std::find(values_.begin(), values_.end(), d) != values_.end()) return true;
    return real && std::find(patterns_.begin(), patterns_.end(), bits) != patterns_.end();
  }

  // A number as a value of this kind of sample: a radix integer is the sample's bit
  // pattern; a real constant of a real sample is rounded to single precision as the
  // samples were.
  [[nodiscard]] std::optional<double> value_of(const LabelNumber& n) const {
    if (n.form != LabelNumber::Form::kBits) {
      return kind_.is_real ? static_cast<double>(static_cast<float>(n.value)) : n.value;
    }
    if (kind_.is_real) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(n.bits));
      if (std::isnan(f)) return std::nullopt;
      return static_cast<double>(f);
    }
    const std::uint64_t mask = kind_.bits >= 64 ? ~0ull : (1ull << kind_.bits) - 1;
    const std::uint64_t pattern = n.bits & mask;
    if (kind_.is_signed && (pattern >> (kind_.bits - 1)) != 0) {
      return static_cast<double>(static_cast<std::int64_t>(pattern) -
                                 static_cast<std::int64_t>(mask) - 1);
    }
    return static_cast<double>(pattern);
  }

  SampleKind kind_;
  bool not_finite_;
  std::vector<double> values_;
  std::vector<std::uint32_t> patterns_;
  double low_ = -std::numeric_limits<double>::infinity();
  double high_ = std::numeric_limits<double>::infinity();
  bool plain_ = true;  // no constants and no valid range
};

// The 0-based rank of percentile `percent` among `n` ordered samples (n of at least 1):
// round(percent / 100 * (n - 1)), halves up.
std::uint64_t rank_of(double percent, std::uint64_t n) {
  const double r = std::floor(percent / 100.0 * static_cast<double>(n - 1) + 0.5);
  if (!(r > 0.0)) return 0;
  const auto rank = static_cast<std::uint64_t>(r);
  return std::min(rank, n - 1);
}

// The classic 16-bit rule for samples in the 8-bit domain: the low 8 bits of
// (v - minimum) / (range / 256) truncated, single precision, range = maximum - minimum + 1.
std::uint8_t classic_byte(std::int32_t v, std::int32_t minimum, float scale) {
  const float q = static_cast<float>(v - minimum) / scale;
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(q)) &
                                   0xFFu);
}

// 8-bit and 16-bit samples: every raw value's picture sample from a table.
class TableMap final : public SampleMap {
 public:
  TableMap(const SampleKind& kind, const SpecialSet& specials,
           const std::optional<ColourTable>& palette, const Stretch& stretch, int picture_bits)
      : kind_(kind),
        palette_(palette),
        stretch_(stretch),
        picture_bits_(picture_bits),
        special_(std::size_t{1} << kind.bits),
        counts_(needs_range() ? special_.size() : 0),
        table_(special_.size()) {
    for (std::size_t raw = 0; raw < special_.size(); ++raw) {
      special_[raw] = specials.integer_special(sample_value(raw));
    }
    if (!needs_range()) build(stretch_.low, stretch_.high);
  }

  int sample_bits() const override { return kind_.bits; }
  int picture_bits() const override { return picture_bits_; }
  bool needs_range() const override {
    return stretch_.mode == StretchMode::kMinMax || stretch_.mode == StretchMode::kPercent;
  }

  void observe(const unsigned char* samples, std::size_t count) override {
    if (kind_.bits == 8) {
      for (std::size_t i = 0; i < count; ++i) ++counts_[samples[i]];
    } else {
      for (std::size_t i = 0; i < count; ++i) ++counts_[load_u16(samples + 2 * i)];
    }
  }

  void end_range() override {
    if (stretch_.mode == StretchMode::kMinMax) {
      build_minmax();
      return;
    }
    // The histogram of the values the stretch sees, in their order.
    const std::int32_t low_value = palette_ || !kind_.is_signed ? 0 : -32768;
    std::vector<std::uint64_t> by_value(counts_.size());
    std::uint64_t n = 0;
    for (std::size_t raw = 0; raw < counts_.size(); ++raw) {
      if (special_[raw] || counts_[raw] == 0) continue;
      by_value[static_cast<std::size_t>(picture_value(raw) - low_value)] += counts_[raw];
      n += counts_[raw];
    }
    double low = 0.0;
    double high = 0.0;
    if (n > 0) {
      low = value_at(by_value, low_value, rank_of(stretch_.low, n));
      high = value_at(by_value, low_value, rank_of(stretch_.high, n));
    }
    build(low, high);
  }

  void map(unsigned char* samples, std::size_t count) override {
    if (kind_.bits == 8) {
      for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<unsigned char>(table_[samples[i]]);
      }
    } else if (picture_bits_ == 8) {
      for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<unsigned char>(table_[load_u16(samples + 2 * i)]);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t out = table_[load_u16(samples + 2 * i)];
        std::memcpy(samples + 2 * i, &out, sizeof out);
      }
    }
  }

 private:
  // The stored value of a raw sample (what special values name).
  [[nodiscard]] std::int32_t sample_value(std::size_t raw) const {
    if (kind_.bits == 16 && kind_.is_signed) {
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    }
    return static_cast<std::int32_t>(raw);
  }
  // The value the stretch works on: the gray level of a colour index, else the stored value.
  [[nodiscard]] std::int32_t picture_value(std::size_t raw) const {
    if (palette_) return gray_of(*palette_, static_cast<int>(raw));
    return sample_value(raw);
  }

  static double value_at(const std::vector<std::uint64_t>& by_value, std::int32_t low_value,
                         std::uint64_t rank) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < by_value.size(); ++i) {
      seen += by_value[i];
      if (seen > rank) return static_cast<double>(static_cast<std::int32_t>(i) + low_value);
    }
    return 0.0;
  }

  // The classic rule, from the least and greatest value that is not special (the running
  // ends start where the classic searches start theirs).
  void build_minmax() {
    const bool wide = kind_.bits == 16 && !palette_;
    std::int32_t low = wide ? (kind_.is_signed ? 32767 : 65535) : 255;
    std::int32_t high = 0;
    for (std::size_t raw = 0; raw < counts_.size(); ++raw) {
      if (special_[raw] || counts_[raw] == 0) continue;
      const std::int32_t v = picture_value(raw);
      if (v > high) high = v;
      if (v < low) low = v;
    }
    if (wide) {
      const auto classic = std::make_unique<Reduction16>(
          reduction16_for(low, high, kind_.is_signed ? SampleSign::kSigned : SampleSign::kUnsigned,
                          std::numeric_limits<std::size_t>::max()));
      for (std::size_t raw = 0; raw < table_.size(); ++raw) {
        table_[raw] = special_[raw] ? 0 : classic->byte_of[raw];
      }
      return;
    }
    const float scale = static_cast<float>(high - low + 1) / 256.0f;
    for (std::size_t raw = 0; raw < table_.size(); ++raw) {
      table_[raw] = special_[raw] ? 0 : classic_byte(picture_value(raw), low, scale);
    }
  }

  // The table of the none, percent and range stretches (`low` and `high` the values that
  // go to 0 and 255).
  void build(double low, double high) {
    for (std::size_t raw = 0; raw < table_.size(); ++raw) {
      if (special_[raw]) {
        table_[raw] = 0;
        continue;
      }
      const std::int32_t v = picture_value(raw);
      if (stretch_.mode == StretchMode::kNone && picture_bits_ == 16 && kind_.is_signed) {
        // Signed 16-bit samples as unsigned picture samples: offset by 32768.
        table_[raw] = static_cast<std::uint16_t>(v + 32768);
      } else if (stretch_.mode == StretchMode::kNone) {
        table_[raw] =
            static_cast<std::uint16_t>(std::clamp(v, 0, picture_bits_ == 8 ? 255 : 65535));
      } else {
        table_[raw] = stretch_byte(v, low, high);
      }
    }
  }

  SampleKind kind_;
  std::optional<ColourTable> palette_;
  Stretch stretch_;
  int picture_bits_;
  std::vector<bool> special_;
  std::vector<std::uint64_t> counts_;
  std::vector<std::uint16_t> table_;
};

// 32-bit integers and reals, one sample at a time.
class WideMap final : public SampleMap {
 public:
  WideMap(const SampleKind& kind, SpecialSet specials, const Stretch& stretch, int picture_bits)
      : kind_(kind),
        specials_(std::move(specials)),
        stretch_(stretch),
        picture_bits_(picture_bits) {
    if (stretch_.mode == StretchMode::kPercent) upper_.assign(kBins, 0);
    low_ = stretch_.low;
    high_ = stretch_.high;
  }

  int sample_bits() const override { return 32; }
  int picture_bits() const override { return picture_bits_; }
  bool needs_range() const override {
    return stretch_.mode == StretchMode::kMinMax || stretch_.mode == StretchMode::kPercent;
  }
  bool wants_another_pass() const override { return another_pass_; }

  void observe(const unsigned char* samples, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t raw;
      std::memcpy(&raw, samples + 4 * i, sizeof raw);
      if (special(raw)) continue;
      if (stretch_.mode == StretchMode::kMinMax) {
        see_end(raw);
        continue;
      }
      const std::uint32_t key = key_of(raw);
      if (pass_ == 0) {
        ++upper_[key >> 16];
        ++n_;
      } else {
        if ((key >> 16) == low_bin_) ++lower_low_[key & 0xFFFFu];
        if ((key >> 16) == high_bin_) ++lower_high_[key & 0xFFFFu];
      }
    }
  }

  void end_range() override {
    if (stretch_.mode == StretchMode::kMinMax) {
      if (kind_.is_real) classic_float_ = reduction_float_for(fmin_, fmax_);
      if (!kind_.is_real && !seen_any_) imin_ = imax_ = 0;
      return;
    }
    if (pass_ == 0) {
      if (n_ == 0) {
        low_ = high_ = 0.0;
        return;
      }
      low_rank_ = rank_of(stretch_.low, n_);
      high_rank_ = rank_of(stretch_.high, n_);
      low_bin_ = bin_holding(upper_, &low_rank_);
      high_bin_ = bin_holding(upper_, &high_rank_);
      lower_low_.assign(kBins, 0);
      lower_high_.assign(kBins, 0);
      pass_ = 1;
      another_pass_ = true;
      return;
    }
    another_pass_ = false;
    low_ = value_of_key((low_bin_ << 16) | bin_holding(lower_low_, &low_rank_));
    high_ = value_of_key((high_bin_ << 16) | bin_holding(lower_high_, &high_rank_));
  }

  void map(unsigned char* samples, std::size_t count) override {
    if (stretch_.mode == StretchMode::kMinMax && kind_.is_real) {
      map_classic_float(samples, count);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t raw;
      std::memcpy(&raw, samples + 4 * i, sizeof raw);
      if (picture_bits_ == 16) {
        const std::uint16_t out = special(raw) ? 0 : as_stored(raw);
        std::memcpy(samples + 2 * i, &out, sizeof out);
        continue;
      }
      samples[i] = special(raw) ? 0 : stretched(raw);
    }
  }

 private:
  static constexpr std::size_t kBins = 65536;

  [[nodiscard]] bool special(std::uint32_t raw) const {
    if (kind_.is_real) return specials_.real_special(std::bit_cast<float>(raw));
    return specials_.integer_special(integer_of(raw));
  }
  [[nodiscard]] std::int64_t integer_of(std::uint32_t raw) const {
    return kind_.is_signed ? std::int64_t{static_cast<std::int32_t>(raw)} : std::int64_t{raw};
  }
  [[nodiscard]] double value_of_raw(std::uint32_t raw) const {
    if (kind_.is_real) return static_cast<double>(std::bit_cast<float>(raw));
    return static_cast<double>(integer_of(raw));
  }
  // A key whose unsigned order is the samples' numeric order.
  [[nodiscard]] std::uint32_t key_of(std::uint32_t raw) const {
    if (kind_.is_real) return (raw & 0x80000000u) != 0 ? ~raw : raw | 0x80000000u;
    return kind_.is_signed ? raw ^ 0x80000000u : raw;
  }
  [[nodiscard]] double value_of_key(std::uint32_t key) const {
    if (kind_.is_real) return value_of_raw((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key);
    return value_of_raw(kind_.is_signed ? key ^ 0x80000000u : key);
  }
  // The bin that holds 0-based `rank`; `rank` becomes the rank within that bin.
  static std::uint32_t bin_holding(const std::vector<std::uint64_t>& counts, std::uint64_t* rank) {
    for (std::size_t bin = 0; bin < counts.size(); ++bin) {
      if (*rank < counts[bin]) return static_cast<std::uint32_t>(bin);
      *rank -= counts[bin];
    }
    return static_cast<std::uint32_t>(counts.size() - 1);
  }

  // The running ends of the classic rules: reals from 0.0 and 999999.0 with the floor,
  // integers from the first sample.
  void see_end(std::uint32_t raw) {
    if (kind_.is_real) {
      const float v = std::bit_cast<float>(raw);
      if (v > fmax_) fmax_ = v;
      if (v < fmin_ && v > kernels::kRealMinimumFloor) fmin_ = v;
      return;
    }
    const std::int64_t v = integer_of(raw);
    if (!seen_any_ || v < imin_) imin_ = v;
    if (!seen_any_ || v > imax_) imax_ = v;
    seen_any_ = true;
  }

  [[nodiscard]] std::uint8_t stretched(std::uint32_t raw) const {
    if (stretch_.mode == StretchMode::kMinMax) {
      const std::int64_t span = imax_ - imin_ + 1;
      return static_cast<std::uint8_t>((integer_of(raw) - imin_) * 256 / span);
    }
    return stretch_byte(value_of_raw(raw), low_, high_);
  }

  // none: the value rounded (halves up) and held to 0..65535.
  [[nodiscard]] std::uint16_t as_stored(std::uint32_t raw) const {
    const double v = std::floor(value_of_raw(raw) + 0.5);
    if (!(v > 0.0)) return 0;
    return v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
  }

  // The classic real reduction, with special samples written as 0: a piece at a time, the
  // special ones noted before the piece is reduced in place.
  void map_classic_float(unsigned char* samples, std::size_t count) const {
    constexpr std::size_t kPiece = 256;
    std::array<bool, kPiece> flagged{};
    for (std::size_t first = 0; first < count; first += kPiece) {
      const std::size_t m = std::min(kPiece, count - first);
      for (std::size_t i = 0; i < m; ++i) {
        std::uint32_t raw;
        std::memcpy(&raw, samples + 4 * (first + i), sizeof raw);
        flagged[i] = special(raw);
      }
      reduce_float_run(samples, first, m, classic_float_);
      for (std::size_t i = 0; i < m; ++i) {
        if (flagged[i]) samples[first + i] = 0;
      }
    }
  }

  SampleKind kind_;
  SpecialSet specials_;
  Stretch stretch_;
  int picture_bits_;
  // minmax
  float fmin_ = kernels::kRealMinimumStart;
  float fmax_ = kernels::kRealMaximumStart;
  ReductionFloat classic_float_{};
  bool seen_any_ = false;
  std::int64_t imin_ = 0;
  std::int64_t imax_ = 0;
  // percent and range: the values that go to 0 and 255
  double low_ = 0.0;
  double high_ = 0.0;
  int pass_ = 0;
  bool another_pass_ = false;
  std::uint64_t n_ = 0;
  std::uint64_t low_rank_ = 0;
  std::uint64_t high_rank_ = 0;
  std::uint32_t low_bin_ = 0;
  std::uint32_t high_bin_ = 0;
  std::vector<std::uint64_t> upper_;
  std::vector<std::uint64_t> lower_low_;
  std::vector<std::uint64_t> lower_high_;
};

}  // namespace

std::optional<Stretch> parse_stretch(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string mode = text;
  Stretch stretch;
  if (mode == "minmax") {
    stretch.mode = StretchMode::kMinMax;
    return stretch;
  }
  if (mode == "none") {
    stretch.mode = StretchMode::kNone;
    return stretch;
  }
  for (const auto& [prefix, kind] :
       {std::pair{"percent:", StretchMode::kPercent}, std::pair{"range:", StretchMode::kRange}}) {
    const std::size_t length = std::strlen(prefix);
    if (mode.compare(0, length, prefix) != 0) continue;
    stretch.mode = kind;
    if (!parse_pair(mode.substr(length), &stretch.low, &stretch.high)) return std::nullopt;
    if (!(stretch.low < stretch.high)) return std::nullopt;
    if (kind == StretchMode::kPercent && (stretch.low < 0.0 || stretch.high > 100.0)) {
      return std::nullopt;
    }
    return stretch;
  }
  return std::nullopt;
}

ChosenMap make_picture_map(const PictureChoices& choices, TEVTREE* image_node, int sample_bits,
                           const char* sample_type, std::size_t total, int max_picture_bits) {
  ChosenMap chosen;
  std::optional<ColourTable> palette;
  if (choices.palette) {
    if (sample_bits == 8) palette = colour_table_of(image_node);
    if (!palette) {
      chosen.note =
          "vornex: --palette: the image has no colour table; its samples are used as "
          "they are";
    }
  }
  const bool specials_asked = choices.nodata_label || !choices.nodata_values.empty();
  Stretch stretch = choices.stretch;
  if (stretch.mode == StretchMode::kDefault) {
    stretch.mode = sample_bits == 8 ? StretchMode::kNone : StretchMode::kMinMax;
  }
  const bool classic =
      sample_bits == 8 ? stretch.mode == StretchMode::kNone : stretch.mode == StretchMode::kMinMax;
  if (classic && !specials_asked && !palette) {
    chosen.map = make_classic_map(sample_bits, sample_type, total);
    return chosen;
  }
  const int picture_bits = stretch.mode == StretchMode::kNone && sample_bits != 8 ? 16 : 8;
  if (picture_bits > max_picture_bits) {
    chosen.refusal = format(
        "vornex: --stretch none keeps %d-bit samples as 16-bit picture samples, and the picture "
        "holds %d-bit samples: give --stretch minmax, percent:LO,HI or range:LO,HI",
        sample_bits, max_picture_bits);
    return chosen;
  }

  SampleKind kind;
  kind.bits = sample_bits;
  kind.is_real =
      sample_bits == 32 && (contains(sample_type, "REAL") || contains(sample_type, "FLOAT"));
  kind.is_signed = sample_bits != 8 && !kind.is_real && contains(sample_type, "INTEGER") &&
                   !contains(sample_type, "UNSIGNED");
  SpecialValues declared;
  if (choices.nodata_label) declared = special_values_of(image_node);
  declared.constants.insert(declared.constants.end(), choices.nodata_values.begin(),
                            choices.nodata_values.end());
  SpecialSet specials(kind, declared, specials_asked);
  if (sample_bits == 32) {
    chosen.map = std::make_unique<WideMap>(kind, std::move(specials), stretch, picture_bits);
  } else {
    chosen.map = std::make_unique<TableMap>(kind, specials, palette, stretch, picture_bits);
  }
  return chosen;
}

}  // namespace vornex::driver
