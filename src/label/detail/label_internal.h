// Declarations shared by the label library's own source files: its process-wide state,
// text and node allocation, and the parse and check variants the parser and the
// expansion use internally.
#ifndef VORNEX_LABEL_DETAIL_LABEL_INTERNAL_H
#define VORNEX_LABEL_DETAIL_LABEL_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

#include "label/tev.h"

namespace vornex::label {

// The limits that can cut a parse short, in the order TevGetParseLimit names them.
enum class ParseLimit : std::uint8_t {
  kNone,
  kSourceBytes,    // one label file is longer than the parser reads
  kTreeNodes,      // the tree holds as many nodes as it may
  kTreeText,       // the tree's texts take as much memory as they may
  kIncludedFiles,  // one expansion pass included as many files as it may
  kIncludedBytes,  // one expansion pass read as much included text as it may
};

// What one parse, with the expansion of everything it includes, has built so far: the
// nodes made and the memory their own texts take. The tree is bounded by these counts,
// not only by the text read, because a few bytes of label make a node of a hundred bytes
// and more, and included files can be named again and again.
struct TreeAccount {
  std::uint64_t nodes = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t messages = 0;      // syntax messages written
  std::uint32_t limits_noted = 0;  // one bit per ParseLimit that was reached
  std::string first_limit;         // the first of them, as TevGetParseLimit gives it
};

// Process-wide state of the label library.
struct LabelState {
  std::int16_t suppress_messages = 0;  // non-zero: no message is written, no file opened
  TreeAccount* account = nullptr;      // the account of the parse under way, if any
  TreeAccount last_account;            // the account of the last parse that ended
  const TEVTREE* last_root = nullptr;  // the tree that parse gave (null once released)
};
LabelState& state();

// How labels are matched and checked (TevSetAnyCase, TevSetLenientChecks): part of the
// process-wide state, kept apart so that every comparison reads it inline.
struct ReadingModes {
  bool any_case = false;        // statements, names, classes and values matched in any case
  bool lenient_checks = false;  // the checks pass over forms that real labels use
};
extern ReadingModes g_reading_modes;
// Back to the state of a fresh process (for tests). Shared texts stay: live trees use them.
void reset_state();

[[nodiscard]] inline bool suppressed() { return state().suppress_messages != 0; }
[[nodiscard]] inline bool any_case() { return g_reading_modes.any_case; }
[[nodiscard]] inline bool lenient_checks() { return g_reading_modes.lenient_checks; }

[[nodiscard]] inline char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// True when the texts are equal, letters compared without their case.
[[nodiscard]] inline bool equal_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// A new text from RyMalloc holding a copy of `text`; ends the process with the
// out-of-memory text when the block cannot be had.
[[nodiscard]] char* copy_text(std::string_view text);
// Null stays null.
[[nodiscard]] char* copy_text_or_null(const char* text);
// A zeroed block from RyMalloc; ends the process when it cannot be had.
[[nodiscard]] void* alloc_zeroed(std::size_t size);

// ---- Node storage ----
// Every node and every text a node owns is made through these, so that the account of
// the parse under way sees all of them, whichever path makes them.

// A zeroed block for a node, counted as one node.
[[nodiscard]] void* new_node_block(std::size_t size);
// A text for a node to own (a copy from RyMalloc, null stays null), counted by the memory
// its block takes.
[[nodiscard]] char* own_text(const char* text);
[[nodiscard]] char* own_text(std::string_view text);

// A parsed label repeats a few texts in every node: the name of the file it came from,
// and the empty comment of nearly every statement. Nodes made by the parser, and keyword
// copies of them, point to one shared block for each such text instead of holding a copy
// each. Shared texts are never changed in place; the release functions know them, and a
// shared block goes back to RyFree with its last reference.

// The empty text all nodes share; it is never released.
[[nodiscard]] char* shared_empty_text();
// A reference to the shared copy of `text`, made on its first use.
[[nodiscard]] char* share_text(std::string_view text);
// One more reference to `text`, which is shared.
[[nodiscard]] char* share_again(char* text);
// True when `text` is a shared text (the empty text included).
[[nodiscard]] bool is_shared_text(const char* text);
// A node's text for the parser: null stays null, the empty text is the shared one, any
// other is the node's own copy.
[[nodiscard]] char* parsed_text(const char* text);
// Releases a text of a node: a shared text loses one reference, an own copy goes back to
// RyFree. Null is ignored.
void release_text(char* text);
// The same texts for a keyword copy: shared texts are shared again, others copied.
[[nodiscard]] char* copy_node_text(char* text);

// Nodes as the parser makes them: `source_file` is a shared text (or null), referenced
// again by the node; the other texts are taken as parsed_text takes them.
[[nodiscard]] TEVTREE* new_parsed_object(const char* object_class, const char* comment_before,
                                         const char* line_comment, char* source_file,
                                         std::int16_t is_group, std::int32_t source_line);
[[nodiscard]] TEVKWD* new_parsed_keyword(const char* name, const char* value,
                                         const char* comment_before, const char* line_comment,
                                         char* source_file, std::int32_t source_line);

// ---- Bounds of one parse ----

// The most nodes (objects and keywords, counted as they are made) one parse may build,
// with everything it includes, and the most memory their own texts may take. With the
// largest texts and the smallest nodes this keeps a tree, and one copy of it, well within
// half a gibibyte.
inline constexpr std::uint64_t kMaxTreeNodes = 1000000;
inline constexpr std::uint64_t kMaxTreeTextBytes = std::uint64_t{64} << 20;
// The most syntax messages one parse writes; one more says that the rest are not.
inline constexpr std::uint64_t kMaxMessagesPerParse = 100000;

// True when the parse under way may write no further syntax message, so that the checks,
// which only write messages, can skip their work.
[[nodiscard]] inline bool messages_used_up() {
  const TreeAccount* account = state().account;
  return account != nullptr && account->messages > kMaxMessagesPerParse;
}

// The account of the parse under way, for as long as the outermost parse or expansion
// entry point runs; nested entry points count on in the same account. An expansion of the
// tree that the last parse gave counts on in that parse's account.
class AccountScope {
 public:
  explicit AccountScope(const TEVTREE* root = nullptr);
  ~AccountScope();
  AccountScope(const AccountScope&) = delete;
  AccountScope& operator=(const AccountScope&) = delete;
  // The tree this entry point gives back, for a later expansion to count on.
  void set_result(const TEVTREE* root) { root_ = root; }

