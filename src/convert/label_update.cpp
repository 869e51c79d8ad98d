// Rewrites a planned label copy after conversion so that it describes the converted data,
// and removes its plan.
#include <cstdint>

#include "common/public_call.h"
#include "convert/convert.h"

namespace {

// Turns planning results into label keywords: each node's plan hangs at app_slot1, and its
// destination type, size and offset are written back before the plan is released. One entry point
// treats the top object: it sets the interchange format, folds an IMAGE_LINE column into its
// image, walks the tree and then undoes column-major scaling. The other treats a single node and
// picks the keywords by object class. Children must be updated before their parent, since an
// ITEM_OFFSET column reads its last child's new keywords and a table counts the children that
// remain.
SDT_node* plan_of(const TEVTREE* node) {
  return node != nullptr ? static_cast<SDT_node*>(node->app_slot1) : nullptr;
}

const char* format_text(int dst_format) {
  return dst_format == RY_ASCII_INTERCHANGE ? "ASCII" : "BINARY";
}

bool has_keyword(TEVTREE* node, const char* name) {
  return TevFindKeyword(node, name, "*", 0, TEV_SCOPE_THIS_OBJECT) != nullptr;
}

bool named(TEVTREE* node, const char* name) {
  char* value = nullptr;
  return RyKwdValuetoStr("NAME", node, &value) == 0 && TevWildcardMatch(name, value) == 1;
}

bool is_table_like(std::int32_t cls) {
  return cls == RY_GAZETTEER || cls == RY_PALETTE || cls == RY_SERIES || cls == RY_SPECTRUM ||
         cls == RY_TABLE;
}

std::int8_t complex_partner(std::int8_t real) {
  switch (real) {
    case RY_IEEE_REAL:
      return RY_IEEE_COMPLEX;
    case RY_PC_REAL:
      return RY_PC_COMPLEX;
    case RY_VAX_REAL:
      return RY_VAX_COMPLEX;
    case RY_VAXG_REAL:
      return RY_VAXG_COMPLEX;
    case RY_IBM_REAL:
      return RY_IBM_COMPLEX;
    default:
      return real;
  }
}

// A complex field was planned as two reals per value: its counts and type are put back.
void restore_complex(SDT_node* s) {
  // The source side still carries the complex type, while the destination holds the real type
  // chosen for the halves, so the source decides.
  const std::int8_t t = s->src.KAL_data_type;
  if (t != RY_IEEE_COMPLEX && t != RY_IBM_COMPLEX && t != RY_PC_COMPLEX && t != RY_VAX_COMPLEX &&
      t != RY_VAXG_COMPLEX) {
    return;
  }
  // Ten complex values planned as 20 reals of 4 bytes become 10 repetitions of 8 bytes again; the
  // product, 80, stays the same.
  s->total_repetitions /= 2;
  s->src.size *= 2;
  s->dst.size *= 2;
  s->dst.KAL_data_type = complex_partner(s->dst.KAL_data_type);
}

std::int32_t count_children(const TEVTREE* node) {
  std::int32_t n = 0;
  for (const TEVTREE* c = node->first_child; c != nullptr; c = c->right) ++n;
  return n;
}

// Undoes the one-row planning of a column-major table.
void restore_column_major(TEVTREE* table) {
  std::int32_t old_rows = 0;
  // A missing or non-positive OLD_ROWS ends the work here, which also keeps the divisions below
  // from dividing by zero.
  if (RyGetObjectClass(table) != RY_TABLE || RyGetTableStorageType(table) != RY_COLUMN_MAJOR ||
      RyKwdValuetoLong("OLD_ROWS", table, &old_rows) != 0 || old_rows < 1) {
    return;
  }
  RyLongtoKwdValue("ROWS", table, old_rows);
  // Without OLD_ROWS a second call returns early instead of dividing the figures again.
  RyDeleteKwd("OLD_ROWS", table);
  std::int32_t v = 0;
  if (RyKwdValuetoLong("ROW_BYTES", table, &v) == 0)
    RyLongtoKwdValue("ROW_BYTES", table, v / old_rows);
  // Every column's start was scaled, the first one's included.
  for (TEVTREE* c = table->first_child; c != nullptr; c = c->right) {
    if (RyKwdValuetoLong("START_BYTE", c, &v) == 0) {
      // START_BYTE counts from 1, so the offset is scaled without that 1: with 100 rows, 401
      // becomes 400 / 100 + 1 = 5.
      RyLongtoKwdValue("START_BYTE", c, (v - 1) / old_rows + 1);
    }
    if (RyKwdValuetoLong("BYTES", c, &v) == 0) RyLongtoKwdValue("BYTES", c, v / old_rows);
    if (RyKwdValuetoLong("ITEMS", c, &v) == 0) RyLongtoKwdValue("ITEMS", c, v / old_rows);
  }
}

void update_item_offset_column(TEVTREE* node, const SDT_node* s) {
  RyDeleteKwd("ITEM_OFFSET", node);
  RyLongtoKwdValue("START_BYTE", node, s->dst.start_offset + 1);
  // The last-item node built for the column is its last child, already updated.
  TEVTREE* last = node->last_child;
  char* type = nullptr;
  std::int32_t bytes = 0;
  if (last != nullptr && RyKwdValuetoStr("DATA_TYPE", last, &type) == 0 && type != nullptr) {
    RyStrtoKwdValue("DATA_TYPE", node, type);
  }
  if (last != nullptr && RyKwdValuetoLong("BYTES", last, &bytes) == 0) {
    RyLongtoKwdValue("ITEM_BYTES", node, bytes);
  }
  std::int32_t items = 0;
  // ITEM_BYTES is read back after the update above, so BYTES uses the converted item size; the
  // product is formed in 64 bits before it is narrowed.
  if (RyKwdValuetoLong("ITEMS", node, &items) == 0 &&
      RyKwdValuetoLong("ITEM_BYTES", node, &bytes) == 0) {
    RyLongtoKwdValue("BYTES", node,
                     static_cast<std::int32_t>(static_cast<long long>(items) * bytes));
  }
  // Cutting the first child moves the next one to the front, which ends the loop; last must not be
  // used after it.
  while (node->first_child != nullptr) {
    TEVTREE* child = TevCutObject(node->first_child);
    RylFreeSDT(child);
  }
}

}  // namespace

