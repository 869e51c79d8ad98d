// The plan builder's rules for tables, arrays, collections and other groups of fields,
// private to the conversion subsystem: the hooks that RylCreateSDT and RylBuildSDTNode
// call.
#ifndef VORNEX_CONVERT_DETAIL_TABLE_PLANS_H
#define VORNEX_CONVERT_DETAIL_TABLE_PLANS_H

#include <cstdint>

#include "convert/convert.h"

namespace vornex {

// Pastes the row prefix and suffix SPAREs of a table-like object and moves its columns
// and containers past the prefix. False after reporting.
[[nodiscard]] bool plan_row_prefix_suffix(TEVTREE* table, std::int32_t prefix, std::int32_t suffix);

// For a TABLE stored column by column: rewrites its columns and row counts so that the
// whole table is planned as one row whose columns are runs of values (OLD_ROWS keeps the
// row count for the label update). Other objects are left as they are. False after
// reporting.
[[nodiscard]] bool rearrange_column_major(TEVTREE* table);

// The group step of RylBuildSDTNode for a node with planned children whose plan node is
// already attached: 0, 1 after reporting, -1 when a table's keywords could not be read.
int build_group_node(TEVTREE* node, std::int32_t object_class);

// The layout of a BIT_ELEMENT leaf (source offset, size and repetitions).
enum class BitElementPlan {
  kPlanned,   // the element carries its run's field; conversion parameters follow
  kReleased,  // a later element of the run carries it: the element is not planned
  kFailed,    // reported
};
[[nodiscard]] BitElementPlan plan_bit_element(TEVTREE* node, SDT_node* s);

// True for a COLUMN with both ITEMS and ITEM_OFFSET keywords.
[[nodiscard]] bool is_item_offset_column(TEVTREE* node);
// The leaf step of RylBuildSDTNode for such a column (its plan node attached, its source
// type set): 0, or 1 after reporting.
int plan_item_offset_column(TEVTREE* node, int src_format, int dst_format);

}  // namespace vornex

#endif  // VORNEX_CONVERT_DETAIL_TABLE_PLANS_H
