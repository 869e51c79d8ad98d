// Shared helpers of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "access/ry.h"
#include "camera/detail/state.h"
#include "convert/detail/state.h"
#include "decoders/detail/clementine_internal.h"
#include "decoders/gif.h"
#include "label/detail/label_internal.h"

namespace vornex::fuzz {

namespace fs = std::filesystem;

namespace {

// Empty until make_folder has succeeded; InputScope and remove_folder both rely on that.
std::string g_folder;          // the private working folder, once made
std::string g_home;            // the working folder the process started in
std::FILE* g_quiet = nullptr;  // /dev/null, where the libraries' messages go

// Runs at exit. It moves to the temporary folder first, so that the process is not standing in the
// folder it deletes, and ignores errors because nothing can be done about them by then.
void remove_folder() {
  if (g_folder.empty()) return;
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(ec), ec);
  fs::remove_all(g_folder, ec);
}

void make_folder() {
  g_home = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "vornex-fuzz-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable copy that ends in a null
  // character.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr || chdir(buf.data()) != 0) {
    std::perror("vornex fuzz: cannot make a working folder");
    std::abort();
  }
  g_folder = buf.data();
  std::atexit(remove_folder);
  g_quiet = std::fopen("/dev/null", "w");
  if (g_quiet == nullptr) {
    std::perror("vornex fuzz: cannot open /dev/null");
    std::abort();
  }
}

