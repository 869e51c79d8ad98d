// Data type codes to label names and back, through the table of data type names.
#include <cstring>
#include <string>

#include "access/detail/access_util.h"
#include "access/ry.h"
#include "convert/convert.h"

const char* RyTypeCodetoName(std::int32_t data_type) {
  for (const RY_DATA_TYPE_NAME& row : Ry_data_type_names) {
    if (row.data_type == data_type && row.is_alias == 0) return row.name;
  }
  return "UNK";
}

std::int32_t RyTypeNametoCode(char* name, std::int32_t interchange_format) {
  if (name == nullptr) return 0;
  // Enclosing double quotes are removed from the caller's text itself.
  std::size_t length = std::strlen(name);
  std::size_t first = 0;
  while (first < length && name[first] == '"') ++first;
  while (length > first && name[length - 1] == '"') --length;
  std::memmove(name, name + first, length - first);
  name[length - first] = '\0';
  // The table's names are upper case; in any case the name is compared upper-cased.
  const std::string upper = TevGetAnyCase() != 0 ? vornex::access::upper_copy(name) : std::string();
  const char* wanted = TevGetAnyCase() != 0 ? upper.c_str() : name;
  for (const RY_DATA_TYPE_NAME& row : Ry_data_type_names) {
    if (row.name != nullptr && std::strcmp(row.name, wanted) == 0) {
      return interchange_format == RY_BINARY_INTERCHANGE ? row.data_type : row.ascii_type;
    }
  }
  return 0;
}
