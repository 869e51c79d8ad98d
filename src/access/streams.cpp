// Record-oriented file streams: fixed-length, variable-length (2-byte length words),
// text-line and undefined files, with detection of the organisation of unknown files.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "access/detail/access_util.h"
#include "access/ry.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"

namespace {

constexpr const char* kOpen = "RylOpenStream";
constexpr const char* kRead = "RylReadStream";
constexpr const char* kSeek = "RylSeek";

// No variable-length record can be longer than the largest signed 16-bit length word.
constexpr std::int32_t kLongestVariableRecord = 32767;

// Gives back the descriptor's memory; the file must already be closed or never opened.
void release_descriptor(stream_id* stream) {
  RyFree(stream->buf);
  RyFree(stream->filename);
  RyFree(stream);
}

// The parts of a stream while it is being opened, each given back by its owner when the
// open fails; a successful open hands them all to the caller in the descriptor.
struct OpeningStream {
  vornex::RyOwned<stream_id> descriptor;
  vornex::RyOwned<char> filename;
  vornex::FileHandle file;
  vornex::RyOwned<unsigned char> buf;

  stream_id* release() {
    stream_id* stream = descriptor.release();
    stream->filename = filename.release();
    stream->fp = file.release();
    stream->buf = buf.release();
    return stream;
  }
};

// The length word of a variable-length record: least significant byte first, signed.
std::int32_t length_word(const unsigned char* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// The name with its last path component (after the last '\', else the last '/') in
// lower case.
std::string lower_last_component(std::string name) {
  std::size_t start = name.rfind('\\');
  if (start == std::string::npos) start = name.rfind('/');
  start = (start == std::string::npos) ? 0 : start + 1;
  for (std::size_t i = start; i < name.size(); ++i) name[i] = vornex::access::ascii_lower(name[i]);
  return name;
}

// Whether the open file keeps positions, so that reading can go back to its start: an
// ordinary file or a block device. A pipe, a socket or a terminal gives its bytes once.
bool keeps_positions(std::FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) return true;  // let the seek itself say
  return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

#if defined(__linux__)
// A file that cannot go back to its start (a pipe) is read through a stream that first
// gives the bytes already read to detect the organisation, then the rest of the file:
// the label is read from a pipe as from a file, and nothing is opened a second time.
struct ReplayedStart {
  std::FILE* rest;
  unsigned char start[6];
  std::size_t given;
};

ssize_t read_replayed(void* cookie, char* buf, std::size_t size) {
  auto* replay = static_cast<ReplayedStart*>(cookie);
  if (replay->given < sizeof replay->start) {
    std::size_t n = 0;
    while (n < size && replay->given < sizeof replay->start) {
      buf[n++] = static_cast<char>(replay->start[replay->given++]);
    }
    return static_cast<ssize_t>(n);
  }
  const std::size_t got = std::fread(buf, 1, size, replay->rest);
  if (got == 0 && std::ferror(replay->rest)) return -1;
  return static_cast<ssize_t>(got);
}

int close_replayed(void* cookie) {
  auto* replay = static_cast<ReplayedStart*>(cookie);
  const int status = std::fclose(replay->rest);
  RyFree(replay);
  return status;
}

// A stream over `file` (which it owns from now on) that gives `start` first; null when
// none can be made, and `file` is then still the caller's.
std::FILE* replay_start(std::FILE* file, const unsigned char (&start)[6]) {
  vornex::RyOwned<ReplayedStart> replay(static_cast<ReplayedStart*>(
      vornex::access::must_allocate(kOpen, static_cast<std::int64_t>(sizeof(ReplayedStart)))));
  replay->rest = file;
  std::memcpy(replay->start, start, sizeof replay->start);
  replay->given = 0;
  const cookie_io_functions_t io{read_replayed, nullptr, nullptr, close_replayed};
  std::FILE* stream = fopencookie(replay.get(), "rb", io);
  // The new stream owns the replay from now on, and gives it back when it is closed.
  if (stream != nullptr) (void)replay.release();
  return stream;
}
#else
std::FILE* replay_start(std::FILE*, const unsigned char (&)[6]) { return nullptr; }
#endif

// Moves the position by `count` units (positions are 64-bit: files beyond 2 GiB are read
// through); false (with a message) only when it would leave that range.
[[nodiscard]] bool advance(stream_id* stream, const char* proc, std::int64_t count) {
  if (count > std::numeric_limits<std::int64_t>::max() - stream->current_position) {
    vornex::report("%s: position beyond %lld in %s.", proc,
                   static_cast<long long>(stream->current_position), stream->filename);
    return false;
  }
  stream->current_position += count;
  return true;
}

// Reads one length word and checks it against the stream's record length: 0 with the
// length, 1 at end of file, -1 after a message (worded for a read or for a seek).
int read_length_word(stream_id* stream, const char* proc, bool from_read, std::int32_t& length) {
  const std::size_t got = std::fread(stream->buf, 1, 2, stream->fp);
  if (got < 2) {
    if (std::feof(stream->fp)) return 1;
    if (from_read) {
      vornex::report(
          "%s: FREAD() error; didn't read 2 record length bytes.\n"
          "stream_id->current_position = %ld.",
          proc, static_cast<long>(stream->current_position));
    } else {
      vornex::report("%s: FREAD error; didn't read 2 bytes.", proc);
    }
    return -1;
  }
  length = length_word(stream->buf);
  if (length < 0 || length > stream->record_bytes) {
    vornex::report(
        "%s: invalid current variable-length record size: %d\n"
        " stream_id->record_bytes = %ld, "
        " stream_id->current_position = %ld.",
        proc, static_cast<int>(length), static_cast<long>(stream->record_bytes),
        static_cast<long>(stream->current_position));
    return -1;
  }
  return 0;
}

int read_text_line(stream_id* stream, unsigned char* dest, std::int32_t* bytes_read) {
  // The line is read byte by byte so that its true length is known even when it holds
  // zero bytes.
  const std::int32_t limit = stream->buf_siz - 1;
  dest[0] = 0;
  dest[stream->buf_siz - 1] = 0;
  std::int32_t n = 0;
  while (n < limit) {
    const int c = std::getc(stream->fp);
    if (c == EOF) break;
    dest[n++] = static_cast<unsigned char>(c);
    if (c == '\n') break;
  }
  dest[n] = 0;
  *bytes_read = n;
  if (n == 0) return std::feof(stream->fp) ? 1 : -1;
  if (!advance(stream, kRead, n)) return -1;
  if (n < stream->buf_siz - 2) {
    // A second line-end character (CR after LF, or the LF of an empty line) belongs to
    // this line.
    const int c = std::getc(stream->fp);
    if (c == '\n' || c == '\r') {
      dest[n] = static_cast<unsigned char>(c);
      dest[n + 1] = 0;
      ++n;
      *bytes_read = n;
      if (!advance(stream, kRead, 1)) return -1;
    } else if (c != EOF) {
      std::ungetc(c, stream->fp);
    }
  }
  return 0;
}

int read_fixed(stream_id* stream, std::int32_t bytes_to_read, unsigned char* dest,
               std::int32_t* bytes_read) {
  const bool stripped = (stream->flags & RY_ADD_LF) != 0;
  const bool add_lf = stripped && bytes_to_read < 0;
  std::int64_t count = bytes_to_read;
  if (bytes_to_read <= 0) {
    // With stripped line ends a stored record is one byte shorter than a delivered one.
    const std::int64_t stored = stripped ? stream->record_bytes - 1 : stream->record_bytes;
    std::int64_t into = std::int64_t{stream->current_position} % stored;
    if (into < 0) into += stored;
    count = stored - into;
  }
  if (dest == stream->buf) {
    const std::int64_t room = add_lf ? stream->buf_siz - 1 : stream->buf_siz;
    if (count > room) count = room;
  }
  const std::size_t got = std::fread(dest, 1, static_cast<std::size_t>(count), stream->fp);
  *bytes_read = static_cast<std::int32_t>(got);
  if (!std::ferror(stream->fp) && static_cast<std::int64_t>(got) == count) {
    if (!advance(stream, kRead, count)) return -1;
    if (add_lf) {
      dest[count] = '\n';
      *bytes_read = static_cast<std::int32_t>(count + 1);
    }
    return 0;
  }
  if (std::feof(stream->fp) && !std::ferror(stream->fp)) {
    // The file ends inside the record: the bytes it holds are handed on as a short
    // record, and the next read gives the end of the file.
    if (got == 0) return 1;
    return advance(stream, kRead, static_cast<std::int64_t>(got)) ? 0 : -1;
  }
  vornex::report(
      "%s: FREAD returned error\n"
      "file_bytes_to_read = %ld, bytes_read = %ld\n"
      "stream_id->current_position = %ld\n",
      kRead, static_cast<long>(count), static_cast<long>(got),
      static_cast<long>(stream->current_position));
  return -1;
}

int read_undefined(stream_id* stream, std::int32_t bytes_to_read, unsigned char* dest,
                   std::int32_t* bytes_read) {
  std::int32_t count = bytes_to_read > 0 ? bytes_to_read : stream->buf_siz;
  if (dest == stream->buf && count > stream->buf_siz) count = stream->buf_siz;
  const std::size_t got = std::fread(dest, 1, static_cast<std::size_t>(count), stream->fp);
  *bytes_read = static_cast<std::int32_t>(got);
  if (got > 0) return advance(stream, kRead, static_cast<std::int64_t>(got)) ? 0 : -1;
  if (std::feof(stream->fp) && !std::ferror(stream->fp)) return 1;
  vornex::report(
      "%s: FREAD returned 0 bytes\n"
      "file_bytes_to_read = %ld\n"
      "stream_id->current_position = %ld\n",
      kRead, static_cast<long>(count), static_cast<long>(stream->current_position));
  return -1;
}

int read_variable(stream_id* stream, unsigned char* dest, std::int32_t* bytes_read) {
  *bytes_read = 0;
  std::int32_t length = 0;
  const int status = read_length_word(stream, kRead, true, length);
  if (status != 0) return status;
  const std::int32_t with_pad = length + (length & 1);
  const std::size_t got = std::fread(dest, 1, static_cast<std::size_t>(with_pad), stream->fp);
  if (static_cast<std::int32_t>(got) == with_pad) {
    *bytes_read = length;
    return advance(stream, kRead, 1) ? 0 : -1;
  }
  if (std::feof(stream->fp) && !std::ferror(stream->fp)) {
    // The file ends inside the record (or just before its pad byte): the data bytes it
    // holds are handed on, and the next read gives the end of the file.
    const auto present =
        static_cast<std::int32_t>(got) < length ? static_cast<std::int32_t>(got) : length;
    if (present == 0) return 1;
    *bytes_read = present;
    return advance(stream, kRead, 1) ? 0 : -1;
  }
  vornex::report(
      "%s: FREAD error(); didn't read %d bytes.\n"
      "stream_id->current_position = %ld.",
      kRead, static_cast<int>(with_pad), static_cast<long>(stream->current_position));
  return -1;
}

}  // namespace

static stream_id* ryl_new_stream_descriptor() {
  auto* stream = static_cast<stream_id*>(vornex::access::must_allocate(
      "RylNewStreamDescriptor", static_cast<std::int64_t>(sizeof(stream_id))));
  *stream = stream_id{};
  return stream;
}

stream_id* RylNewStreamDescriptor() {
  return vornex::public_call("RylNewStreamDescriptor", nullptr,
                             [&] { return ryl_new_stream_descriptor(); });
}

static stream_id* ryl_open_stream(const char* filename, std::int32_t record_type,
                                  std::int32_t record_bytes, std::int32_t file_records,
                                  const char* read_write_mode) {
  if (filename == nullptr) {
    vornex::report("%s: filename is NULL", kOpen);
    return nullptr;
  }
  if (record_type < RY_UNKNOWN_RECORD_TYPE || record_type > RY_UNDEFINED_RECORD_TYPE) {
    vornex::report("%s: invalid record_type: %d.", kOpen, static_cast<int>(record_type));
    return nullptr;
  }
  if (read_write_mode == nullptr || (read_write_mode[0] != 'r' && read_write_mode[0] != 'w')) {
    vornex::report("%s: read_write_mode must be \"r\" or \"w\".", kOpen);
    return nullptr;
  }
  const bool reading = read_write_mode[0] == 'r';
  if (record_type == RY_UNKNOWN_RECORD_TYPE && !reading) {
    vornex::report("%s: can't create a file for write when record_type\nis RY_UNKNOWN_RECORD_TYPE ",
                   kOpen);
    return nullptr;
  }
  // Record lengths that no buffer could be sized for are refused before anything opens.
  const bool sized_by_caller = record_type == RY_FIXED_LENGTH || record_type == RY_VARIABLE_LENGTH;
  if ((record_type == RY_FIXED_LENGTH && record_bytes < 1) ||
      (record_type == RY_VARIABLE_LENGTH && record_bytes < 0) ||
      (sized_by_caller && record_bytes > std::numeric_limits<std::int32_t>::max() - 22)) {
    vornex::report("%s: invalid record_bytes: %ld.", kOpen, static_cast<long>(record_bytes));
    return nullptr;
  }

  // Every return before the last gives back what was made so far, the file closed.
  OpeningStream opening;
  opening.descriptor.reset(RylNewStreamDescriptor());
  stream_id* stream = opening.descriptor.get();
  opening.filename.reset(vornex::access::copy_text(filename));
  stream->record_type = record_type;
  stream->record_bytes =
      (record_type == RY_STREAM || record_type == RY_UNDEFINED_RECORD_TYPE) ? 512 : record_bytes;
  stream->current_position = 0;
  stream->flags = RY_IS_SEEKABLE;

  const char* open_mode = reading ? "rb" : "w";
  // In a confined run every spelling that exists is checked before it opens; a refused
  // one ends the open, told already.
  vornex::confine::Outcome outcome = vornex::confine::Outcome::absent;
  opening.file.reset(reading ? vornex::confine::open_for_reading(filename, open_mode, &outcome)
                             : std::fopen(filename, open_mode));
  if (outcome == vornex::confine::Outcome::refused) return nullptr;
  if (!opening.file && reading) {
    for (const std::string& spelling : vornex::access::other_spellings(filename)) {
      opening.file.reset(vornex::confine::open_for_reading(spelling.c_str(), open_mode, &outcome));
      if (outcome == vornex::confine::Outcome::refused) return nullptr;
      if (opening.file) {
        vornex::report("%s: couldn't open %s, but opened %s", kOpen, filename, spelling.c_str());
        opening.filename.reset(vornex::access::copy_text(spelling));
        break;
      }
    }
  }
  if (!opening.file) {
    vornex::report("%s: couldn't open %s ", kOpen, filename);
    return nullptr;
  }
  const char* opened_name = opening.filename.get();

  if (record_type == RY_UNKNOWN_RECORD_TYPE) {
    unsigned char head[6];
    if (std::fread(head, 1, 6, opening.file.get()) < 6) {
      vornex::report("%s: FREAD() failed to read 6 bytes to determine actual record type.", kOpen);
      return nullptr;
    }
    if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) {
      stream->record_type = RY_GIF;
      stream->record_bytes = 512;
    } else if (head[1] != 0) {
      stream->record_type = RY_STREAM;
    } else {
      stream->record_type = RY_VARIABLE_LENGTH;
      stream->record_bytes = 510;
    }
    stream->buf_siz = 512;
    opening.buf.reset(static_cast<unsigned char*>(vornex::access::must_allocate(kOpen, 512 + 20)));
    // Reading starts again at byte 0 of the file already open: opening the name again
    // could reach another file, or none, and a pipe would not give its bytes twice.
    const bool kept = keeps_positions(opening.file.get());
    bool at_start = false;
    if (kept) {
      at_start = std::fseek(opening.file.get(), 0, SEEK_SET) == 0;
    } else if (std::FILE* replayed = replay_start(opening.file.get(), head)) {
      (void)opening.file.release();  // the replaying stream owns the file now
      opening.file.reset(replayed);
      stream->flags &= ~RY_IS_SEEKABLE;
      at_start = true;
    }
    if (!at_start) {
      if (kept) {
        vornex::report("%s: couldn't freopen() %s.", kOpen, opened_name);
      } else {
        vornex::report(
            "%s: %s is a pipe, which cannot be read from its start again here: "
            "pipes are not supported.",
            kOpen, opened_name);
      }
      return nullptr;
    }
    return opening.release();
  }

