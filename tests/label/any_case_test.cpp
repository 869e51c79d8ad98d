// The any-case mode of the label library: statements, searches and the wildcard rule.
#include <gtest/gtest.h>

#include <string>

#include "label/tev.h"
#include "label_test_util.h"

namespace vornex::test {
namespace {

// Sets the mode for one test and restores it after.
class AnyCaseMode {
 public:
  // TevSetAnyCase returns the setting it replaces, so one call both switches the mode and saves
  // what the destructor must put back.
  explicit AnyCaseMode(std::int16_t on) : previous_(TevSetAnyCase(on)) {}
  ~AnyCaseMode() { TevSetAnyCase(previous_); }
  // A copy would restore the old mode a second time, at the end of its own lifetime, so copying is
  // ruled out.
  AnyCaseMode(const AnyCaseMode&) = delete;
  AnyCaseMode& operator=(const AnyCaseMode&) = delete;

 private:
  std::int16_t previous_;
};

// The object opens as Image and closes as IMAGE, so the two names agree only when case is ignored.
// The Table statement after End has to stay unread.
const char kMixed[] =
    "Group = Dimensions\n"
    "  Samples = 3\n"
    "End_Group\n"
    "Object = Image\n"
    "  Lines = 2\n"
    "end_object = IMAGE\n"
    "End\n"
    "Object = Table\n";

TEST(AnyCase, IsOffByDefaultAndReturnsThePreviousSetting) {
  EXPECT_EQ(TevGetAnyCase(), 0);
  // Any nonzero argument is kept as 1: after 5 is set, both the getter and the next setter call
  // report 1.
  EXPECT_EQ(TevSetAnyCase(5), 0);
  EXPECT_EQ(TevGetAnyCase(), 1);
  EXPECT_EQ(TevSetAnyCase(0), 1);
  EXPECT_EQ(TevGetAnyCase(), 0);
}

TEST(AnyCase, ParsesStatementsInAnyCaseAndKeepsTheirSpelling) {
  const AnyCaseMode mode(1);
  const TreeHandle root = parse_text(kMixed);
  ASSERT_TRUE(root);
  ASSERT_EQ(TevCountChildren(root.get()), 2);  // nothing after End is read
  const TEVTREE* group = root->first_child;
  EXPECT_STREQ(group->object_class, "Dimensions");
  EXPECT_EQ(group->is_group, 1);
  const TEVTREE* image = group->right;
  EXPECT_STREQ(image->object_class, "Image");
  EXPECT_EQ(image->is_group, 0);
  EXPECT_STREQ(image->first_kwd->name, "Lines");
  // Compares node addresses, so the search has to return the very node reached by walking the
  // tree.
  EXPECT_EQ(TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE), image);
  EXPECT_NE(TevFindKeyword(root.get(), "LINES", "2", 0, TEV_SCOPE_SUBTREE), nullptr);
}

TEST(AnyCase, WithoutTheModeTheSameLabelHasNoObject) {
  const TreeHandle root = parse_text(kMixed);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->first_child, nullptr);
  EXPECT_EQ(TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE), nullptr);
}

TEST(AnyCase, WildcardRuleIgnoresCaseOnlyInTheMode) {
  struct Case {
    const char* pattern;
    const char* text;
    std::int16_t exact;
    std::int16_t any_case;
  };
  // In the IMAGE_IMAGE row the text ends in IMAGE, yet *IMAGE must not match it in either mode.
  const Case cases[] = {
      {"IMAGE", "image", 0, 1},
      {"*IMAGE", "Browse_Image", 0, 1},
      {"LINE*SUFFIX*BYTES", "Line_Suffix_Bytes", 0, 1},
      {"IMAGE", "\"Image\"", 0, 1},
      {"*IMAGE", "IMAGE_IMAGE", 0, 0},
      {"IMAGE", "imag", 0, 0},
      {"^*STRUCTURE", "^Structure", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TevWildcardMatch(c.pattern, c.text), c.exact) << c.pattern << " " << c.text;
    // The mode starts after the exact check and ends with the loop pass, so the next row's exact
    // check runs with it off again.
    const AnyCaseMode mode(1);
    EXPECT_EQ(TevWildcardMatch(c.pattern, c.text), c.any_case) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace vornex::test
