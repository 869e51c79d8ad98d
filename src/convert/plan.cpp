// The conversion plan (stream decomposition tree): building it into a label copy, the
// line structure of images with line prefix or suffix bytes, gap SPAREs, navigation among
// planned nodes, the processing copy, and release and copy of plan nodes.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "convert/detail/plan_util.h"
#include "convert/detail/table_plans.h"
#include "label/tree_handle.h"

namespace {

// Builds a conversion plan directly on a label tree by hanging an SDT_node on each convertible
// node's app_slot1, and manages that plan afterwards. create_image_plan checks the root, gives
// images with extra line bytes their line column, then walks the tree children first; each visit
// ends in build_leaf or in a group planner, depending on whether planned children exist. A null
// app_slot1 means "not planned", and the sibling and child lookups step over such nodes. Leaves
// take their destination offset from the planned sibling on their left, so siblings must be
// planned from left to right. RylStripSDT then derives a reduced copy for processing, and
// RylFreeSDT releases plans together with their tree.
constexpr long long kInt32Min = -2147483647LL - 1;

using vornex::plan::fits32;
using vornex::plan::plan_of;
using vornex::plan::read_long;

// The keyword's own name when the node has one matching the pattern, else the pattern.
const char* keyword_name(TEVTREE* node, const char* pattern) {
  // The search stays within this object. The returned text is borrowed, either from the tree or
  // from the pattern, so it must be used before the keyword is changed or freed.
  TEVKWD* k = TevFindKeyword(node, pattern, "*", 0, TEV_SCOPE_THIS_OBJECT);
  return k != nullptr && k->name != nullptr ? k->name : pattern;
}

// Reports a keyword value that is below its least value or would make a size beyond the
// 32-bit sizes of the plan; false, for the callers to return.
bool out_of_range(const char* proc, const char* keyword, long long value) {
  vornex::report("%s: %s keyword value %lld is out of range.", proc, keyword, value);
  return false;
}

// Sizes of image data can pass 64 bits (lines, samples and sample bits are each up to
// 31 bits) and are reported exactly.
__extension__ typedef unsigned __int128 WideSize;

std::string decimal(WideSize value) {
  // Digits come out lowest first, so each goes to the front: 120 yields "0", "20", "120". The test
  // at the loop's end makes zero print as "0" instead of an empty string.
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Reports image data whose size passes the plan's 32-bit sizes, though no keyword is out
// of range by itself; false, for the callers to return.
bool image_too_large(const char* proc, WideSize bytes) {
  vornex::report("%s: image data of %s bytes exceeds the limit of 2147483647 bytes.", proc,
                 decimal(bytes).c_str());
  return false;
}

// Classes treated alike as tables: they may have row prefix and suffix bytes, are planned as
// groups when they have planned children, and are refused as leaves.
bool is_table_like(std::int32_t cls) {
  return cls == RY_GAZETTEER || cls == RY_PALETTE || cls == RY_SERIES || cls == RY_SPECTRUM ||
         cls == RY_TABLE;
}

// Types whose items are pairs of numbers; build_leaf plans each such item as two repetitions of
// half the source size.
bool is_complex(std::int8_t type) {
  return type == RY_IEEE_COMPLEX || type == RY_IBM_COMPLEX || type == RY_PC_COMPLEX ||
         type == RY_VAX_COMPLEX || type == RY_VAXG_COMPLEX;
}

// A new COLUMN node named SPARE with a one-repetition SKIP plan; untyped on both sides.
TEVTREE* new_spare(std::int32_t src_start, std::int32_t src_size, std::int32_t dst_start,
                   std::int32_t dst_size) {
  // The handle owns the node while its keyword and plan are added, so an exception on the way does
  // not lose it. release() at the end passes the node, with its plan in app_slot1, to the caller,
  // who pastes it into a tree.
  vornex::TreeHandle owned(
      TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVTREE* spare = owned.get();
  RyStrtoKwdValue("NAME", spare, "SPARE");
  SDT_node* s = RylNewSDTNode();
  s->total_repetitions = 1;
  s->conversion_type = SKIP;
  s->src.start_offset = src_start;
  s->src.size = src_size;
  s->src.KAL_data_type = -1;
  s->dst.start_offset = dst_start;
  s->dst.size = dst_size;
  s->dst.KAL_data_type = -1;
  // An alignment of 1 asks for no padding, so a SPARE does not shift the field planned after it.
  s->dst.alignment_req = 1;
  spare->app_slot1 = s;
  return owned.release();
}

// Releases the plans of this node, of its right siblings and of everything below them. Because
// siblings are included, a single subtree has to be cut from its tree first, as strip does.
// Clearing the slot keeps a later pass from freeing the same plan again.
void free_plans(TEVTREE* node) {
  for (; node != nullptr; node = node->right) {
    free_plans(node->first_child);
    RylFreeSDTNode(plan_of(node));
    node->app_slot1 = nullptr;
  }
}

// End of a planned node's repetitions within its parent, on one side.
long long src_end(const SDT_node* s) {
  // Widened to 64 bits before multiplying, since size times repetitions can pass 32 bits. Start 4,
  // size 2 and 3 repetitions end at 10, the first byte after the field.
  return static_cast<long long>(s->src.start_offset) +
         static_cast<long long>(s->src.size) * s->total_repetitions;
}
long long dst_end(const SDT_node* s) {
  return static_cast<long long>(s->dst.start_offset) +
         static_cast<long long>(s->dst.size) * s->total_repetitions;
}

// The line structure of an image with line prefix or suffix bytes: an IMAGE_LINE column
// between SPAREs, repeated LINES times by the image's own plan node. With a
// `sample_offset` above the sample size the samples of a line lie that many bytes apart
// (the column's items have that ITEM_OFFSET); 0 means they follow each other.
bool build_image_lines(TEVTREE* image, std::int32_t prefix, std::int32_t suffix,
                       std::int32_t sample_offset, TEVTREE** line_out) {
  // Messages carry the name of the public entry point, RylCreateSDT, rather than that of this
  // helper. Every check below runs before the tree is touched, so a refused image keeps its label
  // structure.
  static constexpr const char* kProc = "RylCreateSDT";
  std::int32_t sample_bits = 0;
  std::int32_t samples = 0;
  std::int32_t lines = 0;
  char* sample_type = nullptr;
  if (!read_long("SAMPLE_BITS", image, sample_bits)) {
    vornex::report("%s: SAMPLE_BITS keyword value not found for IMAGE object.", kProc);
    return false;
  }
  if (!read_long("LINES", image, lines)) {
    vornex::report("%s: LINES keyword value not found for IMAGE object.", kProc);
    return false;
  }
  if (!read_long("LINE_SAMPLES", image, samples)) {
    vornex::report("%s: LINE_SAMPLES keyword value not found for IMAGE object.", kProc);
    return false;
  }
  if (RyKwdValuetoStr("SAMPLE_TYPE", image, &sample_type) != 0) {
    vornex::report("%s: SAMPLE_TYPE keyword value not found for IMAGE object.", kProc);
    return false;
  }
  // Fewer than 8 bits would make the byte size computed below 0.
  if (sample_bits < 8) return out_of_range(kProc, "SAMPLE_BITS", sample_bits);
  if (lines < 1) return out_of_range(kProc, "LINES", lines);
  if (samples < 1) return out_of_range(kProc, "LINE_SAMPLES", samples);
  const long long bytes = sample_bits / 8;
  const bool strided = sample_offset > bytes;
  // The last sample of a strided line has no gap after it. With 4 samples of 2 bytes and an offset
  // of 6, the line takes 3 * 6 + 2 = 20 bytes; packed, it takes 8.
  const long long line_bytes = strided ? static_cast<long long>(samples - 1) * sample_offset + bytes
                                       : static_cast<long long>(samples) * bytes;
  const long long record = line_bytes + prefix + suffix;
  // A line, and a line with its prefix and suffix, are no larger than the whole image.
  const WideSize image_bytes = static_cast<WideSize>(record) * static_cast<WideSize>(lines);
  // With at least one line, passing this test also bounds record, line_bytes, prefix and suffix,
  // so the narrowing casts below lose nothing. It bounds prefix + 1 too, because a line holds at
  // least one byte.
  if (image_bytes > 2147483647U) return image_too_large(kProc, image_bytes);

  // The sample type text is copied before the tree changes.
  const std::string type_text = sample_type;
  // The column joins the image before it is filled, so that the image's owner releases it
  // with whatever it got when memory runs out.
  TEVTREE* line = TevPasteObject(
      TevNewObject("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), image);
  RyStrtoKwdValue("NAME", line, "IMAGE_LINE");
  // START_BYTE counts from 1: a prefix of 4 bytes puts the first sample at byte 5, which
  // plan_leaf_layout turns back into offset 4.
  RyLongtoKwdValue("START_BYTE", line, prefix + 1);
  RyStrtoKwdValue("DATA_TYPE", line, type_text.c_str());
  RyLongtoKwdValue("BYTES", line, static_cast<std::int32_t>(line_bytes));
  RyLongtoKwdValue("ITEMS", line, samples);
  RyLongtoKwdValue("ITEM_BYTES", line, static_cast<std::int32_t>(bytes));
  if (strided) RyLongtoKwdValue("ITEM_OFFSET", line, sample_offset);

  // The image gets its plan here, ahead of the walk, and RylBuildSDTNode leaves a node that
  // already has one alone. One repetition is a whole record with prefix and suffix. dst.size stays
  // 0 until create_image_plan knows the converted size of the line.
  SDT_node* s = RylNewSDTNode();
  s->total_repetitions = lines;
  s->src.KAL_data_type = -1;
  s->dst.KAL_data_type = -1;
  s->src.start_offset = 0;
  s->src.size = static_cast<std::int32_t>(record);
  s->dst.alignment_req = 1;
  image->app_slot1 = s;

  // Both SPAREs arrive planned, so the walk does not rebuild them. The prefix SPARE ends exactly
  // where IMAGE_LINE starts, which leaves no gap to fill, and its destination size of 0 keeps the
  // samples at offset 0 in the output line.
  if (prefix >= 1) TevPasteObjectBefore(new_spare(0, prefix, 0, 0), line);
  if (suffix >= 1) {
    TevPasteObjectAfter(new_spare(static_cast<std::int32_t>(line_bytes + prefix), suffix, 0, 0),
                        line);
  }
  *line_out = line;
  return true;
}

// Source size and repetitions of a leaf, by class. False after a report.
bool plan_leaf_layout(TEVTREE* node, SDT_node* s, std::int32_t cls, const char* proc,
                      const char*& reps_keyword) {
  // Only the source side is filled in here. reps_keyword tells build_leaf which keyword to name if
  // the converted size later turns out too large.
  std::int32_t v = 0;
  switch (cls) {
    case RY_IMAGE: {
      std::int32_t bits = 0;
      std::int32_t lines = 0;
      std::int32_t samples = 0;
      if (!read_long("SAMPLE_BITS", node, bits)) {
        vornex::report("%s: SAMPLE_BITS keyword value not found for IMAGE object.", proc);
        return false;
      }
      if (!read_long("LINES", node, lines)) {
        vornex::report("%s: LINES keyword value not found for IMAGE object.", proc);
        return false;
      }
      if (!read_long("LINE_SAMPLES", node, samples)) {
        vornex::report("%s: LINE_SAMPLES keyword value not found for IMAGE object.", proc);
        return false;
      }
      if (bits < 8) return out_of_range(proc, "SAMPLE_BITS", bits);
      if (lines < 1) return out_of_range(proc, "LINES", lines);
      if (samples < 1) return out_of_range(proc, "LINE_SAMPLES", samples);
      // An image without extra line bytes is planned as one run of samples, with no line level:
      // 100 lines of 200 samples at 16 bits become 20000 repetitions of 2 bytes.
      const long long reps = static_cast<long long>(lines) * samples;
      const WideSize image_bytes = static_cast<WideSize>(reps) * static_cast<WideSize>(bits / 8);
      if (!fits32(reps) || image_bytes > 2147483647U) return image_too_large(proc, image_bytes);
      s->src.size = bits / 8;
      s->total_repetitions = static_cast<std::int32_t>(reps);
      s->src.start_offset = 0;
      reps_keyword = "LINES";
      return true;
    }
    case RY_COLUMN: {
      std::int32_t start = 0;
      std::int32_t bytes = 0;
      std::int32_t items = 0;
      if (!read_long("START_BYTE", node, start)) {
        vornex::report("%s: START_BYTE keyword value not found for COLUMN object.", proc);
        return false;
      }
      // ITEMS is optional; without it the column is a single item of BYTES bytes.
      const bool has_items = read_long("ITEMS", node, items);
      if (!read_long("BYTES", node, bytes)) {
        vornex::report("%s: BYTES keyword value not found for COLUMN object.", proc);
        return false;
      }
      if (bytes < 0) return out_of_range(proc, "BYTES", bytes);
      // Also keeps the division below from dividing by zero.
      if (has_items && items < 1) return out_of_range(proc, "ITEMS", items);
      // Turns the 1-based START_BYTE into a 0-based offset, so 5 becomes 4. The least 32-bit value
      // is kept as it is, because subtracting 1 from it would overflow.
      s->src.start_offset = start == kInt32Min ? static_cast<std::int32_t>(kInt32Min) : start - 1;
      s->total_repetitions = has_items ? items : 1;
      // BYTES covers the whole column, so 12 bytes with 3 items give 3 repetitions of 4 bytes.
      s->src.size = has_items ? bytes / items : bytes;
      reps_keyword = has_items ? "ITEMS" : "BYTES";
      return true;
    }
    case RY_ELEMENT: {
      // An ELEMENT without START_BYTE begins at byte 1, which is offset 0 in its parent.
      std::int32_t start = 1;
      std::int32_t bytes = 0;
      if (read_long("START_BYTE", node, v)) start = v;
      if (!read_long("BYTES", node, bytes)) {
        vornex::report("%s: BYTES keyword value not found for ELEMENT object.", proc);
        return false;
      }
      if (bytes < 0) return out_of_range(proc, "BYTES", bytes);
      s->src.start_offset = start == kInt32Min ? static_cast<std::int32_t>(kInt32Min) : start - 1;
      s->total_repetitions = 1;
      s->src.size = bytes;
      reps_keyword = "BYTES";
      return true;
    }
    case RY_HISTOGRAM: {
      std::int32_t item_bytes = 0;
      std::int32_t items = 0;
      if (!read_long("ITEM_BYTES", node, item_bytes)) {
        vornex::report("%s: ITEM_BYTES keyword value not found for HISTOGRAM object.", proc);
        return false;
      }
      if (!read_long("ITEMS", node, items)) {
        vornex::report("%s: ITEMS keyword value not found for HISTOGRAM object.", proc);
        return false;
      }
      if (item_bytes < 1) return out_of_range(proc, "ITEM_BYTES", item_bytes);
      if (items < 1) return out_of_range(proc, "ITEMS", items);
      // Each value can be in range while their product is not, so the product is tested in 64
      // bits.
      if (!fits32(static_cast<long long>(items) * item_bytes)) {
        return out_of_range(proc, "ITEMS", items);
      }
      s->src.size = item_bytes;
      s->total_repetitions = items;
      s->src.start_offset = 0;
      reps_keyword = "ITEMS";
      return true;
    }
    // These classes get here when they have no planned child, which includes the case where their
    // children exist but were left without a plan, such as an ALIAS.
    case RY_ARRAY:
    case RY_COLLECTION:
    case RY_CONTAINER:
      vornex::report("%s: error: %s object has no sub-object.", proc, RyGetClassName(cls));
      return false;
    default:
      if (is_table_like(cls)) {
        vornex::report("%s: error: %s object has no sub-object.", proc, RyGetClassName(cls));
      } else {
        vornex::report("%s: Unknown object class.", proc);
      }
      return false;
  }
}

// Plans a node without planned children: resolves its type, lays out the source, settles the
// conversion, then places the result after its left neighbour. Returns 0 on success and 1 after a
// failure. Except where the slot is cleared explicitly, s stays attached to the node, so freeing
// the tree with RylFreeSDT releases it.
int build_leaf(TEVTREE* node, SDT_node* s, std::int32_t cls, int src_format, int dst_format) {
  static constexpr const char* kProc = "RylBuildSDTNode";
  // These classes are described in the label but take no part in the conversion. Emptying the slot
  // makes the navigation functions pass over them, and returning 0 lets the walk go on.
  if (cls == RY_ALIAS || cls == RY_BIT_COLUMN) {
    RylFreeSDTNode(s);
    node->app_slot1 = nullptr;
    return 0;
  }
  char* name = nullptr;
  const bool has_name = RyKwdValuetoStr("NAME", node, &name) == 0 && name != nullptr;
  std::string type_text;
  if (cls == RY_IMAGE) {
    char* text = nullptr;
    if (RyKwdValuetoStr("SAMPLE_TYPE", node, &text) != 0 || text == nullptr) {
      vornex::report("%s: SAMPLE_TYPE keyword value not found for IMAGE object.", kProc);
      return 1;
    }
    type_text = text;
  } else if (cls == RY_BIT_ELEMENT) {
    // A BIT_ELEMENT has a fixed type here, so its DATA_TYPE keyword is not consulted.
    type_text = "MSB_BIT_STRING";
  } else {
    char* text = nullptr;
    if (RyKwdValuetoStr("DATA_TYPE", node, &text) != 0 || text == nullptr) {
      std::string message = vornex::format("%s: DATA_TYPE keyword not found for %s object", kProc,
                                           RyGetClassName(cls));
      if (has_name) message += vornex::format("\nwith NAME = %s.", name);
      RyReportError(message.c_str());
      return 1;
    }
    type_text = text;
  }
  // The lookup strips quotes in place: it works on a copy so the label keeps its text.
  std::string lookup = type_text;
  const std::int32_t code = RyTypeNametoCode(lookup.data(), src_format);
  // Editing the buffer in place does not change the string's stored length; this cuts it at the
  // new terminator so that the messages below print the stripped name.
  lookup.resize(std::strlen(lookup.c_str()));
  s->src.KAL_data_type = static_cast<std::int8_t>(code);
  // Code 0 stands for an unknown type. It is accepted for a field whose NAME matches SPARE and is
  // an error for any other.
  if (code == 0 && !(has_name && TevWildcardMatch("SPARE", name) == 1)) {
    const char* class_text = node->object_class != nullptr ? node->object_class : "";
    if (!has_name) {
      vornex::report("%s: DATA_TYPE keyword value: %s in\n%s node is an unknown data type.", kProc,
                     lookup.c_str(), class_text);
    } else {
      vornex::report("%s: DATA_TYPE keyword value: %s in\n%s is an unknown data type, NAME = %s.",
                     kProc, lookup.c_str(), class_text, name);
    }
    return 1;
  }

  const char* reps_keyword = "ITEMS";
  if (cls == RY_BIT_ELEMENT) {
    switch (vornex::plan_bit_element(node, s)) {
      case vornex::BitElementPlan::kReleased:
        // The bit element needs no plan of its own, so it ends like an ALIAS: empty slot and
        // success.
        RylFreeSDTNode(s);
        node->app_slot1 = nullptr;
        return 0;
      case vornex::BitElementPlan::kFailed:
        return 1;
      case vornex::BitElementPlan::kPlanned:
        reps_keyword = "BITS";
        break;
    }
  } else if (vornex::is_item_offset_column(node)) {
    // The item offset planner takes over the whole job for such columns; the layout, size and
    // placement steps below are not run for them here.
    return vornex::plan_item_offset_column(node, src_format, dst_format);
  } else if (!plan_leaf_layout(node, s, cls, kProc, reps_keyword)) {
    return 1;
  }

  // A field that cannot be converted is refused rather than planned as an empty one,
  // which would silently drop its bytes.
  if (RylDetermineConvertParameters(node, src_format, dst_format) != 0) return 1;

  // The size of an image's data on either side, for the report of one too large.
  const auto image_bytes = [s] {
    // s is captured as a pointer, so this reads the sizes current at the time of the call.
    // Negative values count as 0, because converting them to the unsigned wide type would give an
    // enormous number.
    const std::int32_t larger = s->dst.size > s->src.size ? s->dst.size : s->src.size;
    return static_cast<WideSize>(larger < 0 ? 0 : larger) *
           static_cast<WideSize>(s->total_repetitions < 0 ? 0 : s->total_repetitions);
  };
  // Each complex item becomes two plain numbers: 10 items of 8 bytes turn into 20 repetitions of
  // 4, still 80 bytes. This comes after the conversion parameters are determined, so that call
  // sees the size of the whole item.
  if (is_complex(s->src.KAL_data_type)) {
    const long long reps = static_cast<long long>(s->total_repetitions) * 2;
    if (!fits32(reps)) {
      if (cls == RY_IMAGE) {
        (void)image_too_large(kProc, image_bytes());
      } else {
        (void)out_of_range(kProc, reps_keyword, s->total_repetitions);
      }
      return 1;
    }
    s->total_repetitions = static_cast<std::int32_t>(reps);
    s->src.size /= 2;
  }
  // Both sides are tested, since a conversion can make the destination larger than a source that
  // fitted.
  if (!fits32(static_cast<long long>(s->dst.size) * s->total_repetitions) ||
      !fits32(static_cast<long long>(s->src.size) * s->total_repetitions)) {
    if (cls == RY_IMAGE) {
      (void)image_too_large(kProc, image_bytes());
      return 1;
    }
    std::int32_t value = 0;
    // Reports the value written in the label, as the repetition count may have been doubled for a
    // complex type. The count serves when the keyword cannot be read.
    if (!read_long(reps_keyword, node, value)) value = s->total_repetitions;
    (void)out_of_range(kProc, reps_keyword, value);
    return 1;
  }

  long long start = 0;
  // The field starts where the nearest planned left sibling ends, rounded up to its own alignment:
  // after an end at 5 with alignment 4, (5 + 3) / 4 * 4 gives 8. Without such a sibling it starts
  // at 0.
  if (TEVTREE* left = RylSDTLeftSibling(node)) {
    start = dst_end(plan_of(left));
    const long long align = s->dst.alignment_req > 1 ? s->dst.alignment_req : 1;
    start = (start + align - 1) / align * align;
  }
  // The size alone fitted above; here the end of the field, including everything before it and the
  // padding, must fit as well.
  if (!fits32(start + static_cast<long long>(s->dst.size) * s->total_repetitions)) {
    if (cls == RY_IMAGE) {
      (void)image_too_large(kProc, static_cast<WideSize>(start) + image_bytes());
    } else {
      (void)out_of_range(kProc, reps_keyword, s->total_repetitions);
    }
    return 1;
  }
  s->dst.start_offset = static_cast<std::int32_t>(start);
  // Has to follow the assignment of dst.start_offset, which the inserted SPARE copies.
  RylCheckForGapInSrcData(node);
  return 0;
}

}  // namespace

static SDT_node* ryl_new_sdt_node() {
  auto* s = static_cast<SDT_node*>(RyMalloc(sizeof(SDT_node)));
  if (s == nullptr) vornex::die_reported("RylNewSDTNode: RyMalloc returned error");
  // Callers rely on the zero fill and set just the fields that differ: offsets and sizes begin at
  // 0 and the binrep pointers at null. The memory comes from RyMalloc, so RylFreeSDTNode returns
  // it with RyFree.
  std::memset(s, 0, sizeof *s);
  return s;
}

SDT_node* RylNewSDTNode() {
  return vornex::public_call("RylNewSDTNode", nullptr, [&] { return ryl_new_sdt_node(); });
}

// First child that has a plan, or null. RylBuildSDTNode uses this to tell a leaf from a group, so
// a node whose children were all left unplanned counts as a leaf.
TEVTREE* RylSDTLeftmostChild(TEVTREE* node) {
  if (node == nullptr) return nullptr;
  for (TEVTREE* c = node->first_child; c != nullptr; c = c->right) {
    if (c->app_slot1 != nullptr) return c;
  }
  return nullptr;
}

TEVTREE* RylSDTRightmostChild(TEVTREE* node) {
  if (node == nullptr) return nullptr;
  for (TEVTREE* c = node->last_child; c != nullptr; c = c->left) {
    if (c->app_slot1 != nullptr) return c;
  }
  return nullptr;
}

// Nearest planned node to the left, or null. Offsets and gap checks are measured from it, so
// unplanned nodes in between do not affect the layout.
TEVTREE* RylSDTLeftSibling(TEVTREE* node) {
  if (node == nullptr) return nullptr;
  for (TEVTREE* c = node->left; c != nullptr; c = c->left) {
    if (c->app_slot1 != nullptr) return c;
  }
  return nullptr;
}

TEVTREE* RylSDTRightSibling(TEVTREE* node) {
  if (node == nullptr) return nullptr;
  for (TEVTREE* c = node->right; c != nullptr; c = c->right) {
    if (c->app_slot1 != nullptr) return c;
  }
  return nullptr;
}

void RylFreeSDTNode(SDT_node* sdt_node) {
  if (sdt_node == nullptr) return;
  // The two sides may share one binrep. The comparison makes sure a shared one is freed once,
  // through the source side.
  if (sdt_node->dst.binrep != sdt_node->src.binrep) vornex::free_binrep(sdt_node->dst.binrep);
  vornex::free_binrep(sdt_node->src.binrep);
  RyFree(sdt_node);
}

void RylFreeSDT(TEVTREE* node) {
  if (node == nullptr) return;
  // Plans go first, while the nodes that point to them still exist. free_plans also visits right
  // siblings, so the node should be a root or already cut out.
  free_plans(node);
  TevFreeTree(node);
}

namespace vornex {

SDT_node* duplicate_sdt_node(const SDT_node* node) {
  if (node == nullptr) return nullptr;
  SDT_node* copy = RylNewSDTNode();
  *copy = *node;
  // The struct copy brought along the original's pointers. They are cleared before anything can
  // throw, so that the cleanup below frees what the copy owns and leaves the original's data
  // alone.
  copy->src.binrep = nullptr;
  copy->dst.binrep = nullptr;
  try {
    copy->src.binrep = duplicate_binrep(node->src.binrep);
    // Sharing is kept in the copy: strip recognises data that needs no conversion by equal
    // pointers, and RylFreeSDTNode depends on the same test.
    copy->dst.binrep = node->dst.binrep == node->src.binrep ? copy->src.binrep
                                                            : duplicate_binrep(node->dst.binrep);
  } catch (...) {
    RylFreeSDTNode(copy);
    throw;
  }
  return copy;
}

}  // namespace vornex

// Compares the node's source start with the end of its planned left sibling, or with 0 for the
// first one. If the sibling ends at 8 and the node starts at 10, a 2-byte SPARE is put at offset
// 8. An overlap is reported, but the result is 0 in either case.
static int ryl_check_for_gap_in_src_data(TEVTREE* node) {
  static constexpr const char* kProc = "RylCheckForGapInSrcData";
  SDT_node* s = plan_of(node);
  if (s == nullptr) return 0;
  TEVTREE* left = RylSDTLeftSibling(node);
  const SDT_node* ls = plan_of(left);
  const long long previous_end = ls != nullptr ? src_end(ls) : 0;
  const long long gap = s->src.start_offset - previous_end;
  // A node without a parent has no sibling list to take a SPARE, so none is made for it.
  if (gap > 0 && node->parent != nullptr && fits32(gap)) {
    TEVTREE* spare = new_spare(static_cast<std::int32_t>(s->src.start_offset - gap),
                               static_cast<std::int32_t>(gap), s->dst.start_offset, 0);
    TevPasteObjectBefore(spare, node);
  } else if (gap < 0) {
    vornex::report(
        "%s: error: overlapping source data. src.start_offset = %ld, previous src.start_offset = "
        "%ld previous src.size = %ld",
        kProc, static_cast<long>(s->src.start_offset),
        static_cast<long>(ls != nullptr ? ls->src.start_offset : 0),
        static_cast<long>(ls != nullptr ? ls->src.size : 0));
  }
  return 0;
}

int RylCheckForGapInSrcData(TEVTREE* node) {
  return vornex::public_call("RylCheckForGapInSrcData", 1,
                             [&] { return ryl_check_for_gap_in_src_data(node); });
}

static int ryl_build_sdt_node(TEVTREE* node, int src_format, int dst_format) {
  static constexpr const char* kProc = "RylBuildSDTNode";
  if (src_format != RY_ASCII_INTERCHANGE && src_format != RY_BINARY_INTERCHANGE) {
    vornex::report("%s: invalid src_interchange_format: %d", kProc, src_format);
    return 1;
  }
  if (dst_format != RY_ASCII_INTERCHANGE && dst_format != RY_BINARY_INTERCHANGE) {
    vornex::report("%s: invalid dst_interchange_format: %d.", kProc, dst_format);
    return 1;
  }
  if (Ry_profile.dst_alignment_type < 0 || Ry_profile.dst_alignment_type > 2) {
    vornex::report("%s: invalid Ry_profile.dst_alignment_type: %d.", kProc,
                   Ry_profile.dst_alignment_type);
    return 1;
  }
  if (node == nullptr) return 1;
  // Nodes planned beforehand, such as the SPAREs and the image from build_image_lines, are kept.
  // Repeating the call on a planned node therefore changes nothing.
  if (node->app_slot1 != nullptr) return 0;
  SDT_node* s = RylNewSDTNode();
  // Attached before the building starts, because helpers that receive just the node find the plan
  // through this slot, and so that a failed build still leaves it reachable from the tree.
  node->app_slot1 = s;
  const std::int32_t cls = RyGetObjectClass(node);
  // Planned children decide this, not children as such, so the children must have been visited
  // already; RylWalkSDT sees to that order.
  if (RylSDTLeftmostChild(node) == nullptr) return build_leaf(node, s, cls, src_format, dst_format);

  s->src.KAL_data_type = -1;
  s->dst.KAL_data_type = -1;
  switch (cls) {
    case RY_ARRAY:
    case RY_COLLECTION:
    case RY_COLUMN:
    case RY_CONTAINER:
    case RY_ELEMENT:
      return vornex::build_group_node(node, cls);
    case RY_BIT_COLUMN:
    case RY_BIT_ELEMENT:
    case RY_HISTOGRAM:
    case RY_IMAGE:
      // An image with an IMAGE_LINE column does not end up here: its plan was set in advance, and
      // the function returned early.
      vornex::report("%s: a %s object cannot contain sub-objects.", kProc, RyGetClassName(cls));
      return 1;
    default:
      if (is_table_like(cls)) return vornex::build_group_node(node, cls);
      vornex::report("%s: Unknown object class.", kProc);
      return 1;
  }
}

int RylBuildSDTNode(TEVTREE* node, int src_format, int dst_format) {
  return vornex::public_call("RylBuildSDTNode", 1,
                             [&] { return ryl_build_sdt_node(node, src_format, dst_format); });
}

static int ryl_walk_sdt(TEVTREE* node, int mode, int src_interchange_format,
                        int dst_interchange_format) {
  if (node == nullptr) return 0;
  for (TEVTREE* child = node->first_child; child != nullptr;) {
    // Handling a child can change the sibling list, for instance by inserting a SPARE before it,
    // so the next node is fetched first.
    TEVTREE* next = child->right;
    const int result = RylWalkSDT(child, mode, src_interchange_format, dst_interchange_format);
    if (result != 0) return result;
    child = next;
  }
  // The node itself comes after its children: whether it is a leaf or a group depends on which of
  // them got a plan. Mode 0 builds plans, mode 1 updates keywords from them, and any other mode
  // fails with 1. The first nonzero result ends the walk.
  if (mode == 0) return RylBuildSDTNode(node, src_interchange_format, dst_interchange_format);
  if (mode == 1) {
    return RylUpdateNodeKwdsFromSDT(node, src_interchange_format, dst_interchange_format);
  }
  return 1;
}

int RylWalkSDT(TEVTREE* node, int mode, int src_interchange_format, int dst_interchange_format) {
  return vornex::public_call("RylWalkSDT", 1, [&] {
    return ryl_walk_sdt(node, mode, src_interchange_format, dst_interchange_format);
  });
}

TEVTREE* vornex::create_image_plan(TEVTREE* node, int src_interchange_format,
                                   std::int32_t sample_offset) {
  // Plans the tree in place and returns the same node, or null after a failure. The node is not
  // freed on failure, so it stays with the caller and may hold part of a plan.
  static constexpr const char* kProc = "RylCreateSDT";
  if (node == nullptr) return nullptr;
  const int dst_format = src_interchange_format == RY_ASCII_INTERCHANGE
                             ? Ry_profile.ascii_src_dst_format
                             : Ry_profile.binary_src_dst_format;
  if (Ry_profile.dst_alignment_type < 0 || Ry_profile.dst_alignment_type > 2) {
    vornex::report("%s: invalid Ry_profile.dst_alignment_type: %d.", kProc,
                   Ry_profile.dst_alignment_type);
    return nullptr;
  }
  if (node->parent != nullptr) {
    TevCutObject(node);
    vornex::report(
        "%s: Warning: input node shouldn't have a parent.\n Input node has now been cut off from "
        "parent node.",
        kProc);
  }
  std::int32_t prefix = 0;
  std::int32_t suffix = 0;
  // The leading wildcard accepts any keyword with this ending. A missing value means no extra
  // bytes.
  if (!read_long("*PREFIX_BYTES", node, prefix)) prefix = 0;
  if (!read_long("*SUFFIX_BYTES", node, suffix)) suffix = 0;
  if (prefix < 0) {
    (void)out_of_range(kProc, keyword_name(node, "*PREFIX_BYTES"), prefix);
    return nullptr;
  }
  if (suffix < 0) {
    (void)out_of_range(kProc, keyword_name(node, "*SUFFIX_BYTES"), suffix);
    return nullptr;
  }
  const std::int32_t cls = RyGetObjectClass(node);
  TEVTREE* line = nullptr;
  // For an image, a sample offset alone also calls for the line structure, since the spacing of
  // the samples is stored on the IMAGE_LINE column. For other classes the offset has no effect
  // here.
  if (prefix >= 1 || suffix >= 1 || (sample_offset > 0 && cls == RY_IMAGE)) {
    if (cls == RY_IMAGE) {
      if (!build_image_lines(node, prefix, suffix, sample_offset, &line)) return nullptr;
    } else if (is_table_like(cls)) {
      if (!vornex::plan_row_prefix_suffix(node, prefix, suffix)) return nullptr;
    } else {
      vornex::report("%s: prefix and/or suffix bytes are not allowed for %s object.", kProc,
                     node->object_class != nullptr ? node->object_class : "");
      return nullptr;
    }
  }
  // Must come before the walk, which lays out the columns in the order it finds them.
  if (!vornex::rearrange_column_major(node)) return nullptr;
  if (RylWalkSDT(node, 0, src_interchange_format, dst_format) != 0) return nullptr;
  // The converted size of a line is known only after the walk. It becomes the size of one image
  // repetition: 100 samples converted to 2 bytes each give 200, repeated once per line.
  if (line != nullptr && plan_of(line) != nullptr) {
    SDT_node* image = plan_of(node);
    const SDT_node* ls = plan_of(line);
    const long long line_size = static_cast<long long>(ls->dst.size) * ls->total_repetitions;
    // The first test also protects the second: once line_size fits 32 bits, its product with the
    // line count fits 64.
    if (!fits32(line_size) || !fits32(line_size * image->total_repetitions)) {
      (void)image_too_large(kProc, static_cast<WideSize>(line_size) *
                                       static_cast<WideSize>(image->total_repetitions));
      return nullptr;
    }
    image->dst.size = static_cast<std::int32_t>(line_size);
  }
  return node;
}

TEVTREE* RylCreateSDT(TEVTREE* node, int src_interchange_format) {
  return vornex::public_call("RylCreateSDT", nullptr, [&] {
    return vornex::create_image_plan(node, src_interchange_format, 0);
  });
}

namespace {

// Simplifies a planned subtree in place; the node must have a plan, which the caller checks for
// the root and the loop below checks for children.
void strip(TEVTREE* node) {
  SDT_node* s = plan_of(node);
  // One binrep shared by both sides means the bytes are the same before and after, so the
  // conversion becomes a plain copy. This goes first so that the result can be merged by the next
  // step.
  if (s->conversion_type == BINARY_TO_BINARY && s->src.binrep == s->dst.binrep) {
    s->conversion_type = COPY;
    s->src.binrep = nullptr;
    s->dst.binrep = nullptr;
  }
  // Joins repeated copies into one block: 10 repetitions of 4 bytes become a single copy of 40. A
  // run too long for the 32-bit size keeps its repetitions.
  if (s->conversion_type == COPY && s->total_repetitions > 1) {
    const long long run = static_cast<long long>(s->src.size) * s->total_repetitions;
    if (fits32(run)) {
      s->src.size = static_cast<std::int32_t>(run);
      s->dst.size = static_cast<std::int32_t>(run);
      s->total_repetitions = 1;
    }
  }
  for (TEVTREE* child = node->first_child; child != nullptr;) {
    TEVTREE* next = child->right;
    const SDT_node* cs = plan_of(child);
    // Drops nodes without a plan and childless ones that are empty on both sides. A SPARE that
    // covers source bytes stays, because those bytes still have to be passed over.
    if (cs == nullptr ||
        (cs->src.size == 0 && cs->dst.size == 0 && child->first_child == nullptr)) {
      // Cut out before freeing, since RylFreeSDT would otherwise release the plans of the right
      // siblings too. The next sibling was saved above for the same reason: the child is gone
      // afterwards.
      TevCutObject(child);
      RylFreeSDT(child);
    } else {
      strip(child);
    }
    child = next;
  }
}

}  // namespace

static TEVTREE* ryl_strip_sdt(TEVTREE* sdt) {
  if (sdt == nullptr) return nullptr;
  // The reduction runs on a duplicate, so the full plan with its keywords remains usable. The
  // caller owns the result.
  TEVTREE* copy = RyDuplicateTree(sdt, RY_DUP_NO_KEYWORDS | RY_DUP_NO_COMMENTS);
  if (copy == nullptr) return nullptr;
  // strip uses the root's plan without testing it, so a tree that was never planned is turned away
  // here and its duplicate released.
  if (plan_of(copy) == nullptr) {
    RylFreeSDT(copy);
    return nullptr;
  }
  strip(copy);
  return copy;
}

TEVTREE* RylStripSDT(TEVTREE* sdt) {
  return vornex::public_call("RylStripSDT", nullptr, [&] { return ryl_strip_sdt(sdt); });
}
