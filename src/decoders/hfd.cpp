// Huffman first-difference decoding: the decoding tree built from an encoding histogram,
// the decoding of one compressed line, and the release of the tree.
#include "decoders/hfd.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "access/ry.h"
#include "common/report.h"
#include "decoders/detail/hfd_internal.h"

namespace {

constexpr int kHistogramEntries = 511;
constexpr int kLeaves = 512;  // the last leaf (value 512) always has count 0

struct Pair {
  std::int64_t count;
  HFD_node* node;
};

HFD_node* new_node(HFD_node* left, std::int16_t value, HFD_node* right) {
  auto* node = static_cast<HFD_node*>(RyMalloc(sizeof(HFD_node)));
  if (node == nullptr) vornex::die_reported("RylCreateHFDTree: new_node out of memory!");
  node->left = left;
  node->value = value;
  node->right = right;
  return node;
}

// Stable insertion sort by count, ascending, of pairs[first..count).
void insertion_sort(Pair* pairs, int first, int count) {
  for (int i = first + 1; i < count; ++i) {
    const Pair key = pairs[i];
    int j = i - 1;
    while (j >= first && pairs[j].count > key.count) {
      pairs[j + 1] = pairs[j];
      --j;
    }
    pairs[j + 1] = key;
  }
}

bool is_leaf(const HFD_node* node) { return node->left == nullptr && node->right == nullptr; }

// The codes of the next kLookupBits bits at once, for the tree made last: entry b (the
// next kLookupBits bits, most significant first) gives the values of the whole codes that
// b begins with (up to kLookupValues of them) and the bits they take; when b begins with
// no whole code, the node reached after its bits, or null for a branch missing from the
// tree. Made by walking the tree bit by bit as the decoder does, so decoding through it
// gives the same pixels. Kept for the tree RylCreateHFDTree made last, until it is
// released.
constexpr int kLookupBits = 12;
constexpr int kLookupValues = 3;
struct LookupEntry {
  const HFD_node* node;  // no whole code: the node to go on from, or null (no branch)
  std::uint8_t bits;     // bits taken by the whole codes, or by the walk to `node`
  std::uint8_t count;    // whole codes
  std::int16_t values[kLookupValues];
};
struct HfdLookup {
  const HFD_node* root = nullptr;
  std::vector<LookupEntry> entries;
};
HfdLookup g_lookup;

void build_lookup(const HFD_node* root) {
  g_lookup.root = root;
  g_lookup.entries.assign(std::size_t{1} << kLookupBits, LookupEntry{nullptr, 0, 0, {0, 0, 0}});
  for (std::uint32_t b = 0; b < g_lookup.entries.size(); ++b) {
    LookupEntry entry{nullptr, 0, 0, {0, 0, 0}};
    const HFD_node* node = root;
    int taken = 0;
    while (taken < kLookupBits && entry.count < kLookupValues) {
      node = ((b >> (kLookupBits - 1 - taken)) & 1u) != 0 ? node->right : node->left;
      ++taken;
      if (node == nullptr) break;
      if (!is_leaf(node)) continue;
      entry.values[entry.count++] = node->value;
      entry.bits = static_cast<std::uint8_t>(taken);
      node = root;
    }
    if (entry.count == 0) {
      entry.node = node;
      entry.bits = static_cast<std::uint8_t>(taken);
    }
    g_lookup.entries[b] = entry;
  }
}

}  // namespace

namespace vornex {

void reset_hfd_lookup() { g_lookup = HfdLookup{}; }

}  // namespace vornex

HFD_node* RylCreateHFDTree(const unsigned char* counts, std::int32_t counts_bytes) {
  constexpr const char* kProc = "RylCreateHFDTree";
  if (counts == nullptr || counts_bytes < kHistogramEntries * 4) {
    vornex::report("%s: the histogram holds %ld bytes, fewer than %d 4-byte counts.", kProc,
                   static_cast<long>(counts == nullptr ? 0 : counts_bytes), kHistogramEntries);
    return nullptr;
  }
  std::int32_t values[kHistogramEntries];
  std::memcpy(values, counts, sizeof values);
  int non_zero = 0;
  for (std::int32_t v : values) non_zero += v != 0 ? 1 : 0;
  if (non_zero < 2) {
    // One code value or none gives no code to decode with.
    vornex::report("%s: the histogram has fewer than two non-zero counts; no code can be built.",
                   kProc);
    return nullptr;
  }

  auto* pairs = static_cast<Pair*>(RyMalloc(kLeaves * sizeof(Pair)));
  if (pairs == nullptr) vornex::die_reported("RylCreateHFDTree: out of memory!");
  for (int k = 0; k < kLeaves; ++k) {
    pairs[k].count = k < kHistogramEntries ? values[k] : 0;
    pairs[k].node = new_node(nullptr, static_cast<std::int16_t>(k + 1), nullptr);
  }
  insertion_sort(pairs, 0, kLeaves);
  int first = 0;
  // Values that never occur take no part in the code.
  while (first < kLeaves && pairs[first].count == 0) RyFree(pairs[first++].node);
  while (kLeaves - first >= 2) {
    HFD_node* inner = new_node(pairs[first].node, -1, pairs[first + 1].node);
    pairs[first + 1].count += pairs[first].count;
    pairs[first + 1].node = inner;
    ++first;
    insertion_sort(pairs, first, kLeaves);
  }
  HFD_node* root = first < kLeaves ? pairs[first].node : nullptr;
  RyFree(pairs);
  if (root != nullptr) build_lookup(root);
  return root;
}

