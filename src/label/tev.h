// Public face of the label library: the label tree, its search rules, the parser,
// syntax messages, value kinds, structure expansion and printing.
#ifndef VORNEX_LABEL_TEV_H
#define VORNEX_LABEL_TEV_H

#include <cstdint>
#include <cstdio>

struct TEVKWD;

// An object node. The root of a parsed label has the class "ROOT".
struct TEVTREE {
  char* object_class;
  char* comment_before;
  char* line_comment;
  char* comment_before_end;
  char* end_line_comment;
  char* source_file;
  void* app_slot1;  // the conversion plan node of the object, when one is built
  void* app_slot2;
  std::int16_t is_group;
  std::uint32_t depth;
  std::int32_t source_line;
  std::int32_t child_statements;
  TEVTREE* parent;
  TEVTREE* left;
  TEVTREE* right;
  TEVTREE* first_child;
  TEVTREE* last_child;
  TEVKWD* first_kwd;
  TEVKWD* last_kwd;
};

// A keyword node.
struct TEVKWD {
  char* name;
  char* source_file;
  char* value;
  std::uint32_t value_length;
  char* comment_before;
  char* line_comment;
  void* app_slot1;
  void* app_slot2;
  std::int16_t is_pointer;
  std::int16_t is_list;
  std::int32_t source_line;
  TEVTREE* parent;
  TEVKWD* left;
  TEVKWD* right;
};

// Walk scopes.
constexpr std::int16_t TEV_SCOPE_SUBTREE = 0;
constexpr std::int16_t TEV_SCOPE_TO_END = 1;
constexpr std::int16_t TEV_SCOPE_CHILDREN = 2;
constexpr std::int16_t TEV_SCOPE_SIBLINGS = 3;
constexpr std::int16_t TEV_SCOPE_THIS_OBJECT = 4;

// Value kind codes.
constexpr std::uint16_t TEV_KIND_UNKNOWN = 0;
constexpr std::uint16_t TEV_KIND_INTEGER = 1;
constexpr std::uint16_t TEV_KIND_REAL = 2;
constexpr std::uint16_t TEV_KIND_SYMBOL = 3;
constexpr std::uint16_t TEV_KIND_TEXT = 4;
constexpr std::uint16_t TEV_KIND_DATE = 5;
constexpr std::uint16_t TEV_KIND_DATE_TIME = 6;
constexpr std::uint16_t TEV_KIND_SEQUENCE = 7;
constexpr std::uint16_t TEV_KIND_SET = 8;

// ---- Tree construction, linking, release, access, walk and search ----
TEVTREE* TevNewObject(const char* object_class, const char* comment_before,
                      const char* line_comment, const char* comment_before_end,
                      const char* end_line_comment, const char* source_file, std::int16_t is_group,
                      std::int32_t source_line);
TEVKWD* TevNewKeyword(const char* name, const char* value, const char* comment_before,
                      const char* line_comment, const char* source_file, std::int32_t source_line);
TEVTREE* TevCopyObject(const TEVTREE* object);
TEVKWD* TevCopyKeyword(const TEVKWD* keyword);

TEVTREE* TevPasteObject(TEVTREE* node, TEVTREE* parent);
TEVTREE* TevPasteObjectBefore(TEVTREE* node, TEVTREE* old_node);
TEVTREE* TevPasteObjectAfter(TEVTREE* node, TEVTREE* old_node);
TEVTREE* TevCutObject(TEVTREE* node);
TEVKWD* TevPasteKeyword(TEVKWD* keyword, TEVTREE* object);
TEVKWD* TevPasteKeywordBefore(TEVKWD* keyword, TEVKWD* old_keyword);
TEVKWD* TevPasteKeywordAfter(TEVKWD* keyword, TEVKWD* old_keyword);
TEVKWD* TevCutKeyword(TEVKWD* keyword);

TEVTREE* TevFreeTree(TEVTREE* object);
TEVTREE* TevFreeAllKeywords(TEVTREE* object);
TEVKWD* TevFreeKeyword(TEVKWD* keyword);

char* TevGetObjectClass(const TEVTREE* object);
std::int32_t TevCountChildren(const TEVTREE* object);
TEVKWD* TevGetFirstKeyword(const TEVTREE* object);
TEVKWD* TevGetNextKeyword(const TEVKWD* keyword);
char* TevGetKeywordName(const TEVKWD* keyword);
char* TevGetKeywordValue(const TEVKWD* keyword);
char* TevGetLabelVersion(TEVTREE* object);

TEVTREE* TevNextInWalk(TEVTREE* node, std::uint32_t bounding_depth);
TEVTREE* TevNextObject(TEVTREE* node, std::uint32_t bounding_depth, std::int16_t* scope);
TEVTREE* TevFindObject(TEVTREE* start, const char* class_pattern, const char* keyword_name,
                       const char* keyword_value, std::uint32_t position, std::int16_t scope);
TEVKWD* TevFindKeyword(TEVTREE* start, const char* keyword_name, const char* keyword_value,
                       std::uint32_t position, std::int16_t scope);
std::int16_t TevWildcardMatch(const char* pattern, const char* text);
TEVTREE* TevSetLevels(TEVTREE* node);

// ---- Parser ----
TEVTREE* TevParseLabelFile(const char* label_file, const char* message_file,
                           std::int16_t expand_flags, std::int16_t suppress_messages);
TEVTREE* TevParseLabelString(char* label_text, const char* message_file,
                             std::int16_t expand_flags, std::int16_t suppress_messages);
TEVTREE* TevParseFile(const char* label_file, std::FILE* label_stream, char* label_text,
                      const char* message_file, std::int16_t suppress_messages,
                      std::int16_t end_optional);

// ---- Value kinds and pointer values ----
std::uint16_t TevDataKind(const char* text);
std::uint16_t TevGetKeywordValueKind(const TEVKWD* keyword);
// A new text (owned by the caller, release with RyFree) naming the pointer's file.
char* TevGetFileName(const TEVKWD* keyword, std::uint32_t* start_location,
                     std::int16_t* location_type);

// ---- Structure and catalog expansion ----
TEVTREE* TevExpandLabelFile(TEVTREE* root, const char* message_file, std::int16_t expand_flags,
                            std::int16_t suppress_messages);
char* TevLocateFile(const char* file_name, const char* label_file, const char* pointer_pattern);
char* TevTryFileName(const char* folder, const char* file_name);
const char* TevPathTail(const char* path);
std::FILE* TevOpenFileAt(const char* file_name, std::uint32_t start_location,
                         std::int16_t location_type);

// The syntax-check and message operations, and label printing, are declared below by
// the label library as they are built.

#endif  // VORNEX_LABEL_TEV_H
