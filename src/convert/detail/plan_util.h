// Small helpers shared by the plan builders of images, histograms, tables and groups.
#ifndef VORNEX_CONVERT_DETAIL_PLAN_UTIL_H
#define VORNEX_CONVERT_DETAIL_PLAN_UTIL_H

#include <cstdint>

#include "access/ry.h"
#include "convert/convert.h"

namespace vornex::plan {

// The plan node hung on a label node, or null.
inline SDT_node* plan_of(const TEVTREE* node) {
  return node != nullptr ? static_cast<SDT_node*>(node->app_slot1) : nullptr;
}

inline bool fits32(long long v) { return v >= -2147483647LL - 1 && v <= 2147483647LL; }

// The value of an integer keyword of the node (messages as RyKwdValuetoLong gives them).
[[nodiscard]] inline bool read_long(const char* name, TEVTREE* node, std::int32_t& out) {
  return RyKwdValuetoLong(name, node, &out) == 0;
}

}  // namespace vornex::plan

#endif  // VORNEX_CONVERT_DETAIL_PLAN_UTIL_H
