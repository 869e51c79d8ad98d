// The label statement parser: reads label text from a file, a stream or a text in memory
// line by line and builds the label tree.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/base.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

using vornex::label::is_printable;
using vornex::label::is_printable_nonblank;
using vornex::label::ParseLimit;

// One read from a file takes at most this many characters: the rest of a longer line
// comes with the next read, as a line of its own.
constexpr std::size_t kFileReadPiece = 255;

// A label ends with its END statement; a file that never gives one (a device such as
// /dev/urandom, or a data file taken for a label) is read no further than this.
constexpr std::uint64_t kMaxLabelSourceBytes = std::uint64_t{16} << 20;

const char kDashes[] =
    "\n--------------------------------------------------------------------------\n";
const char kDashesAndBlank[] =
    "\n--------------------------------------------------------------------------\n\n";

std::int32_t clamp_line(std::int64_t line) {
  return line > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                         : static_cast<std::int32_t>(line);
}

// The statement words (OBJECT, END, ...) as the parser compares them: exactly, or also in
// any case when the label library reads in any case.
bool is_word(std::string_view p, std::string_view word, bool any_case) {
  return p == word || (any_case && vornex::label::equal_any_case(p, word));
}

bool starts_with_word(std::string_view p, std::string_view word, bool any_case) {
  // "WORD" alone or "WORD " followed by anything.
  if (is_word(p, word, any_case)) return true;
  return p.size() > word.size() && p[word.size()] == ' ' &&
         is_word(p.substr(0, word.size()), word, any_case);
}

// Where lines come from: a stream (read in pieces) or a text (cut in place).
class LineSource {
 public:
  LineSource(std::FILE* stream, char* text) : stream_(stream), text_(text) {}

  // Reads the next line into `line`, adding the line breaks a text skips to
  // `line_number`; false at the end of the source.
  bool next(std::string& line, std::int64_t& line_number) {
    return text_ != nullptr ? next_from_text(line, line_number) : next_from_stream(line);
  }

  [[nodiscard]] std::uint64_t bytes_read() const { return bytes_read_; }
  [[nodiscard]] bool from_stream() const { return text_ == nullptr; }

 private:
  bool next_from_stream(std::string& line) {
    line.clear();
    int c = 0;
    while (line.size() < kFileReadPiece && (c = getc_unlocked(stream_)) != EOF) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (line.empty()) return false;
    bytes_read_ += line.size();
    // The line is a C text: a NUL byte ends it.
    const std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    return true;
  }

  bool next_from_text(std::string& line, std::int64_t& line_number) {
    char* cur = text_;
    while (*cur == '\r' || *cur == '\n') {
      cur += (cur[0] == '\r' && cur[1] == '\n') ? 2 : 1;
      ++line_number;
    }
    if (*cur == '\0') {
      bytes_read_ += static_cast<std::uint64_t>(cur - text_);
      text_ = cur;
      return false;
    }
    char* start = cur;
    while (*cur != '\0' && *cur != '\r' && *cur != '\n') ++cur;
    line.assign(start, static_cast<std::size_t>(cur - start));
    const char end = *cur;
    if (end != '\0') {
      *cur = '\0';  // the text is cut in place: it is used up by the parse
      ++cur;
      if (end == '\r' && *cur == '\n') ++cur;
    }
    bytes_read_ += static_cast<std::uint64_t>(cur - text_);
    text_ = cur;
    return true;
  }

  std::FILE* stream_;
  char* text_;
  std::uint64_t bytes_read_ = 0;
};

