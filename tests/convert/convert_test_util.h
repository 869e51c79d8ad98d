// Helpers for the conversion tests: label objects from text, keyword values, feeding a
// plan, and encoders of the stored number formats.
#ifndef VORNEX_TESTS_CONVERT_CONVERT_TEST_UTIL_H
#define VORNEX_TESTS_CONVERT_CONVERT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access/ry.h"
#include "convert/convert.h"
#include "convert/detail/state.h"
#include "label/tev.h"

namespace convert_test {

using Bytes = std::vector<unsigned char>;

// A parentless copy of the first object of the class in the label text (caller owns;
// RylFreeSDT), or null.
inline TEVTREE* parse_object(const std::string& label, const char* object_class) {
  std::string text = label;
  TEVTREE* root = TevParseLabelString(text.data(), nullptr, 0, 1);
  if (root == nullptr) return nullptr;
  TEVTREE* found = TevFindObject(root, object_class, nullptr, nullptr, 0, TEV_SCOPE_SUBTREE);
  TEVTREE* copy = found != nullptr ? RyDuplicateTree(found, 6) : nullptr;
  TevFreeTree(root);
  return copy;
}

// The label of one IMAGE object; `extra` holds further keyword lines.
inline std::string image_label(const char* sample_type, int bits, int lines, int samples,
                               const std::string& extra = "") {
  char head[512];
  std::snprintf(head, sizeof head,
                "OBJECT = IMAGE\r\n  LINES = %d\r\n  LINE_SAMPLES = %d\r\n  SAMPLE_TYPE = %s\r\n"
                "  SAMPLE_BITS = %d\r\n",
                lines, samples, sample_type, bits);
  return std::string(head) + extra + "END_OBJECT = IMAGE\r\nEND\r\n";
}

// The keyword's value in the object alone, or "<none>".
inline std::string value_of(TEVTREE* node, const char* name) {
  TEVKWD* k = TevFindKeyword(node, name, "*", 0, TEV_SCOPE_THIS_OBJECT);
  return k != nullptr && k->value != nullptr ? std::string(k->value) : std::string("<none>");
}

inline const char* q_code_of(const RY_BINREP_DESCRIP* d) { return d != nullptr ? d->q_code : ""; }

// Feeds `data` to a fresh processing copy of `plan` in pieces of the given sizes (the last
// piece takes the rest) and returns the destination; `results` gets each call's result.
inline Bytes run_plan(TEVTREE* plan, const Bytes& data, std::size_t dst_size,
                      const std::vector<std::size_t>& pieces, std::vector<int>* results = nullptr) {
  Bytes out(dst_size, 0xEE);
  TEVTREE* copy = RylStripSDT(plan);
  TEVTREE* leaf = RylInitSDT(copy, out.data());
  std::size_t at = 0;
  for (std::size_t i = 0; i <= pieces.size() && leaf != nullptr; ++i) {
    const std::size_t n = i < pieces.size() ? pieces[i] : data.size() - at;
    const int r = RylProcessSDT(data.data() + at, static_cast<std::int32_t>(n), &leaf);
    if (results != nullptr) results->push_back(r);
    at += n;
    if (r == 1) break;
  }
  RylFreeSDT(copy);
  return out;
}

// ---- Encoders of the stored forms, from a double ----

inline Bytes reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

inline Bytes pc_real4(float v) {
  Bytes b(4);
  std::uint32_t u = 0;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  return b;
}
inline Bytes pc_real8(double v) {
  Bytes b(8);
  std::uint64_t u = 0;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  return b;
}

// Sign, unbiased exponent and the 52 fraction bits of a normal double.
struct Parts {
  bool negative;
  int exponent;
  std::uint64_t fraction;
};
inline Parts parts_of(double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, 8);
  return {(u >> 63) != 0, static_cast<int>((u >> 52) & 0x7FF) - 1023, u & ((1ULL << 52) - 1)};
}

// 80-bit extended, least significant byte first, with the explicit integer bit.
inline Bytes pc_real10(double v) {
  Bytes b(10, 0);
  if (v == 0) return b;
  const Parts p = parts_of(v);
  const std::uint64_t mantissa = (1ULL << 63) | (p.fraction << 11);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(mantissa >> (8 * i));
  const unsigned se = (p.negative ? 0x8000u : 0u) | static_cast<unsigned>(p.exponent + 16383);
  b[8] = static_cast<unsigned char>(se);
  b[9] = static_cast<unsigned char>(se >> 8);
  return b;
}

