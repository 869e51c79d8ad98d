// The label as JSON, for --json.
#ifndef VORNEX_DRIVER_LABEL_JSON_H
#define VORNEX_DRIVER_LABEL_JSON_H

#include <string>

#include "label/tev.h"

namespace vornex::driver {

// The label tree under `root` as one JSON document (indented, ending in a line break):
//   {"file": FILE, "label": [ENTRY, ...]}
// where each ENTRY, in the label's order, is one of
//   {"name": NAME, "value": VALUE}                       a keyword (plus "unit": UNIT)
//   {"name": "^NAME", "value": VALUE, "pointer": {"file": F, "location": N,
//                                                 "unit": "BYTES" | "RECORDS"}}
//   {"object": CLASS, "content": [ENTRY, ...]}           an object
//   {"group": CLASS, "content": [ENTRY, ...]}            a group
// VALUE is a number for integers and reals, a string for texts (without their quotes),
// symbols, dates, times and anything else, and an array for sequences and sets, whose
// elements with units of their own are {"value": VALUE, "unit": UNIT}. Bytes that are not
// UTF-8 are shown as U+FFFD.
[[nodiscard]] std::string label_json(const TEVTREE* root, const char* file);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_LABEL_JSON_H
