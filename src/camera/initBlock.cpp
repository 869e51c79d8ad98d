// The eight coefficient code tables of the transform coding and their decoding trees.
#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "camera/detail/code_builder.h"
#include "camera/detail/state.h"
#include "camera/zan.h"

namespace {

using vornex::camera::BuiltCode;
using vornex::camera::CoefNode;
using vornex::camera::FixedCode;

constexpr int kMaxCoefLength = 24;
constexpr std::array<int, 8> kEntries{25, 47, 69, 109, 169, 247, 395, 609};

// Entries by likelihood: 0, 1, -1, 2, -2, ... then the positive and the negative escape.
template <std::size_t N>
constexpr std::array<int, N> coef_priority() {
  std::array<int, N> order{};
  const int centre = static_cast<int>(N / 2);
  int k = 0;
  order[static_cast<std::size_t>(k++)] = centre;
  for (int d = 1; d < centre; ++d) {
    order[static_cast<std::size_t>(k++)] = centre + d;
    order[static_cast<std::size_t>(k++)] = centre - d;
  }
  order[static_cast<std::size_t>(k++)] = static_cast<int>(N) - 1;
  order[static_cast<std::size_t>(k)] = 0;
  return order;
}

// Table 0: the code of length L is L - 1 ones closed by a 0; the values take the lengths
// 1 to 23 in this order, the positive escape 24 (23 ones, a 0), the negative escape 24 ones.
constexpr BuiltCode<25> unary_table() {
  constexpr std::array<int, 23> kByLength{0,  1,  -1, 2,  -2, -3, 3,  -4,  4,  -5, 5,  6,
                                          -6, -7, 7,  -8, 8,  9,  -9, -10, 10, 11, -11};
  BuiltCode<25> t{};
  for (int i = 0; i < 23; ++i) {
    const auto entry = static_cast<std::size_t>(kByLength[static_cast<std::size_t>(i)] + 12);
    t.length[entry] = static_cast<std::uint8_t>(i + 1);
    t.code[entry] = (std::uint32_t{1} << i) - 1u;
  }
  t.length[24] = 24;
  t.code[24] = (std::uint32_t{1} << 23) - 1u;
  t.length[0] = 24;
  t.code[0] = (std::uint32_t{1} << 24) - 1u;
  t.ok = true;
  return t;
}

// Table 1 keeps the camera's codes for 0, 1, -1, 2 and -2 (entries 23, 24, 22, 25, 21).
constexpr std::array<FixedCode, 5> kFixedCoef1{
    {{23, "10"}, {24, "00"}, {22, "01"}, {25, "1100"}, {21, "1101"}}};
constexpr std::array<FixedCode, 0> kNoFixed{};

constexpr BuiltCode<25> kCoef0 = unary_table();
constexpr BuiltCode<47> kCoef1 =
    vornex::camera::build_prefix_code(kFixedCoef1, coef_priority<47>(), kMaxCoefLength, 6, 2);
constexpr BuiltCode<69> kCoef2 =
    vornex::camera::build_prefix_code(kNoFixed, coef_priority<69>(), kMaxCoefLength, 3, 2);
constexpr BuiltCode<109> kCoef3 =
    vornex::camera::build_prefix_code(kNoFixed, coef_priority<109>(), kMaxCoefLength, 3, 3);
constexpr BuiltCode<169> kCoef4 =
    vornex::camera::build_prefix_code(kNoFixed, coef_priority<169>(), kMaxCoefLength, 4, 4);
constexpr BuiltCode<247> kCoef5 =
    vornex::camera::build_prefix_code(kNoFixed, coef_priority<247>(), kMaxCoefLength, 4, 6);
constexpr BuiltCode<395> kCoef6 =
    vornex::camera::build_prefix_code(kNoFixed, coef_priority<395>(), kMaxCoefLength, 5, 8);
constexpr BuiltCode<609> kCoef7 =
    vornex::camera::build_prefix_code(kNoFixed, coef_priority<609>(), kMaxCoefLength, 5, 12);
static_assert(kCoef1.ok && kCoef2.ok && kCoef3.ok && kCoef4.ok && kCoef5.ok && kCoef6.ok &&
              kCoef7.ok);

template <std::size_t N>
vornex::CameraCode entry_code(const BuiltCode<N>& t, int entry) {
  return {t.code[static_cast<std::size_t>(entry)], t.length[static_cast<std::size_t>(entry)]};
}

struct Entry {
  std::int32_t symbol;
  std::uint32_t reversed;  // the code with its 32 bits reversed: sorts in reading order
  std::uint32_t code;
};

std::uint32_t reverse32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return r;
}