// VAX values are 16-bit words stored least significant byte first; the first word holds
// the sign, the exponent and the top of the fraction.
inline Bytes vax_words(const std::vector<std::uint16_t>& words) {
  Bytes b;
  for (std::uint16_t w : words) {
    b.push_back(static_cast<unsigned char>(w));
    b.push_back(static_cast<unsigned char>(w >> 8));
  }
  return b;
}
inline Bytes vax_f(double v) {
  if (v == 0) return Bytes(4, 0);
  const Parts p = parts_of(v);
  const std::uint32_t f = static_cast<std::uint32_t>(p.fraction >> 29);  // 23 bits
  const unsigned e = static_cast<unsigned>(p.exponent + 129);
  const std::uint16_t w0 =
      static_cast<std::uint16_t>((p.negative ? 0x8000u : 0u) | (e << 7) | (f >> 16));
  return vax_words({w0, static_cast<std::uint16_t>(f & 0xFFFF)});
}
inline Bytes vax_d(double v) {
  if (v == 0) return Bytes(8, 0);
  const Parts p = parts_of(v);
  const std::uint64_t f = p.fraction << 3;  // 55 bits
  const unsigned e = static_cast<unsigned>(p.exponent + 129);
  const std::uint16_t w0 = static_cast<std::uint16_t>((p.negative ? 0x8000u : 0u) | (e << 7) |
                                                      static_cast<unsigned>(f >> 48));
  return vax_words({w0, static_cast<std::uint16_t>(f >> 32), static_cast<std::uint16_t>(f >> 16),
                    static_cast<std::uint16_t>(f)});
}
inline Bytes vax_g(double v) {
  if (v == 0) return Bytes(8, 0);
  const Parts p = parts_of(v);
  const std::uint64_t f = p.fraction;  // 52 bits
  const unsigned e = static_cast<unsigned>(p.exponent + 1025);
  const std::uint16_t w0 = static_cast<std::uint16_t>((p.negative ? 0x8000u : 0u) | (e << 4) |
                                                      static_cast<unsigned>(f >> 48));
  return vax_words({w0, static_cast<std::uint16_t>(f >> 32), static_cast<std::uint16_t>(f >> 16),
                    static_cast<std::uint16_t>(f)});
}
inline Bytes vax_h(double v) {
  if (v == 0) return Bytes(16, 0);
  const Parts p = parts_of(v);
  const unsigned e = static_cast<unsigned>(p.exponent + 16385);
  std::vector<std::uint16_t> w(8, 0);
  w[0] = static_cast<std::uint16_t>((p.negative ? 0x8000u : 0u) | e);
  // The 52 fraction bits lead the 112-bit fraction.
  w[1] = static_cast<std::uint16_t>(p.fraction >> 36);
  w[2] = static_cast<std::uint16_t>(p.fraction >> 20);
  w[3] = static_cast<std::uint16_t>(p.fraction >> 4);
  w[4] = static_cast<std::uint16_t>((p.fraction & 0xF) << 12);
  return vax_words(w);
}

inline Bytes encode(const char* q_code, double v) {
  const std::string q = q_code;
  if (q == "PC_REAL4") return pc_real4(static_cast<float>(v));
  if (q == "IEEE_REAL4") return reversed(pc_real4(static_cast<float>(v)));
  if (q == "PC_REAL8") return pc_real8(v);
  if (q == "IEEE_REAL8") return reversed(pc_real8(v));
  if (q == "PC_REAL10") return pc_real10(v);
  if (q == "IEEE_REAL10") return reversed(pc_real10(v));
  if (q == "VAXF_REAL4") return vax_f(v);
  if (q == "VAXD_REAL8") return vax_d(v);
  if (q == "VAXG_REAL8") return vax_g(v);
  if (q == "VAXH_REAL16") return vax_h(v);
  ADD_FAILURE() << "no encoder for " << q;
  return {};
}

}  // namespace convert_test

#endif  // VORNEX_TESTS_CONVERT_CONVERT_TEST_UTIL_H
