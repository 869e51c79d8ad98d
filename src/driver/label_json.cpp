// The label as JSON, through nlohmann::json (keys kept in the order they are set).
#include "driver/label_json.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "label/values.h"

namespace vornex::driver {
namespace {

using Json = nlohmann::ordered_json;

Json value_json(const label::Value& v);

// An element of a sequence or set: its value, with its unit beside it when it has one.
Json element_json(const label::Value& v) {
  if (v.unit.empty()) return value_json(v);
  Json out;
  out["value"] = value_json(v);
  out["unit"] = v.unit;
  return out;
}

Json value_json(const label::Value& v) {
  switch (v.kind) {
    case label::ValueKind::kInteger:
      return v.integer;
    case label::ValueKind::kReal:
      // JSON has no infinities: a real too large for a double stays as written.
      if (std::isfinite(v.real)) return v.real;
      return v.text;
    case label::ValueKind::kSequence:
    case label::ValueKind::kSet: {
      Json list = Json::array();
      for (const label::Value& e : v.elements) list.push_back(element_json(e));
      return list;
    }
    default:
      return v.text;
  }
}

Json keyword_json(const TEVKWD* keyword) {
  Json out;
  const char* name = keyword->name == nullptr ? "" : keyword->name;
  out["name"] = name;
  const label::Value value = label::read_value(keyword->value == nullptr ? "" : keyword->value);
  out["value"] = value_json(value);
  if (!value.unit.empty()) out["unit"] = value.unit;
  label::Pointer pointer;
  if (name[0] == '^' && label::read_pointer(keyword, &pointer)) {
    Json where;
    where["file"] = pointer.file;
    where["location"] = pointer.location;
    where["unit"] = pointer.in_bytes ? "BYTES" : "RECORDS";
    out["pointer"] = where;
  }
  return out;
}

bool same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// The keywords, objects and groups of `object` in the label's order: the tree keeps
// keywords and objects in two lists, so they are merged by their lines in the file they
// come from (keywords first when the two come from different files).
Json content_json(const TEVTREE* object) {
  Json list = Json::array();
  const TEVKWD* keyword = object->first_kwd;
  const TEVTREE* child = object->first_child;
  while (keyword != nullptr || child != nullptr) {
    const bool take_keyword =
        child == nullptr ||
        (keyword != nullptr && (!same_file(keyword->source_file, child->source_file) ||
                                keyword->source_line <= child->source_line));
    if (take_keyword) {
      list.push_back(keyword_json(keyword));
      keyword = keyword->right;
      continue;
    }
    Json entry;
    entry[child->is_group != 0 ? "group" : "object"] =
        child->object_class == nullptr ? "" : child->object_class;
    entry["content"] = content_json(child);
    list.push_back(std::move(entry));
    child = child->right;
  }
  return list;
}

}  // namespace

std::string label_json(const TEVTREE* root, const char* file) {
  Json doc;
  doc["file"] = file == nullptr ? "" : file;
  doc["label"] = content_json(root);
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vornex::driver
