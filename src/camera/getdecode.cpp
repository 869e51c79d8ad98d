// The eight predictive code tables and the decoding tree built from one of them.
#include <array>

#include "camera/detail/code_builder.h"
#include "camera/detail/state.h"
#include "camera/zan.h"

namespace {

using vornex::camera::BuiltCode;
using vornex::camera::FixedCode;

// Indices by likelihood: small positive and negative differences first.
constexpr std::array<int, 256> predictive_priority() {
  std::array<int, 256> order{};
  int k = 0;
  order[static_cast<std::size_t>(k++)] = 0;
  for (int d = 1; d < 128; ++d) {
    order[static_cast<std::size_t>(k++)] = d;
    order[static_cast<std::size_t>(k++)] = 256 - d;
  }
  order[static_cast<std::size_t>(k)] = 128;
  return order;
}
constexpr std::array<int, 256> kPriority = predictive_priority();

// Tables 1 to 6 run from sharply peaked (quiet images) to flat (noisy images); the codes
// of indices 0, 1, 2, 254 and 255 are fixed by the camera's coding.
constexpr std::array<FixedCode, 5> kFixed1{
    {{0, "0"}, {1, "100"}, {2, "1011"}, {254, "10100"}, {255, "11"}}};
constexpr std::array<FixedCode, 5> kFixed2{
    {{0, "01"}, {1, "000"}, {2, "101"}, {254, "0010"}, {255, "11"}}};
constexpr std::array<FixedCode, 5> kFixed3{
    {{0, "001"}, {1, "011"}, {2, "111"}, {254, "0000"}, {255, "010"}}};
constexpr std::array<FixedCode, 5> kFixed4{
    {{0, "101"}, {1, "111"}, {2, "0010"}, {254, "0011"}, {255, "110"}}};
constexpr std::array<FixedCode, 5> kFixed5{
    {{0, "0001"}, {1, "0011"}, {2, "0110"}, {254, "0111"}, {255, "0010"}}};
constexpr std::array<FixedCode, 5> kFixed6{
    {{0, "0101"}, {1, "0111"}, {2, "1010"}, {254, "1011"}, {255, "0110"}}};

constexpr int kMaxPredictiveLength = 15;
constexpr std::array<BuiltCode<256>, 6> kTables1to6{
    vornex::camera::build_prefix_code(kFixed1, kPriority, kMaxPredictiveLength, 8, 2),
    vornex::camera::build_prefix_code(kFixed2, kPriority, kMaxPredictiveLength, 6, 2),
    vornex::camera::build_prefix_code(kFixed3, kPriority, kMaxPredictiveLength, 6, 4),
    vornex::camera::build_prefix_code(kFixed4, kPriority, kMaxPredictiveLength, 6, 4),
    vornex::camera::build_prefix_code(kFixed5, kPriority, kMaxPredictiveLength, 6, 8),
    vornex::camera::build_prefix_code(kFixed6, kPriority, kMaxPredictiveLength, 6, 8),
};
static_assert(kTables1to6[0].ok && kTables1to6[1].ok && kTables1to6[2].ok && kTables1to6[3].ok &&
              kTables1to6[4].ok && kTables1to6[5].ok);

// Table 7 (coarse): seven symbols, each index mapped to the nearest of them.
constexpr int coarse_symbol(int index) {
  if (index == 0) return 0;
  if (index <= 5) return 1;
  if (index <= 55) return 10;
  if (index <= 127) return 100;
  if (index <= 200) return 156;
  if (index <= 250) return 246;
  return 255;
}

// The coarse table's codes, bit 0 read first.
constexpr vornex::CameraCode coarse_code(int symbol) {
  switch (symbol) {
    case 0:
      return {0b0101, 4};  // 1010
    case 1:
      return {0b00, 2};  // 00
    case 10:
      return {0b001, 3};  // 100
    case 100:
      return {0b11101, 5};  // 10111
    case 156:
      return {0b01101, 5};  // 10110
    case 246:
      return {0b11, 2};  // 11
    default:
      return {0b10, 2};  // 01 (symbol 255)
  }
}

// A decoding trie under construction: each branch is empty, an inner node or a symbol.
struct Branch {
  int inner = -1;  // node index when >= 0
  int symbol = -1;
};
struct TrieNode {
  Branch branch[2];
};
// A complete code of 256 symbols has 255 inner nodes; the rest is headroom.
struct Trie {
  std::array<TrieNode, 512> nodes{};
  int count = 1;
};

void insert(Trie& trie, int symbol, vornex::CameraCode code) {
  int node = 0;
  for (int i = 0; i < code.length; ++i) {
    const unsigned bit = (code.code >> i) & 1u;
    Branch& b = trie.nodes[static_cast<std::size_t>(node)].branch[bit];
    if (i == code.length - 1) {
      if (b.inner < 0) b.symbol = symbol;
      return;
    }
    if (b.inner < 0) {
      if (trie.count == static_cast<int>(trie.nodes.size())) return;
      b.inner = trie.count++;
      b.symbol = -1;
    }
    node = b.inner;
  }
}

// Numbers the trie in preorder (0-branch subtree first) into the three arrays.
bool number(const Trie& trie, int node, vornex::camera::PredictiveTree& tree, int& next) {
  if (next >= 256) return false;
  const auto me = static_cast<std::size_t>(next++);
  tree.flags[me] = 0;
  for (unsigned bit = 0; bit < 2; ++bit) {
    const Branch& b = trie.nodes[static_cast<std::size_t>(node)].branch[bit];
    std::uint8_t value = 0;
    if (b.inner >= 0) {
      tree.flags[me] = static_cast<std::uint8_t>(tree.flags[me] | (1u << bit));
      value = static_cast<std::uint8_t>(next);
      if (!number(trie, b.inner, tree, next)) return false;
    } else if (b.symbol >= 0) {
      value = static_cast<std::uint8_t>(b.symbol);
    }
    (bit == 0 ? tree.zero : tree.one)[me] = value;
  }
  return true;
}

}  // namespace

