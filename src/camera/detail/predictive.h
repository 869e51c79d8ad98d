// The predictive coding's streaming bit reader and its line decoders.
#ifndef VORNEX_CAMERA_DETAIL_PREDICTIVE_H
#define VORNEX_CAMERA_DETAIL_PREDICTIVE_H

#include <array>
#include <cstdint>

#include "camera/detail/state.h"

namespace vornex::camera {

// The first kLookupBits bits of every code at once: entry b (the next kLookupBits bits,
// first bit in bit 0) gives the symbol and the length of the code they begin with, or,
// for a code longer than that, the tree node reached after all kLookupBits bits. Made
// from a tree by walking it bit by bit exactly as the decoder does, so that decoding
// through it gives the same symbols and positions.
inline constexpr int kLookupBits = 16;
struct PredictiveLookup {
  struct Entry {
    std::uint8_t value;  // the symbol, or the node to go on from (bits 0)
    std::uint8_t bits;   // the code's length, or 0 for a code longer than kLookupBits
  };
  const PredictiveTree* tree = nullptr;  // the tree the entries were made from
  std::array<Entry, std::size_t{1} << kLookupBits> entries{};
};

// One step of the walk: the branch `bit` of `node`; true when it ends the code (a leaf,
// or a branch that does not lead to a later node), with the symbol in `next`.
inline bool tree_step(const PredictiveTree& tree, unsigned node, unsigned bit,
                      std::uint8_t& next) {
  next = bit != 0 ? tree.one[node] : tree.zero[node];
  // Inner nodes are numbered in preorder, so every step goes to a higher node number
  // and the walk ends within 256 steps.
  return (tree.flags[node] & (bit != 0 ? 2u : 1u)) == 0 || next <= node;
}

inline void build_lookup(const PredictiveTree& tree, PredictiveLookup& lookup) {
  lookup.tree = &tree;
  for (unsigned b = 0; b < lookup.entries.size(); ++b) {
    unsigned node = 0;
    PredictiveLookup::Entry entry{0, 0};
    for (int i = 0; i < kLookupBits; ++i) {
      std::uint8_t next = 0;
      if (tree_step(tree, node, (b >> i) & 1u, next)) {
        entry = {next, static_cast<std::uint8_t>(i + 1)};
        break;
      }
      node = next;
    }
    if (entry.bits == 0) entry.value = static_cast<std::uint8_t>(node);
    lookup.entries[b] = entry;
  }
}

// The position in the gathered predictive data: the current byte and the bits of it used.
// It never reads past the end of the data.
class PredictiveStream {
 public:
  PredictiveStream(const std::uint8_t* data, std::int64_t length) : data_(data), length_(length) {}

  // Decodes one symbol with `tree`; false when the data ends inside its code.
  [[nodiscard]] bool symbol(const PredictiveTree& tree, std::uint8_t& out) {
    return symbols(tree, 1, &out) == 1;
  }

  // Decodes up to `count` symbols with `tree` into `out`. Returns how many were decoded:
  // fewer than `count` when the data ends inside a code.
  [[nodiscard]] int symbols(const PredictiveTree& tree, int count, std::uint8_t* out) {
    // The position is worked in locals: the symbols written through `out` could otherwise
    // be taken to change it.
    const std::uint8_t* const data = data_;
    const std::int64_t length = length_;
    const PredictiveLookup* const lookup =
        lookup_ != nullptr && lookup_->tree == &tree ? lookup_ : nullptr;
    std::int64_t pos = pos_;
    int used = used_;
    int done = 0;
    while (done < count) {
      unsigned node = 0;
      if (lookup != nullptr) {
        // Whole codes through the lookup, from a buffer of the next bits (first bit in bit
        // 0, `held` of them real), while at least kLookupBits real bits are held.
        std::uint64_t acc = 0;
        int held = 0;
        std::int64_t next = pos;
        while (held <= 56 && next < length) {
          acc |= std::uint64_t{data[next++]} << held;
          held += 8;
        }
        acc >>= used;
        held -= used;
        bool longer = false;
        while (done < count) {
          if (held < kLookupBits) {
            while (held <= 56 && next < length) {
              acc |= std::uint64_t{data[next++]} << held;
              held += 8;
            }
            if (held < kLookupBits) break;
          }
          const PredictiveLookup::Entry e = lookup->entries[acc & ((1u << kLookupBits) - 1)];
          if (e.bits == 0) {
            // A code longer than the lookup: its first kLookupBits bits are taken, and the
            // walk goes on from the node they reach.
            acc >>= kLookupBits;
            held -= kLookupBits;
            node = e.value;
            longer = true;
            break;
          }
          out[done++] = e.value;
          acc >>= e.bits;
          held -= e.bits;
        }
        const std::int64_t bit_position = next * 8 - held;
        pos = bit_position >> 3;
        used = static_cast<int>(bit_position & 7);
        if (done == count) break;
        if (!longer) node = 0;  // the last bits of the data: bit by bit from the root
      }
      bool have = false;
      while (!have) {
        if (pos >= length) break;
        const unsigned bit = (data[pos] >> used) & 1u;
        if (++used == 8) {
          used = 0;
          ++pos;
        }
        std::uint8_t next = 0;
        if (tree_step(tree, node, bit, next)) {
          out[done] = next;
          have = true;
        }
        node = next;
      }
      if (!have) break;
      ++done;
    }
    pos_ = pos;
    used_ = used;
    return done;
  }

  // Decodes through `lookup` from now on (null: bit by bit); it must outlive the stream's
  // use and serves only the tree it was made from.
  void use_lookup(const PredictiveLookup* lookup) { lookup_ = lookup; }

  const std::uint8_t* data() const { return data_; }
  std::int64_t length() const { return length_; }
  std::int64_t pos_ = 0;  // index of the current byte
  int used_ = 0;          // bits of the current byte already used (0 to 7)

 private:
  const std::uint8_t* data_;
  std::int64_t length_;
  const PredictiveLookup* lookup_ = nullptr;
};

enum class LineResult { kOk, kLostSync, kEndOfData };

// The line decoders take their symbols in pieces of this many.
inline constexpr int kSymbolChunk = 256;

// A synchronisation line: aligns to the next even byte, checks the pattern and copies
// `width` raw pixels into `current` and `above`.
[[nodiscard]] LineResult decompSYNC(PredictiveStream& stream, int width, int sync_pattern,
                                    std::uint8_t* current, std::uint8_t* above);
// Predicted lines: horizontal, vertical, and both. `above` is updated where it is used.
[[nodiscard]] LineResult decompXPRED(PredictiveStream& stream, const PredictiveTree& tree,
                                     int width, std::uint8_t* current);
[[nodiscard]] LineResult decompYPRED(PredictiveStream& stream, const PredictiveTree& tree,
                                     int width, std::uint8_t* current, std::uint8_t* above);
[[nodiscard]] LineResult decompXPREDYPRED(PredictiveStream& stream, const PredictiveTree& tree,
                                          int width, std::uint8_t* current, std::uint8_t* above);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_PREDICTIVE_H
