// The image object a run reads and the list of a label's image objects and qubes.
#include "driver/object_choice.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/ry.h"
#include "common/report.h"
#include "label/tev.h"

namespace vornex::driver {
namespace {

// A label text as one field of the list: without the blanks and double quotes around it,
// tabs and line ends made blanks; "-" for none.
std::string field(const char* text) {
  if (text == nullptr) return "-";
  std::string value = text;
  const std::size_t first = value.find_first_not_of(" \t\r\n\"");
  if (first == std::string::npos) return "-";
  value = value.substr(first, value.find_last_not_of(" \t\r\n\"") - first + 1);
  for (char& c : value) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

std::string number(std::int32_t value) { return value < 0 ? "-" : std::to_string(value); }

// The label's image objects and qubes; `count` of them.
struct ObjectList {
  RY_ImageObject* entries = nullptr;
  std::int32_t count = 0;
  explicit ObjectList(TEVTREE* root) { RyListImageObjects(root, &entries, &count); }
  ~ObjectList() { RyFree(entries); }
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
};

// After "ERROR - Find image object failed.": a label whose image-like objects are qubes
// only is read with --object.
// The line added after "ERROR - Find image object failed." when the label would be read
// with --any-case.
constexpr const char* kAnyCaseHint =
    "vornex - The label writes its statements, keywords or classes in lower or mixed case; "
    "vornex --any-case reads it.";

void report_qube_hint(TEVTREE* root) {
  const ObjectList list(root);
  for (std::int32_t i = 0; i < list.count; ++i) {
    if (list.entries[i].is_qube != 0) {
      const std::string cls = field(list.entries[i].object_class);
      RyReportError(format("vornex: the label holds a qube but no image object; "
                           "--object %s reads the qube",
                           cls.c_str())
                        .c_str());
      return;
    }
  }
}

}  // namespace

const char* encoding_name(std::int32_t code) {
  switch (code) {
    case RY_UNCOMPRESSED_ENCODING:
      return "UNCOMPRESSED";
    case RY_HFD_ENCODING:
      return "HFD";
    case RY_PREVIOUS_PIXEL_ENCODING:
      return "PREVIOUS_PIXEL";
    case RY_CLEMENTINE_ENCODING:
      return "CLEMENTINE";
    case RY_GIF_ENCODING:
      return "GIF";
    default:
      return "UNKNOWN";
  }
}

void print_image_objects(TEVTREE* root, std::FILE* out) {
  const ObjectList list(root);
  for (std::int32_t i = 0; i < list.count; ++i) {
    const RY_ImageObject& o = list.entries[i];
    std::fprintf(out, "%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", static_cast<int>(o.position),
                 field(o.object_class).c_str(), field(o.name).c_str(), number(o.lines).c_str(),
                 number(o.line_samples).c_str(), number(o.bands).c_str(),
                 field(o.sample_type).c_str(), number(o.sample_bits).c_str(),
                 encoding_name(o.encoding_type));
  }
  std::fflush(out);
}

TEVTREE* choose_image_node(TEVTREE* root, const Options& options, const char* label_file) {
  TEVTREE* node = nullptr;
  if (options.object_selector.empty()) {
    node = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
    if (node == nullptr) {
      RyReportError("ERROR - Find image object failed.");
      if (!options.any_case && RyAnyCaseFindsImage(label_file, root) != 0) {
        RyReportError(kAnyCaseHint);
      } else {
        report_qube_hint(root);
      }
      std::exit(3);
    }
  } else {
    node = RyFindImageObject(root, options.object_selector.c_str());
    if (node == nullptr) {
      RyReportError("ERROR - Find image object failed.");
      RyReportError(format("vornex: --object \"%s\" selects no image object or qube of the "
                           "label (vornex --list shows them)",
                           options.object_selector.c_str())
                        .c_str());
      std::exit(kExitNoSuchObject);
    }
  }
  if (options.band > 0) {
    const ObjectList list(root);
    for (std::int32_t i = 0; i < list.count; ++i) {
      const RY_ImageObject& o = list.entries[i];
      if (o.node != node || o.bands < 1 || options.band <= o.bands) continue;
      RyReportError(format("vornex: --band %d is out of range: the %s object has bands 1 to %d",
                           static_cast<int>(options.band), field(o.object_class).c_str(),
                           static_cast<int>(o.bands))
                        .c_str());
      std::exit(kExitNoSuchObject);
    }
  }
  return node;
}

}  // namespace vornex::driver
