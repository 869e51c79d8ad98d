// The made-up label of a GIF file: a ROOT object with a pointer keyword and an object for
// every colour table and image, in the order they occur in the file.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "access/gif_files.h"
#include "common/bytes.h"
#include "common/public_call.h"
#include "common/report.h"
#include "decoders/gif.h"
#include "label/tree_handle.h"

namespace {

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// The new keyword goes straight to the object, so the object's keywords stand in the order of
// these calls.
void add_keyword(TEVTREE* object, const char* name, const char* value, const char* file_name) {
  TevPasteKeyword(TevNewKeyword(name, value, nullptr, nullptr, file_name, 0), object);
}

// Writes the number in decimal and hands it to the text form above, so 256 becomes the value
// "256".
void add_keyword(TEVTREE* object, const char* name, long value, const char* file_name) {
  const std::string text = vornex::format("%ld", value);
  add_keyword(object, name, text.c_str(), file_name);
}

// The pointer keyword "^CLASS" on the root, locating an object by its 1-based byte.
void add_pointer(TEVTREE* root, const char* name, const char* file_name, long position) {
  // The class name is upper-cased here only, while the object keeps `name` as given. The cast to
  // unsigned char is needed because toupper is undefined for negative char values.
  std::string keyword = "^";
  for (const char* p = name; *p != '\0'; ++p) {
    keyword += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  // For a file a.gif and position 14 the value is ("a.gif",14<BYTES>). A null file name gives
  // empty quotes, since a null must not reach %s.
  const std::string value =
      vornex::format("(\"%s\",%-ld<BYTES>)", text_or_empty(file_name), position);
  add_keyword(root, keyword.c_str(), value.c_str(), file_name);
}

TEVTREE* new_object(const char* name, const char* file_name) {
  return TevNewObject(name, nullptr, nullptr, nullptr, nullptr, file_name, 0, 0);
}

}  // namespace

// Without a root or a name nothing is added and the result is still 0. Otherwise the pointer
// keyword goes on the root and the table object, with its three columns, below it.
static int ryl_gif_add_color_table(TEVTREE* root, const char* name, const char* file_name,
                                   long position, std::int32_t colours) {
  if (root == nullptr || name == nullptr) return 0;
  add_pointer(root, name, file_name, position);
  // Each object joins the tree as soon as it is made, so that a tree given up halfway
  // releases all of it.
  TEVTREE* table = TevPasteObject(new_object(name, file_name), root);
  // One row per colour, each three bytes long: red, green and blue at the 1-based bytes 1, 2 and
  // 3.
  add_keyword(table, "ROWS", static_cast<long>(colours), file_name);
  add_keyword(table, "COLUMNS", "3", file_name);
  add_keyword(table, "ROW_BYTES", "3", file_name);
  add_keyword(table, "INTERCHANGE_FORMAT", "BINARY", file_name);
  static constexpr const char* kColours[3] = {"RED", "GREEN", "BLUE"};
  static constexpr const char* kStartBytes[3] = {"1", "2", "3"};
  for (int i = 0; i < 3; ++i) {
    TEVTREE* column = TevPasteObject(new_object("COLUMN", file_name), table);
    add_keyword(column, "NAME", kColours[i], file_name);
    add_keyword(column, "DATA_TYPE", "UNSIGNED_INTEGER", file_name);
    add_keyword(column, "START_BYTE", kStartBytes[i], file_name);
    add_keyword(column, "BYTES", "1", file_name);
  }
  return 0;
}

int RylGifAddColorTable(TEVTREE* root, const char* name, const char* file_name, long position,
                        std::int32_t colours) {
  return vornex::public_call("RylGifAddColorTable", 1, [&] {
    return ryl_gif_add_color_table(root, name, file_name, position, colours);
  });
}

static int ryl_gif_add_image(TEVTREE* root, const char* name, const char* file_name, long position,
                             std::int32_t height, std::int32_t width, int interlace) {
  if (root == nullptr || name == nullptr) return 0;
  add_pointer(root, name, file_name, position);
  TEVTREE* image = TevPasteObject(new_object(name, file_name), root);
  add_keyword(image, "LINES", static_cast<long>(height), file_name);
  add_keyword(image, "LINE_SAMPLES", static_cast<long>(width), file_name);
  add_keyword(image, "SAMPLE_BITS", "8", file_name);
  add_keyword(image, "SAMPLE_TYPE", "UNSIGNED_INTEGER", file_name);
  // RylReadImageFromGif refuses an image node whose ENCODING_TYPE does not read GIF, so this
  // keyword must stay for the image to be readable later.
  add_keyword(image, "ENCODING_TYPE", "GIF", file_name);
  // Written only for interlaced images, because the reader takes a missing INTERLACE as 0.
  if (interlace != 0) add_keyword(image, "INTERLACE", "1", file_name);
  return 0;
}

int RylGifAddImage(TEVTREE* root, const char* name, const char* file_name, long position,
                   std::int32_t height, std::int32_t width, int interlace) {
  return vornex::public_call("RylGifAddImage", 1, [&] {
    return ryl_gif_add_image(root, name, file_name, position, height, width, interlace);
  });
}

static TEVTREE* ryl_create_tev_tree_from_gif(std::FILE* file, const char* file_name) {
  constexpr const char* kProc = "RylCreateTEVTreeFromGif";
  using vornex::report;
  // The byte count behind every pointer is kept by the decoder between calls, so it must start
  // afresh before the first byte is read.
  vornex::reset_gif_state();
  if (file == nullptr) {
    report("%s: error reading magic number", kProc);
    return nullptr;
  }
  // The handle owns the whole tree until the final release, so every early return below frees what
  // was built so far.
  vornex::TreeHandle root(new_object("ROOT", file_name));
  add_keyword(root.get(), "KAL_VERSION_ID", "KAL3", file_name);
  add_keyword(root.get(), "RECORD_TYPE", "UNDEFINED", file_name);
  // The position of the data that starts with the next byte read.
  auto here = [] { return vornex::gif_byte_count() + 1; };

  unsigned char buf[16];
  if (RylGifReadOK(file, buf, 6) != 6) {
    report("%s: error reading magic number", kProc);
    return nullptr;
  }
  if (std::memcmp(buf, "GIF", 3) != 0) {
    report("%s: not a GIF file", kProc);
    return nullptr;
  }
  // An unknown version is only reported, and reading goes on.
  if (std::memcmp(buf + 3, "87a", 3) != 0 && std::memcmp(buf + 3, "89a", 3) != 0) {
    report("%s: bad version number, not '87a' or '89a'", kProc);
  }
  if (RylGifReadOK(file, buf, 7) != 7) {
    report("%s: failed to read screen descriptor", kProc);
    return nullptr;
  }
  unsigned char map[3][256];
  if ((buf[4] & 0x80) != 0) {
    // The low three bits n give 2 << n colours: 2 for n = 0 and 256 for n = 7, which is as many as
    // `map` holds.
    const std::int32_t colours = 2 << (buf[4] & 7);
    // The pointer must be made before the table is read, while the count still stands at its first
    // byte: 6 + 7 = 13 bytes are behind, so the position is 14.
    RylGifAddColorTable(root.get(), "GLOBAL_COLOR_TABLE", file_name, here(), colours);
    if (RylGifReadColorMap(file, colours, map) != 0) {
      report("%s: error reading global colormap", kProc);
      return nullptr;
    }
  }
  // The aspect ratio byte stands for (value + 15) / 64, so 49 means square pixels and 0 means that
  // none is given.
  if (buf[6] != 0 && buf[6] != 49) report("%s: warning - non-square pixels", kProc);

  int image_count = 0;
  int local_table_count = 0;
  // Each turn takes one byte that tells which block follows. Only the ';' trailer yields a tree;
  // data that end before it give null, even when images were already found.
  for (;;) {
    unsigned char c = 0;
    if (RylGifReadOK(file, &c, 1) != 1) {
      report("%s: EOF or read error on image data", kProc);
      return nullptr;
    }
    if (c == ';') return root.release();
    if (c == '!') {
      if (RylGifReadOK(file, &c, 1) != 1) {
        report("%s: EOF or read error on extension function code", kProc);
        return nullptr;
      }
      RylGifDoExtension(file, c);
      continue;
    }
    // A stray byte is skipped alone, and the next turn tries the byte after it.
    if (c != ',') {
      report("%s: bogus character 0x%02x, ignoring", kProc, static_cast<unsigned>(c));
      continue;
    }
    ++image_count;
    if (RylGifReadOK(file, buf, 9) != 9) {
      report("%s: couldn't read left/top/width/height", kProc);
      return nullptr;
    }
    // The nine bytes are left, top, width and height, two bytes each with the low byte first, then
    // the flags.
    const std::int32_t width = vornex::load_le16(buf + 4);
    const std::int32_t height = vornex::load_le16(buf + 6);
    const unsigned char flags = buf[8];
    if ((flags & 0x80) != 0) {
      ++local_table_count;
      // Tables are numbered apart from images: if only the third image has its own table, that
      // table is LOCAL_COLOR_TABLE beside GIF_3_IMAGE. A second one is LOCAL_2_COLOR_TABLE.
      const std::string name = local_table_count == 1
                                   ? std::string("LOCAL_COLOR_TABLE")
                                   : vornex::format("LOCAL_%-d_COLOR_TABLE", local_table_count);
      const std::int32_t colours = 1 << ((flags & 7) + 1);
      RylGifAddColorTable(root.get(), name.c_str(), file_name, here(), colours);
      if (RylGifReadColorMap(file, colours, map) != 0) {
        report("%s: error reading local colormap", kProc);
        return nullptr;
      }
    }
    const int interlace = (flags & 0x40) != 0 ? 1 : 0;
    const std::string name =
        image_count == 1 ? std::string("GIF_IMAGE") : vornex::format("GIF_%-d_IMAGE", image_count);
    // Here the next byte is the minimum code size, where RylReadImageFromGif expects its data to
    // begin, so this must come before the image is read.
    RylGifAddImage(root.get(), name.c_str(), file_name, here(), height, width, interlace);
    // The result is not kept: the call serves to move past the image data to the next block.
    RylGifReadImage(file, width, height, interlace, 1);
  }
}

TEVTREE* RylCreateTEVTreeFromGif(std::FILE* file, const char* file_name) {
  return vornex::public_call("RylCreateTEVTreeFromGif", nullptr,
                             [&] { return ryl_create_tev_tree_from_gif(file, file_name); });
}
