// Huffman first-difference decoding: the decoding tree built from an encoding histogram,
// the decoding of compressed lines, and the release of the tree.
#include "decoders/hfd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/base.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "decoders/detail/hfd_internal.h"
#include "decoders/detail/kernels.h"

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

// Lines are decoded in two passes: the codes give each pixel's difference from the one
// before, (-value) mod 256, stored in the line; a running sum then turns the differences
// into pixels. The first pass has no pixel to carry from code to code, so it runs at the
// speed of its lookups.
//
// The lookup decodes the next kLookupBits bits at once, for the tree RylCreateHFDTree made
// last. Entry b (those bits, most significant first) describes the whole codes that b
// begins with, up to kLookupValues of them, in one 32-bit word so that the table stays in
// the first-level cache:
//   bits 0-3    the bits the codes take (bits 4-5 stay 0, so the low 6 bits are the shift
//               that consumes them)
//   bits 6-7    the number of codes; 0 when b begins with no whole code (a code longer
//               than the lookup, or a branch missing from the tree)
//   bits 8-15   the difference of the first code
//   bits 16-23  the difference of the second code (with one code: of the first)
//   bits 24-31  the difference of the third code (with fewer: of the last)
// Made by walking the tree bit by bit as the decoder does, so decoding through it gives the
// same pixels. Kept until the tree is released, with the length of the tree's longest code.
constexpr int kLookupBits = 12;
constexpr int kLookupValues = 3;
constexpr std::size_t kLookupEntries = std::size_t{1} << kLookupBits;
static_assert(kLookupBits <= 15, "the bits of an entry's codes must fit 4 bits");
static_assert(4 * kLookupBits <= 56, "four entries must fit one load of the bit buffer");

struct HfdLookup {
  const HFD_node* root = nullptr;
  // Source bytes the fast rounds of decoding leave at least: enough for an 8-byte load and,
  // after the bits of one round, three whole codes of the longest length.
  std::int64_t fast_tail_bytes = 0;
  std::array<std::uint32_t, kLookupEntries> entries{};
};
HfdLookup g_lookup;

std::uint32_t entry_count(std::uint32_t entry) { return (entry >> 6) & 3u; }
int entry_bits(std::uint32_t entry) { return static_cast<int>(entry & 63u); }

// The length of the longest code of the tree, or -1 when an inner node lacks a branch (then
// not every run of bits holds a whole code).
int longest_code(const HFD_node* root) {
  int longest = 0;
  std::vector<std::pair<const HFD_node*, int>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (is_leaf(node)) {
      longest = std::max(longest, depth);
      continue;
    }
    if (node->left == nullptr || node->right == nullptr) return -1;
    pending.emplace_back(node->left, depth + 1);
    pending.emplace_back(node->right, depth + 1);
  }
  return longest;
}

void build_lookup(const HFD_node* root) {
  g_lookup.root = root;
  const int longest = longest_code(root);
  g_lookup.fast_tail_bytes =
      longest < 0
          ? std::numeric_limits<std::int64_t>::max()
          : std::max<std::int64_t>(8, (4 * kLookupBits + 3 * std::int64_t{longest} + 7) / 8);
  for (std::uint32_t b = 0; b < kLookupEntries; ++b) {
    std::uint32_t differences[kLookupValues] = {0, 0, 0};
    std::uint32_t count = 0;
    int bits = 0;
    const HFD_node* node = root;
    int taken = 0;
    while (taken < kLookupBits && count < kLookupValues) {
      node = ((b >> (kLookupBits - 1 - taken)) & 1u) != 0 ? node->right : node->left;
      ++taken;
      if (node == nullptr) break;
      if (!is_leaf(node)) continue;
      differences[count++] = (0u - static_cast<std::uint32_t>(node->value)) & 0xFFu;
      bits = taken;
      node = root;
    }
    if (count == 0) {
      g_lookup.entries[b] = 0;
      continue;
    }
    const std::uint32_t second = differences[count >= 2 ? 1 : 0];
    const std::uint32_t third = differences[count - 1];
    g_lookup.entries[b] = static_cast<std::uint32_t>(bits) | (count << 6) | (differences[0] << 8) |
                          (second << 16) | (third << 24);
  }
}

// Stores the differences of a lookup entry at dst (room for its codes must be there) and
// returns how many. Three byte stores whatever the count: with fewer codes the later stores
// repeat the last difference on its own place, so no byte past the codes is touched.
inline std::uint32_t put_exact(unsigned char* dst, std::uint32_t entry) {
  const std::uint32_t count = entry_count(entry);
  dst[0] = static_cast<unsigned char>(entry >> 8);
  dst[count >> 1] = static_cast<unsigned char>(entry >> 16);
  dst[count - 1] = static_cast<unsigned char>(entry >> 24);
  return count;
}