void empty_folder() {
  std::error_code ec;
  // The previous scope went back to g_home, so each input has to enter the folder again. Going on
  // after a failure would let the target write its files elsewhere, hence the abort.
  if (chdir(g_folder.c_str()) != 0) std::abort();
  for (fs::directory_iterator it(g_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// The integer a keyword value starts with (after blanks, quotes and an opening
// parenthesis), if it has one.
bool leading_integer(const char* value, std::int64_t& out) {
  if (value == nullptr) return false;
  while (*value == ' ' || *value == '"' || *value == '(' || *value == '\t') ++value;
  char* end = nullptr;
  // Text after the digits is ignored, so ("12", 5) gives 12. A number too long for the type
  // becomes the largest or smallest value instead of wrapping round.
  const long long v = std::strtoll(value, &end, 10);
  if (end == value) return false;
  out = v;
  return true;
}

bool name_is(const char* name, const char* wanted) {
  return name != nullptr && std::strcmp(name, wanted) == 0;
}

// Keywords whose values multiply into the bytes an object's data is made of.
constexpr const char* kCountKeywords[] = {"LINES",      "LINE_SAMPLES", "BANDS",     "ITEMS",
                                          "ITEM_BYTES", "ROWS",         "ROW_BYTES", "COLUMNS",
                                          "BYTES",      "REPETITIONS",  "RECORDS"};
// Keywords that only need to stay below the bound each on its own.
constexpr const char* kSizeKeywords[] = {
    "RECORD_BYTES",     "FILE_RECORDS",     "START_BYTE",        "ITEM_OFFSET",
    "SAMPLE_BITS",      "ITEM_BITS",        "LINE_PREFIX_BYTES", "LINE_SUFFIX_BYTES",
    "ROW_PREFIX_BYTES", "ROW_SUFFIX_BYTES", "LABEL_RECORDS"};

// The node's own factor (its counts multiplied), or -1 when a value is out of bounds.
std::int64_t node_factor(const TEVTREE* node) {
  // A node with LINES = 100, LINE_SAMPLES = 200 and SAMPLE_BITS = 16 gives 100 * 200 * 2 = 40000.
  // A count keyword that appears twice is multiplied in twice.
  std::int64_t factor = 1;
  std::int64_t sample_bits = 0;
  for (const TEVKWD* k = node->first_kwd; k != nullptr; k = k->right) {
    std::int64_t v = 0;
    if (!leading_integer(k->value, v)) continue;
    bool counted = false;
    for (const char* name : kCountKeywords) counted = counted || name_is(k->name, name);
    bool sized = false;
    for (const char* name : kSizeKeywords) sized = sized || name_is(k->name, name);
    if (!counted && !sized) continue;
    if (v > kMaxDeclaredItems || v < -kMaxDeclaredItems) return -1;
    if (name_is(k->name, "SAMPLE_BITS")) sample_bits = v;
    // Counts of 1, 0 or less leave the product alone, so LINES = 0 cannot hide a large value
    // beside it. Testing after each step keeps the product from growing unchecked.
    if (counted && v > 1) {
      factor *= v;
      if (factor > kMaxDeclaredItems) return -1;
    }
  }
  // Applied after the loop because SAMPLE_BITS may stand anywhere among the keywords. Bits are
  // rounded up to bytes: 12 gives 2, 32 gives 4.
  if (sample_bits > 8) factor *= (sample_bits + 7) / 8;
  return factor > kMaxDeclaredItems ? -1 : factor;
}

}  // namespace

// The folder is made once per process, but emptied for each input, and the libraries' state is
// reset. Otherwise files or settings from one input could change the outcome of the next, and a
// failure could not be repeated from its input alone.
InputScope::InputScope() {
  if (g_folder.empty()) make_folder();
  empty_folder();
  vornex::label::reset_state();
  vornex::reset_conversion_state();
  vornex::reset_gif_state();
  vornex::reset_clementine_state();
  vornex::camera::reset_camera_state();
  vornex::camera::set_camera_message_stream(g_quiet);
  RySetMessageStream(nullptr, g_quiet);
}

// Going back lets relative paths used between inputs resolve as they did at the start.
InputScope::~InputScope() {
  if (chdir(g_home.c_str()) != 0) std::abort();
}

bool write_file(const char* name, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  const bool ok = (size == 0 || std::fwrite(bytes, 1, size, f) == size);
  // fclose comes first so that the file is closed even after a failed write; its result also
  // reports errors that show up only when buffered bytes are flushed.
  return std::fclose(f) == 0 && ok;
}

bool write_file(const char* name, const std::string& bytes) {
  return write_file(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void walk_label(TEVTREE* root) {
  if (root == nullptr) return;
  (void)TevGetLabelVersion(root);
  (void)TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  // An explicit stack replaces recursion, so a deeply nested label cannot exhaust the call stack.
  // Children are linked through right.
  std::vector<TEVTREE*> pending{root};
  while (!pending.empty()) {
    TEVTREE* node = pending.back();
    pending.pop_back();
    (void)TevCountChildren(node);
    for (TEVKWD* k = TevGetFirstKeyword(node); k != nullptr; k = TevGetNextKeyword(k)) {
      (void)TevGetKeywordValueKind(k);
      if (k->is_pointer != 0) {
        std::uint32_t start = 0;
        std::int16_t unit = 0;
        // The name is not needed, but must be freed for every pointer keyword or it would leak.
        RyFree(TevGetFileName(k, &start, &unit));
      }
    }
    for (TEVTREE* child = node->first_child; child != nullptr; child = child->right) {
      pending.push_back(child);
    }
  }
}

// Cuts the input at marker lines. With first_name A.LBL, the text "abc", a line "--8<-- B.DAT" and
// then "xyz" puts "abc" and its newline in A.LBL and "xyz" in B.DAT.
bool write_files(const std::uint8_t* data, std::size_t size, const char* first_name) {
  static constexpr char kMark[] = "--8<-- ";
  constexpr std::size_t kMarkLength = sizeof(kMark) - 1;
  std::string name = first_name;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < size) {
    const bool line_start = pos == 0 || data[pos - 1] == '\n';
    if (line_start && size - pos > kMarkLength &&
        std::memcmp(data + pos, kMark, kMarkLength) == 0) {
      std::size_t end = pos + kMarkLength;
      std::string next;
      // Reading stops at 33 characters, one more than allowed, so the length test below can tell
      // an overlong name from one of exactly 32.
      while (end < size && data[end] != '\n' && data[end] != '\r' && next.size() <= 32) {
        const char c = static_cast<char>(data[end]);
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) break;
        next += c;
        ++end;
      }
      const bool line_end = end == size || data[end] == '\n' || data[end] == '\r';
      // A line that fails this test is ordinary data and stays in the current file. Names cannot
      // contain a slash, and with . and .. ruled out they stay in the working folder.
      if (line_end && !next.empty() && next.size() <= 32 && next != "." && next != "..") {
        if (!write_file(name.c_str(), data + start, pos - start)) return false;
        if (end < size && data[end] == '\r') ++end;
        if (end < size && data[end] == '\n') ++end;
        name = next;
        start = end;
        pos = end;
        continue;
      }
    }
    ++pos;
  }
  // Writes the last piece, which is the whole input when there was no marker, and may be empty.
  return write_file(name.c_str(), data + start, size - start);
}

bool label_within_bounds(TEVTREE* root) {
  if (root == nullptr) return true;
  // Depth-first with an explicit stack: labels may nest deeply.
  std::vector<std::pair<const TEVTREE*, std::int64_t>> pending;
  // Each entry carries the product of its ancestors' factors. A node with ROWS = 1000 and a child
  // with ITEMS = 50 and ITEM_BYTES = 4 gives the child 200000. Siblings are checked separately,
  // not added up.
  pending.emplace_back(root, 1);
  while (!pending.empty()) {
    const auto [node, inherited] = pending.back();
    pending.pop_back();
    const std::int64_t own = node_factor(node);
    if (own < 0) return false;
    const std::int64_t total = inherited * own;
    if (total > kMaxDeclaredItems) return false;
    for (const TEVTREE* child = node->first_child; child != nullptr; child = child->right) {
      pending.emplace_back(child, total);
    }
  }
  return true;
}

}  // namespace vornex::fuzz