  if (reading && record_type == RY_FIXED_LENGTH) {
    struct stat status {};
    if (fstat(fileno(opening.file.get()), &status) != 0) {
      vornex::report("%s: fstat returned error.", kOpen);
      return nullptr;
    }
    const std::int64_t size = status.st_size;
    const std::int64_t records = file_records;
    if (file_records != 0) {
      if (record_bytes >= 2 && size == records * (record_bytes - 1)) {
        stream->flags |= RY_ADD_LF;
        vornex::report(
            "%s: Warning: file size is less than FILE_RECORDS * RECORD_BYTES\n"
            "by exactly FILE_RECORDS bytes. RylReadStream will add an LF at the end of\n"
            " each record;  assumed to have been stripped off by binary-mode ftp.",
            kOpen);
      } else if (size != records * record_bytes) {
        vornex::report(
            "%s: Warning: file size is not equal to  FILE_RECORDS * RECORD_BYTES.\n"
            "File may have been corrupted by network transfer from another machine.",
            kOpen);
      }
    }
    // A file that cannot hold one record (even with its line end stripped) is refused
    // rather than given a record buffer larger than the file.
    if (S_ISREG(status.st_mode) && std::int64_t{record_bytes} - 1 > size) {
      vornex::report("%s: RECORD_BYTES = %ld is larger than the file %s (%lld bytes).", kOpen,
                     static_cast<long>(record_bytes), opened_name, static_cast<long long>(size));
      return nullptr;
    }
  }