// Stores the differences of a lookup entry at dst with one 4-byte store and returns how
// many: the bytes after them, up to dst[3], get values of no meaning, so there must be room
// for 4 bytes, and the codes decoded next must overwrite them.
inline std::uint32_t put_wide(unsigned char* dst, std::uint32_t entry) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t differences = entry >> 8;
    std::memcpy(dst, &differences, sizeof differences);
    return entry_count(entry);
  } else {
    return put_exact(dst, entry);
  }
}

// The next 8 source bytes as one number, the first byte most significant.
inline std::uint64_t load_msb_first(const unsigned char* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
    v = __builtin_bswap64(v);
  } else if constexpr (std::endian::native == std::endian::big) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  }
  return v;
}

// One line being decoded. The bits after the first byte, most significant bit of each byte
// first, pass through `acc`: its top `have` bits are the next ones, and `next` is the first
// byte not yet in them. Bits below the top `have` are zeros or the bits that follow in the
// line. dst[0] is the first pixel and dst[1, out) the differences decoded so far.
struct LineState {
  const unsigned char* next;
  const unsigned char* end;
  unsigned char* dst;
  std::int32_t out;
  std::int32_t out_bytes;
  int have;
  std::uint64_t acc;
};

LineState start_line(const unsigned char* src, std::int32_t src_len, unsigned char* dst,
                     std::int32_t dst_len) {
  dst[0] = src[0];
  return LineState{src + 1, src + src_len, dst, 1, dst_len, 0, 0};
}

// The fast rounds: four lookups after one 8-byte load, while the line has room for every
// difference the four can give and 3 more, and enough source bytes remain for the load and,
// after the round, three more whole codes: those 3 differences are decoded after the rounds
// whatever happens, and overwrite the bytes of no meaning that the 4-byte stores leave
// after the last one. They end there, or at a code longer than the lookup (left to
// careful_step).
constexpr std::int32_t kRoundRoom = 4 * kLookupValues + 3;
constexpr std::int64_t kRoundMostBytes = 7;  // a round's load moves `next` at most this far
constexpr std::int64_t kRoundMostValues = 4 * kLookupValues;

// Rounds the line can surely take from here, by the most that a round can use.
std::int64_t sure_rounds(const LineState& s, std::int64_t tail_bytes) {
  const std::int64_t bytes = s.end - s.next;
  const std::int64_t room = std::int64_t{s.out_bytes} - s.out;
  if (bytes < tail_bytes || room < kRoundRoom) return 0;
  return std::min((bytes - tail_bytes) / kRoundMostBytes, (room - kRoundRoom) / kRoundMostValues) +
         1;
}

// The part of a line that the rounds change, kept in registers while they run.
struct Cursor {
  const unsigned char* next;
  unsigned char* put;
  int have;
  std::uint64_t acc;
};

Cursor cursor_of(const LineState& s) { return Cursor{s.next, s.dst + s.out, s.have, s.acc}; }

void keep_cursor(const Cursor& c, LineState& s) {
  s.next = c.next;
  s.out = static_cast<std::int32_t>(c.put - s.dst);
  s.have = c.have;
  s.acc = c.acc;
}

// The 8-byte load at the start of a round: `acc` then has 56 to 63 bits.
inline void load_round(Cursor& c) {
  c.acc |= load_msb_first(c.next) >> c.have;
  c.next += (63 - c.have) >> 3;
  c.have |= 56;
}

// One lookup: false (and nothing taken) at a code longer than the lookup.
inline bool lookup_step(Cursor& c, const std::uint32_t* lookup) {
  const std::uint32_t entry = lookup[c.acc >> (64 - kLookupBits)];
  if (entry_count(entry) == 0) return false;
  c.put += put_wide(c.put, entry);
  const int bits = entry_bits(entry);
  c.acc <<= bits;
  c.have -= bits;
  return true;
}

// The fast rounds of one line.
void fast_rounds(LineState& line, const std::uint32_t* lookup, std::int64_t tail_bytes) {
  for (;;) {
    std::int64_t rounds = sure_rounds(line, tail_bytes);
    if (rounds == 0) return;
    Cursor c = cursor_of(line);
    bool long_code = false;
    for (; rounds > 0 && !long_code; --rounds) {
      load_round(c);
      long_code = !lookup_step(c, lookup) || !lookup_step(c, lookup) || !lookup_step(c, lookup) ||
                  !lookup_step(c, lookup);
    }
    keep_cursor(c, line);
    if (long_code) return;
  }
}

// Whole bytes into `acc` while they fit below the bits it has (at most 63 of them, as the
// 8-byte load of the fast rounds needs).
void top_up(LineState& s) {
  while (s.have < 56 && s.next < s.end) {
    s.acc |= std::uint64_t{*s.next++} << (56 - s.have);
    s.have += 8;
  }
}

