// The predictive coding's streaming bit reader, its code lookup and its line decoders.
#ifndef VORNEX_CAMERA_DETAIL_PREDICTIVE_H
#define VORNEX_CAMERA_DETAIL_PREDICTIVE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "camera/detail/state.h"

namespace vornex::camera {

// One step of the walk: the branch `bit` of `node`; true when it ends the code (a leaf,
// or a branch that does not lead to a later node), with the symbol in `next`.
inline bool tree_step(const PredictiveTree& tree, unsigned node, unsigned bit, std::uint8_t& next) {
  next = bit != 0 ? tree.one[node] : tree.zero[node];
  // Inner nodes are numbered in preorder, so every step goes to a higher node number
  // and the walk ends within 256 steps.
  return (tree.flags[node] & (bit != 0 ? 2u : 1u)) == 0 || next <= node;
}

// The longest code of `tree`: the most bits a walk from the root takes (1 to 256).
inline int tree_depth(const PredictiveTree& tree) {
  // A step always goes to a higher node, so the nodes after `node` are done before it.
  std::array<int, 256> depth{};
  for (int node = 255; node >= 0; --node) {
    int d = 0;
    for (unsigned bit = 0; bit < 2; ++bit) {
      std::uint8_t next = 0;
      const bool ends = tree_step(tree, static_cast<unsigned>(node), bit, next);
      d = std::max(d, ends ? 1 : 1 + depth[next]);
    }
    depth[static_cast<std::size_t>(node)] = d;
  }
  return depth[0];
}

// The first `bits` bits of every code at once: entry b (the next `bits` bits, first bit in
// bit 0) gives the symbol and the length of the code they begin with, or, for a code
// longer than that, the tree node reached after all `bits` bits. Made from a tree by
// walking it exactly as the decoder does, so that decoding through it gives the same
// symbols and positions. `bits` is the tree's longest code, at most kLookupBits.
inline constexpr int kLookupBits = 16;
struct PredictiveLookup {
  struct Entry {
    std::uint8_t value;  // the symbol, or the node to go on from (bits 0)
    std::uint8_t bits;   // the code's length, or 0 for a code longer than the lookup
  };
  const PredictiveTree* tree = nullptr;  // the tree the entries were made from
  int bits = 0;                          // bits indexed: entries holds 1 << bits
  bool complete = false;                 // every code ends within `bits` bits
  std::vector<Entry> entries;
  // The same entries as two byte tables: the decoder's next step waits only for the
  // length.
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint8_t> values;
};

namespace detail {
// Fills the entries whose low depth bits are `prefix`, reached at `node` after them.
inline void fill_lookup(const PredictiveTree& tree, PredictiveLookup& lookup, unsigned node,
                        int depth, unsigned prefix) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const unsigned code = prefix | (bit << depth);
    std::uint8_t next = 0;
    if (tree_step(tree, node, bit, next)) {
      // Every entry that begins with this code: its other bits are those of the next code.
      const auto length = static_cast<std::uint8_t>(depth + 1);
      for (std::size_t b = code; b < lookup.entries.size(); b += std::size_t{1} << length) {
        lookup.entries[b] = {next, length};
      }
    } else if (depth + 1 == lookup.bits) {
      lookup.entries[code] = {next, 0};
    } else {
      fill_lookup(tree, lookup, next, depth + 1, code);
    }
  }
}
}  // namespace detail

inline void build_lookup(const PredictiveTree& tree, PredictiveLookup& lookup) {
  const int depth = tree_depth(tree);
  lookup.tree = &tree;
  lookup.bits = std::min(depth, kLookupBits);
  lookup.complete = depth <= kLookupBits;
  lookup.entries.assign(std::size_t{1} << lookup.bits, PredictiveLookup::Entry{0, 0});
  detail::fill_lookup(tree, lookup, 0, 0, 0);
  lookup.lengths.resize(lookup.entries.size());
  lookup.values.resize(lookup.entries.size());
  for (std::size_t b = 0; b < lookup.entries.size(); ++b) {
    lookup.lengths[b] = lookup.entries[b].bits;
    lookup.values[b] = lookup.entries[b].value;
  }
}

