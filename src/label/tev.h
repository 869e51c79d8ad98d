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

// The functions have C linkage: C programs call them through <vornex/vornex.h>.
extern "C" {

// ---- Tree construction, linking, release, access, walk and search ----
// Every operation accepts null arguments and then does nothing and returns null (or 0).
// New nodes hold their own copies of the texts given (null stays null) and are released
// with TevFreeTree or TevFreeKeyword; texts returned by accessors point into the tree.
// Nodes made by the parser, and keyword copies of them, share one block among them for
// the source file name and for an empty comment: those texts are read-only, and are
// replaced through the library (TevSetSourceFile), never released one by one. A node's
// name, value and class are always its own.
TEVTREE* TevNewObject(const char* object_class, const char* comment_before,
                      const char* line_comment, const char* comment_before_end,
                      const char* end_line_comment, const char* source_file, std::int16_t is_group,
                      std::int32_t source_line);
TEVKWD* TevNewKeyword(const char* name, const char* value, const char* comment_before,
                      const char* line_comment, const char* source_file, std::int32_t source_line);
TEVTREE* TevCopyObject(const TEVTREE* object);
TEVKWD* TevCopyKeyword(const TEVKWD* keyword);

// The paste operations link without cutting (cut first) and recompute depths; pasting
// beside a node without parent links nothing and returns null.
TEVTREE* TevPasteObject(TEVTREE* node, TEVTREE* parent);
TEVTREE* TevPasteObjectBefore(TEVTREE* node, TEVTREE* old_node);
TEVTREE* TevPasteObjectAfter(TEVTREE* node, TEVTREE* old_node);
TEVTREE* TevCutObject(TEVTREE* node);
TEVKWD* TevPasteKeyword(TEVKWD* keyword, TEVTREE* object);
TEVKWD* TevPasteKeywordBefore(TEVKWD* keyword, TEVKWD* old_keyword);
TEVKWD* TevPasteKeywordAfter(TEVKWD* keyword, TEVKWD* old_keyword);
TEVKWD* TevCutKeyword(TEVKWD* keyword);

// Releases the node, everything below it and its right siblings (cut a non-root first).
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

// ---- Reading modes ----
// Any case: while it is set (non-zero), the parser takes OBJECT, GROUP, END_OBJECT,
// END_GROUP and END in any mix of upper and lower case, and TevWildcardMatch, with every
// search built on it (TevFindObject, TevFindKeyword, the keyword helpers of the object
// access library), compares names, classes and values without regard to the case of ASCII
// letters; the object access library tests the symbolic values it reads (record types,
// sample and data types, interchange formats, the label version, the encoding histogram's
// class) the same way. The tree keeps every text as written: classes, names, quoted texts
// and file names keep their spelling. Off by default: labels are then matched exactly, as
// they must be. Process-wide; returns the previous setting.
std::int16_t TevSetAnyCase(std::int16_t any_case);
std::int16_t TevGetAnyCase();

// Lenient checks: while set, the syntax checks pass over three forms that real labels use
// and readers accept: a keyword name of two identifiers joined by one colon (ORB:TDI), a
// line break before a comma inside a set or sequence, and a time of day without a date
// (12:00, 12:00:45, 15:24:12.5Z). Off by default: every message is written. Process-wide;
// returns the previous setting.
std::int16_t TevSetLenientChecks(std::int16_t lenient);

// ---- Parser ----
// The root (class "ROOT") of the parsed and expanded tree, owned by the caller (release
// with TevFreeTree), or null when the label cannot be read or holds no line. A text given
// to TevParseLabelString is used up: its line ends are overwritten.
TEVTREE* TevParseLabelFile(const char* label_file, const char* message_file,
                           std::int16_t expand_flags, std::int16_t suppress_messages);
TEVTREE* TevParseLabelString(char* label_text, const char* message_file, std::int16_t expand_flags,
                             std::int16_t suppress_messages);
TEVTREE* TevParseFile(const char* label_file, std::FILE* label_stream, char* label_text,
                      const char* message_file, std::int16_t suppress_messages,
                      std::int16_t end_optional);
// One parse, with everything it includes, builds at most 1,000,000 keywords and objects
// whose own texts take at most 64 MiB, and reads at most 16 MiB of each label file; the
// tree is then given as far as it got. The first limit that cut the last parse short (a
// TevExpandLabelFile of the tree it gave counts as part of it), as a text such as "the
// label tree has reached its limit of 1000000 keywords and objects", owned by the library
// and valid until the next parse; null when nothing was cut.
const char* TevGetParseLimit();

// ---- Value kinds and pointer values ----
std::uint16_t TevDataKind(const char* text);
std::uint16_t TevGetKeywordValueKind(const TEVKWD* keyword);
// A new text (owned by the caller, release with RyFree) naming the pointer's file: a
// quoted name, a name written without quotes, or the keyword's own source file for a bare
// number. Sets the start location (1 when none is written) and its type (1 bytes,
// 0 records). Null, with the outputs untouched, for a null keyword or value.
char* TevGetFileName(const TEVKWD* keyword, std::uint32_t* start_location,
                     std::int16_t* location_type);

// ---- Structure and catalog expansion ----
// Grafts the files named by "^*STRUCTURE" (flag 1) and "^*CATALOG" (flag 2) pointers into
// the tree in place; returns the same root. A pass stops, with a message, after 1,000
// included files or 64 MiB of included text, so files that include themselves end, and
// the expansion stops when the tree reaches the limits of a parse (TevGetParseLimit).
TEVTREE* TevExpandLabelFile(TEVTREE* root, const char* message_file, std::int16_t expand_flags,
                            std::int16_t suppress_messages);
// New texts (owned by the caller, release with RyFree) holding a path that opens for
// reading, or null.
char* TevLocateFile(const char* file_name, const char* label_file, const char* pointer_pattern);
char* TevTryFileName(const char* folder, const char* file_name);
const char* TevPathTail(const char* path);
// An open stream (the caller closes it) at the start location, or null.
std::FILE* TevOpenFileAt(const char* file_name, std::uint32_t start_location,
                         std::int16_t location_type);

// ---- Statement completion, syntax checks and messages ----
// 1 when the statement's value (after its first "=") is complete: a bracketed value whose
// braces and parentheses balance, a quoted text with an even number of double quotes, or
// any other value; 0 otherwise. 1 for a null statement.
std::int16_t TevValueComplete(const char* statement);

// The message destination: `stream` when given; else, unless messages are suppressed, the
// file `message_file` opened for appending; else standard output. The caller closes a
// file this opened (anything that is neither `stream` nor standard output).
std::FILE* TevOpenMessageFile(const char* message_file, std::FILE* stream);
// Writes one message, prefixed with " Line %d -- " when line_number is not 0 and wrapped
// at 75 columns; nothing while messages are suppressed. Returns 0.
int TevPrintMessage(const char* message_file, std::FILE* stream, std::int32_t line_number,
                    const char* message);
// Writes the text as given, unless messages are suppressed. Returns 0.
int TevPrintText(const char* message_file, std::FILE* stream, const char* text);
// Takes over `text` (a block from RyMalloc, released here) and returns a new text, owned
// by the caller, wrapped to 75 columns with every line ending in "\n". Null for null.
char* TevFormatMessage(char* text);

// The checks run by the parser on each statement. Each reports through TevPrintMessage
// and trims the texts it is given in place, as noted.
// Removes trailing blanks and non-printable characters from `value`, then checks it as
// an OBJECT class identifier.
void TevCheckObject(char* value, const char* message_file, std::FILE* stream,
                    std::int32_t line_number);
// `equals` points at the statement's first "=", or at its end when it has none.
void TevCheckEndObject(const TEVTREE* current, const char* equals, const char* value,
                       const char* message_file, std::FILE* stream, std::int32_t line_number);
// Removes trailing non-printable characters from `identifier`, then checks its form.
void TevCheckIdentifier(char* identifier, const char* label, const char* message_file,
                        std::FILE* stream, std::int32_t line_number);
// Checks a keyword statement and cuts `statement` in place down to the keyword's name.
void TevCheckKeyword(const TEVTREE* object, char* statement, char* equals, const char* value,
                     const char* message_file, std::FILE* stream, std::int32_t line_number);
// `element` is 0 for a single value, else the value's number within its list.
void TevCheckValue(const char* value, const char* message_file, std::FILE* stream,
                   std::int32_t line_number, std::int32_t element);
void TevCheckListElements(const char* value, const char* message_file, std::FILE* stream,
                          std::int32_t line_number);
void TevCheckValueList(const char* value, const char* message_file, std::FILE* stream,
                       std::int32_t line_number);

// ---- Label printing ----
// Printing options: write back structure files, write back catalog files, no END line.
constexpr std::int16_t TEV_PRINT_STRUCTURES = 1;
constexpr std::int16_t TEV_PRINT_CATALOGS = 2;
constexpr std::int16_t TEV_PRINT_NO_END = 4;

// Writes `object`, its subtree and, while their depth is above `base_depth`, its right
// siblings as label text to `stream`, or else to `output_file` (created anew). Keyword
// values are aligned, comments and blank lines kept, GROUPs written as OBJECTs and an END
// line added after a parentless node unless TEV_PRINT_NO_END is set. With
// TEV_PRINT_STRUCTURES / TEV_PRINT_CATALOGS the parts grafted in from structure / catalog
// files are first cut out of the tree, written back to the files they came from and
// released. Clears the message suppress flag. Writes "TevPrintLabel: Couldn't open output
// file!" to standard error when there is no destination.
void TevPrintLabel(TEVTREE* object, const char* output_file, std::FILE* stream,
                   std::uint32_t base_depth, std::int16_t options);
// Writes the keywords of `object` to `stream`, or else appends them to `file`, or else
// writes them to standard output; nothing while messages are suppressed.
void TevPrintKeywords(const TEVTREE* object, const char* file, std::FILE* stream);
// Cuts out of the tree the keywords following `pointer` and the children of its object
// that came from the file the pointer names, and returns them under a new root (class
// "ROOT", source_file the file they came from), owned by the caller (TevFreeTree). Null
// when there are none, and when the pointer names the file it was itself read from.
TEVTREE* TevSplitIncluded(TEVKWD* pointer);
// Replaces the node's source_file with a copy of `file_name` (null clears it).
void TevSetSourceFile(TEVTREE* object, const char* file_name);

}  // extern "C"

#endif  // VORNEX_LABEL_TEV_H
