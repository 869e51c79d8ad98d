// The label library's process-wide state, its text and node allocation, the texts that
// nodes share, and the account that bounds the tree one parse builds.
#include <cstring>
#include <unordered_map>

#include "common/base.h"
#include "common/report.h"
#include "label/detail/label_internal.h"

namespace vornex::label {

namespace {

LabelState g_state;

// The one block behind empty shared texts. It is recognized by its address, not its content, so
// release_text can leave it alone; it must not reach RyFree.
char g_empty_text[1] = {'\0'};

// The block the allocator gives for `size` bytes: a header word, 16-byte steps and a
// least size of 32 bytes. Texts are counted by it, since the many short texts of a label
// take several times their length.
std::uint64_t block_bytes(std::size_t size) {
  // Adding 15 and clearing the low four bits rounds up to a multiple of 16: size 24 gives 47, cut
  // to 32, while size 25 gives 48.
  const std::uint64_t with_header = (std::uint64_t{size} + 8 + 15) & ~std::uint64_t{15};
  return with_header < 32 ? 32 : with_header;
}

// The shared texts with their reference counts. It is never destroyed, so that trees
// released late in the process's exit still find it.
class SharedTexts {
 public:
  char* share(std::string_view text) {
    // The length is compared first, so memcmp runs only over texts of equal size and a repeated
    // text costs no hashing.
    if (last_ != nullptr && last_->second.length == text.size() &&
        std::memcmp(last_->first, text.data(), text.size()) == 0) {
      ++last_->second.references;
      return const_cast<char*>(last_->first);
    }
    if (const auto found = by_text_.find(text); found != by_text_.end()) {
      return share_again(found->second);
    }
    char* block = copy_text(text);
    // A table that cannot grow leaves the text unshared and the tables as they were.
    Map::iterator entry;
    try {
      entry = by_block_.emplace(block, Entry{text.size(), 1}).first;
    } catch (...) {
      RyFree(block);
      throw;
    }
    try {
      // The key is a view into the block itself, not into the caller's text, so it stays valid for
      // as long as the block does.
      by_text_.emplace(std::string_view(block, text.size()), block);
    } catch (...) {
      by_block_.erase(entry);
      RyFree(block);
      throw;
    }
    // Pointers to elements of an unordered_map survive a rehash, so last_ needs resetting only
    // when its own entry is erased.
    last_ = &*entry;
    return block;
  }

  // Looks the block up by address and adds one reference, to be matched by one release. A pointer
  // outside the table comes back unchanged and uncounted.
  char* share_again(char* text) {
    Map::value_type* entry = find(text);
    if (entry != nullptr) {
      ++entry->second.references;
      last_ = entry;
    }
    return text;
  }

  // False when `text` is not one of the shared blocks.
  bool release(char* text) {
    Map::value_type* entry = find(text);
    if (entry == nullptr) return false;
    if (--entry->second.references == 0) {
      // This key views the text's own bytes, and its length is read from the entry, so it has to
      // go before the entry is erased and the block freed.
      by_text_.erase(std::string_view(text, entry->second.length));
      if (last_ == entry) last_ = nullptr;
      by_block_.erase(text);
      RyFree(text);
    }
    return true;
  }

  bool holds(const char* text) { return find(text) != nullptr; }
  [[nodiscard]] std::size_t size() const { return by_block_.size(); }

 private:
  struct Entry {
    std::size_t length;
    std::size_t references;
  };
  using Map = std::unordered_map<const char*, Entry>;

  // Finds by address, not by content: an equal text in another block is not found. That is how
  // release_text tells shared blocks from a node's own.
  Map::value_type* find(const char* text) {
    if (last_ != nullptr && last_->first == text) return last_;
    if (by_block_.empty()) return nullptr;
    const auto found = by_block_.find(text);
    return found == by_block_.end() ? nullptr : &*found;
  }

