// The label library's message writer: destination, line prefix and 75-column wrapping.
#include <cstring>
#include <string>
#include <string_view>

#include "common/base.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "label/detail/label_internal.h"
#include "label/tev.h"

namespace {

constexpr std::size_t kWrapWidth = 75;

// Wraps `text` to lines of at most kWrapWidth characters; continuation lines are indented
// to the column just after the first " -- ".
std::string wrap_message(std::string_view text) {
  std::size_t indent = 0;
  const std::size_t marker = text.find(" -- ");
  if (marker != std::string_view::npos && marker + 4 < kWrapWidth - 2) indent = marker + 4;

  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  std::size_t pos = 0;
  bool first_line = true;
  for (;;) {
    const std::size_t room = first_line ? kWrapWidth : kWrapWidth - indent;
    if (!first_line) out.append(indent, ' ');
    const std::string_view rest = text.substr(pos);
    if (rest.size() <= room) {
      out.append(rest);
      out.push_back('\n');
      return out;
    }
    // The break goes at the last blank at or before the column just past the room, as
    // long as that blank is not the line's first character; the blank itself is dropped.
    std::size_t cut = room;
    std::size_t skip = 0;
    for (std::size_t j = room; j > 0; --j) {
      if (rest[j] == ' ') {
        cut = j;
        skip = 1;
        break;
      }
    }
    out.append(rest.substr(0, cut));
    out.push_back('\n');
    pos += cut + skip;
    first_line = false;
  }
}

bool opened_here(std::FILE* destination, std::FILE* given) {
  return given == nullptr && destination != nullptr && destination != stdout;
}

}  // namespace

std::FILE* TevOpenMessageFile(const char* message_file, std::FILE* stream) {
  if (stream != nullptr) return stream;
  if (message_file != nullptr && !vornex::label::suppressed()) {
    std::FILE* file = std::fopen(message_file, "a");
    if (file != nullptr) return file;
    TevPrintMessage(nullptr, stdout, 0,
                    "Unable to open the output file.  Messages will be written to the terminal");
  }
  return stdout;
}

namespace {

void write_message(const char* message_file, std::FILE* stream, std::int32_t line_number,
                   const char* message) {
  std::FILE* destination = stream != nullptr ? stream : TevOpenMessageFile(message_file, nullptr);
  std::string text;
  if (line_number != 0) text = vornex::format(" Line %d -- ", static_cast<int>(line_number));
  text += message;
  const std::string wrapped = wrap_message(text);
  std::fputs(wrapped.c_str(), destination);
  if (opened_here(destination, stream)) {
    std::fclose(destination);
  } else {
    std::fflush(destination);
  }
}

}  // namespace

static int tev_print_message(const char* message_file, std::FILE* stream, std::int32_t line_number,
                             const char* message) {
  if (vornex::label::suppressed() || message == nullptr) return 0;
  // A label can make a message of each few bytes; the messages of one parse are bounded,
  // the last one written saying so.
  std::string notice;
  if (vornex::label::TreeAccount* account = vornex::label::state().account) {
    if (account->messages > vornex::label::kMaxMessagesPerParse) return 0;
    if (++account->messages > vornex::label::kMaxMessagesPerParse) {
      notice =
          vornex::format("More than %llu messages for this label.  No further messages are written",
                         static_cast<unsigned long long>(vornex::label::kMaxMessagesPerParse));
      message = notice.c_str();
    }
  }
  write_message(message_file, stream, line_number, message);
  return 0;
}

int TevPrintMessage(const char* message_file, std::FILE* stream, std::int32_t line_number,
                    const char* message) {
  return vornex::public_call("TevPrintMessage", 0, [&] {
    return tev_print_message(message_file, stream, line_number, message);
  });
}

void vornex::label::print_limit_message(const char* message_file, std::FILE* stream,
                                        std::int32_t line_number, const std::string& message) {
  if (!suppressed()) write_message(message_file, stream, line_number, message.c_str());
}

static int tev_print_text(const char* message_file, std::FILE* stream, const char* text) {
  if (vornex::label::suppressed() || text == nullptr) return 0;
  std::FILE* destination = stream != nullptr ? stream : TevOpenMessageFile(message_file, nullptr);
  std::fputs(text, destination);
  if (opened_here(destination, stream)) std::fclose(destination);
  return 0;
}

int TevPrintText(const char* message_file, std::FILE* stream, const char* text) {
  return vornex::public_call("TevPrintText", 0,
                             [&] { return tev_print_text(message_file, stream, text); });
}

char* TevFormatMessage(char* text) {
  const vornex::RyOwned<char> taken(text);  // released in every case
  return vornex::public_call("TevFormatMessage", nullptr, [&]() -> char* {
    if (text == nullptr) return nullptr;
    return vornex::label::copy_text(wrap_message(text));
  });
}
