// The label tree: making, copying, linking, cutting and releasing nodes, the walk order,
// the search scopes and the wildcard rule.
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/base.h"
#include "common/public_call.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"

using vornex::label::new_node_block;
using vornex::label::own_text;
using vornex::label::release_text;

// ---- Construction and copying ----

namespace {

// A node being filled in: when a text copy runs out of memory halfway, the node is
// released with the texts it got so far (its block starts zeroed).
template <typename Node>
class Unfinished {
 public:
  // Takes charge of the node until done() is called. Construct it right after the block is
  // allocated and before the first text copy, or a failed copy would leak the node.
  explicit Unfinished(Node* node) : node_(node) {}
  ~Unfinished() {
    if (node_ == nullptr) return;
    if constexpr (std::is_same_v<Node, TEVTREE>) {
      TevFreeTree(node_);
    } else {
      TevFreeKeyword(node_);
    }
  }
  // A second guard on the same node would release it twice.
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  // Clearing node_ turns the destructor into a no-op and hands the node to the caller.
  Node* done() {
    Node* node = node_;
    node_ = nullptr;
    return node;
  }

 private:
  Node* node_;
};

}  // namespace

// Only the texts, is_group and source_line are filled in. Links, depth, child_statements and the
// app slots keep the zeros of the fresh block, so the node starts without parent, children or
// keywords.
static TEVTREE* tev_new_object(const char* object_class, const char* comment_before,
                               const char* line_comment, const char* comment_before_end,
                               const char* end_line_comment, const char* source_file,
                               std::int16_t is_group, std::int32_t source_line) {
  auto* node = static_cast<TEVTREE*>(new_node_block(sizeof(TEVTREE)));
  Unfinished unfinished(node);
  node->object_class = own_text(object_class);
  node->comment_before = own_text(comment_before);
  node->line_comment = own_text(line_comment);
  node->comment_before_end = own_text(comment_before_end);
  node->end_line_comment = own_text(end_line_comment);
  node->source_file = own_text(source_file);
  node->is_group = is_group;
  node->source_line = source_line;
  return unfinished.done();
}

TEVTREE* TevNewObject(const char* object_class, const char* comment_before,
                      const char* line_comment, const char* comment_before_end,
                      const char* end_line_comment, const char* source_file, std::int16_t is_group,
                      std::int32_t source_line) {
  return vornex::public_call("TevNewObject", nullptr, [&] {
    return tev_new_object(object_class, comment_before, line_comment, comment_before_end,
                          end_line_comment, source_file, is_group, source_line);
  });
}

static TEVKWD* tev_new_keyword(const char* name, const char* value, const char* comment_before,
                               const char* line_comment, const char* source_file,
                               std::int32_t source_line) {
  auto* kwd = static_cast<TEVKWD*>(new_node_block(sizeof(TEVKWD)));
  Unfinished unfinished(kwd);
  kwd->name = own_text(name);
  kwd->source_file = own_text(source_file);
  kwd->value = own_text(value);
  // The length leaves out the closing zero; a null value and an empty one both give 0.
  kwd->value_length = value == nullptr ? 0 : static_cast<std::uint32_t>(std::strlen(value));
  kwd->comment_before = own_text(comment_before);
  kwd->line_comment = own_text(line_comment);
  // Both flags look at the first character only: "^TABLE" is a pointer and "(1, 2)" a list, while
  // a value with a blank before its bracket is not.
  kwd->is_pointer = (name != nullptr && name[0] == '^') ? 1 : 0;
  kwd->is_list = (value != nullptr && (value[0] == '{' || value[0] == '(')) ? 1 : 0;
  kwd->source_line = source_line;
  return unfinished.done();
}

TEVKWD* TevNewKeyword(const char* name, const char* value, const char* comment_before,
                      const char* line_comment, const char* source_file, std::int32_t source_line) {
  return vornex::public_call("TevNewKeyword", nullptr, [&] {
    return tev_new_keyword(name, value, comment_before, line_comment, source_file, source_line);
  });
}

