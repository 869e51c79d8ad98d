// Compile-time construction of the camera's complete prefix codes: fixed codes are placed
// first, then every other entry, in order of likelihood, gets a code length that grows
// slowly down the list, and the lengths are adjusted until the code fills the whole code
// space (every bit sequence decodes).
#ifndef VORNEX_CAMERA_DETAIL_CODE_BUILDER_H
#define VORNEX_CAMERA_DETAIL_CODE_BUILDER_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornex::camera {

// An entry with a fixed code, the code written in reading order ("0110": 0 is read first).
struct FixedCode {
  int entry;
  const char* bits;
};

template <std::size_t N>
struct BuiltCode {
  std::array<std::uint32_t, N> code{};  // bit 0 is read first
  std::array<std::uint8_t, N> length{};
  bool ok = false;
};

namespace code_builder {

struct FreeNode {
  std::uint32_t prefix;
  int depth;
};

struct FreeList {
  std::array<FreeNode, 2048> nodes{};
  int count = 0;
  bool overflow = false;
  constexpr void add(std::uint32_t prefix, int depth) {
    if (count == static_cast<int>(nodes.size())) {
      overflow = true;
      return;
    }
    nodes[static_cast<std::size_t>(count++)] = FreeNode{prefix, depth};
  }
  constexpr void remove(int i) {
    nodes[static_cast<std::size_t>(i)] = nodes[static_cast<std::size_t>(--count)];
  }
};

constexpr std::uint32_t low_mask(int bits) {
  return bits >= 32 ? 0xFFFFFFFFu : ((std::uint32_t{1} << bits) - 1u);
}

// Takes the code `code` of `length` bits out of the free node `i`, leaving its siblings on
// the path free.
constexpr void carve(FreeList& list, int i, std::uint32_t code, int length) {
  const int depth = list.nodes[static_cast<std::size_t>(i)].depth;
  list.remove(i);
  for (int k = depth; k < length; ++k) {
    list.add((code & low_mask(k)) | ((~code & (std::uint32_t{1} << k))), k + 1);
  }
}

}  // namespace code_builder

// Builds a complete prefix code of N entries with codes of at most `max_length` bits.
// `fixed` entries get their given codes. The other entries, taken in the order of
// `priority` (which lists every entry once, fixed ones included and skipped), get lengths
// from `start_length` upward, one bit longer every `step` entries. `ok` is false when the
// wanted code cannot be built.
template <std::size_t N, std::size_t F>
constexpr BuiltCode<N> build_prefix_code(const std::array<FixedCode, F>& fixed,
                                         const std::array<int, N>& priority, int max_length,
                                         int start_length, int step) {
  using code_builder::FreeList;
  BuiltCode<N> out{};
  FreeList free_list{};
  free_list.add(0, 0);
  std::array<bool, N> is_fixed{};

  for (const FixedCode& f : fixed) {
    std::uint32_t code = 0;
    int length = 0;
    for (const char* p = f.bits; *p != '\0'; ++p, ++length) {
      if (*p == '1') code |= std::uint32_t{1} << length;
    }
    int found = -1;
    for (int i = 0; i < free_list.count; ++i) {
      const auto& node = free_list.nodes[static_cast<std::size_t>(i)];
      if (node.depth <= length && (code & code_builder::low_mask(node.depth)) == node.prefix) {
        found = i;
        break;
      }
    }
    if (found < 0 || f.entry < 0 || f.entry >= static_cast<int>(N)) return out;
    code_builder::carve(free_list, found, code, length);
    out.code[static_cast<std::size_t>(f.entry)] = code;
    out.length[static_cast<std::size_t>(f.entry)] = static_cast<std::uint8_t>(length);
    is_fixed[static_cast<std::size_t>(f.entry)] = true;
  }

  // The space left, in units of one code of max_length bits.
  std::uint64_t space = 0;
  for (int i = 0; i < free_list.count; ++i) {
    space += std::uint64_t{1} << (max_length - free_list.nodes[static_cast<std::size_t>(i)].depth);
  }
  std::array<int, N> rest{};
  std::array<int, N> lengths{};
  int rest_count = 0;
  for (int e : priority) {
    if (!is_fixed[static_cast<std::size_t>(e)]) rest[static_cast<std::size_t>(rest_count++)] = e;
  }
  auto units = [max_length](int length) { return std::uint64_t{1} << (max_length - length); };

  // Wanted lengths grow one bit every `step` entries; they are cut at the shortest common
  // tail length T that still fits the space, and the space left over is filled by giving
  // the first entries of that tail one bit less (each of those adds one tail unit, and the
  // leftover is less than one unit per tail entry, as T - 1 did not fit).
  auto wanted = [&](int i) {
    const int length = start_length + i / step;
    return length < max_length ? length : max_length;
  };
  auto kraft = [&](int tail) {
    std::uint64_t sum = 0;
    for (int i = 0; i < rest_count; ++i) {
      const int w = wanted(i);
      sum += units(w < tail ? w : tail);
    }
    return sum;
  };
  int tail = start_length;
  while (tail < max_length && kraft(tail) > space) ++tail;
  const std::uint64_t used = kraft(tail);
  if (used > space) return out;
  std::uint64_t shorter = (space - used) / units(tail);
  if ((space - used) % units(tail) != 0) return out;
  for (int i = 0; i < rest_count; ++i) {
    int length = wanted(i) < tail ? wanted(i) : tail;
    if (length == tail && shorter > 0) {
      if (tail - 1 < start_length) return out;
      --length;
      --shorter;
    }
    lengths[static_cast<std::size_t>(i)] = length;
  }
  if (shorter != 0) return out;

  // Hand out the codes, shortest first, each from the deepest free node that holds it.
  for (int i = 0; i < rest_count; ++i) {
    const int length = lengths[static_cast<std::size_t>(i)];
    int best = -1;
    for (int j = 0; j < free_list.count; ++j) {
      const int depth = free_list.nodes[static_cast<std::size_t>(j)].depth;
      if (depth <= length &&
          (best < 0 || depth > free_list.nodes[static_cast<std::size_t>(best)].depth)) {
        best = j;
      }
    }
    if (best < 0) return out;
    const std::uint32_t code = free_list.nodes[static_cast<std::size_t>(best)].prefix;
    code_builder::carve(free_list, best, code, length);
    const auto e = static_cast<std::size_t>(rest[static_cast<std::size_t>(i)]);
    out.code[e] = code;
    out.length[e] = static_cast<std::uint8_t>(length);
  }
  out.ok = free_list.count == 0 && !free_list.overflow;
  return out;
}

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_CODE_BUILDER_H