int RylHFDDecompress(const unsigned char* src, unsigned char* dst, std::int32_t* src_len,
                     std::int32_t* dst_len, const HFD_node* tree) {
  if (src == nullptr || dst == nullptr || src_len == nullptr || dst_len == nullptr ||
      tree == nullptr || *src_len <= 0 || *dst_len <= 0) {
    vornex::report("RylHFDDecompress: invalid inputs!");
    return 0;
  }
  const std::int32_t in_bytes = *src_len;
  const std::int32_t out_bytes = *dst_len;
  unsigned char previous = src[0];
  dst[0] = previous;
  std::int32_t out = 1;
  const HFD_node* node = tree;
  // The bits after the first byte, most significant bit of each byte first.
  const unsigned char* bits = src + 1;
  const std::int64_t total = (std::int64_t{in_bytes} - 1) * 8;
  const LookupEntry* lookup = g_lookup.root == tree ? g_lookup.entries.data() : nullptr;
  std::int64_t p = 0;
  const std::int64_t byte_count = std::int64_t{in_bytes} - 1;
  while (p < total) {
    if (node == tree && lookup != nullptr) {
      // Whole codes through the lookup, from a buffer of the next bits (most significant
      // first, `have` of them real); back to the bit-by-bit walk for a code longer than
      // the lookup, a missing branch, or the last bits of the line.
      std::int64_t next = p >> 3;
      std::uint64_t acc = 0;
      int have = 0;
      const int skip = static_cast<int>(p & 7);
      while (have <= 56 && next < byte_count) {
        acc |= std::uint64_t{bits[next++]} << (56 - have);
        have += 8;
      }
      acc <<= skip;
      have -= skip;
      while (have >= kLookupBits) {
        const LookupEntry& e = lookup[acc >> (64 - kLookupBits)];
        if (e.count == 0) break;
        for (int k = 0; k < e.count; ++k) {
          if (out >= out_bytes) return 1;
          previous = static_cast<unsigned char>((previous - e.values[k]) & 0xFF);
          dst[out++] = previous;
        }
        acc <<= e.bits;
        have -= e.bits;
        if (have < kLookupBits) {
          while (have <= 56 && next < byte_count) {
            acc |= std::uint64_t{bits[next++]} << (56 - have);
            have += 8;
          }
        }
      }
      p = next * 8 - have;
      if (have >= kLookupBits) {
        // A code longer than the lookup, or a branch the tree lacks.
        const LookupEntry& e = lookup[acc >> (64 - kLookupBits)];
        p += e.bits;
        node = e.node;
        if (node == nullptr) return 1;  // a tree without this branch decodes no further
        continue;
      }
      if (p >= total) break;
    }
    node = ((bits[p >> 3] >> (7 - (p & 7))) & 1u) != 0 ? node->right : node->left;
    ++p;
    if (node == nullptr) return 1;  // a tree without this branch decodes no further
    if (!is_leaf(node)) continue;
    if (out >= out_bytes) return 1;
    previous = static_cast<unsigned char>((previous - node->value) & 0xFF);
    dst[out++] = previous;
    node = tree;
  }
  return 1;
}

void RylFreeHFDTree(HFD_node* tree) {
  if (tree != nullptr && g_lookup.root == tree) vornex::reset_hfd_lookup();
  std::vector<HFD_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    HFD_node* node = pending.back();
    pending.pop_back();
    if (node->left != nullptr) pending.push_back(node->left);
    if (node->right != nullptr) pending.push_back(node->right);
    RyFree(node);
  }
}