static int ryl_update_label_from_sdt(TEVTREE* node, int dst_format) {
  if (node == nullptr) return 0;
  const char* text = format_text(dst_format);
  if (has_keyword(node, "INTERCHANGE_FORMAT")) {
    RyStrtoKwdValue("INTERCHANGE_FORMAT", node, text);
  } else {
    TEVKWD* k = TevNewKeyword("INTERCHANGE_FORMAT", text, nullptr, nullptr, nullptr, 0);
    if (node->first_kwd != nullptr) {
      TevPasteKeywordBefore(k, node->first_kwd);
    } else {
      TevPasteKeyword(k, node);
    }
  }
  if (RyGetObjectClass(node) == RY_IMAGE && node->first_child != nullptr) {
    TEVTREE* line = nullptr;
    for (TEVTREE* c = node->first_child; c != nullptr && line == nullptr; c = c->right) {
      if (RyGetObjectClass(c) == RY_COLUMN && named(c, "IMAGE_LINE")) line = c;
    }
    if (line != nullptr) {
      // Spaced samples are described by the column's last item (the column itself only
      // gathers them).
      const SDT_node* ls = has_keyword(line, "ITEM_OFFSET") && line->last_child != nullptr
                               ? plan_of(line->last_child)
                               : plan_of(line);
      if (ls != nullptr) {
        RyStrtoKwdValue("SAMPLE_TYPE", node, RyTypeCodetoName(ls->dst.KAL_data_type));
        // The samples of the converted lines have the destination size, which differs from
        // the stored one for types narrowed on conversion.
        RyLongtoKwdValue("SAMPLE_BITS", node, ls->dst.size * 8);
      }
      // ls points into this subtree, so the keywords above are written before the line is cut and
      // freed.
      TevCutObject(line);
      RylFreeSDT(line);
      // With the slot cleared, a later node update of the image returns at once and leaves the
      // SAMPLE_TYPE and SAMPLE_BITS set above alone.
      RylFreeSDTNode(plan_of(node));
      node->app_slot1 = nullptr;
    }
  }
  RylWalkSDT(node, 1, -1, dst_format);
  // This has to come last: the node update writes START_BYTE, BYTES and ROW_BYTES from the one-row
  // plan, and those are the figures divided here.
  restore_column_major(node);
  return 0;
}

int RylUpdateLabelFromSDT(TEVTREE* node, int dst_format) {
  return vornex::public_call("RylUpdateLabelFromSDT", 1,
                             [&] { return ryl_update_label_from_sdt(node, dst_format); });
}