// Copies the node alone. Its keywords, children, links, depth and app slots are not carried over,
// so a caller wanting a whole subtree must copy and paste each part.
static TEVTREE* tev_copy_object(const TEVTREE* object) {
  if (object == nullptr) return nullptr;
  // Own copies throughout: the callers of object copies may release their texts one by one.
  return TevNewObject(object->object_class, object->comment_before, object->line_comment,
                      object->comment_before_end, object->end_line_comment, object->source_file,
                      object->is_group, object->source_line);
}

TEVTREE* TevCopyObject(const TEVTREE* object) {
  return vornex::public_call("TevCopyObject", nullptr, [&] { return tev_copy_object(object); });
}

// The copy is unlinked and its app slots are null. Name and value are always copied, because
// TevFreeKeyword gives them straight to RyFree; the source file and comments may share a block,
// because they are released through release_text.
static TEVKWD* tev_copy_keyword(const TEVKWD* keyword) {
  if (keyword == nullptr) return nullptr;
  using vornex::label::copy_node_text;
  auto* kwd = static_cast<TEVKWD*>(new_node_block(sizeof(TEVKWD)));
  Unfinished unfinished(kwd);
  kwd->name = own_text(keyword->name);
  kwd->source_file = copy_node_text(keyword->source_file);
  kwd->value = own_text(keyword->value);
  // Measured again from the text and not taken from the source's value_length, so the copy's
  // length agrees with its own value.
  kwd->value_length =
      keyword->value == nullptr ? 0 : static_cast<std::uint32_t>(std::strlen(keyword->value));
  kwd->comment_before = copy_node_text(keyword->comment_before);
  kwd->line_comment = copy_node_text(keyword->line_comment);
  kwd->is_pointer = (kwd->name != nullptr && kwd->name[0] == '^') ? 1 : 0;
  kwd->is_list = (kwd->value != nullptr && (kwd->value[0] == '{' || kwd->value[0] == '(')) ? 1 : 0;
  kwd->source_line = keyword->source_line;
  return unfinished.done();
}

TEVKWD* TevCopyKeyword(const TEVKWD* keyword) {
  return vornex::public_call("TevCopyKeyword", nullptr, [&] { return tev_copy_keyword(keyword); });
}

// The source file must be null or come from share_text, since only a reference is added here.
// comment_before_end and end_line_comment stay null from the zeroed block.
TEVTREE* vornex::label::new_parsed_object(const char* object_class, const char* comment_before,
                                          const char* line_comment, char* source_file,
                                          std::int16_t is_group, std::int32_t source_line) {
  auto* node = static_cast<TEVTREE*>(new_node_block(sizeof(TEVTREE)));
  Unfinished unfinished(node);
  node->object_class = own_text(object_class);
  node->comment_before = parsed_text(comment_before);
  node->line_comment = parsed_text(line_comment);
  node->source_file = share_again(source_file);
  node->is_group = is_group;
  node->source_line = source_line;
  return unfinished.done();
}

TEVKWD* vornex::label::new_parsed_keyword(const char* name, const char* value,
                                          const char* comment_before, const char* line_comment,
                                          char* source_file, std::int32_t source_line) {
  auto* kwd = static_cast<TEVKWD*>(new_node_block(sizeof(TEVKWD)));
  Unfinished unfinished(kwd);
  // Name and value use own_text even when empty. parsed_text could return the common empty text,
  // which TevFreeKeyword would then hand to RyFree.
  kwd->name = own_text(name);
  kwd->source_file = share_again(source_file);
  kwd->value = own_text(value);
  kwd->value_length = value == nullptr ? 0 : static_cast<std::uint32_t>(std::strlen(value));
  kwd->comment_before = parsed_text(comment_before);
  kwd->line_comment = parsed_text(line_comment);
  kwd->is_pointer = (name != nullptr && name[0] == '^') ? 1 : 0;
  kwd->is_list = (value != nullptr && (value[0] == '{' || value[0] == '(')) ? 1 : 0;
  kwd->source_line = source_line;
  return unfinished.done();
}

