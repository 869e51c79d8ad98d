// The conversion engine: feeds stored bytes through a plan, converts items and moves the
// bits of one number format into another. Holds the engine's process-wide state.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "convert/convert.h"
#include "convert/detail/fast_paths.h"
#include "convert/detail/state.h"

namespace {

// Source bytes arrive in pieces of any length: RylInitSDT resets a plan's counters and returns its
// first leaf, then each RylProcessSDT call carries on from the leaf the previous one left in
// *current. Whole items go through a fast run conversion or RylConvert, which picks a route by
// conversion type and ends in RylBinrepConvert for the bit-level work. RylNextSDTNode steps from
// leaf to leaf and works out each new destination from the repetition counters along the path to
// the root. Scratch buffers, native descriptions and statistics sit in one per-thread state, so a
// plan has to be fed on a single thread from start to end.
constexpr std::size_t kBufferBytes = 512;
// parse_now rejects a real format that needs more mantissa characters than this, which is why
// convert_real can fill the character array without a bound check.
constexpr int kMaxMantissaChars = 127;

// Everything the engine keeps between calls.
struct EngineState {
  // Head of an item split across two source buffers; grows past 512 bytes for long
  // text fields instead of overflowing.
  std::vector<unsigned char> partial;
  // Text form of a field being read or printed.
  std::string text;
  // Copy of the source value, so that source and destination may overlap.
  unsigned char scratch[kBufferBytes];
  // One '0'/'1' character per mantissa bit.
  char mantissa[kMaxMantissaChars + 1];
  // The three native descriptions are set together by natives_ready, so they are either all null
  // or all usable.
  RY_BINREP_DESCRIP* native_long = nullptr;
  RY_BINREP_DESCRIP* native_ulong = nullptr;
  RY_BINREP_DESCRIP* native_double = nullptr;
  vornex::ConversionStatistics stats{};
  // The fast conversion chosen for the leaf being fed, kept until the next plan starts.
  const SDT_node* fast_node = nullptr;
  // The descriptions are part of the key along with the node: a leaf whose description is replaced
  // gets its conversion chosen again.
  const RY_BINREP_DESCRIP* fast_src = nullptr;
  const RY_BINREP_DESCRIP* fast_dst = nullptr;
  vornex::FastConversion fast{};

