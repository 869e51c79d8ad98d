// Test encoder for Huffman first-difference (HFD) lines.
#include "support/hfd_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vornex::test {

namespace {

// Turns lines of pixels into Huffman-coded first differences. The histogram of differences feeds
// hfd_codes, which joins these nodes into one tree and lets collect read each leaf's path as its
// code; hfd_encode_line then looks the codes up. Counting and coding must compute a value with the
// same formula, because a value that was never counted has no code and makes hfd_encode_line
// throw.
struct Node {
  std::int64_t count = 0;
  int value = -1;  // leaf value, or -1
  std::unique_ptr<Node> zero;
  std::unique_ptr<Node> one;
};

// Joined nodes keep value -1 and have both children, so the recursion needs no null check and ends
// at the leaves.
void collect(const Node& node, const std::string& prefix, std::vector<std::string>& codes) {
  if (node.value > 0) {
    codes[static_cast<std::size_t>(node.value)] = prefix;
    return;
  }
  collect(*node.zero, prefix + "0", codes);
  collect(*node.one, prefix + "1", codes);
}

}  // namespace

HfdCounts hfd_histogram(const std::vector<std::vector<std::uint8_t>>& lines) {
  HfdCounts counts{};
  for (const auto& line : lines) {
    for (std::size_t i = 1; i < line.size(); ++i) {
      // Ranges from 1 (0 then 255) to 511 (255 then 0), so value - 1 stays inside the 511 entries.
      const int value = 256 + line[i - 1] - line[i];
      ++counts[static_cast<std::size_t>(value - 1)];
    }
  }
  return counts;
}

std::vector<std::string> hfd_codes(const HfdCounts& counts) {
  // The list ordered by count; among equal counts leaves keep their value order.
  std::vector<std::unique_ptr<Node>> list;
  for (int v = 1; v <= 512; ++v) {
    auto n = std::make_unique<Node>();
    n->count = v <= 511 ? counts[static_cast<std::size_t>(v - 1)] : 0;
    n->value = v;
    // Unused values get no leaf and keep an empty code; 512 has no entry in the counts, so it is
    // left out too.
    if (n->count != 0) list.push_back(std::move(n));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->count < b->count; });
  if (list.size() < 2) throw std::logic_error("fewer than two values in use");
  // With counts 1, 2, 1 for 255, 256, 257, the first join takes 255 and 257 and goes before 256 (2
  // >= 2), giving the codes 00, 1 and 01.
  while (list.size() >= 2) {
    auto joined = std::make_unique<Node>();
    joined->count = list[0]->count + list[1]->count;
    joined->zero = std::move(list[0]);
    joined->one = std::move(list[1]);
    list.erase(list.begin(), list.begin() + 2);
    // Before the first pair whose count is not smaller.
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const auto& n) { return n->count >= joined->count; });
    list.insert(at, std::move(joined));
  }
  std::vector<std::string> codes(513);
  collect(*list[0], "", codes);
  return codes;
}

std::vector<std::uint8_t> hfd_encode_line(const std::vector<std::uint8_t>& pixels,
                                          const std::vector<std::string>& codes, int pad_bit) {
  std::vector<std::uint8_t> out;
  if (pixels.empty()) return out;
  out.push_back(pixels[0]);
  std::string bits;
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const int value = 256 + pixels[i - 1] - pixels[i];
    const std::string& code = codes[static_cast<std::size_t>(value)];
    if (code.empty()) throw std::logic_error("value without a code");
    bits += code;
  }
  while (bits.size() % 8 != 0) bits += pad_bit != 0 ? '1' : '0';
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t b = 0;
    for (std::size_t j = 0; j < 8; ++j)
      b = static_cast<std::uint8_t>((b << 1) | (bits[i + j] - '0'));
    out.push_back(b);
  }
  return out;
}

std::vector<std::uint8_t> hfd_count_bytes(const HfdCounts& counts) {
  std::vector<std::uint8_t> out(counts.size() * 4);
  std::memcpy(out.data(), counts.data(), out.size());
  return out;
}

}  // namespace vornex::test