// ---- Linking ----

namespace {

// Depths of a node pasted beside another. A walk from a childless node would go on through
// all its right siblings and their subtrees, whose depths the paste does not change; taking
// that walk on every paste makes a long run of pastes into one sibling list quadratic.
void set_pasted_levels(TEVTREE* node) {
  // The caller must have set the parent already. Pasting a childless node under a parent of depth
  // 2 just stores 3, however many siblings stand to its right.
  if (node->first_child == nullptr) {
    node->depth = node->parent->depth + 1;
  } else {
    TevSetLevels(node);  // a walk from a node with children stays inside its subtree
  }
}

}  // namespace

// Appends the node as the last child. With either argument null it returns node as given, unlike
// the two beside-a-node pastes, which return null.
TEVTREE* TevPasteObject(TEVTREE* node, TEVTREE* parent) {
  if (node == nullptr || parent == nullptr) return node;
  node->parent = parent;
  // The node's old links are overwritten without telling its old neighbours, so a node still in a
  // tree must be cut first or two lists would point at it.
  node->left = parent->last_child;
  node->right = nullptr;
  if (parent->last_child != nullptr) {
    parent->last_child->right = node;
  } else {
    parent->first_child = node;
  }
  parent->last_child = node;
  // The node has no right sibling here, so the walk covers just its own subtree and appending a
  // childless node does not revisit the list.
  TevSetLevels(node);
  return node;
}

// Needs old_node to have a parent, because the parent's first_child may have to change; a root
// therefore cannot gain a sibling this way.
TEVTREE* TevPasteObjectBefore(TEVTREE* node, TEVTREE* old_node) {
  if (node == nullptr || old_node == nullptr || old_node->parent == nullptr) return nullptr;
  TEVTREE* parent = old_node->parent;
  node->parent = parent;
  node->right = old_node;
  // The left neighbour is read before old_node->left is redirected. Pasting B before C in the list
  // A, C sets B.left to A, then A.right to B, and last C.left to B.
  node->left = old_node->left;
  if (old_node->left != nullptr) {
    old_node->left->right = node;
  } else {
    parent->first_child = node;
  }
  old_node->left = node;
  set_pasted_levels(node);
  return node;
}

// The mirror of TevPasteObjectBefore: the parent's last_child moves when old_node was the last.
// The old right neighbour has to be relinked before old_node->right is overwritten.
TEVTREE* TevPasteObjectAfter(TEVTREE* node, TEVTREE* old_node) {
  if (node == nullptr || old_node == nullptr || old_node->parent == nullptr) return nullptr;
  TEVTREE* parent = old_node->parent;
  node->parent = parent;
  node->left = old_node;
  node->right = old_node->right;
  if (old_node->right != nullptr) {
    old_node->right->left = node;
  } else {
    parent->last_child = node;
  }
  old_node->right = node;
  set_pasted_levels(node);
  return node;
}

// Closes the gap among the siblings and moves the parent's end links when the node was first or
// last; an only child leaves both null. A node without parent comes back untouched, right link
// included.
TEVTREE* TevCutObject(TEVTREE* node) {
  if (node == nullptr || node->parent == nullptr) return node;
  TEVTREE* parent = node->parent;
  if (node->left != nullptr) {
    node->left->right = node->right;
  } else {
    parent->first_child = node->right;
  }
  if (node->right != nullptr) {
    node->right->left = node->left;
  } else {
    parent->last_child = node->left;
  }
  // Clearing right matters to TevFreeTree, which would otherwise release the former siblings too.
  // Depths in the cut subtree keep their old values until it is pasted again.
  node->parent = nullptr;
  node->left = nullptr;
  node->right = nullptr;
  return node;
}