void clean_line(std::string& line) {
  while (!line.empty() && !is_printable(static_cast<unsigned char>(line.back()))) line.pop_back();
  for (char& c : line) {
    if (c == '\t') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

// Moves a comment ("/*" outside a quoted text, to the end of the line) from `line` into
// `comment`. Only the quotes of this line are counted.
void split_comment(std::string& line, std::string& comment) {
  comment.clear();
  std::size_t pos = 0;
  std::size_t quotes = 0;
  for (;;) {
    const std::size_t at = line.find("/*", pos);
    if (at == std::string::npos) return;
    for (std::size_t i = pos; i < at; ++i) {
      if (line[i] == '"') ++quotes;
    }
    if (quotes % 2 == 0) {
      comment.assign(line, at, std::string::npos);
      line.resize(at);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return;
    }
    const std::size_t quote = line.find('"', at);
    if (quote == std::string::npos) return;
    ++quotes;
    pos = quote + 1;
  }
}

bool has_printable_nonblank(std::string_view text) {
  for (char c : text) {
    if (is_printable_nonblank(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

class Parser {
 public:
  Parser(const char* label_file, const char* message_file, std::FILE* messages)
      : label_file_(label_file),
        message_file_(message_file),
        messages_(messages),
        source_file_(label_file != nullptr ? vornex::label::share_text(label_file) : nullptr),
        check_duplicates_(!vornex::label::suppressed()),
        any_case_(vornex::label::any_case()) {}
  ~Parser() { vornex::label::release_text(source_file_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses the whole source; returns the root, or null when no line was read.
  TEVTREE* run(LineSource& source, bool end_optional) {
    root_.reset(vornex::label::new_parsed_object("ROOT", nullptr, nullptr, source_file_, 0, 0));
    current_ = root_.get();
    if (check_duplicates_) names_.emplace_back();
    std::string line;
    std::string comment;
    while (!end_found_ && !stopped_ && source.next(line, line_number_)) {
      // A text in memory is bounded by its own size; a file or device may not be.
      if (source.from_stream() && source.bytes_read() > kMaxLabelSourceBytes) {
        vornex::label::print_limit_message(
            message_file_, messages_, clamp_line(line_number_),
            "The label is longer than 16777216 bytes.  Parsing stops here");
        vornex::label::note_limit(
            ParseLimit::kSourceBytes,
            vornex::format("%s is longer than %llu bytes",
                           label_file_ != nullptr ? label_file_ : "the label",
                           static_cast<unsigned long long>(kMaxLabelSourceBytes)));
        break;
      }
      ++line_number_;
      clean_line(line);
      split_comment(line, comment);
      handle_line(line, comment);
    }
    const std::int32_t last_line = clamp_line(line_number_);
    if (current_->parent != nullptr) {
      say(last_line, "Not enough END_OBJECT statements.  Some objects may be incomplete");
    }
    if (!end_found_ && !end_optional) say(last_line, "END statement is missing");
    if (line_number_ == 0) return nullptr;  // the root is released with the parser
    return root_.release();
  }

 private:
  // A node's text replaced by a parsed copy of `text` (made before the old one goes).
  static void replace_text(char*& slot, const char* text) {
    char* copy = vornex::label::parsed_text(text);
    vornex::label::release_text(slot);
    slot = copy;
  }

  void say(std::int32_t line, const char* message) {
    TevPrintMessage(message_file_, messages_, line, message);
  }

  // True when the tree may take no further node: the parse then stops, and the first
  // parse to meet the limit says so.
  bool tree_full(std::int32_t line) {
    const ParseLimit limit = vornex::label::tree_limit_reached();
    if (limit == ParseLimit::kNone) return false;
    std::string text = vornex::label::tree_limit_text(limit);
    if (vornex::label::note_limit(limit, text)) {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      vornex::label::print_limit_message(message_file_, messages_, line,
                                         text + ".  Parsing stops here");
    }
    stopped_ = true;
    return true;
  }

  void handle_line(const std::string& line, const std::string& comment) {
    if (!assembling_ && !has_printable_nonblank(line)) {
      // A blank line or a comment line: it joins the comment of the next statement.
      if (comment.empty()) {
        pending_ += '\n';
      } else {
        if (!pending_.empty() && pending_.back() != '\n') pending_ += '\n';
        pending_ += comment;
      }
      return;
    }

    const std::size_t old_size = statement_.size();
    if (!assembling_) {
      start_statement();
      statement_ = line;
      for (start_ = 0; start_ < statement_.size(); ++start_) {
        if (is_printable_nonblank(static_cast<unsigned char>(statement_[start_]))) break;
      }
    } else {
      statement_ += line;
    }

    const std::string_view s = std::string_view(statement_).substr(start_);
    bool complete = false;
    if (is_word(s, "END", any_case_)) {
      end_found_ = true;
      drop_statement();
      return;
    }
    if (is_word(s, "END_OBJECT", any_case_) || is_word(s, "END_GROUP", any_case_)) {
      complete = true;
    } else {
      if (!has_equals_) {
        const std::size_t eq = statement_.find('=', old_size);
        if (eq != std::string::npos) {
          has_equals_ = true;
          value_scan_ = eq + 1;
        }
      }
      if (has_equals_ && !statement_.empty() && statement_.back() != '=') value_started_ = true;
      if (has_equals_ && value_started_) complete = value_complete();
    }
    if (!complete) statement_ += '\n';
    if (line_number_ == 1 && (statement_.starts_with("CCSD") || statement_.starts_with("QXRB"))) {
      complete = true;
    }
    if (complete) {
      process_statement(comment);
      drop_statement();
    }
  }

  // The statement completion rule, kept up to date as lines are added, so that a value
  // spread over many lines is looked at once.
  bool value_complete() {
    if (value_open_ == '\0') {
      while (value_scan_ < statement_.size() &&
             !is_printable_nonblank(static_cast<unsigned char>(statement_[value_scan_]))) {
        ++value_scan_;
      }
      if (value_scan_ == statement_.size()) return true;
      value_open_ = statement_[value_scan_];
    }
    if (value_open_ == '(' || value_open_ == '{') {
      for (; value_scan_ < statement_.size(); ++value_scan_) {
        const char c = statement_[value_scan_];
        if (c == '(' || c == '{') ++nesting_;
        if (c == ')' || c == '}') --nesting_;
      }
      return nesting_ == 0;
    }
    if (value_open_ == '"') {
      for (; value_scan_ < statement_.size(); ++value_scan_) {
        if (statement_[value_scan_] == '"') nesting_ ^= 1;
      }
      return nesting_ == 0;
    }
    return true;
  }

  void start_statement() {
    assembling_ = true;
    has_equals_ = false;
    value_started_ = false;
    value_open_ = '\0';
    value_scan_ = 0;
    nesting_ = 0;
  }

  void drop_statement() {
    assembling_ = false;
    statement_.clear();
  }

  void process_statement(const std::string& comment) {
    char* p = statement_.data() + start_;
    const std::string_view pv(p);
    char* e = std::strchr(p, '=');
    if (e == nullptr) e = p + pv.size();
    char* v = e;
    if (*e == '=') {
      v = e + 1;
      while (*v != '\0' && !is_printable_nonblank(static_cast<unsigned char>(*v))) ++v;
    }
    const std::int32_t line = clamp_line(line_number_);

    if (starts_with_word(pv, "OBJECT", any_case_) || starts_with_word(pv, "GROUP", any_case_)) {
      if (tree_full(line)) return;
      const std::int16_t is_group = starts_with_word(pv, "GROUP", any_case_) ? 1 : 0;
      if (current_->child_statements < std::numeric_limits<std::int32_t>::max()) {
        ++current_->child_statements;
      }
      TevCheckObject(v, message_file_, messages_, line);
      TEVTREE* node = vornex::label::new_parsed_object(v, pending_.c_str(), comment.c_str(),
                                                       source_file_, is_group, line);
      TevPasteObject(node, current_);
      current_ = node;
      if (check_duplicates_) names_.emplace_back();
      pending_.clear();
      return;
    }
    if (starts_with_word(pv, "END_OBJECT", any_case_) ||
        starts_with_word(pv, "END_GROUP", any_case_)) {
      TevCheckEndObject(current_, e, v, message_file_, messages_, line);
      replace_text(current_->comment_before_end, pending_.c_str());
      replace_text(current_->end_line_comment, comment.c_str());
      if (current_->parent != nullptr) {
        current_ = current_->parent;
        if (check_duplicates_) names_.pop_back();
      }
      pending_.clear();
      return;
    }
    if (starts_with_word(pv, "END", any_case_)) {
      end_found_ = true;
      replace_text(current_->comment_before_end, pending_.c_str());
      return;
    }
    if (tree_full(line)) return;
    // The duplicate check writes a message only; with messages suppressed the names
    // need not be kept.
    vornex::label::check_keyword(current_, check_duplicates_ ? &names_.back() : nullptr, p, e, v,
                                 message_file_, messages_, line);
    TEVKWD* kwd = vornex::label::new_parsed_keyword(p, v, pending_.c_str(), comment.c_str(),
                                                    source_file_, line);
    TevPasteKeyword(kwd, current_);
    if (check_duplicates_) names_.back().insert(std::string_view(kwd->name));
    if (kwd->is_list != 0) TevCheckValueList(kwd->value, message_file_, messages_, line);
    pending_.clear();
  }

  const char* label_file_;
  const char* message_file_;
  std::FILE* messages_;
  char* source_file_;  // the shared text of the label file's name, for every node
  bool check_duplicates_;
  bool any_case_;            // statement words in any case
  vornex::TreeHandle root_;  // the tree being built, released when the parse is abandoned
  TEVTREE* current_ = nullptr;
  // Names of the keywords of each object from the root down to the current one.
  std::vector<vornex::label::KeywordNameSet> names_;
  std::string pending_;
  std::string statement_;
  std::size_t start_ = 0;  // the statement's first printable non-blank character
  bool assembling_ = false;
  bool has_equals_ = false;
  bool value_started_ = false;
  char value_open_ = '\0';      // first character of the value once seen
  std::size_t value_scan_ = 0;  // how far the value has been looked at
  std::int64_t nesting_ = 0;    // bracket nesting, or the parity of the double quotes
  std::int64_t line_number_ = 0;
  bool end_found_ = false;
  bool stopped_ = false;  // a limit of the tree ended the parse
};

std::string file_line(const char* prefix, const char* label_file) {
  std::string text(prefix);
  text += label_file != nullptr ? label_file : "(no file name provided)";
  return text;
}

}  // namespace

TEVTREE* vornex::label::parse_file(const char* label_file, std::FILE* label_stream,
                                   char* label_text, const char* message_file,
                                   std::int16_t suppress_messages, std::int16_t end_optional,
                                   std::uint64_t* bytes_read) {
  vornex::TreeHandle root;  // released after the account closes, when the parse is abandoned
  AccountScope account;
  state().suppress_messages = suppress_messages;
  if (bytes_read != nullptr) *bytes_read = 0;
  std::FILE* messages = TevOpenMessageFile(message_file, nullptr);
  // A message file opened here is closed on the way out; standard output is not.
  const vornex::FileHandle messages_opened(messages != stdout ? messages : nullptr);

  TevPrintText(message_file, messages, kDashes);
  TevPrintText(message_file, messages, file_line("Parsing File:  ", label_file).c_str());
  TevPrintText(message_file, messages, kDashesAndBlank);

  vornex::FileHandle opened;
  std::FILE* stream = label_stream;
  if (label_text == nullptr && stream == nullptr && label_file != nullptr) {
    opened.reset(vornex::confine::open_for_reading(label_file, "r"));
    stream = opened.get();
  }
  if (label_text == nullptr && stream == nullptr) {
    TevPrintMessage(message_file, messages, 0,
                    "Unable to open the label file.  Parsing cannot continue");
  } else {
    LineSource source(label_text != nullptr ? nullptr : stream, label_text);
    Parser parser(label_text != nullptr ? nullptr : label_file, message_file, messages);
    root.reset(parser.run(source, end_optional != 0));
    if (bytes_read != nullptr) *bytes_read = source.bytes_read();
  }
  opened.reset();

  TevPrintText(message_file, messages, kDashes);
  TevPrintText(message_file, messages, file_line("End of Parsing File:  ", label_file).c_str());
  TevPrintText(message_file, messages, kDashesAndBlank);
  account.set_result(root.get());
  return root.release();
}

static TEVTREE* tev_parse_file(const char* label_file, std::FILE* label_stream, char* label_text,
                               const char* message_file, std::int16_t suppress_messages,
                               std::int16_t end_optional) {
  return vornex::label::parse_file(label_file, label_stream, label_text, message_file,
                                   suppress_messages, end_optional, nullptr);
}

TEVTREE* TevParseFile(const char* label_file, std::FILE* label_stream, char* label_text,
                      const char* message_file, std::int16_t suppress_messages,
                      std::int16_t end_optional) {
  return vornex::public_call("TevParseFile", nullptr, [&] {
    return tev_parse_file(label_file, label_stream, label_text, message_file, suppress_messages,
                          end_optional);
  });
}

static TEVTREE* tev_parse_label_file(const char* label_file, const char* message_file,
                                     std::int16_t expand_flags, std::int16_t suppress_messages) {
  vornex::TreeHandle root;  // released after the account closes, when the parse is abandoned
  vornex::label::AccountScope account;
  vornex::label::state().suppress_messages = suppress_messages;
  root.reset(TevParseFile(label_file, nullptr, nullptr, message_file, suppress_messages, 0));
  account.set_result(root.get());
  TevExpandLabelFile(root.get(), message_file, expand_flags, suppress_messages);
  return root.release();
}

TEVTREE* TevParseLabelFile(const char* label_file, const char* message_file,
                           std::int16_t expand_flags, std::int16_t suppress_messages) {
  return vornex::public_call("TevParseLabelFile", nullptr, [&] {
    return tev_parse_label_file(label_file, message_file, expand_flags, suppress_messages);
  });
}

static TEVTREE* tev_parse_label_string(char* label_text, const char* message_file,
                                       std::int16_t expand_flags, std::int16_t suppress_messages) {
  vornex::TreeHandle root;  // released after the account closes, when the parse is abandoned
  vornex::label::AccountScope account;
  vornex::label::state().suppress_messages = suppress_messages;
  root.reset(TevParseFile(nullptr, nullptr, label_text, message_file, suppress_messages, 0));
  account.set_result(root.get());
  TevExpandLabelFile(root.get(), message_file, expand_flags, suppress_messages);
  return root.release();
}

TEVTREE* TevParseLabelString(char* label_text, const char* message_file, std::int16_t expand_flags,
                             std::int16_t suppress_messages) {
  return vornex::public_call("TevParseLabelString", nullptr, [&] {
    return tev_parse_label_string(label_text, message_file, expand_flags, suppress_messages);
  });
}
