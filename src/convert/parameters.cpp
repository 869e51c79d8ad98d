// Conversion parameters of one planned field: conversion type, destination type and size,
// the number format descriptions of both sides, the print format of text output and the
// destination alignment.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"

namespace {

// Decides how one planned field is converted and stores the decision in the plan at the node's
// app_slot1. The source type and size select a row of the profile, which names the number formats
// of both sides; the pair of interchange formats then leads to copying, skipping or a conversion.
// The source description has to be in place before that choice, because the branches and the text
// planning read its type. Text output also gets a width and a print format, taken from the FORMAT
// keyword or from the row. A failure returns 1 and can leave the plan partly filled.
constexpr const char* kProc = "RylDetermineConvertParameters";
// Widest text field accepted from a FORMAT keyword; keeps the print format within its
// 15 characters.
constexpr long kMaxWidth = 9999;

SDT_node* plan_of(const TEVTREE* node) {
  return node != nullptr ? static_cast<SDT_node*>(node->app_slot1) : nullptr;
}

// A q_code that does not end in a digit is completed with a size in bytes.
std::string completed(const char* q_code, std::int32_t size, bool* was_completed = nullptr) {
  std::string q = q_code;
  // IEEE_REAL with size 4 becomes IEEE_REAL4, while VAXF_REAL4 stays as it is; an empty code
  // becomes the bare size, so the result is never empty.
  const bool needs = q.empty() || !std::isdigit(static_cast<unsigned char>(q.back()));
  if (needs) q += std::to_string(size);
  if (was_completed != nullptr) *was_completed = needs;
  return q;
}

void strip_both(std::string& s, char c) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == c) ++b;
  std::size_t e = s.size();
  while (e > b && s[e - 1] == c) --e;
  s = s.substr(b, e - b);
}

// Leading digits of text as a width or precision; false without a digit or when too large.
bool read_number(const char*& p, long& out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  out = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    out = out * 10 + (*p - '0');
    // Checked after each digit, so out cannot overflow: 9999 passes, 10000 is refused.
    if (out > kMaxWidth) return false;
    ++p;
  }
  return true;
}

std::int8_t alignment_for(std::int32_t size) {
  const int rule = Ry_profile.dst_alignment_type;
  // Rule 0 asks for no alignment, rule 1 caps it at 2 and other rules use the size itself up to 8,
  // so 16 bytes align to 8. Other sizes, such as 3, get 1.
  if (rule == 0) return 1;
  switch (size) {
    case 2:
      return 2;
    case 4:
      return rule == 1 ? 2 : 4;
    case 8:
    case 16:
      return rule == 1 ? 2 : 8;
    default:
      return 1;
  }
}

// The destination description of a target q_code; false after reporting.
bool find_destination(SDT_node* s, const RY_TYPE_CONVERSION* row, std::int32_t completion_size) {
  bool was_completed = false;
  const std::string q = completed(row->dst_q_code, completion_size, &was_completed);
  RY_BINREP_DESCRIP* d = RylFindBinrepDescrip(q.c_str());
  if (d == nullptr) {
    vornex::report("%s: couldn't find q_code: %s in binrep_descriptions for KAL_data_type: %s.",
                   kProc, q.c_str(), RyTypeCodetoName(row->dst_data_type));
    return false;
  }
  // The old description is released only once the new one is found, so a failed lookup leaves the
  // destination as it was.
  vornex::free_binrep(s->dst.binrep);
  s->dst.binrep = d;
  s->dst.KAL_data_type = row->dst_data_type;
  // The row's size counts only when the code carried its own digits: a row of size 4 for an 8-byte
  // source narrows to 4.
  s->dst.size = was_completed || row->dst_size == 0 ? completion_size : row->dst_size;
  return true;
}

