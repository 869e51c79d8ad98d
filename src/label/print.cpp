// Label printing: a tree written back as label text, with the parts grafted in from
// structure and catalog files split out and written back to their own files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/base.h"
#include "common/public_call.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

// Indentation and padding come from one line of blanks; deeper nesting stops indenting
// further instead of reading past it.
constexpr std::size_t kBlankSource = 256;
constexpr std::size_t kNameColumn = 20;  // names longer than this do not widen the column
constexpr std::size_t kAlignWidth = 78;  // only lines shorter than this are aligned
constexpr std::size_t kFlushSize = 64 * 1024;

std::string_view blanks(std::uint64_t count) {
  static const std::string source(kBlankSource, ' ');
  return std::string_view(source).substr(
      0, static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlankSource)));
}

std::string_view object_indent(const TEVTREE* node) {
  return blanks(node->depth > 1 ? 2 * std::uint64_t{node->depth - 1} : 0);
}

// A comment text kept by the parser: blank lines are line feeds, comment lines are joined
// by line feeds. A text that holds a comment gets the line end of its last line back.
void append_comment(std::string& out, const char* comment) {
  if (comment == nullptr || comment[0] == '\0') return;
  out += comment;
  if (std::strspn(comment, "\n") != std::strlen(comment)) out += '\n';
}

// A keyword can carry the name of a statement word (written "OBJECT=IMAGE" without a blank,
// the text is a keyword statement). Written with the blank it would read back as that
// statement, so such names keep the equals sign against them.
bool names_a_statement(std::string_view name) {
  return name == "OBJECT" || name == "GROUP" || name == "END_OBJECT" || name == "END_GROUP" ||
         name == "END";
}

void append_keywords(std::string& out, const TEVTREE* object) {
  std::size_t column = 0;
  bool any_short_name = false;
  for (const TEVKWD* k = object->first_kwd; k != nullptr; k = k->right) {
    if (k->name == nullptr) continue;
    const std::size_t length = std::strlen(k->name);
    if (length <= kNameColumn) {
      column = std::max(column, length);
      any_short_name = true;
    }
  }
  if (!any_short_name) column = kNameColumn;

  const std::string_view indent = blanks(2 * std::uint64_t{object->depth});
  for (const TEVKWD* k = object->first_kwd; k != nullptr; k = k->right) {
    append_comment(out, k->comment_before);
    const char* name = k->name != nullptr ? k->name : "unknown_keyword";
    const std::size_t name_length = std::strlen(name);
    out += indent;
    out += name;
    const bool data_unit_line =
        (std::strncmp(name, "QXRB", 4) == 0 || std::strncmp(name, "CCSD", 4) == 0) &&
        k->value != nullptr && k->value[0] == '\0';
    if (k->value != nullptr && !data_unit_line && names_a_statement(name)) {
      out += "= ";
      out += k->value;
    } else if (k->value != nullptr && !data_unit_line) {
      const std::size_t value_length = std::strlen(k->value);
      if (name_length < column && indent.size() + column + 3 + value_length < kAlignWidth) {
        out += blanks(column - name_length);
      }
      out += " = ";
      out += k->value;
    }
    if (k->line_comment != nullptr) {
      out += ' ';
      out += k->line_comment;
    }
    out += '\n';
  }
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True when the last path component of `source_file` equals `tail` (upper case) without
// regard to letter case.
bool came_from(const char* source_file, const std::string& tail) {
  if (source_file == nullptr) return false;
  const std::string_view own = TevPathTail(source_file);
  return own.size() == tail.size() &&
         std::equal(own.begin(), own.end(), tail.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
         });
}

// Identity of an open or named file, so that a write-back never truncates the file the
// main text is being written to.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileIdentity identity_of(std::FILE* stream) {
  FileIdentity id;
  struct stat st {};
  if (stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
    id = {true, st.st_dev, st.st_ino};
  }
  return id;
}

