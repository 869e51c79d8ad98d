// Public face of the GIF codec: counted reads, colour maps, extensions and data blocks of
// a GIF file, and the LZW decoder that turns one image's data into colour indices. The
// label of a GIF file and the reading of its images into records are made from these by
// the object access library (access/gif_files.h).
#ifndef VORNEX_DECODERS_GIF_H
#define VORNEX_DECODERS_GIF_H

#include <cstdint>
#include <cstdio>
#include <memory>

// Codes past the 4096-entry string table are never formed.
constexpr int RY_GIF_MAX_LZW_BITS = 12;

// Reads n bytes into buffer and adds the bytes read to the byte counter; returns the count.
std::int32_t RylGifReadOK(std::FILE* file, unsigned char* buffer, std::int32_t n);
// Reads n (at most 256) RGB triples into the red, green and blue planes of map. 0, or 1
// after "RylGifReadColorMap: bad colormap".
int RylGifReadColorMap(std::FILE* file, std::int32_t n, unsigned char map[3][256]);
// Skips every data block of an extension up to the zero-length block or an error; 0.
int RylGifDoExtension(std::FILE* file, int label);
// Reads one data block (count byte, then count bytes) into buffer (at least 256 bytes).
// The count, or -1 after a reported error.
int RylGifGetDataBlock(std::FILE* file, unsigned char* buffer);
// Decodes one image's LZW data from its minimum code size byte. With ignore set the
// pixels are discarded and null is returned; otherwise a new RyMalloc block of width x
// height colour indices (the caller owns it; pixels never reached are 0), or null after a
// reported error.
unsigned char* RylGifReadImage(std::FILE* file, std::int32_t width, std::int32_t height,
                               int interlace, int ignore);
// With init set, starts a new image with the given minimum code size (0, or -1 when the
// size is not usable). Otherwise the next pixel (0 to 255), or a negative value at the end
// of the data.
int RylGifLWZReadByte(std::FILE* file, int init, int input_code_size);
// With init set, starts a new code sequence (0). Otherwise the next code of code_size bits,
// least significant bit first, or -1 when the data blocks are used up or unreadable.
int RylGifGetCode(std::FILE* file, int code_size, int init);

namespace vornex {

// Forgets the byte counter and the LZW and code reader state (a new GIF starts clean).
void reset_gif_state();
// Bytes read through RylGifReadOK since the last reset.
[[nodiscard]] long gif_byte_count();

// The decoding of one image's colour indices a span at a time, by which RylGifReadImage
// reads every image. The decoder's state is process-wide: one image is decoded at a time
// from gif_begin_image to gif_end_image, or several by turns (GifDecoderState below).
//
// Reads the minimum code size byte at the file's position, starts the decoder and checks
// that the image's data could hold width x height pixels. False after RylGifReadImage's
// message.
[[nodiscard]] bool gif_begin_image(std::FILE* file, std::int32_t width, std::int32_t height);
// Decodes the next `count` colour indices in the file's order into `out`, which the caller
// has filled with 0. False when the data end first (the rest of `out` stays 0, and the
// data are over).
bool gif_decode_span(std::FILE* file, unsigned char* out, std::int64_t count);
// After the last span, or once the data ended: reports data left over.
void gif_end_image(std::FILE* file);

// A decoder state kept aside (at first that of a decoder not yet begun), so that several
// images, or one image at several places, can be decoded by turns: each swaps its own state
// in while it decodes and out again after.
class GifDecoderState {
 public:
  GifDecoderState();
  ~GifDecoderState();
  GifDecoderState(const GifDecoderState&) = delete;
  GifDecoderState& operator=(const GifDecoderState&) = delete;
  // Exchanges the kept state with the process-wide one.
  void swap();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace vornex

#endif  // VORNEX_DECODERS_GIF_H
