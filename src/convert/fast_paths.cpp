// Whole-run conversions of the number format pairs that images use. Each loop gives the
// very bytes and statistics that the bit-level engine gives for every single value,
// special values included: that engine treats no value specially (an all-ones exponent is
// re-biased like any other, a denormal is read with the implicit 1), so neither do these.
#include "convert/detail/fast_paths.h"

#include <cstring>

#include "common/bytes.h"
#include "convert/detail/kernels.h"
#include "convert/detail/state.h"

namespace vornex {
namespace {

// ---- Recognising formats by their layout ----

bool same_ranges(const RY_BIT_RANGE* a, const RY_BIT_RANGE* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (a[i].first != b[i].first || a[i].last != b[i].last) return false;
  }
  return true;
}

// True when the real description lays its bits out exactly as the static record of
// `q_code` does (whatever its name).
bool has_real_layout(const RY_BINREP_DESCRIP* d, const char* q_code) {
  RY_BINREP_DESCRIP* known = RylFindBinrepDescrip(q_code);
  if (known == nullptr || known->dynamic != 0 || !parse_binrep_orders(known)) return false;
  return d->type == RY_BINREP_REAL && d->bytes == known->bytes && d->sign_bit == known->sign_bit &&
         d->exponent_bias == known->exponent_bias && d->exponent_count == known->exponent_count &&
         d->mantissa_count == known->mantissa_count &&
         same_ranges(d->exponent, known->exponent, d->exponent_count) &&
         same_ranges(d->mantissa, known->mantissa, d->mantissa_count);
}

enum class RealForm { kOther, kIeee, kPc, kVaxF, kVaxD, kVaxG };

RealForm real_form(const RY_BINREP_DESCRIP* d) {
  if (d->bytes == 4) {
    if (has_real_layout(d, "IEEE_REAL4")) return RealForm::kIeee;
    if (has_real_layout(d, "PC_REAL4")) return RealForm::kPc;
    if (has_real_layout(d, "VAXF_REAL4")) return RealForm::kVaxF;
  } else if (d->bytes == 8) {
    if (has_real_layout(d, "IEEE_REAL8")) return RealForm::kIeee;
    if (has_real_layout(d, "PC_REAL8")) return RealForm::kPc;
    if (has_real_layout(d, "VAXD_REAL8")) return RealForm::kVaxD;
    if (has_real_layout(d, "VAXG_REAL8")) return RealForm::kVaxG;
  }
  return RealForm::kOther;
}

FastConversion choose_integer(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst) {
  FastConversion how;
  const int n = src->bytes;
  if (n != dst->bytes || (n != 1 && n != 2 && n != 4 && n != 8)) return how;
  const bool src_signed = src->sign_type == '2';
  const bool dst_signed = dst->sign_type == '2';
  // Parsed integer orders run over all bytes, most significant first, so each is either
  // 0..n-1 or n-1..0.
  const bool src_msb_first = src->byte_first <= src->byte_last;
  const bool dst_msb_first = dst->byte_first <= dst->byte_last;
  how.kind =
      (n == 1 || src_msb_first == dst_msb_first) ? FastKind::kBytesSame : FastKind::kBytesReversed;
  how.bytes = static_cast<std::uint8_t>(n);
  how.top_byte = static_cast<std::uint8_t>(src->byte_first);
  if (!src_signed && dst_signed) how.top_bit_counter = kCountTruncation;
  if (src_signed && !dst_signed) how.top_bit_counter = kCountNegativeToUnsigned;
  return how;
}

FastConversion choose_real(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst) {
  FastConversion how;
  if (src->bytes != dst->bytes) return how;
  const RealForm from = real_form(src);
  const RealForm to = real_form(dst);
  if (to != RealForm::kIeee && to != RealForm::kPc) return how;
  how.bytes = static_cast<std::uint8_t>(src->bytes);
  how.dest_little_endian = to == RealForm::kPc;
  switch (from) {
    case RealForm::kIeee:
    case RealForm::kPc:
      // The two IEEE orders differ only in the order of their bytes.
      how.kind = from == to ? FastKind::kBytesSame : FastKind::kBytesReversed;
      break;
    case RealForm::kVaxF:
      how.kind = FastKind::kVaxF;
      break;
    case RealForm::kVaxD:
      how.kind = FastKind::kVaxD;
      break;
    case RealForm::kVaxG:
      how.kind = FastKind::kVaxG;
      break;
    default:
      break;
  }
  return how;
}

// ---- Loops ----

std::uint32_t count_top_bits(const unsigned char* src, std::size_t count, int bytes, int top_byte) {
  std::uint32_t n = 0;
  const unsigned char* p = src + top_byte;
  for (std::size_t i = 0; i < count; ++i) n += p[i * static_cast<std::size_t>(bytes)] >> 7;
  return n;
}

// The four 16-bit words of a VAX D or G value: the first (sign, exponent and the top of the
// fraction) and the other three, most significant first, as one 48-bit number.
struct VaxWords {
  std::uint32_t w0;
  std::uint64_t low48;
};
inline VaxWords vax_words(const unsigned char* s) {
  const std::uint64_t v = load_le64(s);
  const std::uint64_t w1 = (v >> 16) & 0xFFFFu;
  const std::uint64_t w2 = (v >> 32) & 0xFFFFu;
  const std::uint64_t w3 = v >> 48;
  return {static_cast<std::uint32_t>(v & 0xFFFFu), w1 << 32 | w2 << 16 | w3};
}

// VAX D: the exponent of VAX F and 55 fraction bits; the IEEE exponent is the VAX one plus
// 894, so nothing underflows or overflows, and the 3 fraction bits that IEEE has no room
// for are dropped (a lost 1 counts once per value). All zero bytes are the clean zero.
template <bool LittleEndian>
std::uint32_t vax_d_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::uint32_t losses = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const VaxWords v = vax_words(src + 8 * i);
    const std::uint64_t fraction = std::uint64_t{v.w0 & 0x7Fu} << 48 | v.low48;
    const std::uint64_t exponent = (v.w0 >> 7) & 0xFFu;
    const bool zero = v.w0 == 0 && v.low48 == 0;
    const std::uint64_t bits =
        zero ? 0u : std::uint64_t{v.w0 & 0x8000u} << 48 | (exponent + 894) << 52 | fraction >> 3;
    losses += (fraction & 7u) != 0 ? 1u : 0u;
    store64<LittleEndian>(dst + 8 * i, bits);
  }
  return losses;
}