// Appends the keyword, so keywords stay in the order they are pasted. A keyword still linked
// elsewhere must be cut first, as its old links are simply overwritten.
TEVKWD* TevPasteKeyword(TEVKWD* keyword, TEVTREE* object) {
  if (keyword == nullptr || object == nullptr) return keyword;
  keyword->parent = object;
  keyword->left = object->last_kwd;
  keyword->right = nullptr;
  if (object->last_kwd != nullptr) {
    object->last_kwd->right = keyword;
  } else {
    object->first_kwd = keyword;
  }
  object->last_kwd = keyword;
  return keyword;
}

// Needs old_keyword to belong to an object, whose first_kwd changes when old_keyword was the
// first; otherwise nothing is linked and null is returned.
TEVKWD* TevPasteKeywordBefore(TEVKWD* keyword, TEVKWD* old_keyword) {
  if (keyword == nullptr || old_keyword == nullptr || old_keyword->parent == nullptr) {
    return nullptr;
  }
  TEVTREE* object = old_keyword->parent;
  keyword->parent = object;
  keyword->right = old_keyword;
  keyword->left = old_keyword->left;
  if (old_keyword->left != nullptr) {
    old_keyword->left->right = keyword;
  } else {
    object->first_kwd = keyword;
  }
  old_keyword->left = keyword;
  return keyword;
}

// The object's last_kwd moves when old_keyword was the last, so that a later TevPasteKeyword still
// appends at the true end.
TEVKWD* TevPasteKeywordAfter(TEVKWD* keyword, TEVKWD* old_keyword) {
  if (keyword == nullptr || old_keyword == nullptr || old_keyword->parent == nullptr) {
    return nullptr;
  }
  TEVTREE* object = old_keyword->parent;
  keyword->parent = object;
  keyword->left = old_keyword;
  keyword->right = old_keyword->right;
  if (old_keyword->right != nullptr) {
    old_keyword->right->left = keyword;
  } else {
    object->last_kwd = keyword;
  }
  old_keyword->right = keyword;
  return keyword;
}

// Unlinks without releasing, and the caller then owns the keyword. One without parent is returned
// as it is.
TEVKWD* TevCutKeyword(TEVKWD* keyword) {
  if (keyword == nullptr || keyword->parent == nullptr) return keyword;
  TEVTREE* object = keyword->parent;
  if (keyword->left != nullptr) {
    keyword->left->right = keyword->right;
  } else {
    object->first_kwd = keyword->right;
  }
  if (keyword->right != nullptr) {
    keyword->right->left = keyword->left;
  } else {
    object->last_kwd = keyword->left;
  }
  keyword->parent = nullptr;
  keyword->left = nullptr;
  keyword->right = nullptr;
  return keyword;
}

// ---- Release ----

namespace {

// Releases one node and its keywords, not its children. The class is always the node's own block,
// while the other texts may be shared and so go through release_text.
void free_object_node(TEVTREE* node) {
  TevFreeAllKeywords(node);
  RyFree(node->object_class);
  release_text(node->comment_before);
  release_text(node->line_comment);
  release_text(node->comment_before_end);
  release_text(node->end_line_comment);
  release_text(node->source_file);
  RyFree(node);
}

}  // namespace

TEVTREE* TevFreeTree(TEVTREE* object) {
  // Done while the address still belongs to this tree, before the allocator can give it to
  // another.
  vornex::label::forget_root(object);
  // Everything reachable through first_child and right is released. The child links are
  // rotated into the right links as the release goes, so any nesting depth and any number
  // of siblings are released in linear time without recursion or extra memory.
  TEVTREE* node = object;
  // For a root R with children A and B: R.first_child becomes B, A.right becomes R, and A is
  // freed. Back at R, B is treated alike, and R, now childless, is freed last. The links of a
  // parent above the starting node are not changed, which is why a non-root must be cut first.
  while (node != nullptr) {
    if (node->first_child != nullptr) {
      TEVTREE* child = node->first_child;
      node->first_child = child->right;
      child->right = node;
      node = child;
    } else {
      // The next node has to be read before the release frees the block that holds the link.
      TEVTREE* next = node->right;
      free_object_node(node);
      node = next;
    }
  }
  return nullptr;
}