static int ryl_update_node_kwds_from_sdt(TEVTREE* node, int src_format, int dst_format) {
  (void)src_format;
  SDT_node* s = plan_of(node);
  // No plan means nothing to write, so a node already updated is left as it is and counts as
  // success.
  if (s == nullptr) return 0;
  // A destination size of 0 marks a field left out of the output, as SKIP plans it. The node goes
  // with its subtree, so a caller walking siblings must fetch the next one before this call.
  if (s->dst.size == 0) {
    if (node->parent != nullptr) {
      TevCutObject(node);
      RylFreeSDT(node);
    } else {
      // The top of the label belongs to the caller and stays; only its plan goes.
      RylFreeSDTNode(s);
      node->app_slot1 = nullptr;
    }
    return 0;
  }
  const char* text = format_text(dst_format);
  const std::int32_t cls = RyGetObjectClass(node);
  switch (cls) {
    case RY_ARRAY:
      RyLongtoKwdValue("START_BYTE", node, s->dst.start_offset + 1);
      RyStrtoKwdValue("INTERCHANGE_FORMAT", node, text);
      break;
    case RY_COLLECTION:
      RyLongtoKwdValue("BYTES", node, s->dst.size);
      RyLongtoKwdValue("START_BYTE", node, s->dst.start_offset + 1);
      RyStrtoKwdValue("INTERCHANGE_FORMAT", node, text);
      break;
    case RY_COLUMN:
      if (has_keyword(node, "ITEM_OFFSET")) {
        update_item_offset_column(node, s);
        break;
      }
      // Must precede the keywords below, which would otherwise describe one half of a complex
      // value in DATA_TYPE and ITEM_BYTES.
      restore_complex(s);
      RyStrtoKwdValue("DATA_TYPE", node, RyTypeCodetoName(s->dst.KAL_data_type));
      RyLongtoKwdValue("START_BYTE", node, s->dst.start_offset + 1);
      if (has_keyword(node, "ITEM_BYTES")) RyLongtoKwdValue("ITEM_BYTES", node, s->dst.size);
      RyLongtoKwdValue(
          "BYTES", node,
          static_cast<std::int32_t>(static_cast<long long>(s->dst.size) * s->total_repetitions));
      break;
    case RY_CONTAINER:
      RyLongtoKwdValue("START_BYTE", node, s->dst.start_offset + 1);
      // BYTES is the size of one repetition here, while for a column it covers all repetitions.
      RyLongtoKwdValue("BYTES", node, s->dst.size);
      RyLongtoKwdValue("REPETITIONS", node, s->total_repetitions);
      break;
    case RY_ELEMENT:
      restore_complex(s);
      RyLongtoKwdValue("START_BYTE", node, s->dst.start_offset + 1);
      RyStrtoKwdValue("DATA_TYPE", node, RyTypeCodetoName(s->dst.KAL_data_type));
      RyLongtoKwdValue("BYTES", node, s->dst.size);
      break;
    case RY_HISTOGRAM:
      RyLongtoKwdValue("ITEMS", node, s->total_repetitions);
      RyStrtoKwdValue("DATA_TYPE", node, RyTypeCodetoName(s->dst.KAL_data_type));
      RyLongtoKwdValue("ITEM_BYTES", node, s->dst.size);
      RyStrtoKwdValue("INTERCHANGE_FORMAT", node, text);
      break;
    case RY_IMAGE:
      RyStrtoKwdValue("SAMPLE_TYPE", node, RyTypeCodetoName(s->dst.KAL_data_type));
      RyLongtoKwdValue("SAMPLE_BITS", node, s->dst.size * 8);
      break;
    default:
      // Other classes get no keywords, yet their plan is still released below.
      if (is_table_like(cls)) {
        RyStrtoKwdValue("INTERCHANGE_FORMAT", node, text);
        RyLongtoKwdValue("ROWS", node, s->total_repetitions);
        RyLongtoKwdValue("ROW_BYTES", node, s->dst.size);
        // Counts the children still attached, so columns already cut as skipped drop out.
        RyLongtoKwdValue("COLUMNS", node, count_children(node));
      }
      break;
  }
  RylFreeSDTNode(s);
  node->app_slot1 = nullptr;
  return 0;
}

int RylUpdateNodeKwdsFromSDT(TEVTREE* node, int src_format, int dst_format) {
  return vornex::public_call("RylUpdateNodeKwdsFromSDT", 1, [&] {
    return ryl_update_node_kwds_from_sdt(node, src_format, dst_format);
  });
}