bool names_same_file(const FileIdentity& id, const char* path) {
  struct stat st {};
  return id.known && stat(path, &st) == 0 && st.st_dev == id.device && st.st_ino == id.inode;
}

// Writes one tree walk as TevPrintLabel does, without recursion, so that deep nesting
// and long sibling lists cannot exhaust the stack. Included parts split out on the way
// are queued in `pending` to be written back once this walk is done.
class Printer {
 public:
  Printer(std::FILE* out, std::uint32_t base_depth, std::int16_t options,
          std::vector<vornex::TreeHandle>& pending)
      : out_(out), base_depth_(base_depth), options_(options), pending_(pending) {}

  void print(TEVTREE* start) {
    // Each entry is a node whose closing lines are still due, or (null) the END line
    // of a parentless node, due once its right siblings are written.
    std::vector<TEVTREE*> due;
    TEVTREE* node = start;
    for (;;) {
      if (node != nullptr) {
        open(node);
        due.push_back(node);
        node = node->first_child;
        continue;
      }
      if (due.empty()) break;
      TEVTREE* done = due.back();
      due.pop_back();
      if (done == nullptr) {
        text_ += "END\n";
        continue;
      }
      close(done);
      if (done->parent == nullptr && (options_ & TEV_PRINT_NO_END) == 0) due.push_back(nullptr);
      node = done->depth > base_depth_ ? done->right : nullptr;
    }
    flush();
  }

 private:
  void open(TEVTREE* node) {
    split_included(node);
    const std::string_view indent = object_indent(node);
    append_comment(text_, node->comment_before);
    if (node->parent != nullptr) {
      text_ += indent;
      text_ += "OBJECT";
      if (node->object_class != nullptr) {
        text_ += " = ";
        text_ += node->object_class;
      }
      if (node->line_comment != nullptr) {
        text_ += ' ';
        text_ += node->line_comment;
      }
      text_ += '\n';
    }
    append_keywords(text_, node);
    if (text_.size() >= kFlushSize) flush();
  }

  void close(const TEVTREE* node) {
    append_comment(text_, node->comment_before_end);
    if (node->parent != nullptr) {
      text_ += object_indent(node);
      text_ += "END_OBJECT";
      if (node->object_class != nullptr) {
        text_ += " = ";
        text_ += node->object_class;
      }
      if (node->end_line_comment != nullptr) {
        text_ += ' ';
        text_ += node->end_line_comment;
      }
      text_ += '\n';
    }
    if (text_.size() >= kFlushSize) flush();
  }

  void split_included(TEVTREE* node) {
    static constexpr struct {
      std::int16_t option;
      const char* pattern;
    } kPasses[] = {{TEV_PRINT_STRUCTURES, "^*STRUCTURE"}, {TEV_PRINT_CATALOGS, "^*CATALOG"}};
    for (const auto& pass : kPasses) {
      if ((options_ & pass.option) == 0) continue;
      for (TEVKWD* k = node->first_kwd; k != nullptr; k = k->right) {
        if (TevWildcardMatch(pass.pattern, k->name) == 0) continue;
        TEVTREE* included = TevSplitIncluded(k);  // cuts only what follows k
        if (included != nullptr) pending_.emplace_back(included);
      }
    }
  }

  void flush() {
    if (!text_.empty()) TevPrintText(nullptr, out_, text_.c_str());
    text_.clear();
  }

  std::FILE* out_;
  std::uint32_t base_depth_;
  std::int16_t options_;
  std::vector<vornex::TreeHandle>& pending_;
  std::string text_;
};

void complain_no_output() { std::fputs("TevPrintLabel: Couldn't open output file!\n", stderr); }

}  // namespace

