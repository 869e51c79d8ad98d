// The range pass and the mapping of rows on several threads.
#include "driver/parallel.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "driver/detail/workers.h"

namespace vornex::driver {
namespace {

// Below this many samples a second thread costs more than it saves.
constexpr std::size_t kSamplesPerRun = 64 * 1024;

}  // namespace

void observe_band(SampleMap& map, const unsigned char* samples, std::size_t count, int threads) {
  const std::size_t runs = std::min<std::size_t>(threads > 1 ? threads : 1, count / kSamplesPerRun);
  std::vector<std::unique_ptr<SampleMap>> parts;
  for (std::size_t i = 0; runs > 1 && i < runs; ++i) {
    std::unique_ptr<SampleMap> part = map.range_part();
    if (part == nullptr) break;
    parts.push_back(std::move(part));
  }
  if (parts.size() < 2 || parts.size() != runs) {
    map.observe(samples, count);
    return;
  }
  // Runs of whole cache lines of samples, the last one taking what is left.
  const std::size_t bytes = static_cast<std::size_t>(map.sample_bits() / 8);
  const std::size_t run = (count / runs + 63) / 64 * 64;
  parallel_for(threads, runs, [&](std::size_t i) {
    const std::size_t first = std::min(count, i * run);
    const std::size_t end = i + 1 == runs ? count : std::min(count, first + run);
    if (end > first) parts[i]->observe(samples + first * bytes, end - first);
  });
  for (const std::unique_ptr<SampleMap>& part : parts) map.merge_range(*part);
}

void map_rows(SampleMap& map, unsigned char* rows, std::size_t count, std::size_t width,
              std::size_t stride, int threads) {
  const std::size_t rows_per_run =
      std::max<std::size_t>(1, kSamplesPerRun / std::max<std::size_t>(1, width));
  const std::size_t runs = (count + rows_per_run - 1) / rows_per_run;
  parallel_for(threads, runs, [&](std::size_t i) {
    const std::size_t end = std::min(count, (i + 1) * rows_per_run);
    for (std::size_t y = i * rows_per_run; y < end; ++y) map.map(rows + y * stride, width);
  });
}

std::int32_t rows_per_band(std::size_t width, int threads) {
  if (threads <= 1) return 1;
  // Four runs a thread.
  const std::size_t samples = kSamplesPerRun * 4 * static_cast<std::size_t>(threads);
  return static_cast<std::int32_t>(
      std::clamp<std::size_t>(samples / std::max<std::size_t>(1, width), 1, 65536));
}

}  // namespace vornex::driver