 private:
  TreeAccount own_;
  bool opened_ = false;
  const TEVTREE* root_ = nullptr;
};

// The tree limit the parse under way has reached: kTreeNodes, kTreeText or kNone (also
// when no parse is under way).
[[nodiscard]] ParseLimit tree_limit_reached();
// What the tree limit `limit` says, as TevGetParseLimit gives it ("the label tree has
// reached its limit of ...").
[[nodiscard]] std::string tree_limit_text(ParseLimit limit);
// Notes that `limit` was reached, described as TevGetParseLimit will give it when it is
// the first; true the first time this parse reaches `limit`, false after.
bool note_limit(ParseLimit limit, std::string description);
// Writes the message that a limit cut the parse short, as TevPrintMessage does but past
// the bound on the number of messages: it says why the tree ends where it does.
void print_limit_message(const char* message_file, std::FILE* stream, std::int32_t line_number,
                         const std::string& message);
// The number of shared texts in use (for tests).
[[nodiscard]] std::size_t shared_text_count();
// A release of the tree the last parse gave (so that a later tree at the same address is
// not taken for it).
void forget_root(const TEVTREE* root);

[[nodiscard]] inline bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
[[nodiscard]] inline bool is_printable_nonblank(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// Names of the keywords already in one object, so that the duplicate check stays linear
// in the number of statements. The views point into the keyword nodes' own names.
using KeywordNameSet = std::unordered_set<std::string_view>;

// TevCheckKeyword, with the duplicate check answered by `names` (the names of the keywords
// already in `object`) instead of a walk over the object's keywords.
void check_keyword(const TEVTREE* object, const KeywordNameSet* names, char* statement,
                   char* equals, const char* value, const char* message_file, std::FILE* stream,
                   std::int32_t line_number);

// TevParseFile, also giving the number of bytes it read from the source.
TEVTREE* parse_file(const char* label_file, std::FILE* label_stream, char* label_text,
                    const char* message_file, std::int16_t suppress_messages,
                    std::int16_t end_optional, std::uint64_t* bytes_read);

// Limits of one expansion pass, so that structure files that include themselves end.
inline constexpr int kMaxGraftsPerPass = 1000;
inline constexpr std::uint64_t kMaxIncludedBytesPerPass = 64ull << 20;

}  // namespace vornex::label

#endif  // VORNEX_LABEL_DETAIL_LABEL_INTERNAL_H