  Map by_block_;
  std::unordered_map<std::string_view, char*> by_text_;
  Map::value_type* last_ = nullptr;  // the entry used last: nodes come in runs of one file
};

SharedTexts& shared_texts() {
  static auto* texts = new SharedTexts;
  return *texts;
}

std::uint32_t limit_bit(ParseLimit limit) { return std::uint32_t{1} << static_cast<int>(limit); }

}  // namespace

ReadingModes g_reading_modes;

LabelState& state() { return g_state; }

// The shared texts are not part of this state and keep their counts, so nodes that outlive a reset
// can still release theirs.
void reset_state() {
  g_state = LabelState{};
  g_reading_modes = ReadingModes{};
}

char* copy_text(std::string_view text) {
  // The block is the text's length plus one.
  auto* copy = static_cast<char*>(RyMalloc(static_cast<std::int64_t>(text.size()) + 1));
  if (copy == nullptr) die_text_out_of_memory();
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

char* copy_text_or_null(const char* text) {
  return text == nullptr ? nullptr : copy_text(std::string_view(text));
}

void* alloc_zeroed(std::size_t size) {
  void* block = RyMalloc(static_cast<std::int64_t>(size));
  if (block == nullptr) die_text_out_of_memory();
  std::memset(block, 0, size);
  return block;
}

// Counts the node only while an account is open, and never refuses one; stopping at the limit is
// left to callers that ask tree_limit_reached.
void* new_node_block(std::size_t size) {
  if (TreeAccount* account = g_state.account) ++account->nodes;
  return alloc_zeroed(size);
}

// The extra byte is the closing zero. A two-letter text asks for 3 bytes and is charged 32, the
// least block.
char* own_text(std::string_view text) {
  if (TreeAccount* account = g_state.account) account->text_bytes += block_bytes(text.size() + 1);
  return copy_text(text);
}

char* own_text(const char* text) {
  return text == nullptr ? nullptr : own_text(std::string_view(text));
}

char* shared_empty_text() { return g_empty_text; }

// The result carries one reference, to be given back through release_text. Shared texts are not
// charged to the account.
char* share_text(std::string_view text) {
  if (text.empty()) return g_empty_text;
  return shared_texts().share(text);
}

// For null, the common empty text or a block from share_text. Another pointer would come back
// without a reference, leaving two holders of one block.
char* share_again(char* text) {
  if (text == nullptr || text == g_empty_text) return text;
  return shared_texts().share_again(text);
}

bool is_shared_text(const char* text) {
  if (text == nullptr) return false;
  return text == g_empty_text || shared_texts().holds(text);
}

// Null stays null and an empty text takes no allocation, so the result must be released with
// release_text and not with RyFree.
char* parsed_text(const char* text) {
  if (text == nullptr) return nullptr;
  return text[0] == '\0' ? g_empty_text : own_text(std::string_view(text));
}

void release_text(char* text) {
  if (text == nullptr || text == g_empty_text) return;
  if (!shared_texts().release(text)) RyFree(text);
}

// A shared source gains a reference and is not charged; any other text is copied and charged to
// the open account.
char* copy_node_text(char* text) {
  if (text == nullptr) return nullptr;
  return is_shared_text(text) ? share_again(text) : own_text(std::string_view(text));
}

AccountScope::AccountScope(const TEVTREE* root) {
  // A scope opened inside another does nothing: the outer account goes on counting, and the inner
  // destructor returns early.
  if (g_state.account != nullptr) return;
  opened_ = true;
  // Work on the tree of the last account carries on from its counts. If that parse built 400
  // nodes, the next node is number 401, not 1.
  if (root != nullptr && root == g_state.last_root) own_ = g_state.last_account;
  root_ = root;
  g_state.account = &own_;
}

AccountScope::~AccountScope() {
  if (!opened_) return;
  // The account pointer refers to own_, a member of this object, so it must be cleared before the
  // object goes away.
  g_state.account = nullptr;
  g_state.last_account = std::move(own_);
  g_state.last_root = root_;
}

// Only reads the counts, and without an open account there is no limit. The comparison is >=, so
// reaching the maximum exactly already counts as the limit; nodes are tested before texts.
ParseLimit tree_limit_reached() {
  const TreeAccount* account = g_state.account;
  if (account == nullptr) return ParseLimit::kNone;
  if (account->nodes >= kMaxTreeNodes) return ParseLimit::kTreeNodes;
  if (account->text_bytes >= kMaxTreeTextBytes) return ParseLimit::kTreeText;
  return ParseLimit::kNone;
}

std::string tree_limit_text(ParseLimit limit) {
  if (limit == ParseLimit::kTreeNodes) {
    return format("the label tree has reached its limit of %llu keywords and objects",
                  static_cast<unsigned long long>(kMaxTreeNodes));
  }
  return format("the texts of the label tree have reached their limit of %llu bytes",
                static_cast<unsigned long long>(kMaxTreeTextBytes));
}

// True the first time a limit is noted in the open account and false on repeats, which lets a
// caller report each limit once. Without an account nothing is remembered and the answer is true
// each time.
bool note_limit(ParseLimit limit, std::string description) {
  TreeAccount* account = g_state.account;
  if (account == nullptr) return true;
  const std::uint32_t bit = limit_bit(limit);
  if ((account->limits_noted & bit) != 0) return false;
  // Tested before the bit is set, so the text of the first limit stays when a different one
  // follows.
  if (account->limits_noted == 0) account->first_limit = std::move(description);
  account->limits_noted |= bit;
  return true;
}

std::size_t shared_text_count() { return shared_texts().size(); }

// A new tree may get the address of a released root. Without this, AccountScope would take it for
// the old tree and continue its counts. The last account itself stays, so TevGetParseLimit still
// answers.
void forget_root(const TEVTREE* root) {
  if (root != nullptr && root == g_state.last_root) g_state.last_root = nullptr;
}

}  // namespace vornex::label

const char* TevGetParseLimit() {
  // This is the last closed account; one still open is not seen here until its scope ends.
  const vornex::label::TreeAccount& last = vornex::label::state().last_account;
  return last.limits_noted == 0 ? nullptr : last.first_limit.c_str();
}

std::int16_t TevSetAnyCase(std::int16_t any_case) {
  vornex::label::ReadingModes& s = vornex::label::g_reading_modes;
  // Settings come back as 1 or 0, so after a call with 5 the next call returns 1.
  const std::int16_t previous = s.any_case ? 1 : 0;
  s.any_case = any_case != 0;
  return previous;
}

std::int16_t TevGetAnyCase() { return vornex::label::any_case() ? 1 : 0; }

std::int16_t TevSetLenientChecks(std::int16_t lenient) {
  vornex::label::ReadingModes& s = vornex::label::g_reading_modes;
  const std::int16_t previous = s.lenient_checks ? 1 : 0;
  s.lenient_checks = lenient != 0;
  return previous;
}
