// Label files: the label text out of text-line, variable-length-record and GIF files,
// and the data file, record organisation and starting offset of an object.
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "access/detail/access_util.h"
#include "access/detail/image_keywords.h"
#include "access/detail/owners.h"
#include "access/gif_files.h"
#include "access/ry.h"
#include "common/confine.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/tev.h"
#include "label/tree_handle.h"

namespace {

using vornex::access::copy_text;
using vornex::access::names_symbol;

// Pre-order successor over the whole tree, by links alone.
TEVTREE* next_in_tree(TEVTREE* node) {
  if (node->first_child != nullptr) return node->first_child;
  while (node != nullptr) {
    if (node->right != nullptr) return node->right;
    node = node->parent;
  }
  return nullptr;
}
const TEVTREE* next_in_tree(const TEVTREE* node) {
  if (node->first_child != nullptr) return node->first_child;
  while (node != nullptr) {
    if (node->right != nullptr) return node->right;
    node = node->parent;
  }
  return nullptr;
}

// A label cut short by a limit of the parser is used as far as it got; since the parser's
// own messages may be suppressed, the cut is reported here.
TEVTREE* reporting_parse_limit(TEVTREE* root) {
  if (const char* limit = TevGetParseLimit()) {
    vornex::report("RyParseLabelFile: label cut short: %s.", limit);
  }
  return root;
}

// A label in records ends with its END record; a source that never gives one (a damaged
// file, or a device such as /dev/zero that reads empty records forever) is given up after
// this many bytes of label text.
constexpr std::size_t kMaxRecordLabelBytes = std::size_t{4} << 20;

// The label held in variable-length records: each record one line, up to the record
// that is exactly "END". Null after a message. The stream is closed before the label is
// parsed.
TEVTREE* parse_variable_length_label(vornex::StreamHandle stream, const char* message_file,
                                     std::int16_t expand_flags, std::int16_t suppress_messages) {
  constexpr const char* kProc = "RyParseLabelFile";
  const std::string label_file(stream->filename);
  std::string text;
  std::size_t last_length = 0;
  try {
    text.assign(1, ' ');
    while (true) {
      unsigned char* record = nullptr;
      std::int32_t bytes_read = 0;
      if (RylReadStream(stream.get(), 0, &record, -1, &bytes_read) != 0) {
        vornex::report("%s: RylReadStream returned error, aborting.", kProc);
        return nullptr;
      }
      const std::size_t length = static_cast<std::size_t>(bytes_read);
      last_length = length;
      if (length == 3 &&
          (std::memcmp(record, "END", 3) == 0 ||
           (TevGetAnyCase() != 0 && vornex::access::upper_copy(std::string_view(
                                        reinterpret_cast<const char*>(record), 3)) == "END"))) {
        text.append("END");
        break;
      }
      if (text.size() + length + 1 > kMaxRecordLabelBytes) {
        vornex::report("%s: no END record in the first %ld bytes of label, aborting.", kProc,
                       static_cast<long>(kMaxRecordLabelBytes));
        return nullptr;
      }
      // The text grows geometrically, so a long label costs time in proportion to its size.
      text.append(reinterpret_cast<const char*>(record), length);
      text.push_back('\n');
    }
  } catch (const vornex::OutOfMemory&) {
    throw;  // told and reported already
  } catch (const std::bad_alloc&) {
    vornex::die_reported(vornex::format(
        "%s: RyRealloc failed! Out of memory!\nlabel_string_bytes = %ld, bytes_read = %ld.", kProc,
        static_cast<long>(text.size()), static_cast<long>(last_length)));
  }
  stream.reset();

  // Parsed as a text (which the parse uses up); the syntax messages name the file.
  vornex::TreeHandle root(
      TevParseFile(label_file.c_str(), nullptr, text.data(), message_file, suppress_messages, 0));
  if (!root) {
    vornex::report("%s: TevParseLabelString returned NULL!", kProc);
    return nullptr;
  }
  // The text parser knows no file; the file keywords need one on every node.
  for (TEVTREE* node = root.get(); node != nullptr; node = next_in_tree(node)) {
    if (node->source_file == nullptr) node->source_file = copy_text(label_file.c_str());
    for (TEVKWD* keyword = node->first_kwd; keyword != nullptr; keyword = keyword->right) {
      if (keyword->source_file == nullptr) keyword->source_file = copy_text(label_file.c_str());
    }
  }
  TevExpandLabelFile(root.get(), message_file, expand_flags, suppress_messages);
  reporting_parse_limit(root.get());
  return root.release();
}

// The first object from `start` up to the root that has a keyword named `name`, with
// that keyword; both null when none has it.
struct FoundKeyword {
  TEVTREE* object = nullptr;
  TEVKWD* keyword = nullptr;
};
FoundKeyword find_upwards(TEVTREE* start, const char* name) {
  for (TEVTREE* object = start; object != nullptr; object = object->parent) {
    if (TEVKWD* keyword = TevFindKeyword(object, name, nullptr, 0, TEV_SCOPE_THIS_OBJECT)) {
      return {object, keyword};
    }
  }
  return {};
}

const char* value_of(const TEVKWD* keyword) {
  return keyword->value != nullptr ? keyword->value : "";
}

// Whether `name` is a pipe or a socket, whose bytes can be read only once.
bool is_pipe(const char* name) {
  struct stat status {};
  return stat(name, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

bool has_lower_case(const char* text) {
  if (text == nullptr) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') return true;
  }
  return false;
}

bool is_absolute(const char* name) {
  return name[0] == '/' || name[0] == '\\' ||
         (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
          name[1] == ':');
}

bool is_regular_file(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The data file `data_file` found in the folder of `label_file`, as a new text (the
// caller owns it), or null. A product's label and data lie together, so this is looked
// at before the working folder, which may hold another product's file of the same name.
// A name without a folder is looked for with the label library's spellings; a relative
// name with folders is taken from the label's folder when any spelling under which the
// stream layer opens it is there.
char* beside_label(const char* data_file, const char* label_file, bool bare_name) {
  if (is_absolute(data_file)) return nullptr;
  const char* tail = TevPathTail(label_file);
  if (tail == label_file) return nullptr;  // the label's folder is the working folder
  const std::string folder(label_file, static_cast<std::size_t>(tail - label_file));
  if (bare_name) return TevTryFileName(folder.c_str(), data_file);
  const std::string path = folder + data_file;
  if (is_regular_file(path)) return copy_text(path);
  for (const std::string& spelling : vornex::access::other_spellings(path)) {
    if (is_regular_file(spelling)) return copy_text(path);
  }
  return nullptr;
}

bool is_sub_object_class(std::int32_t code) {
  return code == RY_ALIAS || code == RY_BIT_COLUMN || code == RY_BIT_ELEMENT || code == RY_COLUMN ||
         code == RY_CONTAINER || code == RY_ELEMENT;
}

}  // namespace

static TEVTREE* ry_parse_label_file(const char* label_file, const char* message_file,
                                    std::int16_t expand_flags, std::int16_t suppress_messages) {
  constexpr const char* kProc = "RyParseLabelFile";
  vornex::StreamHandle stream(RylOpenStream(label_file, RY_UNKNOWN_RECORD_TYPE, 0, 0, "r"));
  if (!stream) {
    vornex::report("%s: RylOpenStream returned error.", kProc);
    return nullptr;
  }
  if (stream->record_type == RY_GIF) {
    return RylCreateTEVTreeFromGif(stream->fp, stream->filename);
  }
  if (stream->record_type == RY_VARIABLE_LENGTH) {
    return parse_variable_length_label(std::move(stream), message_file, expand_flags,
                                       suppress_messages);
  }
  // Text lines: the parser reads the stream's open file from its start, under the name
  // that opened (the stream layer may have found it under another spelling). The name is
  // not opened again, so the text parsed is the file whose organisation was detected,
  // and a label on a pipe is read as from a file.
  vornex::TreeHandle root(
      TevParseFile(stream->filename, stream->fp, nullptr, message_file, suppress_messages, 0));
  stream.reset();  // closed before the structure files are read
  TevExpandLabelFile(root.get(), message_file, expand_flags, suppress_messages);
  reporting_parse_limit(root.get());
  return root.release();
}

int RyAnyCaseFindsImage(const char* label_file, const TEVTREE* root) {
  // Only a label that spells a class or a keyword name with a lower-case letter can be
  // read otherwise in any case: the statements the parser misses then become keywords (or
  // parts of them) of that spelling.
  bool lower_case = root == nullptr;
  for (const TEVTREE* node = root; node != nullptr && !lower_case; node = next_in_tree(node)) {
    lower_case = has_lower_case(node->object_class);
    for (const TEVKWD* k = node->first_kwd; k != nullptr && !lower_case; k = k->right) {
      lower_case = has_lower_case(k->name);
    }
  }
  // A pipe has been read once already; its label cannot be read again.
  if (!lower_case || label_file == nullptr || is_pipe(label_file)) return 0;
  const vornex::QuietReports quiet;
  const std::int16_t previous = TevSetAnyCase(1);
  TEVTREE* again = RyParseLabelFile(label_file, nullptr, 1, 1);
  const bool found =
      TevFindObject(again, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE) != nullptr;
  TevFreeTree(again);
  TevSetAnyCase(previous);
  return found ? 1 : 0;
}

TEVTREE* RyParseLabelFile(const char* label_file, const char* message_file,
                          std::int16_t expand_flags, std::int16_t suppress_messages) {
  return vornex::public_call("RyParseLabelFile", nullptr, [&] {
    return ry_parse_label_file(label_file, message_file, expand_flags, suppress_messages);
  });
}

int vornex::access::get_file_keywords(TEVTREE* object, const char* pointer_name_given,
                                      char** label_filename, char** data_filename,
                                      std::int32_t* record_type, std::int32_t* record_bytes,
                                      std::int32_t* file_records, std::int32_t* file_offset,
                                      std::int32_t* src_interchange_format) {
  constexpr const char* kProc = "RyGetFileKeywords";
  if (object == nullptr) {
    vornex::report("%s: input TEV tree is NULL.", kProc);
    return 1;
  }
  if (label_filename == nullptr || data_filename == nullptr || record_type == nullptr ||
      record_bytes == nullptr || file_records == nullptr || file_offset == nullptr ||
      src_interchange_format == nullptr) {
    vornex::report("%s: one or more input arguments was NULL", kProc);
    return 1;
  }
  TEVTREE* root = object;
  while (root->parent != nullptr) root = root->parent;
  if (root->source_file == nullptr) {
    vornex::report("%s: the file_name field in the root node cannot be NULL", kProc);
    return 1;
  }
  *label_filename = copy_text(root->source_file);
  *data_filename = nullptr;

  const char* version = TevGetLabelVersion(root);
  if (version == nullptr) {
    vornex::report("%s: warning - no KAL version number found in root.", kProc);
  } else if (!names_symbol(version, "KAL3")) {
    vornex::report("%s: warning: KAL version number is not KAL3 but rather: %s.", kProc, version);
  }

  const std::int32_t class_code = RyGetObjectClass(object);
  const char* class_text = object->object_class != nullptr ? object->object_class : "";
  if (class_code == RY_UNKNOWN_CLASS) {
    vornex::report("%s unknown object class: %s", kProc, class_text);
    return 1;
  }
  if (is_sub_object_class(class_code)) {
    // Sub-objects have no pointer of their own: their data lie inside the object that
    // holds them, which is the one to resolve.
    vornex::report("%s: sub-object class %s is not accepted; give its top-level object.", kProc,
                   class_text);
    return 1;
  }
  TEVTREE* top = object;

  const FoundKeyword type = find_upwards(top, "RECORD_TYPE");
  if (type.keyword == nullptr) {
    vornex::report("%s: RECORD_TYPE keyword not found.", kProc);
    return 1;
  }
  const char* type_text = value_of(type.keyword);
  if (names_symbol(type_text, "FIXED")) {
    *record_type = RY_FIXED_LENGTH;
  } else if (names_symbol(type_text, "VARIABLE")) {
    *record_type = RY_VARIABLE_LENGTH;
  } else if (names_symbol(type_text, "STREAM")) {
    *record_type = RY_STREAM;
  } else if (names_symbol(type_text, "UNDEFINED")) {
    *record_type = RY_UNDEFINED_RECORD_TYPE;
  } else {
    vornex::report("%s: invalid record type: %s.", kProc, type_text);
    return 1;
  }

  *record_bytes = 0;
  if (*record_type == RY_FIXED_LENGTH || *record_type == RY_VARIABLE_LENGTH) {
    if (TevFindKeyword(type.object, "RECORD_BYTES", "*", 0, TEV_SCOPE_THIS_OBJECT) == nullptr) {
      vornex::report("%s: RECORD_BYTES keyword not found.", kProc);
      return 1;
    }
    std::int32_t bytes = 0;
    if (RyKwdValuetoLong("RECORD_BYTES", type.object, &bytes) != 0) return 1;
    if (bytes < (*record_type == RY_FIXED_LENGTH ? 1 : 0)) {
      vornex::report("%s: invalid RECORD_BYTES value: %ld.", kProc, static_cast<long>(bytes));
      return 1;
    }
    *record_bytes = bytes;
  }

  *file_records = 0;
  for (TEVTREE* node = top; node != nullptr; node = node->parent) {
    if (RyKwdValuetoLong("FILE_RECORDS", node, file_records) == 0) break;
    *file_records = 0;
  }

  const std::string pointer_name = pointer_name_given != nullptr ? std::string(pointer_name_given)
                                                                 : std::string("^") + class_text;
  // A data file refused in a confined run is named after the pointer, and ends the search.
  const vornex::confine::Naming naming(pointer_name.c_str());
  const std::uint64_t refusals = vornex::confine::refusals();
  const FoundKeyword pointer = find_upwards(top, pointer_name.c_str());
  if (pointer.keyword == nullptr) {
    vornex::report("%s: pointer to top-level object not found.", kProc);
    return 1;
  }
  std::uint32_t start = 0;
  std::int16_t location_type = 0;
  *data_filename = TevGetFileName(pointer.keyword, &start, &location_type);
  if (*data_filename == nullptr) {
    vornex::report("%s: TevGetFileName returned NULL", kProc);
    return 1;
  }
  // Offsets are computed in 64 bits and must fit the 32-bit positions of the streams.
  const std::int64_t units = std::int64_t{start} - 1;
  const std::int64_t offset =
      (location_type == 1 || *record_type == RY_VARIABLE_LENGTH) ? units : units * *record_bytes;
  if (start == 0 || !vornex::access::fits_int32(offset)) {
    vornex::report("%s: start location %lu of %s is out of range.", kProc,
                   static_cast<unsigned long>(start), pointer_name.c_str());
    return 1;
  }
  *file_offset = static_cast<std::int32_t>(offset);

  const bool bare_name = std::strcmp(TevPathTail(*data_filename), *data_filename) == 0;
  if (std::strcmp(*data_filename, *label_filename) == 0) {
    if (is_pipe(*label_filename)) {
      vornex::report(
          "%s: %s is a pipe, and the data of its label are in it too: a pipe can be read only "
          "once, so a label attached to its data cannot be read from a pipe (a detached "
          "label can).",
          kProc, *label_filename);
      return 1;
    }
  } else if (char* beside = beside_label(*data_filename, *label_filename, bare_name)) {
    RyFree(*data_filename);
    *data_filename = beside;
  } else if (vornex::confine::refusals() != refusals) {
    return 1;
  } else if (bare_name) {
    char* located = TevTryFileName(nullptr, *data_filename);
    if (located != nullptr) {
      RyFree(*data_filename);
      *data_filename = located;
    } else if (vornex::confine::refusals() != refusals) {
      return 1;
    } else {
      TEVTREE* compressed =
          TevFindObject(root, "COMPRESSED_FILE", "FILE_NAME", nullptr, 0, TEV_SCOPE_CHILDREN);
      TEVKWD* name = compressed != nullptr ? TevFindKeyword(compressed, "FILE_NAME", nullptr, 0,
                                                            TEV_SCOPE_THIS_OBJECT)
                                           : nullptr;
      if (name != nullptr) {
        std::string compressed_filename(value_of(name));
        auto strip_leading = [&compressed_filename](char c) {
          compressed_filename.erase(0, compressed_filename.find_first_not_of(c));
        };
        auto strip_trailing = [&compressed_filename](char c) {
          const std::size_t last = compressed_filename.find_last_not_of(c);
          compressed_filename.erase(last == std::string::npos ? 0 : last + 1);
        };
        strip_leading('\'');
        strip_leading('"');
        strip_trailing('\'');
        strip_trailing('"');
        vornex::report("%s: Please unzip %s and try again", kProc, compressed_filename.c_str());
      } else {
        vornex::report("%s: couldn't find %s ", kProc, *data_filename);
      }
      return 1;
    }
  }

  *src_interchange_format = RY_BINARY_INTERCHANGE;
  const FoundKeyword interchange = find_upwards(top, "INTERCHANGE_FORMAT");
  if (interchange.keyword != nullptr) {
    const char* format_text = value_of(interchange.keyword);
    if (names_symbol(format_text, "BINARY")) {
      *src_interchange_format = RY_BINARY_INTERCHANGE;
    } else if (names_symbol(format_text, "ASCII")) {
      *src_interchange_format = RY_ASCII_INTERCHANGE;
    } else {
      vornex::report("%s: invalid interchange format: %s.", kProc, format_text);
      return 1;
    }
  }
  return 0;
}

int RyGetFileKeywords(TEVTREE* object, char** label_filename, char** data_filename,
                      std::int32_t* record_type, std::int32_t* record_bytes,
                      std::int32_t* file_records, std::int32_t* file_offset,
                      std::int32_t* src_interchange_format) {
  return vornex::public_call("RyGetFileKeywords", 1, [&] {
    return vornex::access::get_file_keywords(object, nullptr, label_filename, data_filename,
                                             record_type, record_bytes, file_records, file_offset,
                                             src_interchange_format);
  });
}