  switch (stream->record_type) {
    case RY_FIXED_LENGTH:
      stream->buf_siz = stream->record_bytes;
      break;
    case RY_VARIABLE_LENGTH:
      // Records never exceed the largest length word, whatever the label allows.
      stream->buf_siz = (stream->record_bytes < kLongestVariableRecord ? stream->record_bytes
                                                                       : kLongestVariableRecord) +
                        2;
      break;
    default:
      stream->buf_siz = 512;
      break;
  }
  opening.buf.reset(static_cast<unsigned char*>(
      vornex::access::must_allocate(kOpen, std::int64_t{stream->buf_siz} + 20)));
  return opening.release();
}

stream_id* RylOpenStream(const char* filename, std::int32_t record_type, std::int32_t record_bytes,
                         std::int32_t file_records, const char* read_write_mode) {
  return vornex::public_call("RylOpenStream", nullptr, [&] {
    return ryl_open_stream(filename, record_type, record_bytes, file_records, read_write_mode);
  });
}

static int ryl_read_stream(stream_id* stream, std::int32_t bytes_to_read, unsigned char** buf_ptr,
                           std::int64_t record_position, std::int32_t* bytes_read) {
  if (stream == nullptr) {
    vornex::report("%s: stream_id is NULL.", kRead);
    return -1;
  }
  if (buf_ptr == nullptr) {
    vornex::report("%s: buf_ptr is NULL.", kRead);
    return -1;
  }
  if (bytes_read == nullptr) {
    vornex::report("%s: bytes_read is NULL.", kRead);
    return -1;
  }
  if (*buf_ptr == nullptr) *buf_ptr = stream->buf;
  unsigned char* dest = *buf_ptr;
  if (record_position >= 0) {
    const int status = RylSeek(stream, record_position);
    if (status != 0) {
      vornex::report("%s: RylSeek returned error: %d.", kRead, status);
      *bytes_read = 0;
      return -1;
    }
  }
  switch (stream->record_type) {
    case RY_STREAM:
      return read_text_line(stream, dest, bytes_read);
    case RY_FIXED_LENGTH:
      return read_fixed(stream, bytes_to_read, dest, bytes_read);
    case RY_UNDEFINED_RECORD_TYPE:
      return read_undefined(stream, bytes_to_read, dest, bytes_read);
    case RY_VARIABLE_LENGTH:
      return read_variable(stream, dest, bytes_read);
    default:
      return 0;
  }
}

