// The image-like objects of a label (image objects and qubes): their list, the choice of
// one by position, class or name, and the reading of one band of either. A band of a
// qube's core is read as a single-band image that the label copy describes: its lines of
// stored bytes, the samples within them and the bytes around them, so that the same plans
// and engine convert its number format.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "access/detail/access_util.h"
#include "access/detail/image_keywords.h"
#include "access/ry.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

constexpr const char* kProc = "RyReadImageObject";

using vornex::access::FileKeywords;

bool is_image_class(const char* cls) {
  return cls != nullptr && TevWildcardMatch("*IMAGE", cls) == 1;
}

bool is_qube_class(const char* cls) {
  return cls != nullptr && !is_image_class(cls) && TevWildcardMatch("*QUBE", cls) == 1;
}

// The value text of the object's own keyword, or null.
const char* own_value(TEVTREE* object, const char* name) {
  TEVKWD* keyword = TevFindKeyword(object, name, nullptr, 0, TEV_SCOPE_THIS_OBJECT);
  return keyword != nullptr ? keyword->value : nullptr;
}

// A text without blanks, line ends and double quotes around it.
std::string_view trimmed(std::string_view text) {
  const char* kSpace = " \t\r\n\"";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A whole number in 64 bits; false for anything else.
bool whole_number(std::string_view text, std::int64_t& value) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool own_number(TEVTREE* object, const char* name, std::int64_t& value) {
  const char* text = own_value(object, name);
  return text != nullptr && whole_number(text, value);
}

// The elements of a sequence value "(A, B, C)", each trimmed; a single value is a
// sequence of one.
std::vector<std::string> elements(const char* text) {
  std::vector<std::string> out;
  if (text == nullptr) return out;
  std::string_view rest = trimmed(text);
  if (!rest.empty() && rest.front() == '(' && rest.back() == ')') {
    rest = rest.substr(1, rest.size() - 2);
  }
  while (true) {
    const std::size_t comma = rest.find(',');
    out.push_back(std::string(trimmed(rest.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::int32_t narrow(std::int64_t v) {
  return vornex::access::fits_int32(v) && v >= 0 ? static_cast<std::int32_t>(v) : -1;
}

// The layout of a qube's core: its three axes in storage order (the first varies
// fastest), the core and suffix items along each, and the byte steps between neighbouring
// core items along each. Every suffix item, also where suffix planes meet, takes
// SUFFIX_BYTES.
struct QubeLayout {
  int sample_axis = -1;
  int line_axis = -1;
  int band_axis = -1;
  std::int64_t core[3] = {0, 0, 0};
  std::int64_t suffix[3] = {0, 0, 0};
  std::int64_t item_bytes = 0;
  std::int64_t suffix_bytes = 4;
  const char* item_type = nullptr;
  std::int64_t step[3] = {0, 0, 0};
  bool counts_read = false;  // the axes and their core items are known
};

// Cores larger than this are refused: every offset within one stays far inside 64 bits.
constexpr std::int64_t kLargestStep = std::int64_t{1} << 40;

// a x b + c x d, when every product and the sum stay within kLargestStep.
bool sum_of_products(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d,
                     std::int64_t& sum) {
  if ((b != 0 && a > kLargestStep / b) || (d != 0 && c > kLargestStep / d)) return false;
  sum = a * b + c * d;
  return sum <= kLargestStep;
}

// Reads the qube's layout; an empty text, or what is wrong with the label.
std::string qube_layout(TEVTREE* qube, QubeLayout& q) {
  const std::vector<std::string> names = elements(own_value(qube, "AXIS_NAME"));
  if (names.size() != 3) return "AXIS_NAME must name the three axes SAMPLE, LINE and BAND.";
  for (int axis = 0; axis < 3; ++axis) {
    int* slot = names[axis] == "SAMPLE" ? &q.sample_axis
                : names[axis] == "LINE" ? &q.line_axis
                : names[axis] == "BAND" ? &q.band_axis
                                        : nullptr;
    if (slot == nullptr || *slot != -1) {
      return "AXIS_NAME must name the three axes SAMPLE, LINE and BAND.";
    }
    *slot = axis;
  }
  std::int64_t axes = 3;
  if (own_value(qube, "AXES") != nullptr && (!own_number(qube, "AXES", axes) || axes != 3)) {
    return "AXES must be 3.";
  }
  const std::vector<std::string> core = elements(own_value(qube, "CORE_ITEMS"));
  if (core.size() != 3) return "CORE_ITEMS must give three item counts.";
  for (int axis = 0; axis < 3; ++axis) {
    if (!whole_number(core[axis], q.core[axis]) || q.core[axis] < 1 ||
        q.core[axis] > std::numeric_limits<std::int32_t>::max()) {
      return "CORE_ITEMS must give three item counts from 1.";
    }
  }
  q.counts_read = true;
  if (!own_number(qube, "CORE_ITEM_BYTES", q.item_bytes) || q.item_bytes < 1 || q.item_bytes > 16) {
    return "CORE_ITEM_BYTES must be a byte count from 1 to 16.";
  }
  q.item_type = own_value(qube, "CORE_ITEM_TYPE");
  if (q.item_type == nullptr) return "CORE_ITEM_TYPE keyword missing.";
  if (const char* text = own_value(qube, "SUFFIX_ITEMS")) {
    const std::vector<std::string> suffix = elements(text);
    if (suffix.size() != 3) return "SUFFIX_ITEMS must give three item counts.";
    for (int axis = 0; axis < 3; ++axis) {
      if (!whole_number(suffix[axis], q.suffix[axis]) || q.suffix[axis] < 0 ||
          q.suffix[axis] > std::numeric_limits<std::int32_t>::max()) {
        return "SUFFIX_ITEMS must give three item counts from 0.";
      }
    }
  }
  if (own_value(qube, "SUFFIX_BYTES") != nullptr &&
      (!own_number(qube, "SUFFIX_BYTES", q.suffix_bytes) || q.suffix_bytes < 0 ||
       q.suffix_bytes > 16)) {
    return "SUFFIX_BYTES must be a byte count from 0 to 16.";
  }
  // Along the first axis a row holds its core items, then its suffix items; along the
  // second, the rows of core items are followed by rows of suffix items only.
  constexpr const char* kTooLarge = "CORE_ITEMS and SUFFIX_ITEMS make a qube too large to read.";
  std::int64_t row = 0;
  std::int64_t suffix_row = 0;
  std::int64_t plane = 0;
  std::int64_t core_bytes = 0;  // bounds every offset within the core
  if (!sum_of_products(q.core[0], q.item_bytes, q.suffix[0], q.suffix_bytes, row) ||
      !sum_of_products(q.core[0] + q.suffix[0], q.suffix_bytes, 0, 0, suffix_row) ||
      !sum_of_products(q.core[1], row, q.suffix[1], suffix_row, plane) ||
      !sum_of_products(q.core[2], plane, 0, 0, core_bytes)) {
    return kTooLarge;
  }
  q.step[0] = q.item_bytes;
  q.step[1] = row;
  q.step[2] = plane;
  return {};
}

void describe(TEVTREE* node, std::int32_t position, RY_ImageObject& entry) {
  entry = RY_ImageObject{};
  entry.node = node;
  entry.position = position;
  entry.object_class = node->object_class;
  entry.name = own_value(node, "NAME");
  entry.lines = entry.line_samples = entry.bands = entry.sample_bits = -1;
  std::int64_t v = 0;
  if (is_qube_class(node->object_class)) {
    entry.is_qube = 1;
    entry.encoding_type = RY_UNCOMPRESSED_ENCODING;
    entry.sample_type = own_value(node, "CORE_ITEM_TYPE");
    if (own_number(node, "CORE_ITEM_BYTES", v) && v >= 0 && v <= 16) {
      entry.sample_bits = static_cast<std::int32_t>(v * 8);
    }
    QubeLayout q;
    (void)qube_layout(node, q);
    if (q.counts_read) {
      entry.lines = narrow(q.core[q.line_axis]);
      entry.line_samples = narrow(q.core[q.sample_axis]);
      entry.bands = narrow(q.core[q.band_axis]);
    }
    return;
  }
  if (own_number(node, "LINES", v)) entry.lines = narrow(v);
  if (own_number(node, "LINE_SAMPLES", v)) entry.line_samples = narrow(v);
  entry.bands = own_value(node, "BANDS") == nullptr ? 1
                : own_number(node, "BANDS", v)      ? narrow(v)
                                                    : -1;
  if (own_number(node, "SAMPLE_BITS", v)) entry.sample_bits = narrow(v);
  entry.sample_type = own_value(node, "SAMPLE_TYPE");
  const char* encoding = own_value(node, "ENCODING_TYPE");
  entry.encoding_type =
      encoding == nullptr ? RY_UNCOMPRESSED_ENCODING : vornex::access::encoding_code(encoding);
}

// Every image-like object below `root` (the root included), depth first.
void gather(TEVTREE* node, std::vector<TEVTREE*>& out) {
  for (; node != nullptr; node = node->right) {
    if (is_image_class(node->object_class) || is_qube_class(node->object_class)) {
      out.push_back(node);
    }
    gather(node->first_child, out);
  }
}

std::vector<TEVTREE*> image_like_objects(TEVTREE* root) {
  std::vector<TEVTREE*> out;
  if (root == nullptr) return out;
  if (is_image_class(root->object_class) || is_qube_class(root->object_class)) {
    out.push_back(root);
  }
  gather(root->first_child, out);
  return out;
}

// The pointer keyword that names the qube's data: "^" and its class, or else "^QUBE"
// (labels of SPECTRAL_QUBE objects often point with ^QUBE).
std::string qube_pointer(TEVTREE* qube) {
  const std::string own = std::string("^") + qube->object_class;
  for (TEVTREE* node = qube; node != nullptr; node = node->parent) {
    if (TevFindKeyword(node, own.c_str(), nullptr, 0, TEV_SCOPE_THIS_OBJECT) != nullptr) {
      return own;
    }
  }
  return "^QUBE";
}

// Turns `lines` rows of `samples` samples of `bytes` each into `samples` rows of `lines`.
void transpose(unsigned char* block, std::int64_t lines, std::int64_t samples, std::int64_t bytes) {
  const auto size = static_cast<std::size_t>(lines * samples * bytes);
  std::vector<unsigned char> stored(block, block + size);
  const auto b = static_cast<std::size_t>(bytes);
  for (std::int64_t y = 0; y < lines; ++y) {
    const unsigned char* row = stored.data() + static_cast<std::size_t>(y * samples) * b;
    for (std::int64_t x = 0; x < samples; ++x) {
      std::memcpy(block + static_cast<std::size_t>(x * lines + y) * b,
                  row + static_cast<std::size_t>(x) * b, b);
    }
  }
}

RY_Object* read_qube(TEVTREE* qube, std::int32_t band) {
  QubeLayout q;
  const std::string problem = qube_layout(qube, q);
  if (!problem.empty()) {
    vornex::report("%s: %s %s", kProc, qube->object_class, problem.c_str());
    return nullptr;
  }
  const std::int64_t bands = q.core[q.band_axis];
  if (band < 1 || band > bands) {
    vornex::report("%s: out of range band value.", kProc);
    return nullptr;
  }
  FileKeywords files;
  const std::string pointer = qube_pointer(qube);
  std::int32_t file_offset = 0;
  if (vornex::access::get_file_keywords(qube, pointer.c_str(), &files.names.label_filename,
                                        &files.names.data_filename, &files.record_type,
                                        &files.record_bytes, &files.file_records, &file_offset,
                                        &files.src_interchange_format) != 0) {
    return nullptr;
  }
  files.file_offset = file_offset;
  if (files.record_type == RY_VARIABLE_LENGTH) {
    vornex::report("%s: qubes in variable-length record files are not supported.", kProc);
    return nullptr;
  }

  // The picture's lines are rows of the slower of the LINE and SAMPLE axes; when that is
  // the SAMPLE axis the band is read as stored and turned afterwards.
  const bool turned = q.line_axis < q.sample_axis;
  const int slow = turned ? q.sample_axis : q.line_axis;
  const int fast = turned ? q.line_axis : q.sample_axis;
  const std::int64_t record = q.step[slow];
  const std::int64_t sample_step = q.step[fast];
  const std::int64_t band_start = (band - 1) * q.step[q.band_axis];
  // A band slower than the rows moves the start; one inside a row is its prefix.
  const std::int64_t offset = q.band_axis > slow ? band_start : 0;
  const std::int64_t prefix = q.band_axis > slow ? 0 : band_start;
  const std::int64_t row_bytes = (q.core[fast] - 1) * sample_step + q.item_bytes;
  const std::int64_t suffix = record - prefix - row_bytes;
  const std::int64_t start = files.file_offset + offset;
  if (!vornex::access::fits_int32(prefix) || !vornex::access::fits_int32(suffix) ||
      !vornex::access::fits_int32(sample_step) || suffix < 0) {
    vornex::report("%s: %s band %ld lies beyond the offsets this reader can hold.", kProc,
                   qube->object_class, static_cast<long>(band));
    return nullptr;
  }
  files.file_offset = start;

  vornex::TreeHandle image(
      TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0));
  RyLongtoKwdValue("LINES", image.get(), static_cast<std::int32_t>(q.core[slow]));
  RyLongtoKwdValue("LINE_SAMPLES", image.get(), static_cast<std::int32_t>(q.core[fast]));
  RyLongtoKwdValue("SAMPLE_BITS", image.get(), static_cast<std::int32_t>(q.item_bytes * 8));
  RyStrtoKwdValue("SAMPLE_TYPE", image.get(), q.item_type);
  if (prefix > 0)
    RyLongtoKwdValue("LINE_PREFIX_BYTES", image.get(), static_cast<std::int32_t>(prefix));
  if (suffix > 0)
    RyLongtoKwdValue("LINE_SUFFIX_BYTES", image.get(), static_cast<std::int32_t>(suffix));
  const auto spaced = sample_step > q.item_bytes ? static_cast<std::int32_t>(sample_step) : 0;
  RY_Object* result = vornex::access::read_single_band(image.get(), spaced, files);
  if (result == nullptr || !turned) return result;

  const std::int64_t samples = q.core[slow] * q.core[fast];
  const std::int64_t bytes = samples > 0 ? result->size / samples : 0;
  if (bytes > 0 && bytes * samples == result->size) {
    transpose(result->data_ptr, q.core[slow], q.core[fast], bytes);
  }
  RyLongtoKwdValue("LINES", result->tevtree, static_cast<std::int32_t>(q.core[fast]));
  RyLongtoKwdValue("LINE_SAMPLES", result->tevtree, static_cast<std::int32_t>(q.core[slow]));
  return result;
}

}  // namespace

static int ry_list_image_objects(TEVTREE* root, RY_ImageObject** objects, std::int32_t* count) {
  if (objects == nullptr || count == nullptr) return 1;
  *objects = nullptr;
  *count = 0;
  const std::vector<TEVTREE*> found = image_like_objects(root);
  if (found.empty()) return 0;
  auto* entries = static_cast<RY_ImageObject*>(vornex::access::must_allocate(
      "RyListImageObjects",
      static_cast<std::int64_t>(found.size()) * static_cast<std::int64_t>(sizeof(RY_ImageObject))));
  for (std::size_t i = 0; i < found.size(); ++i) {
    describe(found[i], static_cast<std::int32_t>(i + 1), entries[i]);
  }
  *objects = entries;
  *count = static_cast<std::int32_t>(found.size());
  return 0;
}

static TEVTREE* ry_find_image_object(TEVTREE* root, const char* selector) {
  if (root == nullptr || selector == nullptr || *selector == '\0') return nullptr;
  const std::vector<TEVTREE*> found = image_like_objects(root);
  const std::string_view wanted(selector);
  if (std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t position = 0;
    if (!whole_number(wanted, position) || position < 1 ||
        position > static_cast<std::int64_t>(found.size())) {
      return nullptr;
    }
    return found[static_cast<std::size_t>(position - 1)];
  }
  for (TEVTREE* node : found) {
    if (wanted == node->object_class) return node;
  }
  for (TEVTREE* node : found) {
    const char* name = own_value(node, "NAME");
    if (name != nullptr && trimmed(name) == wanted) return node;
  }
  return nullptr;
}

std::int32_t RyIsQubeObject(const TEVTREE* object) {
  return object != nullptr && is_qube_class(object->object_class) ? 1 : 0;
}

int RyListImageObjects(TEVTREE* root, RY_ImageObject** objects, std::int32_t* count) {
  return vornex::public_call("RyListImageObjects", 1,
                             [&] { return ry_list_image_objects(root, objects, count); });
}

TEVTREE* RyFindImageObject(TEVTREE* root, const char* selector) {
  return vornex::public_call("RyFindImageObject", nullptr,
                             [&] { return ry_find_image_object(root, selector); });
}

RY_Object* RyReadImageObject(TEVTREE* object, std::int32_t band) {
  return vornex::public_call("RyReadImageObject", nullptr, [&]() -> RY_Object* {
    if (object != nullptr && is_qube_class(object->object_class)) return read_qube(object, band);
    return RyReadImage(object, band);
  });
}