static void tev_print_label(TEVTREE* object, const char* output_file, std::FILE* stream,
                            std::uint32_t base_depth, std::int16_t options) {
  vornex::label::state().suppress_messages = 0;
  vornex::FileHandle opened;
  std::FILE* out = stream;
  if (out == nullptr && output_file != nullptr) {
    opened.reset(std::fopen(output_file, "w"));
    out = opened.get();
  }
  if (out == nullptr) {
    complain_no_output();
    return;
  }
  if (object == nullptr) return;

  std::vector<vornex::TreeHandle> pending;
  Printer(out, base_depth, options, pending).print(object);
  const FileIdentity main_output = identity_of(out);
  opened.reset();

  // Each split-out part goes back to the file it came from, without an END line; parts
  // that were themselves grafted into it are split out and queued in turn.
  const std::int16_t write_back_options = static_cast<std::int16_t>(options | TEV_PRINT_NO_END);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    vornex::TreeHandle included = std::move(pending[i]);
    const char* target = included->source_file;
    if (names_same_file(main_output, target)) {
      std::fprintf(stderr, "TevPrintLabel: %s is the output file itself; not written back\n",
                   target);
      continue;
    }
    vornex::FileHandle file(std::fopen(target, "w"));
    if (!file) {
      complain_no_output();
      continue;
    }
    Printer(file.get(), 0, write_back_options, pending).print(included.get());
  }
}

void TevPrintLabel(TEVTREE* object, const char* output_file, std::FILE* stream,
                   std::uint32_t base_depth, std::int16_t options) {
  vornex::public_call("TevPrintLabel",
                      [&] { tev_print_label(object, output_file, stream, base_depth, options); });
}

static void tev_print_keywords(const TEVTREE* object, const char* file, std::FILE* stream) {
  if (object == nullptr) return;
  std::string text;
  append_keywords(text, object);
  if (!text.empty()) TevPrintText(file, stream, text.c_str());
}

void TevPrintKeywords(const TEVTREE* object, const char* file, std::FILE* stream) {
  vornex::public_call("TevPrintKeywords", [&] { tev_print_keywords(object, file, stream); });
}

static TEVTREE* tev_split_included(TEVKWD* pointer) {
  if (pointer == nullptr || pointer->parent == nullptr) return nullptr;
  std::uint32_t start = 0;
  std::int16_t type = 0;
  vornex::RyOwned<char> named(TevGetFileName(pointer, &start, &type));
  if (!named) return nullptr;
  // The comparison is made on last path components: the grafted nodes carry the path
  // under which the file was found, the pointer names it as written in the label.
  const std::string tail = upper(TevPathTail(named.get()));
  // A pointer that names its own label file (a bare record number, or a file that
  // includes itself) would take the label's own statements with it.
  if (came_from(pointer->source_file, tail)) return nullptr;

  vornex::TreeHandle root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  TEVTREE* object = pointer->parent;
  for (TEVKWD* k = pointer->right; k != nullptr;) {
    TEVKWD* next = k->right;
    if (came_from(k->source_file, tail)) TevPasteKeyword(TevCutKeyword(k), root.get());
    k = next;
  }
  for (TEVTREE* child = object->first_child; child != nullptr;) {
    TEVTREE* next = child->right;
    if (came_from(child->source_file, tail)) TevPasteObject(TevCutObject(child), root.get());
    child = next;
  }
  if (root->first_child != nullptr) TevSetSourceFile(root.get(), root->first_child->source_file);
  if (root->first_kwd != nullptr) TevSetSourceFile(root.get(), root->first_kwd->source_file);
  if (root->source_file == nullptr) return nullptr;
  return root.release();
}

TEVTREE* TevSplitIncluded(TEVKWD* pointer) {
  return vornex::public_call("TevSplitIncluded", nullptr,
                             [&] { return tev_split_included(pointer); });
}

static void tev_set_source_file(TEVTREE* object, const char* file_name) {
  if (object == nullptr) return;
  char* copy = vornex::label::own_text(file_name);
  vornex::label::release_text(object->source_file);
  object->source_file = copy;
}

void TevSetSourceFile(TEVTREE* object, const char* file_name) {
  vornex::public_call("TevSetSourceFile", [&] { tev_set_source_file(object, file_name); });
}