int RylReadStream(stream_id* stream, std::int32_t bytes_to_read, unsigned char** buf_ptr,
                  std::int64_t record_position, std::int32_t* bytes_read) {
  return vornex::public_call("RylReadStream", -1, [&] {
    return ryl_read_stream(stream, bytes_to_read, buf_ptr, record_position, bytes_read);
  });
}

static int ryl_seek(stream_id* stream, std::int64_t new_position) {
  if (stream == nullptr) {
    vornex::report("%s: stream_id is NULL.", kSeek);
    return -1;
  }
  if (new_position == stream->current_position) return 0;
  if (stream->record_type < RY_FIXED_LENGTH || stream->record_type > RY_UNDEFINED_RECORD_TYPE) {
    vornex::report("%s: unknown record_type: %d.", kSeek, static_cast<int>(stream->record_type));
    return -1;
  }
  const bool seekable = (stream->flags & RY_IS_SEEKABLE) != 0;
  if (!seekable && new_position < stream->current_position) {
    vornex::report(
        "%s: can't seek backwards because RY_IS_SEEKABLE bit in stream_id->flags isn't set", kSeek);
    return -1;
  }

  if (stream->record_type != RY_VARIABLE_LENGTH) {
    if (seekable) {
      const std::int64_t move = new_position - stream->current_position;
      if (new_position < 0 || ::fseeko(stream->fp, static_cast<off_t>(move), SEEK_CUR) != 0) {
        vornex::report("%s: fseek to %ld failed.", kSeek, static_cast<long>(new_position));
        return -1;
      }
      stream->current_position = new_position;
      return 0;
    }
    while (stream->current_position < new_position) {
      const std::int64_t left = new_position - stream->current_position;
      const auto piece = static_cast<std::int32_t>(left < stream->buf_siz ? left : stream->buf_siz);
      const std::size_t got =
          std::fread(stream->buf, 1, static_cast<std::size_t>(piece), stream->fp);
      stream->current_position += static_cast<std::int64_t>(got);
      if (static_cast<std::int32_t>(got) < piece) {
        if (std::feof(stream->fp) && !std::ferror(stream->fp)) return 1;
        vornex::report("%s: FREAD error; didn't read %ld bytes.", kSeek, static_cast<long>(piece));
        return -1;
      }
    }
    return 0;
  }

  // Variable-length positions count records: go back to the start, then skip forward.
  if (new_position < stream->current_position) {
    if (std::fseek(stream->fp, 0, SEEK_SET) != 0) {
      vornex::report("%s: fseek to %ld failed.", kSeek, 0L);
      return -1;
    }
    stream->current_position = 0;
  }
  while (stream->current_position != new_position) {
    std::int32_t length = 0;
    const int status = read_length_word(stream, kSeek, false, length);
    if (status != 0) return status;
    const std::int32_t with_pad = length + (length & 1);
    const std::size_t got =
        std::fread(stream->buf, 1, static_cast<std::size_t>(with_pad), stream->fp);
    if (static_cast<std::int32_t>(got) < with_pad) {
      if (std::feof(stream->fp) && !std::ferror(stream->fp)) {
        // A last record that lacks only its pad byte is passed like any other (a read
        // hands it on whole).
        if (static_cast<std::int32_t>(got) < length) return 1;
        if (!advance(stream, kSeek, 1)) return -1;
        continue;
      }
      vornex::report(
          "%s: FREAD error; didn't read %d bytes. stream_id->current_position = %ld, "
          "bytes_read = %ld",
          kSeek, static_cast<int>(with_pad), static_cast<long>(stream->current_position),
          static_cast<long>(got));
      return -1;
    }
    if (!advance(stream, kSeek, 1)) return -1;
  }
  return 0;
}

