// Structure and catalog expansion: finds the files that pointer keywords name, parses
// them and grafts their statements into the label tree.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/base.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"

namespace {

constexpr std::string_view kRenamed = "_TEMPORARILY_RENAMED";
constexpr int kRecordReadPiece = 29999;

// Only ordinary files count: a folder opens for reading on this system too but holds no
// label text, and a device or pipe could block or never end. In a confined run a name
// that exists and is refused ends the lookup (`*refused`).
bool opens_for_reading(const std::string& path, bool* refused) {
  if (vornex::confine::active()) {
    vornex::confine::Outcome outcome{};
    const vornex::FileHandle file(vornex::confine::open_for_reading(path.c_str(), "r", &outcome));
    *refused = outcome == vornex::confine::Outcome::refused;
    return file != nullptr;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return vornex::FileHandle(std::fopen(path.c_str(), "r")) != nullptr;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The next keyword after `kwd` of `object` in the order a subtree search from `root`
// meets them: the rest of the object's keywords, then those of the objects that follow
// in the walk. The object is updated as the walk moves on.
TEVKWD* next_keyword_in_walk(TEVTREE*& object, TEVKWD* kwd, std::uint32_t bound) {
  TEVKWD* next = kwd != nullptr ? kwd->right : object->first_kwd;
  while (next == nullptr) {
    object = TevNextInWalk(object, bound);
    if (object == nullptr) return nullptr;
    next = object->first_kwd;
  }
  return next;
}

// The first keyword at or after `kwd` (of `object`) whose name matches `pattern`.
TEVKWD* find_from(TEVTREE*& object, TEVKWD* kwd, std::uint32_t bound, const char* pattern) {
  for (; kwd != nullptr; kwd = next_keyword_in_walk(object, kwd, bound)) {
    if (TevWildcardMatch(pattern, kwd->name) != 0) return kwd;
  }
  return nullptr;
}

void append_to_name(TEVKWD* kwd, std::string_view suffix) {
  std::string name(kwd->name != nullptr ? kwd->name : "");
  name += suffix;
  char* renamed = vornex::label::own_text(std::string_view(name));
  RyFree(kwd->name);
  kwd->name = renamed;
}

// Grafts the statements of `included` (a parsed tree) at the place of pointer `kwd` in
// object `object`; releases what is left of `included`.
void graft(TEVTREE* object, TEVKWD* kwd, TEVTREE* included) {
  while (included->last_kwd != nullptr) {
    TEVKWD* moved = TevCutKeyword(included->last_kwd);
    TevPasteKeywordAfter(moved, kwd);
  }
  TEVTREE* insert_before = nullptr;
  if (object->first_child != nullptr) {
    insert_before =
        TevFindObject(object->first_child, "COLUMN", nullptr, nullptr, 1, TEV_SCOPE_CHILDREN);
    if (insert_before == nullptr) {
      insert_before =
          TevFindObject(object->first_child, "CONTAINER", nullptr, nullptr, 1, TEV_SCOPE_CHILDREN);
    }
  }
  while (included->first_child != nullptr) {
    TEVTREE* moved = TevCutObject(included->first_child);
    if (insert_before != nullptr) {
      TevPasteObjectBefore(moved, insert_before);
    } else {
      TevPasteObject(moved, object);
    }
  }
  object->child_statements = included->child_statements;
  TevFreeTree(included);
}

// True when the pass may include no further file: it has included as many files or
// read as much text as a pass may, or the tree is full. Says which limit it was.
bool pass_full(const char* message_file, const TEVKWD* kwd, const char* pattern, int grafts,
               std::uint64_t included_bytes) {
  using vornex::label::ParseLimit;
  std::string message;
  if (grafts >= vornex::label::kMaxGraftsPerPass) {
    message = vornex::format(
        "Too many %s files included (%d files, %llu bytes).  The files may include "
        "themselves; expansion stops here",
        pattern, grafts, static_cast<unsigned long long>(included_bytes));
    vornex::label::note_limit(ParseLimit::kIncludedFiles,
                              vornex::format("more than %d %s files are included",
                                             vornex::label::kMaxGraftsPerPass, pattern));
  } else if (included_bytes > vornex::label::kMaxIncludedBytesPerPass) {
    message = vornex::format(
        "Too much %s text included (%d files, %llu bytes).  The files may include "
        "themselves; expansion stops here",
        pattern, grafts, static_cast<unsigned long long>(included_bytes));
    vornex::label::note_limit(
        ParseLimit::kIncludedBytes,
        vornex::format("the %s files included hold more than %llu bytes", pattern,
                       static_cast<unsigned long long>(vornex::label::kMaxIncludedBytesPerPass)));
  } else if (const ParseLimit limit = vornex::label::tree_limit_reached();
             limit != ParseLimit::kNone) {
    // Said once, by whichever parse or pass met the limit first.
    std::string text = vornex::label::tree_limit_text(limit);
    if (vornex::label::note_limit(limit, text)) {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      message = text + ".  Expansion stops here";
    }
  } else {
    return false;
  }
  if (!message.empty()) {
    vornex::label::print_limit_message(message_file, nullptr, kwd->source_line, message);
  }
  return true;
}

// One pass over the tree for one pointer pattern.
void expand_pass(TEVTREE* root, const char* message_file, std::int16_t suppress,
                 const char* pattern) {
  const std::uint32_t bound = root->depth;
  // Gives the handled pointers back their names, also when the pass is abandoned.
  const std::string restore = std::string(pattern) + std::string(kRenamed);
  struct Restore {
    TEVTREE* root;
    std::uint32_t bound;
    const char* pattern;
    Restore(TEVTREE* r, std::uint32_t b, const char* p) : root(r), bound(b), pattern(p) {}
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    ~Restore() {
      TEVTREE* object = root;
      for (TEVKWD* k =
               find_from(object, next_keyword_in_walk(object, nullptr, bound), bound, pattern);
           k != nullptr;
           k = find_from(object, next_keyword_in_walk(object, k, bound), bound, pattern)) {
        while (TevWildcardMatch(pattern, k->name) != 0) {
          const std::size_t length = std::strlen(k->name);
          k->name[length >= kRenamed.size() ? length - kRenamed.size() : 0] = '\0';
        }
      }
    }
  } restore_names{root, bound, restore.c_str()};
  int grafts = 0;
  std::uint64_t included_bytes = 0;
  TEVTREE* object = root;
  // Every keyword before the one found has been looked at and does not match, and the
  // grafts only add statements after it, so each search goes on from the last pointer.
  TEVKWD* kwd = find_from(object, next_keyword_in_walk(object, nullptr, bound), bound, pattern);
  while (kwd != nullptr) {
    if (pass_full(message_file, kwd, pattern, grafts, included_bytes)) break;
    std::uint32_t start = 1;
    std::int16_t type = 0;
    const vornex::RyOwned<char> file_name(TevGetFileName(kwd, &start, &type));
    // A refused file is named after the pointer; it is neither located nor read.
    const vornex::confine::Naming naming(kwd->name);
    const std::uint64_t refusals = vornex::confine::refusals();
    const vornex::RyOwned<char> located(TevLocateFile(file_name.get(), kwd->source_file, pattern));
    if (!located) {
      // A refusal has been told already.
      if (vornex::confine::refusals() == refusals) {
        const std::string message = vornex::format("Unable to locate %s file:  %s", pattern,
                                                   file_name ? file_name.get() : "");
        TevPrintMessage(message_file, nullptr, kwd->source_line, message.c_str());
      }
    } else {
      // A file that cannot be positioned at the start location (it ends before it) has
      // nothing to give: reading it from its beginning instead would graft statements
      // the pointer does not name.
      if (const vornex::FileHandle stream{TevOpenFileAt(located.get(), start, type)}) {
        std::uint64_t bytes = 0;
        TEVTREE* included = vornex::label::parse_file(located.get(), stream.get(), nullptr,
                                                      message_file, suppress, 1, &bytes);
        included_bytes += bytes;
        if (included != nullptr) {
          graft(object, kwd, included);
          ++grafts;
        }
      }
    }
    append_to_name(kwd, kRenamed);
    kwd = find_from(object, next_keyword_in_walk(object, kwd, bound), bound, pattern);
  }
}

}  // namespace

static TEVTREE* tev_expand_label_file(TEVTREE* root, const char* message_file,
                                      std::int16_t expand_flags, std::int16_t suppress_messages) {
  vornex::label::AccountScope account(root);
  vornex::label::state().suppress_messages = suppress_messages;
  if (root == nullptr) return nullptr;
  std::int16_t flags = expand_flags;
  // The structure pass comes first, then the catalog pass.
  while ((flags & 3) != 0) {
    const char* pattern = nullptr;
    if ((flags & 1) != 0) {
      flags = static_cast<std::int16_t>(flags & ~1);
      pattern = "^*STRUCTURE";
    } else {
      flags = static_cast<std::int16_t>(flags & ~2);
      pattern = "^*CATALOG";
    }
    expand_pass(root, message_file, suppress_messages, pattern);
  }
  return root;
}

TEVTREE* TevExpandLabelFile(TEVTREE* root, const char* message_file, std::int16_t expand_flags,
                            std::int16_t suppress_messages) {
  return vornex::public_call("TevExpandLabelFile", nullptr, [&] {
    return tev_expand_label_file(root, message_file, expand_flags, suppress_messages);
  });
}

static char* tev_locate_file(const char* file_name, const char* label_file,
                             const char* pointer_pattern) {
  if (file_name == nullptr) return nullptr;
  // In a confined run a refused name ends the lookup: no later place is tried.
  const std::uint64_t refusals = vornex::confine::refusals();
  const auto refused = [refusals] { return vornex::confine::refusals() != refusals; };
  if (char* found = TevTryFileName(nullptr, file_name)) return found;
  if (refused()) return nullptr;
  if (label_file != nullptr) {
    const char* tail = TevPathTail(label_file);
    if (tail != label_file) {
      const std::string folder(label_file, static_cast<std::size_t>(tail - label_file));
      if (char* found = TevTryFileName(folder.c_str(), file_name)) return found;
      if (refused()) return nullptr;
    }
  }
  if (pointer_pattern != nullptr && label_file != nullptr) {
    const char* neighbour =
        std::strstr(pointer_pattern, "STRUCTURE") != nullptr ? "LABEL" : "CATALOG";
    const std::string_view label(label_file);
    for (const char separator : {'/', '\\'}) {
      const std::size_t last = label.rfind(separator);
      if (last == std::string_view::npos || last == 0) continue;
      const std::string_view own_folder = label.substr(0, last);
      const std::size_t before = own_folder.rfind(separator);
      std::string folder(before == std::string_view::npos ? std::string_view()
                                                          : own_folder.substr(0, before + 1));
      folder += neighbour;
      folder += separator;
      if (char* found = TevTryFileName(folder.c_str(), file_name)) return found;
      if (refused()) return nullptr;
    }
  }
  return nullptr;
}

char* TevLocateFile(const char* file_name, const char* label_file, const char* pointer_pattern) {
  return vornex::public_call("TevLocateFile", nullptr, [&] {
    return tev_locate_file(file_name, label_file, pointer_pattern);
  });
}

static char* tev_try_file_name(const char* folder, const char* file_name) {
  if (file_name == nullptr) return nullptr;
  const std::string base = folder != nullptr ? folder : "";
  const std::string name(file_name);
  const std::string lowered = lower(name);
  const bool has_version = name.find(";1") != std::string::npos;
  const std::string candidates[] = {base + name, base + lowered, base + name + ";1",
                                    base + lowered + ";1"};
  const int count = has_version ? 2 : 4;
  for (int i = 0; i < count; ++i) {
    bool refused = false;
    if (opens_for_reading(candidates[i], &refused)) return vornex::label::copy_text(candidates[i]);
    if (refused) break;
  }
  return nullptr;
}

char* TevTryFileName(const char* folder, const char* file_name) {
  return vornex::public_call("TevTryFileName", nullptr,
                             [&] { return tev_try_file_name(folder, file_name); });
}

const char* TevPathTail(const char* path) {
  if (path == nullptr) return nullptr;
  const char* sep = std::strrchr(path, '\\');
  if (sep == nullptr) sep = std::strrchr(path, '/');
  return sep == nullptr ? path : sep + 1;
}

std::FILE* TevOpenFileAt(const char* file_name, std::uint32_t start_location,
                         std::int16_t location_type) {
  if (file_name == nullptr) return nullptr;
  if (location_type == 1) {
    vornex::FileHandle f(vornex::confine::open_for_reading(file_name, "rb"));
    if (!f) return nullptr;
    if (start_location > 1 &&
        std::fseek(f.get(), static_cast<long>(start_location) - 1, SEEK_SET) != 0) {
      return nullptr;
    }
    return f.release();
  }
  vornex::FileHandle f(vornex::confine::open_for_reading(file_name, "r"));
  if (!f) return nullptr;
  // Records are lines; a line longer than one read counts as more than one record.
  for (std::uint32_t skipped = 1; skipped < start_location; ++skipped) {
    int read = 0;
    int c = 0;
    while (read < kRecordReadPiece && (c = getc_unlocked(f.get())) != EOF) {
      ++read;
      if (c == '\n') break;
    }
    if (read == 0) return nullptr;
  }
  return f.release();
}
