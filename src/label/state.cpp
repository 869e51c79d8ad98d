// The label library's process-wide state and its text and node allocation.
#include <cstring>
#include <limits>

#include "access/ry.h"
#include "common/report.h"
#include "label/detail/label_internal.h"

namespace vornex::label {

namespace {
LabelState g_state;
}  // namespace

LabelState& state() { return g_state; }

void reset_state() { g_state = LabelState{}; }

char* copy_text(std::string_view text) {
  // The block is the text's length plus one; RyMalloc takes a 32-bit size.
  if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    die_text_out_of_memory();
  }
  auto* copy = static_cast<char*>(RyMalloc(static_cast<std::int32_t>(text.size() + 1)));
  if (copy == nullptr) die_text_out_of_memory();
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

char* copy_text_or_null(const char* text) {
  return text == nullptr ? nullptr : copy_text(std::string_view(text));
}

void* alloc_zeroed(std::size_t size) {
  void* block = RyMalloc(static_cast<std::int32_t>(size));
  if (block == nullptr) die_text_out_of_memory();
  std::memset(block, 0, size);
  return block;
}

}  // namespace vornex::label