// Near the end of the line (or of the source), and for long codes: one entry whose codes
// lie in real bits and fit the line, else one code bit by bit. False when the line is done.
bool careful_step(LineState& s, const HFD_node* tree, const std::uint32_t* lookup) {
  top_up(s);
  if (s.have == 0) return false;  // the source bytes are used up
  if (lookup != nullptr) {
    const std::uint32_t entry = lookup[s.acc >> (64 - kLookupBits)];
    const int bits = entry_bits(entry);
    if (entry_count(entry) != 0 && bits <= s.have &&
        static_cast<std::int32_t>(entry_count(entry)) <= s.out_bytes - s.out) {
      s.out += static_cast<std::int32_t>(put_exact(s.dst + s.out, entry));
      s.acc <<= bits;
      s.have -= bits;
      return true;
    }
  }
  const HFD_node* node = tree;
  for (;;) {
    if (s.have == 0) {
      top_up(s);
      if (s.have == 0) return false;  // bits left after the last complete code are ignored
    }
    node = (s.acc >> 63) != 0 ? node->right : node->left;
    s.acc <<= 1;
    --s.have;
    if (node == nullptr) return false;  // a tree without this branch decodes no further
    if (is_leaf(node)) break;
  }
  if (s.out >= s.out_bytes) return false;
  s.dst[s.out++] = static_cast<unsigned char>(-node->value & 0xFF);
  return true;
}

// Decodes the rest of one line, then makes its pixels.
void finish_line(LineState& s, const HFD_node* tree, const std::uint32_t* lookup,
                 std::int64_t tail_bytes) {
  do {
    if (lookup != nullptr) fast_rounds(s, lookup, tail_bytes);
  } while (careful_step(s, tree, lookup));
  vornex::kernels::running_byte_sums(s.dst, s.out);
}

const std::uint32_t* lookup_for(const HFD_node* tree) {
  return g_lookup.root == tree ? g_lookup.entries.data() : nullptr;
}

}  // namespace

namespace vornex {

void reset_hfd_lookup() { g_lookup = HfdLookup{}; }

}  // namespace vornex

static HFD_node* ryl_create_hfd_tree(const unsigned char* counts, std::int32_t counts_bytes) {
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
  const vornex::RyOwned<Pair> pairs_owned(pairs);
  // The nodes made so far are pairs[first] up to pairs[made]: a node that cannot be made
  // releases them.
  int made = 0;
  int first = 0;
  struct Abandon {
    Pair* pairs;
    const int& first;
    const int& made;
    bool done = false;
    ~Abandon() {
      if (done) return;
      for (int k = first; k < made; ++k) RylFreeHFDTree(pairs[k].node);
    }
  } abandon{pairs, first, made};
  for (int k = 0; k < kLeaves; ++k) {
    pairs[k].count = k < kHistogramEntries ? values[k] : 0;
    pairs[k].node = new_node(nullptr, static_cast<std::int16_t>(k + 1), nullptr);
    made = k + 1;
  }
  insertion_sort(pairs, 0, kLeaves);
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
  if (root != nullptr) build_lookup(root);
  abandon.done = true;
  return root;
}

HFD_node* RylCreateHFDTree(const unsigned char* counts, std::int32_t counts_bytes) {
  return vornex::public_call("RylCreateHFDTree", nullptr,
                             [&] { return ryl_create_hfd_tree(counts, counts_bytes); });
}

int RylHFDDecompress(const unsigned char* src, unsigned char* dst, std::int32_t* src_len,
                     std::int32_t* dst_len, const HFD_node* tree) {
  if (src == nullptr || dst == nullptr || src_len == nullptr || dst_len == nullptr ||
      tree == nullptr || *src_len <= 0 || *dst_len <= 0) {
    vornex::report("RylHFDDecompress: invalid inputs!");
    return 0;
  }
  LineState line = start_line(src, *src_len, dst, *dst_len);
  finish_line(line, tree, lookup_for(tree), g_lookup.fast_tail_bytes);
  return 1;
}

void RylFreeHFDTree(HFD_node* tree) {
  if (tree != nullptr && g_lookup.root == tree) vornex::reset_hfd_lookup();
  // No memory is taken to give memory back (a release may run while memory is exhausted):
  // a left child is rotated up until the node has none, then the node goes.
  HFD_node* node = tree;
  while (node != nullptr) {
    if (HFD_node* left = node->left; left != nullptr) {
      node->left = left->right;
      left->right = node;
      node = left;
    } else {
      HFD_node* right = node->right;
      RyFree(node);
      node = right;
    }
  }
}