// Width, size and print format of a text destination.
void plan_text_output(TEVTREE* node, SDT_node* s, const RY_TYPE_CONVERSION* row) {
  const bool src_integer = s->src.binrep->type == RY_BINREP_INTEGER;
  const bool dst_real_text = s->dst.KAL_data_type == RY_ASCII_REAL;
  const bool dst_integer_text = s->dst.KAL_data_type == RY_ASCII_INTEGER;
  bool deleted = false;
  // A FORMAT written for the other kind of number no longer suits the text. deleted is true only
  // if one was there and was removed.
  if ((src_integer && dst_real_text) || (!src_integer && dst_integer_text)) {
    deleted = RyDeleteKwd("FORMAT", node) == 0;
  }
  char* raw = nullptr;
  const bool has_format = !deleted && RyKwdValuetoStr("FORMAT", node, &raw) == 0 && raw != nullptr;
  std::string format = has_format ? raw : "";
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Quotes go before blanks, so blanks inside the quotes are removed as well.
  strip_both(format, '"');
  strip_both(format, '\'');
  strip_both(format, ' ');

  std::memset(s->dst.format_spec, 0, sizeof s->dst.format_spec);
  const std::int32_t src_size = s->src.size;
  if (s->dst.KAL_data_type == RY_ASCII_BIT_STRING) {
    if (format.find('O') == std::string::npos) {
      // Two hexadecimal digits per source byte and one byte more: 4 bytes give size 9 and FORMAT
      // "X8".
      s->dst.size = 2 * src_size + 1;
      std::snprintf(s->dst.format_spec, sizeof s->dst.format_spec, "%s", "%-2.2X");
      RyStrtoKwdValue("FORMAT", node, vornex::format("\"X%d\"", s->dst.size - 1).c_str());
    } else {
      s->dst.size = 3 * src_size + 1;
      std::snprintf(s->dst.format_spec, sizeof s->dst.format_spec, "%s", "%-3.3o");
    }
    return;
  }

  long width = 0;
  long precision = 0;
  char letter = 'g';
  bool parsed = false;
  if (has_format) {
    const char* p = format.c_str();
    if (src_integer) {
      if (format.size() >= 2 && p[0] == 'I') {
        ++p;
        parsed = read_number(p, width) && width > 0;
      }
    } else if (format.size() >= 4 && (p[0] == 'E' || p[0] == 'F')) {
      letter = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
      ++p;
      // F8.3 gives width 8 and precision 3; p moves past the point only after it has been matched.
      parsed = read_number(p, width) && *p == '.' && read_number(++p, precision) && width > 0;
    }
    // A FORMAT that cannot be used is reported but is not a failure; the row's default width
    // applies.
    if (!parsed) {
      std::string message = vornex::format("%s: error parsing FORMAT keyword value", kProc);
      char* name = nullptr;
      if (RyKwdValuetoStr("NAME", node, &name) == 0 && name != nullptr) {
        message += vornex::format(", NAME = %s.", name);
      }
      message += " Using default from profile.";
      RyReportError(message.c_str());
    }
  }
  if (parsed) {
    s->dst.size = static_cast<std::int32_t>(width + 1);
  } else {
    // The attempt may already have set e or f. A row width of 15 gives width 14 and precision 8; a
    // row width under 7 would make the precision negative, hence the clamp.
    letter = 'g';
    s->dst.size = row->dst_ascii_width;
    width = s->dst.size - 1;
    precision = s->dst.size - 7;
    if (precision < 0) precision = 0;
  }
  const bool as_long = deleted ? dst_integer_text : src_integer;
  if (as_long) {
    // The percent sign comes in as an argument, so width 6 gives %6ld.
    std::snprintf(s->dst.format_spec, sizeof s->dst.format_spec, "%s%ldld", "%", width);
  } else {
    std::snprintf(s->dst.format_spec, sizeof s->dst.format_spec, "%s%ld.%ld%c", "%", width,
                  precision, letter);
  }
}

}  // namespace

