// Public face of the Huffman first-difference (HFD) decoder: the decoding tree built from
// an image's encoding histogram, and the decoding of one compressed line. Finding and
// reading the histogram is the object access library's (RyReadHistogram in access/ry.h).
#ifndef VORNEX_DECODERS_HFD_H
#define VORNEX_DECODERS_HFD_H

#include <cstdint>

// A node of the decoding tree.
struct HFD_node {
  HFD_node* left;      // followed on a 0 bit
  std::int16_t value;  // leaf: the code value 1 to 512; inner node: -1
  HFD_node* right;     // followed on a 1 bit
};

// Builds the decoding tree from the first 511 host 4-byte counts of `counts`, a block of
// `counts_bytes` bytes (the histogram record's data_ptr and size). Returns the root
// (release with RylFreeHFDTree), or null after a reported error: fewer than 511 counts in
// the block, or fewer than two non-zero counts (no usable code).
HFD_node* RylCreateHFDTree(const unsigned char* counts, std::int32_t counts_bytes);

// Decodes one compressed line of *src_len bytes into at most *dst_len bytes of `dst`.
// Returns 1 after decoding (a short line leaves the rest of dst as it was), 0 after a
// reported error (lengths not positive, or a null argument). Neither length is changed.
int RylHFDDecompress(const unsigned char* src, unsigned char* dst, std::int32_t* src_len,
                     std::int32_t* dst_len, const HFD_node* tree);

// Releases every node of the tree; a null tree is ignored.
void RylFreeHFDTree(HFD_node* tree);

#endif  // VORNEX_DECODERS_HFD_H
