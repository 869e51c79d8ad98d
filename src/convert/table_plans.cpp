// Plans of tables, arrays, collections and other groups of fields: the row prefix and
// suffix SPAREs of tables, column-major tables, the group rules, runs of BIT_ELEMENTs,
// columns whose items are spaced by ITEM_OFFSET, and the alignment SPAREs of groups.
#include "convert/detail/table_plans.h"

#include <cstdint>
#include <memory>
#include <string>

#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "convert/detail/plan_util.h"
#include "label/tree_handle.h"

namespace {

constexpr const char* kBuild = "RylBuildSDTNode";
constexpr const char* kCreate = "RylCreateSDT";
using vornex::plan::fits32;
using vornex::plan::plan_of;
using vornex::plan::read_long;

// The value of an integer keyword, reporting nothing when the node has none or its value is
// not an integer (the keyword's own reader reports that later, where it is required).
[[nodiscard]] bool quiet_long(const char* name, TEVTREE* node, std::int32_t& out) {
  TEVKWD* k = TevFindKeyword(node, name, "*", 0, TEV_SCOPE_THIS_OBJECT);
  if (k == nullptr || TevGetKeywordValueKind(k) != TEV_KIND_INTEGER) return false;
  return read_long(name, node, out);
}

bool has_keyword(TEVTREE* node, const char* name) {
  return TevFindKeyword(node, name, "*", 0, TEV_SCOPE_THIS_OBJECT) != nullptr;
}

// Reports a keyword value below its least value, or one that would make a size or offset
// beyond the 32-bit fields of the plan; false, for the callers to return.
bool out_of_range(const char* proc, const char* keyword, long long value) {
  vornex::report("%s: %s keyword value %lld is out of range.", proc, keyword, value);
  return false;
}
// The same for callers whose result is 1 on failure.
int range_error(const char* proc, const char* keyword, long long value) {
  (void)out_of_range(proc, keyword, value);
  return 1;
}

struct PlanFreer {
  void operator()(TEVTREE* t) const noexcept { RylFreeSDT(t); }
};
using PlanHandle = std::unique_ptr<TEVTREE, PlanFreer>;

const char* class_text(const TEVTREE* node) {
  return node != nullptr && node->object_class != nullptr ? node->object_class : "";
}

bool is_table_like(std::int32_t cls) {
  return cls == RY_GAZETTEER || cls == RY_PALETTE || cls == RY_SERIES || cls == RY_SPECTRUM ||
         cls == RY_TABLE;
}

bool is_complex(std::int8_t type) {
  return type == RY_IEEE_COMPLEX || type == RY_IBM_COMPLEX || type == RY_PC_COMPLEX ||
         type == RY_VAX_COMPLEX || type == RY_VAXG_COMPLEX;
}

// End of a planned node's repetitions within its parent, on one side.
long long src_end(const SDT_node* s) {
  return static_cast<long long>(s->src.start_offset) +
         static_cast<long long>(s->src.size) * s->total_repetitions;
}
long long dst_end(const SDT_node* s) {
  return static_cast<long long>(s->dst.start_offset) +
         static_cast<long long>(s->dst.size) * s->total_repetitions;
}

// A new COLUMN node; named when `name` is given.
TEVTREE* new_column(const char* name) {
  vornex::TreeHandle c(TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  if (name != nullptr) RyStrtoKwdValue("NAME", c.get(), name);
  return c.release();
}

// A new COLUMN node named SPARE with a one-repetition SKIP plan, untyped on both sides. The
// callers have checked that the offsets and sizes fit the plan's fields.
TEVTREE* new_spare(long long src_start, long long src_size, long long dst_start,
                   long long dst_size) {
  vornex::TreeHandle owned(new_column("SPARE"));
  TEVTREE* spare = owned.get();
  SDT_node* s = RylNewSDTNode();
  s->total_repetitions = 1;
  s->conversion_type = SKIP;
  s->src.start_offset = static_cast<std::int32_t>(src_start);
  s->src.size = static_cast<std::int32_t>(src_size);
  s->src.KAL_data_type = -1;
  s->dst.start_offset = static_cast<std::int32_t>(dst_start);
  s->dst.size = static_cast<std::int32_t>(dst_size);
  s->dst.KAL_data_type = -1;
  s->dst.alignment_req = 1;
  spare->app_slot1 = s;
  return owned.release();
}

// Offset of a 1-based start byte; false (after reporting) when it leaves the 32-bit range.
[[nodiscard]] bool start_offset_of(std::int32_t start_byte, const char* proc, std::int32_t& out) {
  const long long offset = static_cast<long long>(start_byte) - 1;
  if (!fits32(offset)) return out_of_range(proc, "START_BYTE", start_byte);
  out = static_cast<std::int32_t>(offset);
  return true;
}

// Source offset, repetitions and size of one repetition of a group, by class. `reps_keyword`
// names the keyword behind the repetitions for range messages. 0, 1 or -1 after reporting.
int group_layout(TEVTREE* node, SDT_node* s, std::int32_t cls, const char*& reps_keyword) {
  std::int32_t v = 0;
  switch (cls) {
    case RY_ARRAY: {
      std::int32_t start = 1;
      std::int32_t axes = 0;
      if (read_long("START_BYTE", node, v)) start = v;
      if (!read_long("AXES", node, axes)) {
        vornex::report("%s: AXES keyword value not found for ARRAY object.", kBuild);
        return 1;
      }
      if (!has_keyword(node, "AXIS_ITEMS")) {
        vornex::report("%s: AXIS_ITEMS keyword value not found for ARRAY object.", kBuild);
        return 1;
      }
      std::int32_t* values = nullptr;
      std::int32_t count = 0;
      if (RySequencetoLongArray("AXIS_ITEMS", node, &values, &count) != 0) return 1;
      vornex::RyOwned<std::int32_t> owned(values);
      if (count != axes) {
        vornex::report(
            "%s: number of sequence elements in AXIS_ITEMS: %d does not agree with AXES "
            "keyword value: %d.",
            kBuild, count, axes);
        return 1;
      }
      long long product = 1;
      for (std::int32_t i = 0; i < count; ++i) {
        // An axis without items would leave the engine a group it cannot skip.
        if (values[i] < 1) return range_error(kBuild, "AXIS_ITEMS", values[i]);
        product *= values[i];
        if (!fits32(product)) return range_error(kBuild, "AXIS_ITEMS", values[i]);
      }
      const SDT_node* first = plan_of(RylSDTLeftmostChild(node));
      const long long size = static_cast<long long>(first->src.size) * first->total_repetitions;
      if (!fits32(size)) return range_error(kBuild, "AXIS_ITEMS", product);
      if (!start_offset_of(start, kBuild, s->src.start_offset)) return 1;
      s->total_repetitions = static_cast<std::int32_t>(product);
      s->src.size = static_cast<std::int32_t>(size);
      reps_keyword = "AXIS_ITEMS";
      return 0;
    }
    case RY_COLLECTION:
    case RY_ELEMENT: {
      std::int32_t start = 1;
      std::int32_t bytes = 0;
      if (read_long("START_BYTE", node, v)) start = v;
      if (!read_long("BYTES", node, bytes)) {
        vornex::report("%s: BYTES keyword value not found for %s object.", kBuild,
                       RyGetClassName(cls));
        return 1;
      }
      if (bytes < 0) return range_error(kBuild, "BYTES", bytes);
      if (!start_offset_of(start, kBuild, s->src.start_offset)) return 1;
      s->total_repetitions = 1;
      s->src.size = bytes;
      reps_keyword = "BYTES";
      return 0;
    }
    case RY_COLUMN: {
      std::int32_t start = 0;
      std::int32_t items = 0;
      std::int32_t bytes = 0;
      if (!read_long("START_BYTE", node, start)) {
        vornex::report("%s: START_BYTE keyword value not found for COLUMN object.", kBuild);
        return 1;
      }
      const bool has_items = read_long("ITEMS", node, items);
      if (!read_long("BYTES", node, bytes)) {
        vornex::report("%s: BYTES keyword value not found for COLUMN object.", kBuild);
        return 1;
      }
      if (bytes < 0) return range_error(kBuild, "BYTES", bytes);
      if (has_items && items < 1) return range_error(kBuild, "ITEMS", items);
      if (!start_offset_of(start, kBuild, s->src.start_offset)) return 1;
      s->total_repetitions = has_items ? items : 1;
      s->src.size = has_items ? bytes / items : bytes;
      reps_keyword = has_items ? "ITEMS" : "BYTES";
      return 0;
    }
    case RY_CONTAINER: {
      std::int32_t start = 0;
      std::int32_t reps = 0;
      std::int32_t bytes = 0;
      if (!read_long("START_BYTE", node, start)) {
        vornex::report("%s: START_BYTE keyword value not found for CONTAINER object.", kBuild);
        return 1;
      }
      if (!read_long("REPETITIONS", node, reps)) {
        vornex::report("%s: REPETITIONS keyword value not found for CONTAINER object.", kBuild);
        return 1;
      }
      if (!read_long("BYTES", node, bytes)) {
        vornex::report("%s: BYTES keyword value not found for CONTAINER object.", kBuild);
        return 1;
      }
      if (reps < 1) return range_error(kBuild, "REPETITIONS", reps);
      if (bytes < 0) return range_error(kBuild, "BYTES", bytes);
      if (!start_offset_of(start, kBuild, s->src.start_offset)) return 1;
      s->total_repetitions = reps;
      s->src.size = bytes;
      reps_keyword = "REPETITIONS";
      return 0;
    }
    default: {
      // The table-like classes (the caller passes no other).
      std::int32_t rows = 0;
      std::int32_t row_bytes = 0;
      std::int32_t prefix = 0;
      std::int32_t suffix = 0;
      std::int32_t format = 0;
      std::int32_t storage = 0;
      if (RyGetTableKeywords(node, &rows, &row_bytes, &prefix, &suffix, &format, &storage) != 0) {
        return -1;
      }
      if (rows < 1) return range_error(kBuild, "ROWS", rows);
      if (row_bytes < 0) return range_error(kBuild, "ROW_BYTES", row_bytes);
      if (prefix < 0) return range_error(kBuild, "ROW_PREFIX_BYTES", prefix);
      if (suffix < 0) return range_error(kBuild, "ROW_SUFFIX_BYTES", suffix);
      const long long size = static_cast<long long>(row_bytes) + prefix + suffix;
      if (!fits32(size)) return range_error(kBuild, "ROW_BYTES", row_bytes);
      s->total_repetitions = rows;
      s->src.size = static_cast<std::int32_t>(size);
      s->src.start_offset = 0;
      reps_keyword = "ROWS";
      return 0;
    }
  }
}

// Destination size of one repetition of a group: the destination end of its rightmost
// planned child, or of the child before it when the rightmost produces nothing. When both
// produce nothing the group's size is the end of the last child that produces something,
// so that its bytes stay inside the group (0 when no child produces anything).
long long group_destination_size(TEVTREE* node) {
  TEVTREE* last = RylSDTRightmostChild(node);
  if (plan_of(last)->dst.size != 0) return dst_end(plan_of(last));
  TEVTREE* before = RylSDTLeftSibling(last);
  if (before != nullptr && plan_of(before)->dst.size != 0) return dst_end(plan_of(before));
  long long size = 0;
  for (TEVTREE* c = RylSDTLeftmostChild(node); c != nullptr; c = RylSDTRightSibling(c)) {
    const SDT_node* cs = plan_of(c);
    if (cs->dst.size != 0 && dst_end(cs) > size) size = dst_end(cs);
  }
  return size;
}

// The row suffix SPARE of a table was planned before its columns: bytes between the last
// column and the suffix get their own gap SPARE, so that the suffix is read where it lies.
void check_gap_before_suffix(TEVTREE* table) {
  std::int32_t prefix = 0;
  std::int32_t suffix = 0;
  std::int32_t row_bytes = 0;
  if (!quiet_long("ROW*SUFFIX*BYTES", table, suffix) || suffix < 1) return;
  if (!quiet_long("ROW_BYTES", table, row_bytes)) return;
  if (!quiet_long("ROW*PREFIX*BYTES", table, prefix)) prefix = 0;
  TEVTREE* last = RylSDTRightmostChild(table);
  const SDT_node* ls = plan_of(last);
  if (last == nullptr || last != table->last_child || ls->conversion_type != SKIP ||
      ls->dst.size != 0 ||
      static_cast<long long>(ls->src.start_offset) != static_cast<long long>(prefix) + row_bytes) {
    return;
  }
  RylCheckForGapInSrcData(last);
}

}  // namespace

static int ryl_determine_rep_node_alignment(TEVTREE* node) {
  static constexpr const char* kProc = "RylDetermineRepNodeAlignment";
  SDT_node* s = plan_of(node);
  if (s == nullptr) return 0;
  std::int8_t alignment = 1;
  for (TEVTREE* c = RylSDTLeftmostChild(node); c != nullptr; c = RylSDTRightSibling(c)) {
    const std::int8_t a = plan_of(c)->dst.alignment_req;
    if (a > alignment) alignment = a;
  }
  s->dst.alignment_req = alignment;
  TEVTREE* left = RylSDTLeftSibling(node);
  if (alignment <= 1 || left == nullptr || node->parent == nullptr) return 0;
  const long long end = dst_end(plan_of(left));
  const long long shortfall = ((alignment - end % alignment) % alignment + alignment) % alignment;
  const long long src_start = src_end(plan_of(left));
  if (shortfall == 0 || !fits32(end + shortfall) || !fits32(src_start)) return 0;
  // The padding starts where the left sibling ends in both the source (where it covers no
  // byte) and the destination, so the group lands on the next multiple of its alignment.
  TevPasteObjectBefore(new_spare(src_start, 0, end, shortfall), node);
  vornex::report(
      "%s: SPARE needed for alignment; inserted a SPARE COLUMN node before %s node, with "
      "dst.size: %d and dst.start_offset: %ld.",
      kProc, class_text(node), static_cast<int>(shortfall), static_cast<long>(end));
  return 0;
}

int RylDetermineRepNodeAlignment(TEVTREE* node) {
  return vornex::public_call("RylDetermineRepNodeAlignment", 1,
                             [&] { return ryl_determine_rep_node_alignment(node); });
}

static int ryl_expand_item_offset_column(TEVTREE* node, std::int32_t items, std::int32_t item_bytes,
                                         std::int32_t item_offset, int src_format, int dst_format) {
  static constexpr const char* kProc = "RylExpandItemOffsetColumn";
  if (node == nullptr) return 1;
  SDT_node* s = plan_of(node);
  if (s == nullptr) {
    // A column handed over without a plan node takes its source type from DATA_TYPE.
    s = RylNewSDTNode();
    node->app_slot1 = s;
    char* text = nullptr;
    if (RyKwdValuetoStr("DATA_TYPE", node, &text) == 0 && text != nullptr) {
      std::string lookup = text;
      s->src.KAL_data_type = static_cast<std::int8_t>(RyTypeNametoCode(lookup.data(), src_format));
    }
  }
  if (items < 1) return range_error(kProc, "ITEMS", items);
  if (item_bytes < 1) return range_error(kProc, "ITEM_BYTES", item_bytes);
  if (item_offset < item_bytes) return range_error(kProc, "ITEM_OFFSET", item_offset);
  const std::int8_t type = s->src.KAL_data_type;
  // A complex item is two reals of half its size each; an odd size could not be split.
  if (is_complex(type) && item_bytes % 2 != 0) {
    return range_error(kProc, "ITEM_BYTES", item_bytes);
  }
  const long long src_size = static_cast<long long>(items - 1) * item_offset + item_bytes;
  if (!fits32(src_size)) return range_error(kProc, "ITEMS", items);

  // The item node I: one item as stored, with the column's print format.
  TEVTREE* item = new_column("ITEM");
  PlanHandle item_owner(item);
  SDT_node* is = RylNewSDTNode();
  item->app_slot1 = is;
  is->total_repetitions = 1;
  is->src.KAL_data_type = type;
  is->src.start_offset = 0;
  is->src.size = item_bytes;
  char* format = nullptr;
  const bool had_format = RyKwdValuetoStr("FORMAT", node, &format) == 0;
  if (had_format) RyStrtoKwdValue("FORMAT", item, format);
  if (RylDetermineConvertParameters(item, src_format, dst_format) != 0) return 1;
  // The column's FORMAT follows what the parameters made of the item's.
  char* item_format = nullptr;
  if (RyKwdValuetoStr("FORMAT", item, &item_format) == 0) {
    RyStrtoKwdValue("FORMAT", node, item_format);
  } else if (had_format) {
    RyDeleteKwd("FORMAT", node);
  }
  if (is_complex(type)) {
    is->total_repetitions = 2;
    is->src.size = item_bytes / 2;
  }
  const long long extent = static_cast<long long>(is->dst.size) * is->total_repetitions;
  const long long dst_size = extent * items;
  if (!fits32(dst_size)) return range_error(kProc, "ITEMS", items);

  // The last-item node L: a copy of I after the repeated items.
  TEVTREE* last = new_column("LAST_ITEM");
  PlanHandle last_owner(last);
  SDT_node* ls = vornex::duplicate_sdt_node(is);
  last->app_slot1 = ls;
  ls->src.start_offset = static_cast<std::int32_t>(static_cast<long long>(items - 1) * item_offset);
  ls->dst.start_offset = static_cast<std::int32_t>(extent * (items - 1));

  if (items >= 2) {
    // The repetition node R: items - 1 repetitions of I followed by the spacer S. A single
    // item needs no repetition node (one without repetitions would still be fed once).
    TEVTREE* repeated = new_column("ITEM_REPETITION");
    PlanHandle repeated_owner(repeated);
    SDT_node* rs = RylNewSDTNode();
    repeated->app_slot1 = rs;
    rs->total_repetitions = items - 1;
    rs->conversion_type = SKIP;
    rs->src.KAL_data_type = -1;
    rs->dst.KAL_data_type = -1;
    rs->src.start_offset = 0;
    rs->src.size = item_offset;
    rs->dst.start_offset = 0;
    rs->dst.size = static_cast<std::int32_t>(extent);
    rs->dst.alignment_req = is->dst.alignment_req;
    TevPasteObject(repeated_owner.release(), node);
    TevPasteObject(item_owner.release(), repeated);
    TevPasteObject(
        new_spare(item_bytes, static_cast<long long>(item_offset) - item_bytes, extent, 0),
        repeated);
  }
  TevPasteObject(last_owner.release(), node);

  s->total_repetitions = 1;
  s->conversion_type = SKIP;
  s->src.KAL_data_type = -1;
  s->dst.KAL_data_type = -1;
  s->src.size = static_cast<std::int32_t>(src_size);
  s->dst.size = static_cast<std::int32_t>(dst_size);
  s->dst.alignment_req = ls->dst.alignment_req;
  RylDetermineRepNodeAlignment(node);
  const long long start =
      RylSDTLeftSibling(node) != nullptr ? dst_end(plan_of(RylSDTLeftSibling(node))) : 0;
  if (!fits32(start + dst_size)) return range_error(kProc, "ITEMS", items);
  s->dst.start_offset = static_cast<std::int32_t>(start);
  RylCheckForGapInSrcData(node);
  return 0;
}

int RylExpandItemOffsetColumn(TEVTREE* node, std::int32_t items, std::int32_t item_bytes,
                              std::int32_t item_offset, int src_format, int dst_format) {
  return vornex::public_call("RylExpandItemOffsetColumn", 1, [&] {
    return ryl_expand_item_offset_column(node, items, item_bytes, item_offset, src_format,
                                         dst_format);
  });
}

namespace vornex {

bool plan_row_prefix_suffix(TEVTREE* table, std::int32_t prefix, std::int32_t suffix) {
  std::int32_t row_bytes = 0;
  if (!read_long("ROW_BYTES", table, row_bytes)) {
    report("%s: ROW_BYTES keyword value not found for %s object.", kCreate, class_text(table));
    return false;
  }
  if (row_bytes < 0) return out_of_range(kCreate, "ROW_BYTES", row_bytes);
  if (!fits32(static_cast<long long>(prefix) + row_bytes + suffix)) {
    return out_of_range(kCreate, "ROW_BYTES", row_bytes);
  }
  if (table->first_child == nullptr) {
    report("%s: TABLE-like object without any COLUMNs!", kCreate);
    return false;
  }
  if (prefix >= 1) {
    // Checked first so that a refused table is left as it was.
    for (TEVTREE* c = table->first_child; c != nullptr; c = c->right) {
      const std::int32_t cls = RyGetObjectClass(c);
      std::int32_t start = 0;
      if ((cls == RY_COLUMN || cls == RY_CONTAINER) && quiet_long("START_BYTE", c, start) &&
          !fits32(static_cast<long long>(start) + prefix)) {
        return out_of_range(kCreate, "START_BYTE", start);
      }
    }
    TEVTREE* spare = new_spare(0, prefix, 0, 0);
    TevPasteObjectBefore(spare, table->first_child);
    for (TEVTREE* c = spare->right; c != nullptr; c = c->right) {
      const std::int32_t cls = RyGetObjectClass(c);
      std::int32_t start = 0;
      if ((cls == RY_COLUMN || cls == RY_CONTAINER) && quiet_long("START_BYTE", c, start)) {
        RyLongtoKwdValue("START_BYTE", c, start + prefix);
      }
    }
  }
  if (suffix >= 1) {
    TevPasteObjectAfter(new_spare(static_cast<long long>(prefix) + row_bytes, suffix, 0, 0),
                        table->last_child);
  }
  return true;
}

bool rearrange_column_major(TEVTREE* table) {
  if (RyGetObjectClass(table) != RY_TABLE || !has_keyword(table, "TABLE_STORAGE_TYPE") ||
      RyGetTableStorageType(table) != RY_COLUMN_MAJOR) {
    return true;
  }
  std::int32_t rows = 0;
  if (!read_long("ROWS", table, rows)) {
    report("%s: couldn't find ROWS keyword", kCreate);
    return false;
  }
  if (rows < 1) return out_of_range(kCreate, "ROWS", rows);
  RyLongtoKwdValue("OLD_ROWS", table, rows);

  // Every column is checked before any is changed.
  for (TEVTREE* c = table->first_child; c != nullptr; c = c->right) {
    if (RyGetObjectClass(c) != RY_COLUMN) {
      report("%s: object class: %s not allowed in a column-major TABLE", kCreate, class_text(c));
      return false;
    }
    std::int32_t start = 0;
    std::int32_t bytes = 0;
    std::int32_t items = 1;
    if (!read_long("START_BYTE", c, start)) {
      report("%s: START_BYTE keyword value not found for COLUMN object.", kCreate);
      return false;
    }
    if (!read_long("BYTES", c, bytes)) {
      report("%s: BYTES keyword value not found for COLUMN object.", kCreate);
      return false;
    }
    if (has_keyword(c, "ITEMS") && !read_long("ITEMS", c, items)) return false;
    if (start < 1 || !fits32((static_cast<long long>(start) - 1) * rows + 1)) {
      return out_of_range(kCreate, "START_BYTE", start);
    }
    if (bytes < 0 || !fits32(static_cast<long long>(bytes) * rows)) {
      return out_of_range(kCreate, "BYTES", bytes);
    }
    if (items < 1 || !fits32(static_cast<long long>(items) * rows)) {
      return out_of_range(kCreate, "ITEMS", items);
    }
  }
  std::int32_t row_bytes = 0;
  const bool has_row_bytes = read_long("ROW_BYTES", table, row_bytes);
  if (has_row_bytes && (row_bytes < 0 || !fits32(static_cast<long long>(row_bytes) * rows))) {
    return out_of_range(kCreate, "ROW_BYTES", row_bytes);
  }

  for (TEVTREE* c = table->first_child; c != nullptr; c = c->right) {
    std::int32_t start = 0;
    std::int32_t bytes = 0;
    std::int32_t items = 0;
    (void)read_long("START_BYTE", c, start);
    (void)read_long("BYTES", c, bytes);
    // Each column is stored as a run of ROWS values, so everything before it (the first
    // column's leading bytes included) is ROWS times as long as in one row.
    RyLongtoKwdValue("START_BYTE", c, (start - 1) * rows + 1);
    if (!read_long("ITEMS", c, items)) {
      items = 1;
      RyLongtoKwdValue("ITEMS", c, 1);
      RyLongtoKwdValue("ITEM_BYTES", c, bytes);
    }
    RyLongtoKwdValue("ITEMS", c, items * rows);
    RyLongtoKwdValue("BYTES", c, bytes * rows);
  }
  if (has_row_bytes) RyLongtoKwdValue("ROW_BYTES", table, row_bytes * rows);
  RyLongtoKwdValue("ROWS", table, 1);
  return true;
}

int build_group_node(TEVTREE* node, std::int32_t object_class) {
  SDT_node* s = plan_of(node);
  s->src.KAL_data_type = -1;
  s->dst.KAL_data_type = -1;
  const char* reps_keyword = "ROWS";
  const int layout = group_layout(node, s, object_class, reps_keyword);
  if (layout != 0) return layout;
  if (!fits32(static_cast<long long>(s->src.size) * s->total_repetitions)) {
    (void)out_of_range(kBuild, reps_keyword, s->total_repetitions);
    return 1;
  }

  RylDetermineRepNodeAlignment(node);
  // The destination offset is set before the gap check, so that a gap SPARE pasted before
  // the group starts where the group does and the next sibling follows the group.
  TEVTREE* left = RylSDTLeftSibling(node);
  const long long start = left != nullptr ? dst_end(plan_of(left)) : 0;
  if (!fits32(start)) {
    (void)out_of_range(kBuild, reps_keyword, s->total_repetitions);
    return 1;
  }
  s->dst.start_offset = static_cast<std::int32_t>(start);
  RylCheckForGapInSrcData(node);
  if (is_table_like(object_class)) check_gap_before_suffix(node);

  TEVTREE* last = RylSDTRightmostChild(node);
  const SDT_node* ls = plan_of(last);
  const long long children_end = src_end(ls);
  const long long gap = static_cast<long long>(s->src.size) - children_end;
  if (gap > 0 && fits32(children_end) && fits32(gap)) {
    const long long dst_at = fits32(dst_end(ls)) ? dst_end(ls) : 0;
    TevPasteObjectAfter(new_spare(children_end, gap, dst_at, 0), last);
    report(
        "%s: implicit SPARE detected after RightmostChild of repetitions node; inserted a SPARE "
        "COLUMN node after %s node, with src.size: %d and src.start_offset = %ld.",
        kBuild, class_text(last), static_cast<int>(gap), static_cast<long>(children_end));
  }

  const long long size = group_destination_size(node);
  if (!fits32(size) || !fits32(size * s->total_repetitions) ||
      !fits32(start + size * s->total_repetitions)) {
    (void)out_of_range(kBuild, reps_keyword, s->total_repetitions);
    return 1;
  }
  s->dst.size = static_cast<std::int32_t>(size);
  return 0;
}

BitElementPlan plan_bit_element(TEVTREE* node, SDT_node* s) {
  const std::int32_t parent_class = RyGetObjectClass(node->parent);
  if (parent_class != RY_COLLECTION) {
    if (parent_class == RY_ARRAY) {
      report("%s: can't handle a BIT_ELEMENT node directly under an ARRAY node.", kBuild);
    } else {
      report("%s: can't handle a BIT_ELEMENT under a %s.", kBuild, RyGetClassName(parent_class));
    }
    return BitElementPlan::kFailed;
  }
  if (node->right != nullptr && RyGetObjectClass(node->right) == RY_BIT_ELEMENT) {
    return BitElementPlan::kReleased;
  }
  TEVTREE* first = node;
  while (first->left != nullptr && RyGetObjectClass(first->left) == RY_BIT_ELEMENT) {
    first = first->left;
  }
  // The run is measured in bits over all its elements: each starts at its START_BIT, or at
  // the first bit of its START_BYTE, or right after its left neighbour (the first one at
  // bit 1); the field spans from the lowest start bit to the highest end.
  long long lowest = 0;
  long long highest = 0;
  long long next = 1;
  for (TEVTREE* e = first;; e = e->right) {
    std::int32_t v = 0;
    long long start = next;
    if (has_keyword(e, "START_BIT")) {
      if (!read_long("START_BIT", e, v)) return BitElementPlan::kFailed;
      start = v;
    } else if (has_keyword(e, "START_BYTE")) {
      if (!read_long("START_BYTE", e, v)) return BitElementPlan::kFailed;
      start = (static_cast<long long>(v) - 1) * 8 + 1;
    }
    if (start < 1) {
      (void)out_of_range(kBuild, has_keyword(e, "START_BIT") ? "START_BIT" : "START_BYTE", v);
      return BitElementPlan::kFailed;
    }
    std::int32_t bits = 0;
    if (!read_long("BITS", e, bits)) {
      report("%s: couldn't find BITS keyword in %s object.", kBuild,
             RyGetClassName(RY_BIT_ELEMENT));
      return BitElementPlan::kFailed;
    }
    if (bits < 1) {
      (void)out_of_range(kBuild, "BITS", bits);
      return BitElementPlan::kFailed;
    }
    next = start + bits;
    if (e == first || start < lowest) lowest = start;
    if (next > highest) highest = next;
    if (e == node) break;
  }
  const long long total = highest - lowest;
  if (total % 8 != 0) {
    report("%s: Total number of bits in adjacent BIT_ELEMENTS must be a multiple of 8.", kBuild);
    return BitElementPlan::kFailed;
  }
  if (!fits32(total / 8) || !fits32((lowest - 1) / 8 + total / 8)) {
    (void)out_of_range(kBuild, "BITS", total);
    return BitElementPlan::kFailed;
  }
  s->total_repetitions = 1;
  s->src.start_offset = static_cast<std::int32_t>((lowest - 1) / 8);
  s->src.size = static_cast<std::int32_t>(total / 8);
  return BitElementPlan::kPlanned;
}

bool is_item_offset_column(TEVTREE* node) {
  return RyGetObjectClass(node) == RY_COLUMN && has_keyword(node, "ITEMS") &&
         has_keyword(node, "ITEM_OFFSET");
}

int plan_item_offset_column(TEVTREE* node, int src_format, int dst_format) {
  SDT_node* s = plan_of(node);
  std::int32_t start = 0;
  std::int32_t items = 0;
  std::int32_t bytes = 0;
  std::int32_t item_bytes = 0;
  std::int32_t item_offset = 0;
  if (!read_long("START_BYTE", node, start)) {
    report("%s: START_BYTE keyword value not found for COLUMN object.", kBuild);
    return 1;
  }
  if (!read_long("ITEMS", node, items)) {
    report("%s: ITEMS keyword value not found for COLUMN object.", kBuild);
    return 1;
  }
  if (!read_long("BYTES", node, bytes)) {
    report("%s: BYTES keyword value not found for COLUMN object.", kBuild);
    return 1;
  }
  if (!read_long("ITEM_BYTES", node, item_bytes)) {
    report("%s: ITEM_BYTES keyword value not found for COLUMN object.", kBuild);
    return 1;
  }
  if (!read_long("ITEM_OFFSET", node, item_offset)) {
    report("%s: ITEM_OFFSET keyword value not found for COLUMN object.", kBuild);
    return 1;
  }
  if (!start_offset_of(start, kBuild, s->src.start_offset)) return 1;
  return RylExpandItemOffsetColumn(node, items, item_bytes, item_offset, src_format, dst_format);
}

}  // namespace vornex