// Splits the sorted entries [lo, hi) on code bit `bit`: the entries with the bit clear form
// the 0-branch. Returns the index of the node made.
std::int32_t split(const std::vector<Entry>& entries, std::size_t lo, std::size_t hi, int bit,
                   std::vector<CoefNode>& nodes) {
  const auto me = static_cast<std::int32_t>(nodes.size());
  nodes.push_back(CoefNode{});
  if (hi - lo <= 1 || bit >= 32) {
    nodes[static_cast<std::size_t>(me)].symbol = lo < hi ? entries[lo].symbol : 0;
    return me;
  }
  std::size_t mid = lo;
  while (mid < hi && ((entries[mid].code >> bit) & 1u) == 0) ++mid;
  // An empty side cannot occur in a complete code; it decodes as the value 0.
  const std::int32_t zero =
      mid > lo ? split(entries, lo, mid, bit + 1, nodes) : split(entries, 0, 0, 32, nodes);
  const std::int32_t one =
      hi > mid ? split(entries, mid, hi, bit + 1, nodes) : split(entries, 0, 0, 32, nodes);
  nodes[static_cast<std::size_t>(me)].zero = zero;
  nodes[static_cast<std::size_t>(me)].one = one;
  return me;
}

// Builds the tree of coefficient table `table`; false when memory runs out.
bool makeTree(int table, std::vector<CoefNode>& nodes, int* error) {
  const int count = kEntries[static_cast<std::size_t>(table)];
  std::vector<Entry> entries;
  try {
    entries.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    *error = 1018;
    vornex::camera::camera_message(
        "read_zan initBlock: Not enough memory for huffman trees, error %d", 1018);
    return false;
  }
  for (int e = 0; e < count; ++e) {
    const vornex::CameraCode c = vornex::coef_code(table, e);
    std::int32_t symbol = e - count / 2;
    if (e == 0) symbol = vornex::camera::kNegativeEscape;
    if (e == count - 1) symbol = vornex::camera::kPositiveEscape;
    entries.push_back(Entry{symbol, reverse32(c.code), c.code});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.reversed < b.reversed; });
  try {
    nodes.clear();
    nodes.reserve(static_cast<std::size_t>(2 * count));
    split(entries, 0, entries.size(), 0, nodes);
  } catch (const std::bad_alloc&) {
    nodes.clear();
    *error = 1017;
    vornex::camera::camera_message(
        "read_zan makeTree: Not enough memory for huffman trees, error %d", 1017);
    return false;
  }
  return true;
}

}  // namespace

namespace vornex {

int coef_table_entries(int table) {
  return table >= 0 && table < 8 ? kEntries[static_cast<std::size_t>(table)] : 0;
}

CameraCode coef_code(int table, int entry) {
  if (entry < 0 || entry >= coef_table_entries(table)) return {0, 0};
  switch (table) {
    case 0:
      return entry_code(kCoef0, entry);
    case 1:
      return entry_code(kCoef1, entry);
    case 2:
      return entry_code(kCoef2, entry);
    case 3:
      return entry_code(kCoef3, entry);
    case 4:
      return entry_code(kCoef4, entry);
    case 5:
      return entry_code(kCoef5, entry);
    case 6:
      return entry_code(kCoef6, entry);
    default:
      return entry_code(kCoef7, entry);
  }
}

}  // namespace vornex

int vornex::camera::initBlock(int* error) {
  int local = 0;
  if (error == nullptr) error = &local;
  vornex::camera::CameraState& state = vornex::camera::camera_state();
  if (state.coef_trees_built) return 0;
  // A failure leaves this tree and the later ones unbuilt.
  for (int t = 0; t < 8; ++t) {
    if (!makeTree(t, state.coef_trees[static_cast<std::size_t>(t)], error)) return *error;
  }
  state.coef_trees_built = true;
  return 0;
}