TEVTREE* TevFreeAllKeywords(TEVTREE* object) {
  if (object == nullptr) return nullptr;
  // Each release returns the right neighbour, so the loop never reads a freed keyword.
  TEVKWD* kwd = object->first_kwd;
  while (kwd != nullptr) kwd = TevFreeKeyword(kwd);
  // The object itself lives on and may get new keywords; a stale last_kwd would make
  // TevPasteKeyword write into freed memory.
  object->first_kwd = nullptr;
  object->last_kwd = nullptr;
  return nullptr;
}

// Releases one keyword and returns its right neighbour. Neither neighbours nor object are
// relinked, so a keyword in a tree that lives on must be cut first; after a cut the result is
// null.
TEVKWD* TevFreeKeyword(TEVKWD* keyword) {
  if (keyword == nullptr) return nullptr;
  TEVKWD* right = keyword->right;
  RyFree(keyword->name);
  release_text(keyword->source_file);
  RyFree(keyword->value);
  release_text(keyword->comment_before);
  release_text(keyword->line_comment);
  RyFree(keyword);
  return right;
}

// ---- Access ----

char* TevGetObjectClass(const TEVTREE* object) {
  return object == nullptr ? nullptr : object->object_class;
}

// Walks the sibling list on each call, so the cost grows with the number of children;
// grandchildren are not counted.
std::int32_t TevCountChildren(const TEVTREE* object) {
  if (object == nullptr) return 0;
  std::int32_t count = 0;
  for (const TEVTREE* child = object->first_child; child != nullptr; child = child->right) {
    ++count;
  }
  return count;
}

TEVKWD* TevGetFirstKeyword(const TEVTREE* object) {
  return object == nullptr ? nullptr : object->first_kwd;
}

TEVKWD* TevGetNextKeyword(const TEVKWD* keyword) {
  return keyword == nullptr ? nullptr : keyword->right;
}

char* TevGetKeywordName(const TEVKWD* keyword) {
  return keyword == nullptr ? nullptr : keyword->name;
}

char* TevGetKeywordValue(const TEVKWD* keyword) {
  return keyword == nullptr ? nullptr : keyword->value;
}

// Looks only at the object's own keywords. KAL_VERSION_ID wins wherever it stands, and the second
// name is tried only when the first keyword is absent, not when its value is null. The text
// returned belongs to the tree.
char* TevGetLabelVersion(TEVTREE* object) {
  if (object == nullptr) return nullptr;
  TEVKWD* kwd = TevFindKeyword(object, "KAL_VERSION_ID", nullptr, 0, TEV_SCOPE_THIS_OBJECT);
  if (kwd == nullptr) {
    kwd = TevFindKeyword(object, "TEV_VERSION_NUMBER", nullptr, 0, TEV_SCOPE_THIS_OBJECT);
  }
  return kwd == nullptr ? nullptr : kwd->value;
}

// ---- Walk and search ----

TEVTREE* TevNextInWalk(TEVTREE* node, std::uint32_t bounding_depth) {
  if (node == nullptr) return nullptr;
  if (node->first_child != nullptr) return node->first_child;
  if (node->right != nullptr) return node->right;
  for (TEVTREE* ancestor = node->parent; ancestor != nullptr; ancestor = ancestor->parent) {
    // Take A at depth 1 with one child, and B to the right of A. From the child, bound 1 stops at
    // A and returns null, while bound 0 passes A and returns B.
    if (ancestor->depth <= bounding_depth) return nullptr;
    if (ancestor->right != nullptr) return ancestor->right;
  }
  return nullptr;
}