int RylSeek(stream_id* stream, std::int64_t new_position) {
  return vornex::public_call("RylSeek", -1, [&] { return ryl_seek(stream, new_position); });
}

bool vornex::access::seek_stored_byte(stream_id* stream, std::int64_t position) {
  if (stream == nullptr || stream->fp == nullptr || position < 0) return false;
  if (stream->record_type != RY_FIXED_LENGTH && stream->record_type != RY_UNDEFINED_RECORD_TYPE) {
    return false;
  }
  if ((stream->flags & RY_IS_SEEKABLE) == 0 || (stream->flags & RY_ADD_LF) != 0) return false;
  // The file's own position stands where the stream's does: move both by the difference.
  const std::int64_t move = position - stream->current_position;
  if (move != 0 && ::fseeko(stream->fp, static_cast<off_t>(move), SEEK_CUR) != 0) return false;
  stream->current_position = position;
  return true;
}

std::int64_t vornex::access::stream_file_bytes(const stream_id* stream) {
  if (stream == nullptr || stream->fp == nullptr) return -1;
  struct stat status {};
  if (fstat(fileno(stream->fp), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

int RylCloseStream(stream_id* stream) {
  if (stream == nullptr) return 0;
  if (stream->fp != nullptr) std::fclose(stream->fp);
  release_descriptor(stream);
  return 0;
}

std::vector<std::string> vornex::access::other_spellings(const std::string& name) {
  std::vector<std::string> spellings;
  if (name.find(';') == std::string::npos) {
    spellings.push_back(name + ";1");
    spellings.push_back(lower_last_component(name + ";1"));
  }
  spellings.push_back(lower_last_component(name));
  return spellings;
}
