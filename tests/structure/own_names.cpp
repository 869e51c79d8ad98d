// A program with functions of its own named like the camera's, the driver's and the
// Clementine decoder's internal ones. It links every library and calls into each of those
// subsystems, so that their objects are linked in beside these: it builds only while the
// libraries keep such names to themselves.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "camera/zan.h"
#include "decoders/clementine.h"
#include "driver/scaling.h"

int reorder(int x) { return x + 1; }
int readBits(int x) { return x + 2; }
int initBlock(int x) { return x + 3; }
int CheckSum(int x) { return x + 4; }
int decodeTable(int x) { return x + 5; }
int TrimChar(int x) { return x + 6; }
int WriteJpeg(int x) { return x + 7; }
int MinMax16(int x) { return x + 8; }
int clmdcmp(int x) { return x + 9; }
int decomp_clementine(int x) { return x + 10; }
int PrepareInputFile(int x) { return x + 11; }
int binrep_descriptions = 12;

int main() {
  const int own = reorder(0) + readBits(0) + initBlock(0) + CheckSum(0) + decodeTable(0) +
                  TrimChar(0) + WriteJpeg(0) + MinMax16(0) + clmdcmp(0) + decomp_clementine(0) +
                  PrepareInputFile(0) + binrep_descriptions;
  // The libraries' own functions of those names, reached through their namespaces.
  std::int16_t block[256] = {};
  block[1] = 5;
  vornex::camera::reorder(block);
  int error = 0;
  const int table = vornex::camera::initBlock(&error);
  const unsigned char samples[4] = {1, 0, 3, 0};
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  vornex::driver::MinMax16(samples, 1, 2, &lo, &hi, 0);
  if (std::FILE* empty = std::tmpfile()) {
    unsigned char pixels[8] = {};
    (void)vornex::decoders::decomp_clementine(pixels, 1, 8, empty);
    std::fclose(empty);
  }
  if (own != 78 || table != 0 || hi != 3) {
    std::fprintf(stderr, "own_names: own %d, initBlock %d, maximum %d\n", own, table, hi);
    return 1;
  }
  return 0;
}