// The position in the gathered predictive data: the current byte and the bits of it used.
// It never reads past the end of the data it is given.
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
    return decode(tree, count, [out](int i, std::uint8_t value) { out[i] = value; });
  }

  // Decodes up to `count` symbols with `tree`, handing each to `emit(i, symbol)` in order
  // (i from 0). Returns how many were decoded: fewer than `count` when the data ends
  // inside a code.
  template <typename Emit>
  [[nodiscard]] int decode(const PredictiveTree& tree, int count, Emit&& emit) {
    // The position is worked in locals: the bytes that `emit` writes could otherwise be
    // taken to change it.
    const std::uint8_t* const data = data_;
    const std::int64_t length = length_;
    const PredictiveLookup* const lookup =
        lookup_ != nullptr && lookup_->tree == &tree ? lookup_ : nullptr;
    std::int64_t pos = pos_;
    int used = used_;
    int done = 0;
    if (lookup != nullptr && lookup->complete) {
      // Away from the end of the data every code is one lookup; the last bytes go the
      // careful way below.
      const int bits = lookup->bits;
      if (bits <= 8) {
        done = whole_word_symbols<7>(*lookup, count, emit, pos, used);
      } else if (bits <= 11) {
        done = whole_word_symbols<5>(*lookup, count, emit, pos, used);
      } else if (bits <= 14) {
        done = whole_word_symbols<4>(*lookup, count, emit, pos, used);
      } else {
        done = whole_word_symbols<3>(*lookup, count, emit, pos, used);
      }
    }
    while (done < count) {
      unsigned node = 0;
      if (lookup != nullptr) {
        // Whole codes through the lookup, from a buffer of the next bits (first bit in bit
        // 0, `held` of them real), while at least lookup->bits real bits are held.
        const int lookup_bits = lookup->bits;
        const unsigned mask = (1u << lookup_bits) - 1;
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
          if (held < lookup_bits) {
            while (held <= 56 && next < length) {
              acc |= std::uint64_t{data[next++]} << held;
              held += 8;
            }
            if (held < lookup_bits) break;
          }
          const PredictiveLookup::Entry e = lookup->entries[acc & mask];
          if (e.bits == 0) {
            // A code longer than the lookup: its first lookup_bits bits are taken, and the
            // walk goes on from the node they reach.
            acc >>= lookup_bits;
            held -= lookup_bits;
            node = e.value;
            longer = true;
            break;
          }
          emit(done++, e.value);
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
          emit(done, next);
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

  // The data now lies at `data` (`length` bytes), without its first `dropped` bytes: the
  // position moves back by as many.
  void rebase(const std::uint8_t* data, std::int64_t length, std::int64_t dropped) {
    data_ = data;
    length_ = length;
    pos_ -= dropped;
  }

  const std::uint8_t* data() const { return data_; }
  std::int64_t length() const { return length_; }
  std::int64_t pos_ = 0;  // index of the current byte
  int used_ = 0;          // bits of the current byte already used (0 to 7)

 private:
  static std::uint64_t load_le64(const std::uint8_t* p) {
    return std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
           (std::uint64_t{p[3]} << 24) | (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40) |
           (std::uint64_t{p[6]} << 48) | (std::uint64_t{p[7]} << 56);
  }

  // Puts the state of a worked copy of an emitter back. An emitter that cannot be
  // assigned (a lambda) keeps no state of its own: what it captures by reference is
  // changed in place.
  template <typename Emit>
  static void keep(Emit& emit, const Emit& worked) {
    if constexpr (std::is_copy_assignable_v<Emit>) emit = worked;
  }

  // Whole codes through a complete lookup from 64-bit loads. `acc` holds the data's bits
  // from the position on; the first `held` of them belong to bytes before `next`, the rest
  // are the first bits of data[next...] (loaded again, with the same values, by the next
  // load). A load leaves at least 56 bits held: room for 56 / (lookup bits) codes.
  struct WordCursor {
    std::uint64_t acc = 0;
    std::int64_t next = 0;
    int held = 0;

    // Needs 8 bytes from `pos`.
    void start(const std::uint8_t* data, std::int64_t pos, int used) {
      acc = load_le64(data + pos) >> used;
      next = pos + 7;
      held = 56 - used;
    }
    // Needs 8 bytes from `next`.
    void load(const std::uint8_t* data) {
      acc |= load_le64(data + next) << held;
      next += (63 - held) >> 3;
      held |= 56;
    }
    std::uint8_t take(const std::uint8_t* lengths, const std::uint8_t* values, std::uint64_t mask) {
      const std::uint64_t i = acc & mask;
      const unsigned length = lengths[i];
      acc >>= length;
      held -= static_cast<int>(length);
      return values[i];
    }
    void finish(std::int64_t& pos, int& used) const {
      const std::int64_t bit_position = next * 8 - held;
      pos = bit_position >> 3;
      used = static_cast<int>(bit_position & 7);
    }
  };

  // Symbols through a complete lookup while 8 whole bytes can be loaded at once; moves
  // `pos` and `used` past them and returns how many were decoded.
  template <int kPerLoad, typename Emit>
  int whole_word_symbols(const PredictiveLookup& lookup, int count, Emit& emit, std::int64_t& pos,
                         int& used) const {
    const std::uint8_t* const data = data_;
    const std::int64_t length = length_;
    if (count <= 0 || pos + 8 > length) return 0;
    const std::uint8_t* const lengths = lookup.lengths.data();
    const std::uint8_t* const values = lookup.values.data();
    const std::uint64_t mask = (std::uint64_t{1} << lookup.bits) - 1;
    WordCursor c;
    c.start(data, pos, used);
    // Worked on a copy: the bytes the emitter writes could otherwise be taken to change it.
    auto local = emit;
    int done = 0;
    while (done < count && c.next + 8 <= length) {
      c.load(data);
      if (count - done >= kPerLoad) {
        for (int k = 0; k < kPerLoad; ++k) local(done + k, c.take(lengths, values, mask));
        done += kPerLoad;
      } else {
        while (done < count) local(done++, c.take(lengths, values, mask));
      }
    }
    keep(emit, local);
    c.finish(pos, used);
    return done;
  }

  // Two streams over the same data at once, a load of codes from each in turn, while both
  // want kPerLoad more and both can load 8 bytes: the two walks do not wait for each other.
  template <int kPerLoad, typename EmitA, typename EmitB>
  static void whole_word_pairs(const PredictiveLookup& lookup, int count, PredictiveStream& a,
                               EmitA& emit_a, PredictiveStream& b, EmitB& emit_b, int& done) {
    const std::uint8_t* const data = a.data_;
    const std::int64_t length = a.length_;
    if (count - done < kPerLoad || a.pos_ + 8 > length || b.pos_ + 8 > length) return;
    const std::uint8_t* const lengths = lookup.lengths.data();
    const std::uint8_t* const values = lookup.values.data();
    const std::uint64_t mask = (std::uint64_t{1} << lookup.bits) - 1;
    WordCursor ca;
    WordCursor cb;
    ca.start(data, a.pos_, a.used_);
    cb.start(data, b.pos_, b.used_);
    auto local_a = emit_a;
    auto local_b = emit_b;
    int d = done;
    while (count - d >= kPerLoad && ca.next + 8 <= length && cb.next + 8 <= length) {
      ca.load(data);
      cb.load(data);
      for (int k = 0; k < kPerLoad; ++k) {
        local_a(d + k, ca.take(lengths, values, mask));
        local_b(d + k, cb.take(lengths, values, mask));
      }
      d += kPerLoad;
    }
    keep(emit_a, local_a);
    keep(emit_b, local_b);
    ca.finish(a.pos_, a.used_);
    cb.finish(b.pos_, b.used_);
    done = d;
  }

 public:
  // Decodes up to `count` symbols from each of two streams over the same data with the same
  // lookup, as a.decode and b.decode would one after the other, but with the two walks
  // interleaved. Sets the counts decoded (fewer than `count` where the data ends).
  template <typename EmitA, typename EmitB>
  static void decode_pair(const PredictiveTree& tree, int count, PredictiveStream& a,
                          EmitA&& emit_a, int& done_a, PredictiveStream& b, EmitB&& emit_b,
                          int& done_b) {
    int done = 0;
    const PredictiveLookup* const lookup = a.lookup_;
    if (lookup != nullptr && lookup == b.lookup_ && lookup->tree == &tree && lookup->complete &&
        a.data_ == b.data_ && a.length_ == b.length_) {
      const int bits = lookup->bits;
      if (bits <= 8) {
        whole_word_pairs<7>(*lookup, count, a, emit_a, b, emit_b, done);
      } else if (bits <= 11) {
        whole_word_pairs<5>(*lookup, count, a, emit_a, b, emit_b, done);
      } else if (bits <= 14) {
        whole_word_pairs<4>(*lookup, count, a, emit_a, b, emit_b, done);
      } else {
        whole_word_pairs<3>(*lookup, count, a, emit_a, b, emit_b, done);
      }
    }
    // The rest of each, one stream at a time.
    const int from = done;
    done_a = from + a.decode(tree, count - from,
                             [&emit_a, from](int i, std::uint8_t v) { emit_a(from + i, v); });
    done_b = from + b.decode(tree, count - from,
                             [&emit_b, from](int i, std::uint8_t v) { emit_b(from + i, v); });
  }

 private:
  const std::uint8_t* data_;
  std::int64_t length_;
  const PredictiveLookup* lookup_ = nullptr;
};

enum class LineResult { kOk, kLostSync, kEndOfData };

// Forms the pixels of a predicted line as its symbols come, all sums modulo 256: mode 1
// from the pixels to the left, 2 from the line above, 3 from both. `above` is updated
// where it is used.
template <int kMode>
struct PixelFormer {
  std::uint8_t* current;
  std::uint8_t* above;
  std::uint8_t sum = 0;
  void operator()(int x, std::uint8_t s) {
    if constexpr (kMode == 1) {
      sum = static_cast<std::uint8_t>(sum + s);
      current[x] = sum;
    } else if constexpr (kMode == 2) {
      const auto pixel = static_cast<std::uint8_t>(s + above[x]);
      current[x] = pixel;
      above[x] = pixel;
    } else {
      sum = static_cast<std::uint8_t>(sum + s);
      const auto pixel = static_cast<std::uint8_t>(sum + above[x]);
      current[x] = pixel;
      above[x] = pixel;
    }
  }
};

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

// ---- Decoding an image a block of lines at a time ----

// Gives the gathered predictive data in order: up to `room` bytes at `into`. Returns the
// bytes given; 0 once the data is used up.
using PredictiveSource = std::function<std::int64_t(std::uint8_t* into, std::int64_t room)>;
// Takes the next `count` decoded lines, `width` bytes each, one after another at `lines`.
using PredictiveSink = std::function<void(const std::uint8_t* lines, int count)>;

// Decodes as predictive_decomp_main does, with the tree of the last decodeTable call, and
// hands the lines to `sink` in blocks as they are decoded instead of keeping the image:
// one run of a PredictiveImageDecoder (camera/detail/predictive_image_decoder.h). The data
// is `length` bytes: `data` itself when `source` is null, else taken from `source` a window
// at a time. Block and window sizes come from camera_state(). False (nothing yielded) when
// memory runs out: 1019, 1020. The three out pointers must be set; `error` is set only
// when there is one, and `error_count` grows by the errors counted.
[[nodiscard]] bool predictive_decode_lines(const std::uint8_t* data, std::int64_t length,
                                           const PredictiveSource* source, int lines, int width,
                                           int sync_pattern, int horizontal, int vertical,
                                           const PredictiveSink& sink, int* lines_decoded,
                                           int* error, int* error_count);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_PREDICTIVE_H
