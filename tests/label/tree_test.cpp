// Tests of the label tree: wildcard rule, linking, release, walk and search scopes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "label_test_util.h"

namespace {

using vornex::TreeHandle;
using vornex::test::parse_text;

// One row of the wildcard table. expected is the exact value TevWildcardMatch must return, 1 for a
// match and 0 for none, so the test compares numbers and not just truth.
struct WildcardCase {
  const char* pattern;
  const char* text;
  short expected;
};

// Stars split a pattern into segments that are looked for from left to right. For "*B*C" on
// "ABXC", B is found at index 1 and C at index 3, where the text ends, so it matches; with "ABXCD"
// a D is left over and it fails. "*IMAGE" on "IMAGE_IMAGE" fails the same way: the occurrence at
// index 0 is taken and "_IMAGE" remains.
constexpr WildcardCase kWildcardCases[] = {
    {"*", "", 1},  // a lone star matches the empty text
    {"*", "ANYTHING", 1},
    {"IMAGE", "image", 0},         // comparisons are case-sensitive
    {"IMAGE", "\"IMAGE\"", 1},     // enclosing quotes are dropped on each side
    {"'IMAGE'", "\"IMAGE\"", 1},   // each side drops its own quote character
    {"IMAGE", "\"  IMAGE \"", 1},  // blanks inside the quotes go too
    {"IMAGE", "IMAGE ", 0},        // an unquoted text keeps its blanks
    {"IMAGE", "\"\"IMAGE\"", 1},   // every leading and trailing quote goes
    {"*IMAGE", "IMAGE", 1},
    {"*IMAGE", "BROWSE_IMAGE", 1},
    {"*IMAGE", "IMAGE_IMAGE", 0},  // the first occurrence of the last segment is taken
    {"*IMAGE", "IMAGE_HEADER", 0},
    {"^*STRUCTURE", "^STRUCTURE", 1},
    {"^*STRUCTURE", "^IMAGE_STRUCTURE", 1},
    {"^*STRUCTURE", "STRUCTURE", 0},  // anchored at the start
    {"^*STRUCTURE", "^STRUCTURE_TEMPORARILY_RENAMED", 0},
    {"^*STRUCTURE_TEMPORARILY_RENAMED", "^STRUCTURE_TEMPORARILY_RENAMED", 1},
    {"LINE*SUFFIX*BYTES", "LINE_SUFFIX_BYTES", 1},
    {"LINE*SUFFIX*BYTES", "LINE_SUFFIX_BYTES_X", 0},
    {"*CONTAINER*", "MY_CONTAINER_1", 1},
    {"*CONTAINER*", "CONTAINER", 1},
    {"*CONTAINER*", "CONTAINE", 0},
    {"A**B", "AB", 1},  // runs of stars are one separator
    {"A*", "A", 1},     // a trailing star takes nothing too
    {"A*", "BA", 0},
    {"*B*C", "ABXC", 1},
    {"*B*C", "ABXCD", 0},
    {"AB*AB", "AB", 0},  // the second segment must lie after the first
    {"", "", 1},
    {"", "A", 0},
};

// Carries no state of its own; it only ties the table rows to the test body, so a new rule needs
// just a new row.
class Wildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, Matches) {
  const WildcardCase& c = GetParam();
  // Pattern and text are added to the failure message because the generated test names show only a
  // row index.
  EXPECT_EQ(TevWildcardMatch(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Patterns, Wildcard, testing::ValuesIn(kWildcardCases));

// Null differs from the empty text: a lone star matches "" in the table above but does not match a
// null text.
TEST(TevWildcardMatch, NullNeverMatches) {
  EXPECT_EQ(TevWildcardMatch(nullptr, "A"), 0);
  EXPECT_EQ(TevWildcardMatch("*", nullptr), 0);
}

// Builds ROOT with children A (depth 1) holding A1 and A2, then B; returns the root.
struct SmallTree {
  // Members are initialised in the order they are declared, so root must come before a and b, and
  // a before a1 and a2. The last argument of each node is its source line, 0 to 4, which the copy
  // test reads back. Linked nodes belong to the root; the tests free by hand only nodes they cut
  // out or never linked.
  TreeHandle root{TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0)};
  TEVTREE* a = TevPasteObject(TevNewObject("A", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1),
                              root.get());
  TEVTREE* a1 =
      TevPasteObject(TevNewObject("A1", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 2), a);
  TEVTREE* a2 =
      TevPasteObject(TevNewObject("A2", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 3), a);
  TEVTREE* b = TevPasteObject(TevNewObject("B", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 4),
                              root.get());
};

// Collects class names in visiting order, the start node first. The start's depth is the bound for
// each step, and the same local scope variable is passed by address each time, so a change the
// call makes to it carries over to the next step.
std::vector<std::string> walk(TEVTREE* start, std::int16_t scope) {
  std::vector<std::string> seen;
  std::int16_t s = scope;
  for (TEVTREE* n = start; n != nullptr; n = TevNextObject(n, start->depth, &s)) {
    seen.emplace_back(n->object_class);
  }
  return seen;
}

TEST(TevNextObject, ScopesVisitTheirNodes) {
  SmallTree t;
  using V = std::vector<std::string>;
  EXPECT_EQ(walk(t.root.get(), TEV_SCOPE_SUBTREE), (V{"ROOT", "A", "A1", "A2", "B"}));
  EXPECT_EQ(walk(t.a, TEV_SCOPE_SUBTREE), (V{"A", "A1", "A2"}));
  // This scope leaves the subtree: after A2 the walk climbs out of A and goes on with B.
  EXPECT_EQ(walk(t.a1, TEV_SCOPE_TO_END), (V{"A1", "A2", "B"}));
  // A has no grandchildren, so this gives the same list as the subtree scope; the difference
  // between the two is checked in the TevFindObject test with BROWSE_IMAGE.
  EXPECT_EQ(walk(t.a, TEV_SCOPE_CHILDREN), (V{"A", "A1", "A2"}));
  EXPECT_EQ(walk(t.a1, TEV_SCOPE_SIBLINGS), (V{"A1", "A2"}));
  EXPECT_EQ(walk(t.a, TEV_SCOPE_THIS_OBJECT), (V{"A"}));
  EXPECT_EQ(walk(t.a1, 77), (V{"A1", "A2", "B"}));  // unknown codes walk to the end
  // A bounded walk from a childless node goes on with its right siblings.
  EXPECT_EQ(walk(t.a1, TEV_SCOPE_SUBTREE), (V{"A1", "A2"}));
}

TEST(TevPasteObject, DepthsFollowTheParent) {
  SmallTree t;
  EXPECT_EQ(t.a->depth, 1u);
  EXPECT_EQ(t.a1->depth, 2u);
  // A subtree pasted under a node of depth 3 gets depths 4 and 5.
  TEVTREE* deep =
      TevPasteObject(TevNewObject("D", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), t.a1);
  ASSERT_EQ(deep->depth, 3u);
  TEVTREE* sub = TevNewObject("S", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  TEVTREE* sub_child =
      TevPasteObject(TevNewObject("SC", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), sub);
  ASSERT_EQ(sub_child->depth, 1u);
  // The loose subtree has depths 0 and 1. Pasting under a node of depth 3 puts its top at 4, and
  // the same shift must reach the child, which goes from 1 to 5.
  TevPasteObject(sub, deep);
  EXPECT_EQ(sub->depth, 4u);
  EXPECT_EQ(sub_child->depth, 5u);
  // With a null parent nothing is linked and the node comes back.
  TEVTREE* loose = TevNewObject("L", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(TevPasteObject(loose, nullptr), loose);
  EXPECT_EQ(loose->parent, nullptr);
  // The node was never linked, so no tree releases it and the test has to.
  TevFreeTree(loose);
}

TEST(TevPasteObjectBeforeAfter, LinkAtBothEnds) {
  SmallTree t;
  TEVTREE* first = TevPasteObjectBefore(
      TevNewObject("F", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), t.a);
  TEVTREE* last = TevPasteObjectAfter(
      TevNewObject("Z", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), t.b);
  // B already stands to the right of A here, so this paste must mend links on both sides. The
  // children end up as F, A, M, B, Z.
  TEVTREE* middle = TevPasteObjectAfter(
      TevNewObject("M", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), t.a);
  EXPECT_EQ(t.root->first_child, first);
  EXPECT_EQ(t.root->last_child, last);
  EXPECT_EQ(t.a->right, middle);
  EXPECT_EQ(t.b->left, middle);
  EXPECT_EQ(middle->depth, 1u);
  EXPECT_EQ(TevCountChildren(t.root.get()), 5);
  // Beside a node without parent nothing is linked.
  TEVTREE* loose = TevNewObject("L", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  // Unlike TevPasteObject with a null parent, which hands the node back, these return null. The
  // caller must keep its own pointer, or the node could no longer be freed.
  EXPECT_EQ(TevPasteObjectBefore(loose, t.root.get()), nullptr);
  EXPECT_EQ(TevPasteObjectAfter(loose, t.root.get()), nullptr);
  TevFreeTree(loose);
}

TEST(TevPasteObjectBeforeAfter, LongSiblingListsStayLinear) {
  // Pasting beside the first of many childless siblings must not walk them all each time.
  SmallTree t;
  // Nothing here measures time. Walking the siblings on each paste would cost on the order of
  // 10^10 steps, so a regression shows up only as a very slow run.
  for (int i = 0; i < 100000; ++i) {
    TevPasteObjectBefore(TevNewObject("P", nullptr, nullptr, nullptr, nullptr, nullptr, 0, i),
                         t.a1);
    TevPasteObjectAfter(TevNewObject("Q", nullptr, nullptr, nullptr, nullptr, nullptr, 0, i), t.a1);
  }
  // A node with a child takes the other path: its subtree has to be visited, so that W gets depth
  // 2 and WC depth 3.
  TEVTREE* with_child = TevNewObject("W", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  TevPasteObject(TevNewObject("WC", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), with_child);
  TevPasteObjectBefore(with_child, t.a1);
  // 100000 P, 100000 Q, W and the original A1 and A2 make 200003.
  EXPECT_EQ(TevCountChildren(t.a), 200003);
  EXPECT_EQ(t.a->first_child->depth, 2u);
  EXPECT_EQ(t.a1->right->depth, 2u);
  EXPECT_EQ(with_child->depth, 2u);
  EXPECT_EQ(with_child->first_child->depth, 3u);
}

TEST(TevCutObject, MendsTheLinksAndFreesCleanly) {
  SmallTree t;
  // Removing the last child must move last_child back to A1 and clear A1's right link. A cut node
  // belongs to the caller, hence the direct release.
  TevFreeTree(TevCutObject(t.a2));
  EXPECT_EQ(t.a->first_child, t.a1);
  EXPECT_EQ(t.a->last_child, t.a1);
  EXPECT_EQ(t.a1->right, nullptr);
  TevFreeTree(TevCutObject(t.a1));  // the only child
  EXPECT_EQ(t.a->first_child, nullptr);
  EXPECT_EQ(t.a->last_child, nullptr);
  TEVTREE* cut = TevCutObject(t.a);
  EXPECT_EQ(cut->parent, nullptr);
  EXPECT_EQ(t.root->first_child, t.b);
  EXPECT_EQ(t.b->left, nullptr);
  TevFreeTree(cut);
  EXPECT_EQ(TevCountChildren(t.root.get()), 1);
  // The result is still the node held by the handle, so it must not be freed here.
  EXPECT_EQ(TevCutObject(t.root.get()), t.root.get());  // a root comes back unchanged
}

TEST(TevPasteKeyword, BeforeAfterAndCut) {
  TreeHandle o(TevNewObject("O", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVKWD* b = TevPasteKeyword(TevNewKeyword("B", "2", nullptr, nullptr, nullptr, 2), o.get());
  TEVKWD* a = TevPasteKeywordBefore(TevNewKeyword("A", "1", nullptr, nullptr, nullptr, 1), b);
  TEVKWD* c = TevPasteKeywordAfter(TevNewKeyword("C", "3", nullptr, nullptr, nullptr, 3), b);
  EXPECT_EQ(o->first_kwd, a);
  EXPECT_EQ(o->last_kwd, c);
  EXPECT_EQ(a->right, b);
  EXPECT_EQ(c->left, b);
  // B is cut from the middle, so A and C must be joined to each other. The cuts below then take
  // the first keyword and the only one left, which must clear both ends of the list.
  EXPECT_EQ(TevCutKeyword(b), b);
  EXPECT_EQ(a->right, c);
  EXPECT_EQ(c->left, a);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(TevFreeKeyword(b), nullptr);
  TevFreeKeyword(TevCutKeyword(a));
  TevFreeKeyword(TevCutKeyword(c));
  EXPECT_EQ(o->first_kwd, nullptr);
  EXPECT_EQ(o->last_kwd, nullptr);
}

TEST(TevNewKeyword, SetsFlagsAndLength) {
  TEVKWD* k = TevNewKeyword("^IMAGE", "(\"A.IMG\", 3)", "", "", "f.lbl", 7);
  EXPECT_EQ(k->is_pointer, 1);
  EXPECT_EQ(k->is_list, 1);
  // The length counts the whole value text with parentheses, quotes, comma and blank: 1 + 7 + 1 +
  // 1 + 1 + 1 = 12.
  EXPECT_EQ(k->value_length, 12u);
  TEVKWD* copy = TevCopyKeyword(k);
  EXPECT_STREQ(copy->value, k->value);
  // The copy has its own text, so the original and the copy can each be freed without harming the
  // other.
  EXPECT_NE(copy->value, k->value);
  EXPECT_EQ(copy->source_line, 7);
  TEVKWD* empty = TevNewKeyword(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(empty->is_pointer, 0);
  EXPECT_EQ(empty->is_list, 0);
  EXPECT_EQ(empty->value_length, 0u);
  TevFreeKeyword(k);
  TevFreeKeyword(copy);
  TevFreeKeyword(empty);
}

TEST(TevFindObject, PositionsScopesAndPatterns) {
  TreeHandle root = parse_text(
      "OBJECT = IMAGE\n NAME = FIRST\nEND_OBJECT = IMAGE\n"
      "OBJECT = TABLE\n OBJECT = BROWSE_IMAGE\n  NAME = SECOND\n END_OBJECT = BROWSE_IMAGE\n"
      "END_OBJECT = TABLE\nEND\n");
  ASSERT_NE(root, nullptr);
  // Positions count matches in walk order: IMAGE is 1 and BROWSE_IMAGE, nested in TABLE, is 2.
  // Position 0 gives the same result as 1, and a position past the last match gives null.
  TEVTREE* first = TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  TEVTREE* second = TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 2, TEV_SCOPE_SUBTREE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->object_class, "IMAGE");
  EXPECT_STREQ(second->object_class, "BROWSE_IMAGE");
  EXPECT_EQ(TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 3, TEV_SCOPE_SUBTREE), nullptr);
  EXPECT_EQ(TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 0, TEV_SCOPE_SUBTREE), first);
  // Scope 2 examines the start node first.
  EXPECT_EQ(TevFindObject(first, "IMAGE", nullptr, nullptr, 0, TEV_SCOPE_CHILDREN), first);
  // Children only: BROWSE_IMAGE is a grandchild of the root.
  EXPECT_EQ(TevFindObject(root.get(), "BROWSE_IMAGE", nullptr, nullptr, 0, TEV_SCOPE_CHILDREN),
            nullptr);
  // A value pattern without a name pattern never matches.
  EXPECT_EQ(TevFindObject(root.get(), nullptr, nullptr, "SECOND", 0, TEV_SCOPE_SUBTREE), nullptr);
  // A null class pattern accepts any class. IMAGE also has a NAME, but its value FIRST fails the
  // pattern, so the search goes on to BROWSE_IMAGE.
  EXPECT_EQ(TevFindObject(root.get(), nullptr, "NAME", "SECOND", 0, TEV_SCOPE_SUBTREE), second);
  EXPECT_EQ(TevFindObject(nullptr, "*", nullptr, nullptr, 0, 0), nullptr);
}

TEST(TevFindObject, OnlyTheFirstKeywordOfTheNameIsTried) {
  TreeHandle root = parse_text("OBJECT = T\n A = 1\n A = 2\nEND_OBJECT = T\nEND\n");
  ASSERT_NE(root, nullptr);
  EXPECT_NE(TevFindObject(root.get(), "T", "A", "1", 0, 0), nullptr);
  // T does hold A = 2, but the lookup stops at the first A, whose value 1 does not match, and so
  // rejects the object.
  EXPECT_EQ(TevFindObject(root.get(), "T", "A", "2", 0, 0), nullptr);
}

TEST(TevFindKeyword, PositionsCountAcrossObjects) {
  TreeHandle root =
      parse_text("A = 1\nA = 2\nOBJECT = X\n A = 3\nEND_OBJECT = X\nKAL_VERSION_ID = V1\nEND\n");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(TevFindKeyword(root.get(), "A", nullptr, 0, 0)->value, "1");
  EXPECT_STREQ(TevFindKeyword(root.get(), "A", nullptr, 2, 0)->value, "2");
  // The root has two keywords named A, so the third match is the one inside X. The next check
  // limits the search to the root itself and finds no third.
  EXPECT_STREQ(TevFindKeyword(root.get(), "A", nullptr, 3, 0)->value, "3");
  EXPECT_EQ(TevFindKeyword(root.get(), "A", nullptr, 3, TEV_SCOPE_THIS_OBJECT), nullptr);
  // Unlike the object search, a keyword search passes over same-named keywords whose value does
  // not match. It also accepts a value pattern without a name, as the next line shows.
  EXPECT_STREQ(TevFindKeyword(root.get(), "A", "3", 0, 0)->value, "3");
  EXPECT_STREQ(TevFindKeyword(root.get(), nullptr, "2", 0, 0)->name, "A");
  EXPECT_STREQ(TevGetLabelVersion(root.get()), "V1");
  // The version stands in the root, and asking X for it does not climb to the parent.
  EXPECT_EQ(TevGetLabelVersion(root->first_child), nullptr);
}

TEST(TevFreeTree, ReleasesDeepAndWideTrees) {
  // Deep nesting and long sibling lists are released without recursion.
  TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVTREE* node = root.get();
  for (int i = 0; i < 100000; ++i) {
    // node moves on to the object just pasted, so each turn nests one level deeper and the last N
    // has depth 100000.
    node = TevPasteObject(TevNewObject("N", "c", "l", "e", "f", "s", 0, i), node);
    TevPasteKeyword(TevNewKeyword("K", "V", "", "", "s", i), node);
  }
  for (int i = 0; i < 100000; ++i) {
    TevPasteObject(TevNewObject("W", nullptr, nullptr, nullptr, nullptr, nullptr, 0, i),
                   root.get());
  }
  EXPECT_EQ(node->depth, 100000u);
  // The W nodes lie behind the whole N chain, and the 100000th was made with i = 99999. The tree
  // itself is released when root goes out of scope.
  EXPECT_EQ(TevFindObject(root.get(), "W", nullptr, nullptr, 100000, 0)->source_line, 99999);
  EXPECT_EQ(TevFreeTree(nullptr), nullptr);
}

TEST(TevCopyObject, CopiesTextsButNoLinks) {
  SmallTree t;
  TEVTREE* copy = TevCopyObject(t.a);
  EXPECT_STREQ(copy->object_class, "A");
  EXPECT_EQ(copy->first_child, nullptr);
  // A has depth 1 and two children in its tree; the copy starts as a loose node at depth 0 without
  // them, but keeps the source line. Being unlinked, it needs its own release.
  EXPECT_EQ(copy->depth, 0u);
  EXPECT_EQ(copy->source_line, 1);
  TevFreeTree(copy);
  EXPECT_EQ(TevCopyObject(nullptr), nullptr);
}

}  // namespace
