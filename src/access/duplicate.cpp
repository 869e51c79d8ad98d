// Deep copies of label subtrees, with or without keywords, comments and plan nodes.
#include <initializer_list>

#include "access/detail/owners.h"
#include "access/ry.h"
#include "common/public_call.h"
#include "convert/convert.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

// One node of the copy: the node's own texts, its statement count, its keywords and its
// plan node as the options ask.
TEVTREE* copy_one(const TEVTREE* source, std::int32_t options) {
  vornex::TreeHandle owned(TevCopyObject(source));  // released when a copy runs out of memory
  TEVTREE* copy = owned.get();
  copy->child_statements = source->child_statements;
  if ((options & RY_DUP_NO_KEYWORDS) == 0) {
    for (const TEVKWD* keyword = source->first_kwd; keyword != nullptr; keyword = keyword->right) {
      TevPasteKeyword(TevCopyKeyword(keyword), copy);
    }
  }
  if ((options & RY_DUP_NO_COMMENTS) != 0) {
    for (char** text : {&copy->comment_before, &copy->line_comment, &copy->comment_before_end,
                        &copy->end_line_comment, &copy->source_file}) {
      RyFree(*text);
      *text = nullptr;
    }
  }
  copy->app_slot1 = nullptr;
  if ((options & RY_DUP_NO_PLANS) == 0 && source->app_slot1 != nullptr) {
    // The copy owns its own plan node, dynamic number format descriptions included.
    copy->app_slot1 = vornex::duplicate_sdt_node(static_cast<const SDT_node*>(source->app_slot1));
  }
  return owned.release();
}

}  // namespace

static TEVTREE* ry_duplicate_tree(const TEVTREE* object, std::int32_t options) {
  if (object == nullptr) return nullptr;
  // The copy so far, plan nodes included, is released when a node cannot be copied.
  vornex::PlanHandle owned(copy_one(object, options));
  TEVTREE* top = owned.get();
  // Walk the source subtree in pre-order without recursion (labels may nest deeply),
  // keeping `parent_copy` as the copy of the current source node's parent.
  const TEVTREE* source = object;
  TEVTREE* copy = top;
  while (true) {
    if (source->first_child != nullptr) {
      source = source->first_child;
      copy = TevPasteObject(copy_one(source, options), copy);
      continue;
    }
    // Climb until a node with a right sibling, never leaving the given subtree.
    while (source != object && source->right == nullptr) {
      source = source->parent;
      copy = copy->parent;
    }
    if (source == object) break;
    source = source->right;
    copy = TevPasteObject(copy_one(source, options), copy->parent);
  }
  TevSetLevels(top);
  return owned.release();
}

TEVTREE* RyDuplicateTree(const TEVTREE* object, std::int32_t options) {
  return vornex::public_call("RyDuplicateTree", nullptr,
                             [&] { return ry_duplicate_tree(object, options); });
}