// Makes one step of a search. A null scope walks to the end of the tree, as does a code not listed
// here.
TEVTREE* TevNextObject(TEVTREE* node, std::uint32_t bounding_depth, std::int16_t* scope) {
  if (node == nullptr) return nullptr;
  const std::int16_t code = scope == nullptr ? TEV_SCOPE_TO_END : *scope;
  switch (code) {
    case TEV_SCOPE_SUBTREE:
      return TevNextInWalk(node, bounding_depth);
    case TEV_SCOPE_CHILDREN:
      // The first step goes down to the children, and the scope is rewritten so that later steps
      // go sideways. The caller must therefore keep passing the same variable.
      if (scope != nullptr) *scope = TEV_SCOPE_SIBLINGS;
      return node->first_child;
    case TEV_SCOPE_SIBLINGS:
      return node->right;
    case TEV_SCOPE_THIS_OBJECT:
      return nullptr;
    default:
      return TevNextInWalk(node, 0);
  }
}

// Null patterns are not tested. Position 0 and 1 both give the first match, and position 3 the
// third. The start node is tested first in every scope, including the one for children.
TEVTREE* TevFindObject(TEVTREE* start, const char* class_pattern, const char* keyword_name,
                       const char* keyword_value, std::uint32_t position, std::int16_t scope) {
  if (start == nullptr) return nullptr;
  // A local copy, because TevNextObject may rewrite it during the walk.
  std::int16_t walk_scope = scope;
  const std::uint32_t bound = start->depth;
  std::uint32_t matches = 0;
  for (TEVTREE* node = start; node != nullptr; node = TevNextObject(node, bound, &walk_scope)) {
    if (class_pattern != nullptr && TevWildcardMatch(class_pattern, node->object_class) == 0) {
      continue;
    }
    // With NAME = A followed by NAME = B in one object, a search for NAME with value B fails here:
    // only the first keyword that matches the name has its value compared.
    const TEVKWD* remembered = nullptr;
    if (keyword_name != nullptr) {
      for (const TEVKWD* kwd = node->first_kwd; kwd != nullptr; kwd = kwd->right) {
        if (TevWildcardMatch(keyword_name, kwd->name) != 0) {
          remembered = kwd;
          break;
        }
      }
      if (remembered == nullptr) continue;
    }
    if (keyword_value != nullptr) {
      // A value pattern needs the keyword found by name; only the first such one is tried.
      if (remembered == nullptr) continue;
      if (TevWildcardMatch(keyword_value, remembered->value) == 0) continue;
    }
    if (position != 0) {
      ++matches;
      if (matches != position) continue;
    }
    return node;
  }
  return nullptr;
}

// Unlike TevFindObject, this tests the value of every keyword whose name matches, so of NAME = A
// and NAME = B a search for value B gives the second.
TEVKWD* TevFindKeyword(TEVTREE* start, const char* keyword_name, const char* keyword_value,
                       std::uint32_t position, std::int16_t scope) {
  if (start == nullptr) return nullptr;
  std::int16_t walk_scope = scope;
  const std::uint32_t bound = start->depth;
  // The count runs on across objects: with one NAME in each of two objects, position 2 gives the
  // one in the second object.
  std::uint32_t matches = 0;
  for (TEVTREE* node = start; node != nullptr; node = TevNextObject(node, bound, &walk_scope)) {
    for (TEVKWD* kwd = node->first_kwd; kwd != nullptr; kwd = kwd->right) {
      if (keyword_name != nullptr && TevWildcardMatch(keyword_name, kwd->name) == 0) continue;
      if (keyword_value != nullptr && TevWildcardMatch(keyword_value, kwd->value) == 0) {
        continue;
      }
      if (position != 0) {
        ++matches;
        if (matches != position) continue;
      }
      return kwd;
    }
  }
  return nullptr;
}