namespace vornex {

CameraCode predictive_code(int table, int index) {
  if (index < 0 || index > 255 || table < 0 || table > 7) return {0, 0};
  if (table == 0) return {static_cast<std::uint32_t>(index), 8};
  if (table == 7) return coarse_code(coarse_symbol(index));
  const BuiltCode<256>& t = kTables1to6[static_cast<std::size_t>(table - 1)];
  return {t.code[static_cast<std::size_t>(index)], t.length[static_cast<std::size_t>(index)]};
}

int predictive_symbol(int table, int index) {
  if (index < 0 || index > 255) return 0;
  return table == 7 ? coarse_symbol(index) : index;
}

}  // namespace vornex

int vornex::camera::decodeTable(int table_number) {
  constexpr int kBadTable = 1010;
  if (table_number < 0 || table_number > 7) {
    vornex::camera::camera_message("read_zan decodeTable: no predictive code table %d, error %d",
                                   table_number, kBadTable);
    return kBadTable;
  }
  // Symbols that several indices share are inserted once, from the index nearest zero.
  Trie trie;
  auto add = [&](int index) {
    insert(trie, vornex::predictive_symbol(table_number, index),
           vornex::predictive_code(table_number, index));
  };
  add(0);
  for (int i = 1; i <= 127; ++i) {
    if (vornex::predictive_symbol(table_number, i) !=
        vornex::predictive_symbol(table_number, i - 1))
      add(i);
  }
  add(255);
  for (int i = 254; i >= 128; --i) {
    if (vornex::predictive_symbol(table_number, i) !=
        vornex::predictive_symbol(table_number, i + 1))
      add(i);
  }
  vornex::camera::PredictiveTree& tree = vornex::camera::camera_state().tree;
  tree = vornex::camera::PredictiveTree{};
  int next = 0;
  tree.built = number(trie, 0, tree, next);
  return 0;
}