// VAX G: 11 exponent bits (bias 1025) and 52 fraction bits, as IEEE has; the exponent is
// the VAX one less 2, with underflow below 2 as for VAX F.
template <bool LittleEndian>
std::uint32_t vax_g_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::uint32_t underflows = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const VaxWords v = vax_words(src + 8 * i);
    const std::uint64_t exponent = (v.w0 >> 4) & 0x7FFu;
    const bool fits = exponent >= 2;
    const std::uint64_t bits = fits ? std::uint64_t{v.w0 & 0x8000u} << 48 | (exponent - 2) << 52 |
                                          std::uint64_t{v.w0 & 0xFu} << 48 | v.low48
                                    : 0u;
    underflows += (!fits && (v.w0 != 0 || v.low48 != 0)) ? 1u : 0u;
    store64<LittleEndian>(dst + 8 * i, bits);
  }
  return underflows;
}

}  // namespace

FastConversion choose_fast_conversion(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst) {
  if (src == nullptr || dst == nullptr || src->parsed != 1 || dst->parsed != 1 ||
      src->type != dst->type) {
    return {};
  }
  return src->type == RY_BINREP_INTEGER ? choose_integer(src, dst) : choose_real(src, dst);
}

void run_fast_conversion(const FastConversion& how, const unsigned char* src, unsigned char* dst,
                         std::size_t count, ConversionStatistics& stats) {
  if (count == 0) return;
  const bool le = how.dest_little_endian;
  switch (how.kind) {
    case FastKind::kBytesSame:
    case FastKind::kBytesReversed: {
      if (how.top_bit_counter != kNoCounter) {
        const std::uint32_t n = count_top_bits(src, count, how.bytes, how.top_byte);
        if (how.top_bit_counter == kCountTruncation) {
          stats.int_truncations += n;
        } else {
          stats.neg_to_unsigned_int_conversions += n;
        }
      }
      if (how.kind == FastKind::kBytesSame || how.bytes == 1) {
        std::memcpy(dst, src, count * how.bytes);
      } else {
        kernels::reverse_bytes(how.bytes, src, dst, count);
      }
      break;
    }
    case FastKind::kVaxF:
      stats.exponent_underflows += kernels::vax_f_to_ieee(src, dst, count, le);
      break;
    case FastKind::kVaxD:
      stats.precision_losses +=
          le ? vax_d_run<true>(src, dst, count) : vax_d_run<false>(src, dst, count);
      break;
    case FastKind::kVaxG:
      stats.exponent_underflows +=
          le ? vax_g_run<true>(src, dst, count) : vax_g_run<false>(src, dst, count);
      break;
    case FastKind::kNone:
      break;
  }
}

}  // namespace vornex