static int ryl_determine_convert_parameters(TEVTREE* node, int src_format, int dst_format) {
  SDT_node* s = plan_of(node);
  if (s == nullptr) return 1;
  const std::int32_t size = s->src.size;
  if ((s->src.KAL_data_type == RY_LSB_INTEGER || s->src.KAL_data_type == RY_MSB_INTEGER) &&
      size != 1 && size != 2 && size != 4) {
    // Integers of other sizes are carried as bit strings, without arithmetic.
    s->src.KAL_data_type =
        s->src.KAL_data_type == RY_LSB_INTEGER ? RY_LSB_BIT_STRING : RY_MSB_BIT_STRING;
  }
  // Read after the change above, so the profile lookup and the messages see the bit string type.
  const std::int8_t type = s->src.KAL_data_type;

  const RY_TYPE_CONVERSION* row = nullptr;
  if (type == RY_ASCII_BIT_STRING && dst_format == RY_BINARY_INTERCHANGE) {
    // row stays null, so the field falls through to a plain copy and the call still returns 0.
    RyReportError("Can't convert ASCII_BIT_STRING to binary!");
  } else {
    row = RylGetTypeConversionFromProfile(type, size);
  }
  if (row != nullptr && row->src_q_code != nullptr) {
    const std::string q = completed(row->src_q_code, size);
    RY_BINREP_DESCRIP* d = RylFindBinrepDescrip(q.c_str());
    if (d == nullptr) {
      vornex::report("%s: couldn't find q_code: %s in binrep_descriptions", kProc, q.c_str());
      return 1;
    }
    vornex::free_binrep(s->src.binrep);
    s->src.binrep = d;
  }
  const bool has_target = row != nullptr && row->dst_q_code != nullptr;
  // A binary field whose stored form has no description (the IBM types) cannot be
  // converted by the engine; it is refused by name instead of being passed on raw.
  if (src_format == RY_BINARY_INTERCHANGE && has_target && s->src.binrep == nullptr) {
    // Past this point a binary source with a target has a description, which the branches below
    // dereference without a test.
    vornex::report("%s: can't convert %s data: no description of its binary form.", kProc,
                   RyTypeCodetoName(type));
    return 1;
  }

  const bool binary_dst = dst_format == RY_BINARY_INTERCHANGE;
  if (src_format == RY_BINARY_INTERCHANGE && binary_dst) {
    if (has_target) {
      if (!find_destination(s, row, size)) return 1;
      s->conversion_type = BINARY_TO_BINARY;
      if (s->src.binrep->type != s->dst.binrep->type) RyDeleteKwd("FORMAT", node);
    } else {
      s->conversion_type = COPY;
      s->dst.KAL_data_type = type;
      s->dst.size = size;
    }
  } else if (binary_dst) {
    if (has_target) {
      // size counts text characters here, and half of it completes a code without digits: 8
      // characters give 4 bytes.
      if (!find_destination(s, row, size / 2)) return 1;
      s->conversion_type = ASCII_TO_BINARY;
      const bool dst_real = s->dst.binrep->type == RY_BINREP_REAL;
      if ((type == RY_ASCII_INTEGER && dst_real) || (type == RY_ASCII_REAL && !dst_real)) {
        RyDeleteKwd("FORMAT", node);
      }
    } else {
      s->conversion_type = COPY;
      s->dst.KAL_data_type = type;
      s->dst.size = size;
    }
  } else if (src_format == RY_BINARY_INTERCHANGE) {
    if (type == 0) {
      // The zero size set here is what makes the label update drop this node.
      s->conversion_type = SKIP;
      s->dst.KAL_data_type = 0;
      s->dst.size = 0;
    } else if (has_target) {
      s->dst.KAL_data_type = row->dst_ascii_type;
      if (s->src.binrep->type == RY_BINREP_INTEGER && row->dst_ascii_type == RY_ASCII_BIT_STRING) {
        std::string q = completed(row->src_q_code, size);
        // completed never returns an empty string, so q[0] exists. Only the first letter changes:
        // a code beginning LSB leads to the one beginning MSB with the same size.
        q[0] = 'M';
        RY_BINREP_DESCRIP* d = RylFindBinrepDescrip(q.c_str());
        if (d == nullptr) {
          vornex::report("%s: couldn't find q_code: %s in binrep_descriptions", kProc, q.c_str());
          return 1;
        }
        vornex::free_binrep(s->dst.binrep);
        s->dst.binrep = d;
      }
      s->conversion_type = BINARY_TO_ASCII;
      plan_text_output(node, s, row);
    } else {
      s->conversion_type = COPY;
      s->dst.KAL_data_type = type;
      s->dst.size = size;
    }
  } else {
    s->conversion_type = COPY;
    s->dst.KAL_data_type = type;
    s->dst.size = size;
    // Text is never retyped: a row asking for another text type only causes a message.
    if (row != nullptr && row->dst_ascii_type != type) {
      vornex::report("%s: Can't convert %s to %s! Leaving it as %s.", kProc, RyTypeCodetoName(type),
                     RyTypeCodetoName(row->dst_ascii_type), RyTypeCodetoName(type));
    }
  }

  // Only converted binary values are aligned; text and copied fields may start at any byte.
  s->dst.alignment_req = 1;
  if (binary_dst && has_target && s->dst.size > 1)
    s->dst.alignment_req = alignment_for(s->dst.size);
  return 0;
}

int RylDetermineConvertParameters(TEVTREE* node, int src_format, int dst_format) {
  return vornex::public_call("RylDetermineConvertParameters", 1, [&] {
    return ryl_determine_convert_parameters(node, src_format, dst_format);
  });
}