namespace {

// The text as compared: when it begins with a quote, every leading and trailing copy of
// that quote goes, and then the leading and trailing blanks.
std::string_view unquoted(std::string_view text) {
  // A text that does not begin with a quote is returned whole, with its blanks and with a quote at
  // its end.
  if (text.empty() || (text.front() != '"' && text.front() != '\'')) return text;
  // Kept aside because the front changes as quotes are removed. Only this kind goes: double quotes
  // inside single ones stay.
  const char quote = text.front();
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The wildcard rule on the texts as compared.
std::int16_t wildcard_match(std::string_view p, std::string_view t) {
  // Without a star the texts must be equal in full; an empty pattern matches only an empty text.
  if (p.find('*') == std::string_view::npos) return p == t ? 1 : 0;

  // The pattern holds at least one star here, so it is not empty and front() is valid.
  const bool anchored = p.front() != '*';
  std::size_t pi = 0;
  std::size_t ti = 0;
  bool first_segment = true;
  // Each turn matches one piece between stars. For "A*C" on "ABC", A is found at 0 and ti becomes
  // 1; then C closes the text, is found at 2, and ti becomes 3, the text's length, giving 1.
  for (;;) {
    while (pi < p.size() && p[pi] == '*') ++pi;
    // A pattern of stars alone ends here on the first turn, so it matches an empty text as well.
    if (pi == p.size()) return 1;  // a trailing star takes any rest of the text
    std::size_t end = p.find('*', pi);
    const bool last_segment = end == std::string_view::npos;
    if (last_segment) end = p.size();
    const std::string_view segment = p.substr(pi, end - pi);
    // Quick refusals that give the same answer as the search below: an anchored first
    // segment must open the text, and a last segment must close it.
    if (first_segment && anchored && !t.starts_with(segment)) return 0;
    // Only the text not yet used is looked at, so pieces cannot overlap: "AB*BC" on "ABC" leaves
    // just "C" after the first piece and is refused.
    if (last_segment && !t.substr(ti).ends_with(segment)) return 0;
    const std::size_t found = t.find(segment, ti);
    if (found == std::string_view::npos) return 0;
    if (first_segment && anchored && found != 0) return 0;
    // At most the text's length, so the substr of the next turn stays in range.
    ti = found + segment.size();
    if (last_segment && ti != t.size()) return 0;
    first_segment = false;
    pi = end;
  }
}

}  // namespace

// A null on either side is no match even for "*", so searches pass over a keyword without a value
// once a value pattern is given.
std::int16_t TevWildcardMatch(const char* pattern, const char* text) {
  if (pattern == nullptr || text == nullptr) return 0;
  // Both sides lose their quotes, so the pattern MARS matches a value written as "MARS" in double
  // quotes.
  const std::string_view p = unquoted(pattern);
  const std::string_view t = unquoted(text);
  // The exact comparison works on views of the caller's texts and allocates nothing; only the
  // other mode makes copies.
  if (!vornex::label::any_case()) return wildcard_match(p, t);
  // In any case, both sides are compared in upper case.
  std::string upper_pattern(p);
  std::string upper_text(t);
  for (char& c : upper_pattern) c = vornex::label::ascii_upper(c);
  for (char& c : upper_text) c = vornex::label::ascii_upper(c);
  return wildcard_match(upper_pattern, upper_text);
}

// The start node takes its depth from its parent, so the parent's own depth must be right
// beforehand.
TEVTREE* TevSetLevels(TEVTREE* node) {
  if (node == nullptr) return nullptr;
  // The bound is the start node's depth as it stands at each step: the start is the first
  // node given its new depth, and the walk below is bounded by that.
  for (TEVTREE* n = node; n != nullptr; n = TevNextInWalk(n, node->depth)) {
    // The walk reaches a parent before its children, so the depth read here is already the new
    // one. A node pasted under a parent of depth 1 gets 2 and its children 3, and climbing back to
    // depth 2 ends the walk.
    n->depth = n->parent == nullptr ? 0 : n->parent->depth + 1;
  }
  return node;
}