  EngineState() {
    partial.reserve(kBufferBytes);
    text.reserve(kBufferBytes);
  }
};

// Each thread converts with scratch of its own, so that bands can be read on several
// threads at once (each thread its own plans).
EngineState& state() {
  static thread_local EngineState s;
  return s;
}

// Accepts null so that callers can pass a root's parent directly.
SDT_node* plan_of(const TEVTREE* node) {
  return node != nullptr ? static_cast<SDT_node*>(node->app_slot1) : nullptr;
}

// ---- Order texts ----

// One element: "a..b", "'1.'", "'0.'" or "'.'".
bool parse_order_element(const char* begin, std::size_t length, RY_BIT_RANGE& out) {
  // The element ends at a comma inside a longer text, so it is copied to give sscanf a terminated
  // string.
  std::string element(begin, length);
  if (element == "'1.'") {
    out = {RY_MARK_IMPLICIT_ONE, RY_MARK_IMPLICIT_ONE};
    return true;
  }
  if (element == "'0.'") {
    out = {RY_MARK_IMPLICIT_ZERO, RY_MARK_IMPLICIT_ZERO};
    return true;
  }
  if (element == "'.'") {
    out = {RY_MARK_POINT, RY_MARK_POINT};
    return true;
  }
  short first = 0;
  short last = 0;
  int consumed = 0;
  // "0..7" reads 0, skips the two dots, reads 7 and sets consumed to 4. %n does not count in the
  // result, so success is 2.
  if (std::sscanf(element.c_str(), "%hd%*2c%hd%n", &first, &last, &consumed) != 2) return false;
  // The whole element must be used up, so "0..7x" fails. Negative bounds are refused because a
  // negative first bound is what marks a marker.
  if (static_cast<std::size_t>(consumed) != element.size() || first < 0 || last < 0) return false;
  out = {first, last};
  return true;
}

// Splits the text at commas and keeps the order of its elements: "'1.',9..31" gives a marker
// followed by the range {9, 31}, count 2. An empty element, as after a trailing comma, makes the
// whole text fail.
bool parse_order(const char* text, RY_BIT_RANGE* out, std::int8_t& count) {
  count = 0;
  if (text == nullptr || *text == '\0') return false;
  const char* p = text;
  while (true) {
    const char* comma = std::strchr(p, ',');
    const std::size_t length =
        comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    // Tested before the element is parsed, since parsing writes straight into out[count].
    if (count >= RY_MAX_ORDER_ELEMENTS) return false;
    if (!parse_order_element(p, length, out[count])) return false;
    ++count;
    if (comma == nullptr) return true;
    p = comma + 1;
  }
}

bool is_marker(const RY_BIT_RANGE& r) { return r.first < 0; }

// Ranges may run either way: "0..7" and "7..0" both cover 8 places.
int range_length(const RY_BIT_RANGE& r) {
  return (r.first <= r.last ? r.last - r.first : r.first - r.last) + 1;
}

// Checks everything the converters later rely on without testing: sizes that fit the scratch
// buffer, bit and byte numbers inside the value, and bounded exponent and mantissa lengths. Its
// verdict is remembered by parse_binrep_orders.
bool parse_now(RY_BINREP_DESCRIP* d) {
  if (d->bytes < 1 || static_cast<std::size_t>(d->bytes) > kBufferBytes) return false;
  const int bits = d->bytes * 8;
  if (d->type == RY_BINREP_INTEGER) {
    if (d->sign_type != '0' && d->sign_type != '2') return false;
    RY_BIT_RANGE order[RY_MAX_ORDER_ELEMENTS];
    std::int8_t count = 0;
    // An integer's bytes must form one unbroken run over the whole value, such as "0..3" or "3..0"
    // for 4 bytes. The first number names the most significant byte, the last the least
    // significant.
    if (!parse_order(d->byte_order, order, count) || count != 1 || is_marker(order[0])) {
      return false;
    }
    if (order[0].first >= d->bytes || order[0].last >= d->bytes ||
        range_length(order[0]) != d->bytes) {
      return false;
    }
    d->byte_first = order[0].first;
    d->byte_last = order[0].last;
    return true;
  }
  if (d->type != RY_BINREP_REAL) return false;
  if (d->sign_bit < 0 || d->sign_bit >= bits) return false;
  if (!parse_order(d->exponent_order, d->exponent, d->exponent_count)) return false;
  if (!parse_order(d->mantissa_order, d->mantissa, d->mantissa_count)) return false;
  int exponent_bits = 0;
  for (int i = 0; i < d->exponent_count; ++i) {
    const RY_BIT_RANGE& r = d->exponent[i];
    if (is_marker(r) || r.first >= bits || r.last >= bits) return false;
    exponent_bits += range_length(r);
  }
  // convert_real gathers the exponent in an unsigned, one shift per bit, so the length has to stay
  // bounded.
  if (exponent_bits > 16) return false;
  int mantissa_chars = 0;
  for (int i = 0; i < d->mantissa_count; ++i) {
    const RY_BIT_RANGE& r = d->mantissa[i];
    if (is_marker(r)) {
      // An implicit digit takes a character in convert_real's expansion although no bit is stored
      // for it; the point takes none. The count here must follow the same rule.
      mantissa_chars += r.first == RY_MARK_POINT ? 0 : 1;
      continue;
    }
    if (r.first >= bits || r.last >= bits) return false;
    mantissa_chars += range_length(r);
  }
  return mantissa_chars <= kMaxMantissaChars;
}

// ---- Bits ----

inline int get_bit(const unsigned char* bytes, int n) {
  // Bits are numbered from the top of byte 0: bit 9 is in byte 1 at shift 6, the mask 0x40.
  return (bytes[n >> 3] >> (7 - (n & 7))) & 1;
}
// Can only turn bits on, so the destination must be zeroed beforehand, as convert_real does.
inline void set_bit(unsigned char* bytes, int n) {
  bytes[n >> 3] = static_cast<unsigned char>(bytes[n >> 3] | (0x80 >> (n & 7)));
}

// Calls f(bit) for every bit of the range from its last bit back to its first.
template <typename F>
void for_bits_backward(const RY_BIT_RANGE& r, F&& f) {
  const int step = r.first <= r.last ? -1 : 1;
  // The end test comes after the call, so a range of a single bit is still visited once.
  for (int b = r.last;; b += step) {
    f(b);
    if (b == r.first) break;
  }
}

// Calls f(bit) for every bit of the range from its first bit to its last; f returns false
// to stop.
template <typename F>
bool for_bits_forward(const RY_BIT_RANGE& r, F&& f) {
  const int step = r.first <= r.last ? 1 : -1;
  for (int b = r.first;; b += step) {
    if (!f(b)) return false;
    if (b == r.last) break;
  }
  return true;
}

// Copies bytes from the least significant end, fills a wider destination with the sign, then
// judges whether the value survived. The bytes are written in every case; the result 1 only tells
// that a statistic was counted.
int convert_integer(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst,
                    const unsigned char* s, unsigned char* out, vornex::ConversionStatistics& st) {
  const int ss = src->bytes;
  const int ds = dst->bytes;
  // Both walks start at the least significant byte and move towards the most significant,
  // whichever way the bytes are stored.
  const int s_step = src->byte_first <= src->byte_last ? -1 : 1;
  const int d_step = dst->byte_first <= dst->byte_last ? -1 : 1;
  const bool src_signed = src->sign_type == '2';
  const bool dst_signed = dst->sign_type == '2';
  const bool src_top = (s[src->byte_first] & 0x80) != 0;
  const bool negative = src_signed && src_top;

  int si = src->byte_last;
  int di = dst->byte_last;
  const int moved = ss < ds ? ss : ds;
  for (int k = 0; k < moved; ++k, si += s_step, di += d_step) out[di] = s[si];
  for (int k = moved; k < ds; ++k, di += d_step) out[di] = negative ? 0xFF : 0x00;
  const bool dst_top = (out[dst->byte_first] & 0x80) != 0;

  bool truncated = false;
  if (ss == ds) {
    // With equal sizes only unsigned to signed can fail: the byte 0xC8 is 200 unsigned but would
    // read as -56.
    truncated = !src_signed && src_top && dst_signed;
  } else if (ds < ss) {
    unsigned char sign_byte = 0x00;
    if (src_signed) {
      sign_byte = negative ? 0xFF : 0x00;
      // The kept part must still show the right sign. Narrowing signed 2 bytes to 1, 200 is 00 C8
      // and its kept top bit turns it negative; -200 is FF 38 and its kept top bit turns it
      // positive. Both count as truncated although the dropped byte is plain sign fill.
      truncated = (!negative && dst_signed && dst_top) || (negative && !dst_top);
    } else {
      // An unsigned value whose kept top bit is set does not fit a signed destination.
      truncated = dst_signed && (src_top || dst_top);
    }
    // si already stands on the first byte that was not copied. Each dropped byte must be pure sign
    // fill: -2 as FF FF FF FE narrows to FF FE without loss.
    for (int k = moved; k < ss && !truncated; ++k, si += s_step) {
      if (s[si] != sign_byte) truncated = true;
    }
  }
  if (truncated) {
    ++st.int_truncations;
    return 1;
  }
  // Reached only when nothing was truncated, so one value adds to at most one of the two
  // statistics.
  if (negative && !dst_signed) {
    ++st.neg_to_unsigned_int_conversions;
    return 1;
  }
  return 0;
}

// Collects the exponent, spells the mantissa out as '0' and '1' characters, lines both up with the
// destination's leading digit, then writes exponent, mantissa and sign bits. A result of 1 means
// that an underflow, an overflow or a loss of precision was counted.
int convert_real(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst, const unsigned char* s,
                 unsigned char* out, EngineState& es) {
  vornex::ConversionStatistics& st = es.stats;
  // set_bit never clears a bit, and the early returns below rely on the output already being +0.
  std::memset(out, 0, static_cast<std::size_t>(dst->bytes));

  unsigned exponent = 0;
  int k = 0;
  // The last bit of the last range is the least significant one, so walking everything backwards
  // fills the exponent from bit 0 upwards.
  for (int i = src->exponent_count - 1; i >= 0; --i) {
    for_bits_backward(src->exponent[i], [&](int b) {
      exponent |= static_cast<unsigned>(get_bit(s, b)) << k;
      ++k;
    });
  }
  // A value of all zero bytes is zero in any format and is finished here without counting an
  // underflow. Other values with exponent 0 go on as usual.
  if (exponent == 0) {
    bool all_zero = true;
    for (int i = 0; i < src->bytes && all_zero; ++i) all_zero = s[i] == 0;
    if (all_zero) return 0;
  }

  char* m = es.mantissa;
  int length = 0;
  for (int i = 0; i < src->mantissa_count; ++i) {
    const RY_BIT_RANGE& r = src->mantissa[i];
    if (r.first == RY_MARK_IMPLICIT_ONE) {
      m[length++] = '1';
    } else if (r.first == RY_MARK_IMPLICIT_ZERO) {
      m[length++] = '0';
    } else if (r.first != RY_MARK_POINT) {
      for_bits_forward(r, [&](int b) {
        m[length++] = get_bit(s, b) ? '1' : '0';
        return true;
      });
    }
  }

  // Replaces the source's bias by the destination's. The sum can be negative, which the underflow
  // test further down needs to see.
  long e = static_cast<long>(exponent) + dst->exponent_bias - src->exponent_bias;
  int pos = 0;
  // The first mantissa element tells whether a format reads as 1.xxx or 0.xxx, and so how the
  // digits and the exponent must be shifted against each other.
  const std::int16_t dst_lead = dst->mantissa_count > 0 ? dst->mantissa[0].first : 0;
  const std::int16_t src_lead = src->mantissa_count > 0 ? src->mantissa[0].first : 0;
  if (dst_lead == RY_MARK_IMPLICIT_ZERO) {
    // The destination shows 0.1xxx for what the source shows as 1.xxx: one more in the
    // exponent keeps the value.
    if (src_lead == RY_MARK_IMPLICIT_ZERO) {
      // Both sides imply the leading 0, so its character is skipped and the exponent stays as it
      // is.
      pos = 1;
    } else {
      e += 1;
    }
  } else if (dst_lead == RY_MARK_IMPLICIT_ONE) {
    const bool explicit_one = src->mantissa_count > 1 && src->mantissa[1].first == RY_MARK_POINT &&
                              length > 0 && m[0] == '1';
    // The source already reads 1.xxx, through an implied or a stored one. That digit is dropped
    // because the destination implies it.
    if (src_lead == RY_MARK_IMPLICIT_ONE || explicit_one) {
      pos = 1;
    } else {
      // Normalise: every leading zero halves the value once; the leading one then becomes
      // the implicit bit.
      while (pos < length && m[pos] != '1') {
        ++pos;
        --e;
      }
      // A mantissa without a single 1 has nothing to normalise; the output stays zero and nothing
      // is counted.
      if (pos == length) return 0;
      ++pos;
    }
  }

  // No output bit has been set yet, not even the sign, so an underflowing value leaves +0 behind.
  if (e < 0) {
    ++st.exponent_underflows;
    return 1;
  }
  // k now counts the bits of the destination's exponent field, filled from the least significant
  // end.
  k = 0;
  for (int i = dst->exponent_count - 1; i >= 0; --i) {
    for_bits_backward(dst->exponent[i], [&](int b) {
      if (k < 63 && ((e >> k) & 1) != 0) set_bit(out, b);
      ++k;
    });
  }
  // Whatever remains above the field did not fit: with 8 exponent bits, 300 leaves 300 >> 8 = 1.
  if (k < 63 && (e >> k) != 0) {
    ++st.exponent_overflows;
    return 1;
  }

  // pos runs on across the ranges. When the source's digits run out, the remaining destination
  // bits keep their zeros.
  for (int i = 0; i < dst->mantissa_count && pos < length; ++i) {
    const RY_BIT_RANGE& r = dst->mantissa[i];
    if (is_marker(r)) continue;
    for_bits_forward(r, [&](int b) {
      if (pos >= length) return false;
      if (m[pos] == '1') set_bit(out, b);
      ++pos;
      return true;
    });
  }
  // The mantissa is cut off, not rounded. Dropped zeros do no harm, so only a dropped 1 counts as
  // a loss of precision.
  bool lost = false;
  for (int i = pos; i < length && !lost; ++i) lost = m[i] == '1';
  if (lost) ++st.precision_losses;

  if (get_bit(s, src->sign_bit)) set_bit(out, dst->sign_bit);
  return lost ? 1 : 0;
}

// ---- Items ----

bool natives_ready(const char* proc) {
  EngineState& es = state();
  // The lookup by name is done once per thread; later conversions pass straight through.
  if (es.native_long != nullptr && es.native_ulong != nullptr && es.native_double != nullptr) {
    return true;
  }
  int type = 0;
  int size = 0;
  RY_BINREP_DESCRIP* l = nullptr;
  RY_BINREP_DESCRIP* ul = nullptr;
  RY_BINREP_DESCRIP* d = nullptr;
  const bool ok = RylGetNativeCTypeInfo("long", &type, &size, &l) == 0 &&
                  RylGetNativeCTypeInfo("unsigned long", &type, &size, &ul) == 0 &&
                  RylGetNativeCTypeInfo("double", &type, &size, &d) == 0;
  if (!ok) {
    vornex::report("%s: couldn't find binrep descrip for native long or double.", proc);
    return false;
  }
  // Stored only after all three lookups succeeded, so a failure leaves the state untouched and the
  // next call tries again.
  es.native_long = l;
  es.native_ulong = ul;
  es.native_double = d;
  return true;
}

// memcpy sets no alignment demand on the byte buffer.
void store_long(long v, unsigned char* out) { std::memcpy(out, &v, sizeof v); }
void store_double(double v, unsigned char* out) { std::memcpy(out, &v, sizeof v); }

// A real truncated toward zero to a 32-bit integer; values outside that range are held at
// its ends and NaN gives 0, since the plain cast would be undefined.
long truncate_to_int32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647L;
  if (v <= -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(static_cast<std::int32_t>(v));
}

long value_as_long(const unsigned char* bytes) {
  long v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}
double value_as_double(const unsigned char* bytes) {
  double v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Host integer (as a long, or an unsigned long for unsigned sources) of an integer value.
double integer_as_double(RY_BINREP_DESCRIP* desc, const unsigned char* value) {
  // Unsigned sources go through unsigned long so that a set top bit is not taken for a sign: four
  // bytes of 0xFF give 4294967295.0. Needs the native descriptions, which RylConvert makes sure of
  // first.
  EngineState& es = state();
  unsigned char host[16] = {};
  if (desc->sign_type == '0') {
    RylBinrepConvert(desc, es.native_ulong, value, host);
    unsigned long u = 0;
    std::memcpy(&u, host, sizeof u);
    return static_cast<double>(u);
  }
  RylBinrepConvert(desc, es.native_long, value, host);
  return static_cast<double>(value_as_long(host));
}

// Starts from the native description with the destination's own signedness, so the last step never
// pairs a signed source with an unsigned destination.
void long_to_destination(long v, RY_BINREP_DESCRIP* dst, unsigned char* out) {
  EngineState& es = state();
  unsigned char host[16] = {};
  if (dst->sign_type == '0') {
    const unsigned long u = static_cast<unsigned long>(v);
    std::memcpy(host, &u, sizeof u);
    RylBinrepConvert(es.native_ulong, dst, host, out);
  } else {
    store_long(v, host);
    RylBinrepConvert(es.native_long, dst, host, out);
  }
}

// The destination must be a real format, as RylBinrepConvert refuses to mix types.
void double_to_destination(double v, RY_BINREP_DESCRIP* dst, unsigned char* out) {
  unsigned char host[16] = {};
  store_double(v, host);
  RylBinrepConvert(state().native_double, dst, host, out);
}

// Integers and reals cannot be converted into each other at bit level, so a mixed pair meets in a
// host double. Losses on the way show in the statistics, not in the result.
int convert_binary_to_binary(SDT_node* n) {
  RY_BINREP_DESCRIP* src = n->src.binrep;
  RY_BINREP_DESCRIP* dst = n->dst.binrep;
  if (src == nullptr || dst == nullptr) return 1;
  if (src->type == dst->type) {
    RylBinrepConvert(src, dst, n->src.ptr, n->dst.ptr);
  } else if (src->type == RY_BINREP_INTEGER) {
    double_to_destination(integer_as_double(src, n->src.ptr), dst, n->dst.ptr);
  } else {
    // Real to integer: 3.9 becomes 3, and 1e10 is held at 2147483647 before it is fitted to the
    // destination.
    unsigned char host[16] = {};
    RylBinrepConvert(src, state().native_double, n->src.ptr, host);
    long_to_destination(truncate_to_int32(value_as_double(host)), dst, n->dst.ptr);
  }
  return 0;
}

int convert_ascii_to_binary(SDT_node* n, const char* proc) {
  EngineState& es = state();
  RY_BINREP_DESCRIP* dst = n->dst.binrep;
  if (dst == nullptr || n->src.size < 0) return 1;
  // The field in the source has a length but no terminator, which strtol and sscanf need.
  es.text.assign(reinterpret_cast<const char*>(n->src.ptr), static_cast<std::size_t>(n->src.size));
  const char* text = es.text.c_str();
  if (n->src.KAL_data_type == RY_ASCII_INTEGER) {
    // Reading stops at the first character that is not part of a number; a blank field gives 0.
    const long v = std::strtol(text, nullptr, 10);
    if (dst->type == RY_BINREP_INTEGER) {
      long_to_destination(v, dst, n->dst.ptr);
    } else {
      double_to_destination(static_cast<double>(v), dst, n->dst.ptr);
    }
    return 0;
  }
  if (n->src.KAL_data_type == RY_ASCII_REAL) {
    double v = 0.0;
    if (std::sscanf(text, "%lf", &v) != 1) v = 0.0;
    if (dst->type == RY_BINREP_REAL) {
      double_to_destination(v, dst, n->dst.ptr);
    } else {
      long_to_destination(truncate_to_int32(v), dst, n->dst.ptr);
    }
    return 0;
  }
  vornex::report("%s: can't do ASCII_TO_BINARY conversion on %s!", proc,
                 RyTypeCodetoName(n->src.KAL_data_type));
  return 1;
}

// Writes a blank and then the first dst.size - 1 characters of the text, padded with
// blanks when the text is shorter.
void write_text_field(const std::string& text, SDT_node* n) {
  if (n->dst.size <= 0) return;
  unsigned char* out = n->dst.ptr;
  out[0] = ' ';
  // One place is taken by the leading blank: "42" in a field of 6 becomes a blank, "42" and three
  // blanks, while longer text is cut at the end.
  const std::size_t room = static_cast<std::size_t>(n->dst.size - 1);
  const std::size_t used = text.size() < room ? text.size() : room;
  std::memcpy(out + 1, text.data(), used);
  std::memset(out + 1 + used, ' ', room - used);
}

// print_format must consume exactly one unsigned value. The text is built afresh and holds the
// bytes in the order given.
void print_bytes(const unsigned char* bytes, int count, const char* print_format,
                 std::string& out) {
  out.clear();
  char piece[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(piece, sizeof piece, print_format, static_cast<unsigned>(bytes[i]));
    out += piece;
  }
}

// The last character of the format decides which argument type print_number passes, because
// snprintf cannot check it.
bool format_takes_long(const char* print_format) {
  const std::size_t length = std::strlen(print_format);
  return length > 0 && print_format[length - 1] == 'd';
}

// Takes the value in both forms and passes on only the one the format calls for. Output beyond 63
// characters is cut.
void print_number(const char* print_format, long as_long, double as_double, std::string& out) {
  char piece[64];
  if (format_takes_long(print_format)) {
    std::snprintf(piece, sizeof piece, print_format, as_long);
  } else {
    std::snprintf(piece, sizeof piece, print_format, as_double);
  }
  out = piece;
}

int convert_binary_to_ascii(SDT_node* n) {
  EngineState& es = state();
  RY_BINREP_DESCRIP* src = n->src.binrep;
  if (src == nullptr || n->dst.size <= 0) return 1;
  // One byte longer than the stored format, so that the copy is terminated even when the format
  // fills its whole field.
  char print_format[sizeof n->dst.format_spec + 1];
  std::memcpy(print_format, n->dst.format_spec, sizeof n->dst.format_spec);
  print_format[sizeof n->dst.format_spec] = '\0';
  const bool octal = std::strchr(print_format, 'o') != nullptr;
  if (n->dst.KAL_data_type == RY_ASCII_BIT_STRING) {
    // Each byte prints at a fixed width with leading zeros: the value 8 gives "010" in octal and
    // "08" in hexadecimal.
    const char* byte_spec = octal ? "%-3.3o" : "%-2.2X";
    // An integer is first brought into the byte order of the destination's description, so the
    // digits do not depend on how the source stored it. Other values are printed byte by byte as
    // stored.
    if (src->type == RY_BINREP_INTEGER && n->dst.binrep != nullptr) {
      unsigned char msb[kBufferBytes];
      RylBinrepConvert(src, n->dst.binrep, n->src.ptr, msb);
      print_bytes(msb, n->dst.binrep->bytes, byte_spec, es.text);
    } else {
      print_bytes(n->src.ptr, src->bytes, byte_spec, es.text);
    }
  } else if (src->type == RY_BINREP_INTEGER) {
    unsigned char host[16] = {};
    RylBinrepConvert(src, es.native_long, n->src.ptr, host);
    const long v = value_as_long(host);
    print_number(print_format, v, static_cast<double>(v), es.text);
  } else {
    unsigned char host[16] = {};
    RylBinrepConvert(src, es.native_double, n->src.ptr, host);
    const double v = value_as_double(host);
    print_number(print_format, truncate_to_int32(v), v, es.text);
  }
  write_text_field(es.text, n);
  return 0;
}

// Destination of a leaf's current item: the root's destination plus, along the path to the
// root, each node's repetition times its size and its start offset.
unsigned char* destination_of(TEVTREE* leaf) {
  SDT_node* r = plan_of(leaf);
  if (r == nullptr || r->dst.size <= 0) return nullptr;
  long long offset = 0;
  TEVTREE* p = leaf;
  TEVTREE* root = leaf;
  for (; p != nullptr; p = p->parent) {
    SDT_node* s = plan_of(p);
    // The first ancestor without a plan node ends the plan, which leaves root at the topmost
    // planned node.
    if (s == nullptr) break;
    // A leaf of size 4 at repetition 2 with start offset 8, in a row of size 32 at repetition 3
    // and offset 0, lands at 2*4 + 8 + 3*32 = 112.
    offset += static_cast<long long>(s->current_repetition) * s->dst.size + s->dst.start_offset;
    root = p;
  }
  SDT_node* top = plan_of(root);
  if (top->dst.ptr == nullptr) return nullptr;
  return top->dst.ptr + offset;
}

// Descends through first planned children to a leaf.
TEVTREE* descend_to_leaf(TEVTREE* node) {
  for (TEVTREE* child = RylSDTLeftmostChild(node); child != nullptr;
       child = RylSDTLeftmostChild(node)) {
    node = child;
  }
  return node;
}

// Visits every child, planned or not, since a node without a plan may still have nodes below it.
void reset_counters(TEVTREE* node) {
  for (TEVTREE* child = node->first_child; child != nullptr; child = child->right) {
    reset_counters(child);
  }
  if (SDT_node* s = plan_of(node)) {
    s->current_repetition = 0;
    s->src.bytes_received = 0;
    s->partial_len = 0;
    s->partial_buf = nullptr;
  }
}

void append_partial(SDT_node* r, const unsigned char* bytes, std::int32_t count) {
  EngineState& es = state();
  // A length of 0 marks the start of a new item, so the leftovers of an earlier one are dropped.
  // One shared buffer is enough because only one leaf is fed at a time.
  if (r->partial_len == 0) es.partial.clear();
  es.partial.insert(es.partial.end(), bytes, bytes + count);
  r->partial_len += count;
  // Set again after every append, as growing the vector can move its storage.
  r->partial_buf = es.partial.data();
}

// The fast conversion of a leaf's items, chosen once for the leaf and its descriptions;
// null when the bit-level engine must convert them. Only once the native descriptions are
// at hand: until then RylConvert must run (and report when they are missing).
const vornex::FastConversion* fast_conversion_of(const SDT_node* r) {
  EngineState& es = state();
  if (es.native_long == nullptr || es.native_ulong == nullptr || es.native_double == nullptr) {
    return nullptr;
  }
  if (es.fast_node != r || es.fast_src != r->src.binrep || es.fast_dst != r->dst.binrep) {
    es.fast_node = r;
    es.fast_src = r->src.binrep;
    es.fast_dst = r->dst.binrep;
    es.fast = {};
    RY_BINREP_DESCRIP* src = r->src.binrep;
    RY_BINREP_DESCRIP* dst = r->dst.binrep;
    // The item sizes must be the values' own, so that a run is one block on each side.
    if (src != nullptr && dst != nullptr && src != dst && src->bytes == r->src.size &&
        dst->bytes == r->dst.size && vornex::parse_binrep_orders(src) &&
        vornex::parse_binrep_orders(dst)) {
      es.fast = vornex::choose_fast_conversion(src, dst);
    }
  }
  // "No fast form" is remembered too, so such a leaf is not examined again for every run.
  return es.fast.kind == vornex::FastKind::kNone ? nullptr : &es.fast;
}

// Converts the run of `items` whole items of the current leaf that start at `src_bytes`
// with its fast conversion, when it has one and the two areas are apart. False: the
// items are left to the item-by-item path.
bool convert_run(SDT_node* r, const unsigned char* src_bytes, std::int64_t items) {
  // A run must start on an item boundary with nothing buffered. A single item is not worth a run
  // and takes the ordinary path.
  if (items < 2 || r->conversion_type != BINARY_TO_BINARY || r->partial_len != 0 ||
      r->src.bytes_received != 0 || r->dst.size <= 0 || r->dst.ptr == nullptr) {
    return false;
  }
  const vornex::FastConversion* how = fast_conversion_of(r);
  if (how == nullptr) return false;
  const auto src_begin = reinterpret_cast<std::uintptr_t>(src_bytes);
  const auto src_end = src_begin + static_cast<std::uintptr_t>(items * r->src.size);
  const auto dst_begin = reinterpret_cast<std::uintptr_t>(r->dst.ptr);
  const auto dst_end = dst_begin + static_cast<std::uintptr_t>(items * r->dst.size);
  // The areas overlap when each begins before the other ends; areas that merely touch pass.
  // Overlapping ones go item by item, where every source value is copied to scratch before its
  // destination is written.
  if (src_begin < dst_end && dst_begin < src_end) return false;
  vornex::run_fast_conversion(*how, src_bytes, r->dst.ptr, static_cast<std::size_t>(items),
                              state().stats);
  return true;
}

// The next leaf that takes source bytes (a leaf without repetitions takes none), or null
// when the plan is complete.
TEVTREE* next_leaf_with_bytes(TEVTREE* leaf) {
  do {
    // Leaves that take no bytes are still stepped through RylNextSDTNode, because that call
    // advances the repetition counters of their parents.
    leaf = RylNextSDTNode(leaf);
  } while (leaf != nullptr &&
           (plan_of(leaf)->src.size <= 0 || plan_of(leaf)->total_repetitions < 1));
  return leaf;
}

}  // namespace

namespace vornex {

bool parse_binrep_orders(RY_BINREP_DESCRIP* desc) {
  if (desc == nullptr) return false;
  // 0 means not yet tried, 1 usable, 2 rejected, so a bad description is parsed only once.
  if (desc->parsed == 0) desc->parsed = parse_now(desc) ? 1 : 2;
  return desc->parsed == 1;
}

void reset_conversion_state() {
  // Only the calling thread's buffers and statistics are reset; the parse marks below belong to
  // the shared descriptions.
  EngineState& es = state();
  es.partial.clear();
  es.text.clear();
  es.native_long = es.native_ulong = es.native_double = nullptr;
  es.stats = {};
  es.fast_node = nullptr;
  es.fast_src = es.fast_dst = nullptr;
  es.fast = {};
  for (RY_BINREP_DESCRIP& d : convert::binrep_descriptions) d.parsed = 0;
}

// Counts cover the conversions of the calling thread alone.
ConversionStatistics conversion_statistics() { return state().stats; }

}  // namespace vornex

// Must run before each pass over a plan. The leaf it returns is the starting value of *current for
// RylProcessSDT; null means there is no plan or no buffer.
TEVTREE* RylInitSDT(TEVTREE* sdt, unsigned char* dst_buffer) {
  if (sdt == nullptr || dst_buffer == nullptr || plan_of(sdt) == nullptr) return nullptr;
  // Set before destination_of is called, which adds every offset to this pointer.
  plan_of(sdt)->dst.ptr = dst_buffer;
  reset_counters(sdt);
  // A new plan could reuse the address of an old node, so the remembered fast conversion is
  // dropped.
  state().fast_node = nullptr;
  TEVTREE* leaf = descend_to_leaf(sdt);
  if (plan_of(leaf) == nullptr) return nullptr;
  // A root that is itself the leaf already has the buffer as its destination.
  if (leaf != sdt) plan_of(leaf)->dst.ptr = destination_of(leaf);
  return leaf;
}

// Goes to the right sibling if there is one, otherwise starts the parent's next repetition,
// otherwise climbs. Three rows with columns a and b are visited as a, b, a, b, a, b, then null.
TEVTREE* RylNextSDTNode(TEVTREE* leaf) {
  if (leaf == nullptr) return nullptr;
  TEVTREE* p = leaf;
  TEVTREE* next = nullptr;
  while (next == nullptr) {
    // The plan ends at its root: nodes beside or above it are not part of it.
    TEVTREE* parent = p->parent;
    SDT_node* ps = plan_of(parent);
    if (ps == nullptr) return nullptr;
    if (TEVTREE* right = RylSDTRightSibling(p)) {
      next = descend_to_leaf(right);
      break;
    }
    ++ps->current_repetition;
    if (ps->current_repetition < ps->total_repetitions) {
      next = descend_to_leaf(parent);
      break;
    }
    // The parent is finished. Its counter returns to 0 so that it starts afresh, and adds no
    // offset, when a node further up repeats.
    ps->current_repetition = 0;
    p = parent;
  }
  SDT_node* r = plan_of(next);
  if (r == nullptr) return nullptr;
  // The counters along the path have changed, so the pointer left from the leaf's last visit is
  // out of date.
  r->dst.ptr = destination_of(next);
  return next;
}

// Takes a piece of the source that may end anywhere, even inside an item. Returns 0 while the plan
// wants more bytes and 1 when it is complete, with *current then null; an unusable *current also
// gives 1.
int RylProcessSDT(const unsigned char* src_bytes, std::int32_t len, TEVTREE** current) {
  if (current == nullptr || *current == nullptr || plan_of(*current) == nullptr) return 1;
  if (src_bytes == nullptr || len < 0) len = 0;
  TEVTREE* leaf = *current;
  SDT_node* r = plan_of(leaf);
  // n is what the current item still lacks: an 8-byte item with 3 bytes received needs 5. A leaf
  // without repetitions needs none and is passed over by the loop below.
  std::int32_t n = r->total_repetitions < 1 ? 0 : r->src.size - r->src.bytes_received;
  while (n <= 0) {
    leaf = next_leaf_with_bytes(leaf);
    if (leaf == nullptr) {
      *current = nullptr;
      return 1;
    }
    r = plan_of(leaf);
    n = r->src.size - r->src.bytes_received;
  }
  while (true) {
    if (len < n) {
      if (len > 0) {
        // The piece ends inside an item. Copied bytes can go to their place at once, but a
        // conversion needs the whole item, so its bytes are collected first.
        if (r->conversion_type == COPY) {
          if (r->dst.ptr != nullptr && r->src.bytes_received < r->dst.size) {
            // The source item may be longer than the destination's; bytes beyond the destination
            // size are consumed but not stored.
            const std::int32_t room = r->dst.size - r->src.bytes_received;
            std::memcpy(r->dst.ptr + r->src.bytes_received, src_bytes,
                        static_cast<std::size_t>(len < room ? len : room));
          }
        } else if (r->conversion_type != SKIP) {
          append_partial(r, src_bytes, len);
        }
        r->src.bytes_received += len;
      }
      *current = leaf;
      return 0;
    }
    // A run of whole items goes through the leaf's fast conversion at once; the last item
    // of the run then takes the item-by-item bookkeeping below as if it had been converted
    // there, and every item before it is accounted here.
    bool run_converted = false;
    // n equals the full item size only when no part of the item has arrived yet.
    if (r->conversion_type == BINARY_TO_BINARY && n == r->src.size) {
      const std::int64_t whole = len / n;
      const std::int64_t left = std::int64_t{r->total_repetitions} - r->current_repetition;
      // With 4-byte items, 18 bytes at hand and 10 repetitions left, 4 items are converted. Three
      // are accounted here (12 bytes), the last by the code below, and 2 bytes remain as the head
      // of the next item.
      const std::int64_t items = whole < left ? whole : left;
      if (convert_run(r, src_bytes, items)) {
        run_converted = true;
        const std::int64_t before_last = items - 1;
        src_bytes += before_last * n;
        len -= static_cast<std::int32_t>(before_last * n);
        r->current_repetition += static_cast<std::int32_t>(before_last);
        r->dst.ptr += before_last * r->dst.size;
        r->src.ptr = const_cast<unsigned char*>(src_bytes);
      }
    }
    // Without a destination, or for SKIP, the bytes are still consumed below so that later fields
    // stay in step.
    if (r->dst.size > 0 && r->dst.ptr != nullptr && !run_converted) {
      if (r->conversion_type == COPY) {
        if (r->src.bytes_received < r->dst.size) {
          const std::int32_t room = r->dst.size - r->src.bytes_received;
          std::memcpy(r->dst.ptr + r->src.bytes_received, src_bytes,
                      static_cast<std::size_t>(n < room ? n : room));
        }
      } else if (r->conversion_type != SKIP) {
        if (r->partial_len == 0) {
          r->src.ptr = const_cast<unsigned char*>(src_bytes);
          RylConvert(r);
        } else {
          // These n bytes complete the item. src.ptr is taken from the vector only after the
          // append, which may have moved it.
          append_partial(r, src_bytes, n);
          r->src.ptr = state().partial.data();
          RylConvert(r);
        }
      }
    }
    // Cleared after every item; append_partial takes a length of 0 as the sign to start over.
    r->partial_len = 0;
    r->partial_buf = nullptr;
    src_bytes += n;
    len -= n;
    r->src.bytes_received = 0;
    ++r->current_repetition;
    if (r->current_repetition < r->total_repetitions) {
      // Repetitions of a leaf lie next to each other, so the pointer moves on by one item instead
      // of being worked out again.
      if (r->dst.ptr != nullptr) r->dst.ptr += r->dst.size;
      n = r->src.size;
    } else {
      // Reset before moving on, because the leaf is visited again when a parent repeats and
      // destination_of reads this counter.
      r->current_repetition = 0;
      leaf = next_leaf_with_bytes(leaf);
      // The plan ends with its last item, and bytes still left in this piece are ignored.
      if (leaf == nullptr) {
        *current = nullptr;
        return 1;
      }
      r = plan_of(leaf);
      n = r->src.size;
    }
    // Tested after the step to the next item or leaf, so *current already names the place where
    // the next call continues.
    if (len == 0) {
      *current = leaf;
      return 0;
    }
  }
}

int RylConvert(SDT_node* sdt_node) {
  static constexpr const char* kProc = "RylConvert";
  if (sdt_node == nullptr || sdt_node->src.ptr == nullptr || sdt_node->dst.ptr == nullptr) {
    return 1;
  }
  // The helpers use the native descriptions without testing them, so this has to come before the
  // switch.
  if (!natives_ready(kProc)) return 1;
  switch (sdt_node->conversion_type) {
    case BINARY_TO_BINARY:
      return convert_binary_to_binary(sdt_node);
    case ASCII_TO_BINARY:
      return convert_ascii_to_binary(sdt_node, kProc);
    case BINARY_TO_ASCII:
      return convert_binary_to_ascii(sdt_node);
    // COPY and SKIP are carried out by RylProcessSDT itself and have no conversion here.
    default:
      vornex::report("%s: invalid conversion type: %d.", kProc, sdt_node->conversion_type);
      return 1;
  }
}

// Returns 1 both when the arguments cannot be used, with nothing written, and when a loss was
// counted during the conversion. Callers that need to tell the two apart must look at the
// statistics.
int RylBinrepConvert(RY_BINREP_DESCRIP* src_desc, RY_BINREP_DESCRIP* dst_desc,
                     const unsigned char* src_bytes, unsigned char* dst_bytes) {
  if (src_desc == nullptr || dst_desc == nullptr || src_bytes == nullptr || dst_bytes == nullptr) {
    return 1;
  }
  // Has to precede the copy into scratch: a description that parses is known to have between 1 and
  // 512 bytes.
  if (!vornex::parse_binrep_orders(src_desc) || !vornex::parse_binrep_orders(dst_desc)) return 1;
  if (src_desc->type != dst_desc->type) return 1;
  EngineState& es = state();
  std::memcpy(es.scratch, src_bytes, static_cast<std::size_t>(src_desc->bytes));
  // Equal descriptions need no conversion and count nothing. Copying by way of scratch keeps
  // overlapping areas correct.
  if (src_desc == dst_desc) {
    std::memcpy(dst_bytes, es.scratch, static_cast<std::size_t>(dst_desc->bytes));
    return 0;
  }
  if (src_desc->type == RY_BINREP_INTEGER) {
    return convert_integer(src_desc, dst_desc, es.scratch, dst_bytes, es.stats);
  }
  return convert_real(src_desc, dst_desc, es.scratch, dst_bytes, es);
}
