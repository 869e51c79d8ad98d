// Exhausted memory with a program's out-of-memory handler that returns: for every public
// function that allocates, the first, second, third ... allocation of the call is made to
// fail in turn, until the call no longer reaches the failing one. Each failure must give
// the function's failure value and leave the process going, with the handler told once,
// one message saying that memory ran out, nothing held (the sanitizer build checks for
// leaks after every function) and the next call as good as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "access/gif_files.h"
#include "access/ry.h"
#include "common/base.h"
#include "common/report.h"
#include "decoders/clementine.h"
#include "decoders/gif.h"
#include "decoders/hfd.h"
#include "label/tev.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/hfd_encoder.h"
#include "support/image_files.h"
#include "support/records.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VORNEX_TEST_LEAK_CHECK 1
#endif

// Every allocation of this program through operator new may be the injected failure too:
// that is how std::string and std::vector inside the libraries run out of memory. (The
// release is out of line: the compiler would otherwise see free() meet operator new.)
namespace {
[[gnu::noinline]] void release_block(void* block) noexcept { std::free(block); }
}  // namespace

void* operator new(std::size_t size) {
  if (vornex::allocation_fails()) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (vornex::allocation_fails()) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { release_block(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release_block(block); }
void operator delete(void* block) noexcept { release_block(block); }
void operator delete[](void* block) noexcept { release_block(block); }
void operator delete(void* block, std::size_t) noexcept { release_block(block); }
void operator delete[](void* block, std::size_t) noexcept { release_block(block); }

namespace vornex::test {
namespace {

// What the handlers were given during one attempt, kept in fixed storage: a handler that
// allocated would take part in the allocations being counted.
struct Heard {
  static constexpr int kTexts = 64;
  char messages[kTexts][256] = {};
  int message_count = 0;
  char told[256] = {};
  int told_count = 0;
  void clear() {
    message_count = 0;
    told_count = 0;
  }
};
Heard g_heard;

void keep(char (&slot)[256], const char* text) {
  std::strncpy(slot, text, sizeof slot - 1);
  slot[sizeof slot - 1] = '\0';
}

void hear_message(void* /*context*/, const char* text) {
  if (g_heard.message_count < Heard::kTexts) keep(g_heard.messages[g_heard.message_count], text);
  ++g_heard.message_count;
}

void hear_out_of_memory(void* /*context*/, const char* text) {
  keep(g_heard.told, text);
  ++g_heard.told_count;
}

// One call of a public function on inputs prepared beforehand: `call` makes only the
// library's calls and says whether they succeeded; `finish` then describes what they gave
// (to compare with an undisturbed call) and releases it.
struct Attempt {
  std::function<bool()> call;
  std::function<std::string()> finish;
  // After a failed call: what the program still holds must be whole (empty: nothing to look at).
  std::function<void()> check_after_failure = {};
};

struct Case {
  const char* name;
  // Writes the files into the folder (once) and prepares one attempt (for every attempt).
  std::function<void(const ScratchDir&)> write;
  std::function<Attempt(const ScratchDir&)> prepare;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string bytes_of(const RY_Object* object) {
  return object == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(object->data_ptr),
                                         static_cast<std::size_t>(object->size));
}

// The label tree as text, to compare trees.
std::string tree_text(const TEVTREE* root) {
  std::string out;
  for (TEVTREE* node = const_cast<TEVTREE*>(root); node != nullptr;
       node = TevNextInWalk(node, root->depth)) {
    out += std::string(node->object_class) + "{";
    for (const TEVKWD* k = node->first_kwd; k != nullptr; k = k->right) {
      out += std::string(k->name) + "=" + (k->value != nullptr ? k->value : "") + ";";
    }
    out += "}";
  }
  return out;
}

// A parsed label (parsed before the attempt) and what one call on it gave.
struct Parsed {
  TEVTREE* root = nullptr;
  TEVTREE* image = nullptr;
  RY_Object* object = nullptr;
  RY_Object* part = nullptr;
  ~Parsed() {
    RyDeleteObject(part);
    if (object != nullptr && object->appl1 != nullptr) {
      RyCloseImage(object);
    } else {
      RyDeleteObject(object);
    }
    TevFreeTree(root);
  }
};

std::shared_ptr<Parsed> parse(const ScratchDir& dir, const char* name) {
  auto parsed = std::make_shared<Parsed>();
  parsed->root = RyParseLabelFile(dir.file(name).c_str(), nullptr, 1, 1);
  if (parsed->root != nullptr) {
    parsed->image = TevFindObject(parsed->root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  }
  return parsed;
}

// RyReadImage of the first image of the label file `name`.
Attempt read_image(const ScratchDir& dir, const char* name) {
  auto parsed = parse(dir, name);
  return {[parsed] {
            parsed->object = RyReadImage(parsed->image, 1);
            return parsed->object != nullptr;
          },
          [parsed] { return bytes_of(parsed->object) + tree_text(parsed->object->tevtree); }};
}

// RyOpenImage of the first image of `name` and a rectangle of it read through the handle.
Attempt open_and_read_lines(const ScratchDir& dir, const char* name, int lines, int samples) {
  auto parsed = parse(dir, name);
  return {[parsed, lines, samples] {
            parsed->object = RyOpenImage(parsed->image, 1);
            if (parsed->object == nullptr) return false;
            parsed->part = RyReadPartialImage(parsed->object, 1, lines, 1, samples);
            return parsed->part != nullptr;
          },
          [parsed] { return bytes_of(parsed->part) + tree_text(parsed->part->tevtree); }};
}

std::vector<std::uint8_t> seeded_pixels(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(count));
  int p = 128;
  for (auto& px : pixels) {
    p = (p + static_cast<int>(rng() % 7) - 3) & 0xFF;
    px = static_cast<std::uint8_t>(p);
  }
  return pixels;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A label with objects, comments, a sequence and a structure file grafted in.
const std::vector<std::string> kLabelLines = {"KAL_VERSION_ID = KAL3",
                                              "/* the observation */",
                                              "RECORD_TYPE = STREAM",
                                              "TARGET_NAME = \"MOON\"  /* where it looked */",
                                              "FILTERS = (\"RED\", \"GREEN\", \"BLUE\")",
                                              "OBJECT = IMAGE",
                                              "  LINES = 2",
                                              "  LINE_SAMPLES = 3",
                                              "  ^STRUCTURE = \"parts.fmt\"",
                                              "END_OBJECT = IMAGE",
                                              "END"};

void write_labels(const ScratchDir& dir) {
  dir.write("moon.lbl", label_lines(kLabelLines));
  dir.write("parts.fmt",
            label_lines({"OBJECT = COLUMN", "  NAME = FIRST", "END_OBJECT = COLUMN", "END"}));
}

// 8-bit and 16-bit (converted to native order) uncompressed images.
void write_uncompressed(const ScratchDir& dir) {
  const std::vector<std::uint8_t> pixels = seeded_pixels(6 * 5, 3);
  dir.write("byte.img", attached_fixed({"LINES = 6", "LINE_SAMPLES = 5", "SAMPLE_BITS = 8",
                                        "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                                       text_of(pixels), 40));
  std::string words;
  for (std::uint8_t p : pixels) put_be16(words, static_cast<std::uint16_t>(p * 97));
  dir.write("word.img", attached_fixed({"LINES = 6", "LINE_SAMPLES = 5", "SAMPLE_BITS = 16",
                                        "SAMPLE_TYPE = MSB_INTEGER", "LINE_PREFIX_BYTES = 2"},
                                       std::string(2, '\0') + words, 64));
}

void write_hfd(const ScratchDir& dir) {
  HfdLayout layout;
  const std::vector<std::uint8_t> pixels = seeded_pixels(4 * 9, 5);
  for (int line = 0; line < 4; ++line) {
    layout.lines.emplace_back(pixels.begin() + line * 9, pixels.begin() + line * 9 + 9);
  }
  dir.write("hfd.img", hfd_file(layout).bytes);
}

void write_previous_pixel(const ScratchDir& dir) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 12; ++i) samples.push_back(static_cast<std::int16_t>(1000 + 90 * i * i));
  dir.write("pp.lbl",
            label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 5",
                         "^IMAGE = \"pp.dat\"", "OBJECT = IMAGE", "  LINES = 3",
                         "  LINE_SAMPLES = 4", "  SAMPLE_TYPE = MSB_INTEGER", "  SAMPLE_BITS = 16",
                         "  ENCODING_TYPE = PREVIOUS_PIXEL", "END_OBJECT = IMAGE", "END"}));
  std::string data = previous_pixel_bytes(samples);
  data.resize((data.size() + 4) / 5 * 5, '\x7f');
  dir.write("pp.dat", data);
}

constexpr int kClementineLines = 32;
constexpr int kClementineSamples = 16;

std::vector<std::uint8_t> clementine_bytes() {
  return encode_clementine(clementine_tables(64, 100), kClementineLines, kClementineSamples,
                           seeded_pixels(kClementineLines * kClementineSamples, 7));
}

void write_clementine(const ScratchDir& dir) {
  dir.write("clem.img",
            attached_fixed({"LINES = 32", "LINE_SAMPLES = 16", "SAMPLE_TYPE = UNSIGNED_INTEGER",
                            "SAMPLE_BITS = 8", "ENCODING_TYPE = \"CLEM-JPEG\""},
                           text_of(clementine_bytes()), 512));
}

void write_gif(const ScratchDir& dir) {
  GifFile gif;
  gif.width = 7;
  gif.height = 5;
  gif.global_table = gif_color_table(16);
  GifImage image;
  image.width = 7;
  image.height = 5;
  image.min_code_size = 4;
  image.indices = seeded_pixels(35, 11);
  for (auto& index : image.indices) index = static_cast<std::uint8_t>(index % 16);
  gif.images.push_back(image);
  dir.write("picture.gif", encode_gif(gif));
}

void write_all(const ScratchDir& dir) {
  write_labels(dir);
  write_uncompressed(dir);
  write_hfd(dir);
  write_previous_pixel(dir);
  write_clementine(dir);
  write_gif(dir);
}

// The codecs called directly, on inputs held by the attempt.
Attempt hfd_decompress() {
  struct State {
    std::vector<std::vector<std::uint8_t>> lines;
    std::vector<std::uint8_t> counts;
    std::vector<std::vector<std::uint8_t>> coded;
    std::vector<std::uint8_t> decoded;
    HFD_node* tree = nullptr;
    ~State() { RylFreeHFDTree(tree); }
  };
  auto state = std::make_shared<State>();
  const std::vector<std::uint8_t> pixels = seeded_pixels(3 * 10, 13);
  for (int line = 0; line < 3; ++line) {
    state->lines.emplace_back(pixels.begin() + line * 10, pixels.begin() + line * 10 + 10);
  }
  const HfdCounts counts = hfd_histogram(state->lines);
  state->counts = hfd_count_bytes(counts);
  const std::vector<std::string> codes = hfd_codes(counts);
  for (const auto& line : state->lines) state->coded.push_back(hfd_encode_line(line, codes));
  state->decoded.resize(30);
  return {[state] {
            state->tree = RylCreateHFDTree(state->counts.data(),
                                           static_cast<std::int32_t>(state->counts.size()));
            if (state->tree == nullptr) return false;
            for (std::size_t line = 0; line < 3; ++line) {
              std::int32_t src_len = static_cast<std::int32_t>(state->coded[line].size());
              std::int32_t dst_len = 10;
              if (RylHFDDecompress(state->coded[line].data(), state->decoded.data() + line * 10,
                                   &src_len, &dst_len, state->tree) != 1) {
                return false;
              }
            }
            return true;
          },
          [state] { return text_of(state->decoded); }};
}

Attempt clementine_decompress() {
  struct State {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> block;
    ~State() {
      if (file != nullptr) std::fclose(file);
    }
  };
  auto state = std::make_shared<State>();
  const std::vector<std::uint8_t> bytes = clementine_bytes();
  state->file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), state->file);
  std::rewind(state->file);
  state->block.assign(kClementineLines * kClementineSamples, 0);
  return {[state] {
            return vornex::decoders::decomp_clementine(state->block.data(), kClementineLines,
                                                       kClementineSamples, state->file) == 0;
          },
          [state] { return text_of(state->block); }};
}

Attempt gif_read_image(const ScratchDir& dir) {
  struct State {
    std::FILE* file = nullptr;
    long image_start = 0;
    unsigned char* pixels = nullptr;
    ~State() {
      RyFree(pixels);
      if (file != nullptr) std::fclose(file);
    }
  };
  auto state = std::make_shared<State>();
  state->file = std::fopen(dir.file("picture.gif").c_str(), "rb");
  // Header (6), screen descriptor (7), 16 colours (48), image descriptor (10).
  state->image_start = 6 + 7 + 48 + 10;
  return {[state] {
            std::fseek(state->file, state->image_start, SEEK_SET);
            state->pixels = RylGifReadImage(state->file, 7, 5, 0, 0);
            return state->pixels != nullptr;
          },
          [state] { return std::string(reinterpret_cast<const char*>(state->pixels), 35); }};
}

const Case kCases[] = {
    {"TevParseLabelString", write_labels,
     [](const ScratchDir&) {
       // The text is used up by the parse: each attempt has its own.
       auto copy = std::make_shared<std::string>(label_lines(kLabelLines));
       auto parsed = std::make_shared<Parsed>();
       return Attempt{[parsed, copy] {
                        parsed->root = TevParseLabelString(copy->data(), nullptr, 0, 1);
                        return parsed->root != nullptr;
                      },
                      [parsed] { return tree_text(parsed->root); }};
     }},
    {"TevParseLabelFile and expansion", write_labels,
     [](const ScratchDir& dir) {
       auto path = std::make_shared<std::string>(dir.file("moon.lbl"));
       auto parsed = std::make_shared<Parsed>();
       return Attempt{[path, parsed] {
                        parsed->root = TevParseLabelFile(path->c_str(), nullptr, 1, 1);
                        return parsed->root != nullptr;
                      },
                      [parsed] { return tree_text(parsed->root); }};
     }},
    {"TevExpandLabelFile of a parsed tree", write_labels,
     [](const ScratchDir& dir) {
       auto parsed = std::make_shared<Parsed>();
       parsed->root = TevParseLabelFile(dir.file("moon.lbl").c_str(), nullptr, 0, 1);
       return Attempt{
           [parsed] { return TevExpandLabelFile(parsed->root, nullptr, 1, 1) == parsed->root; },
           [parsed] { return tree_text(parsed->root); },
           [parsed] {
             // The tree stays the program's, its pointers under their own names.
             const std::string text = tree_text(parsed->root);
             EXPECT_EQ(text.find("TEMPORARILY"), std::string::npos) << text;
             EXPECT_NE(text.find("^STRUCTURE="), std::string::npos) << text;
           }};
     }},
    {"RyParseLabelFile of variable-length records", write_hfd,
     [](const ScratchDir& dir) {
       auto path = std::make_shared<std::string>(dir.file("hfd.img"));
       auto parsed = std::make_shared<Parsed>();
       return Attempt{[path, parsed] {
                        parsed->root = RyParseLabelFile(path->c_str(), nullptr, 1, 1);
                        return parsed->root != nullptr;
                      },
                      [parsed] { return tree_text(parsed->root); }};
     }},
    {"RyParseLabelFile of a GIF file", write_gif,
     [](const ScratchDir& dir) {
       auto path = std::make_shared<std::string>(dir.file("picture.gif"));
       auto parsed = std::make_shared<Parsed>();
       return Attempt{[path, parsed] {
                        parsed->root = RyParseLabelFile(path->c_str(), nullptr, 1, 1);
                        return parsed->root != nullptr;
                      },
                      [parsed] { return tree_text(parsed->root); }};
     }},
    {"RyReadImage of 8-bit samples", write_uncompressed,
     [](const ScratchDir& dir) { return read_image(dir, "byte.img"); }},
    {"RyReadImage of converted 16-bit samples", write_uncompressed,
     [](const ScratchDir& dir) { return read_image(dir, "word.img"); }},
    {"RyReadImage of an HFD image", write_hfd,
     [](const ScratchDir& dir) { return read_image(dir, "hfd.img"); }},
    {"RyReadImage of a previous-pixel image", write_previous_pixel,
     [](const ScratchDir& dir) { return read_image(dir, "pp.lbl"); }},
    {"RyReadImage of a Clementine image", write_clementine,
     [](const ScratchDir& dir) { return read_image(dir, "clem.img"); }},
    {"RyReadImage of a GIF image", write_gif,
     [](const ScratchDir& dir) { return read_image(dir, "picture.gif"); }},
    {"RyOpenImage and lines of uncompressed samples", write_uncompressed,
     [](const ScratchDir& dir) { return open_and_read_lines(dir, "byte.img", 6, 5); }},
    {"RyOpenImage and lines of an HFD image", write_hfd,
     [](const ScratchDir& dir) { return open_and_read_lines(dir, "hfd.img", 4, 9); }},
    {"RyOpenImage and lines of a previous-pixel image", write_previous_pixel,
     [](const ScratchDir& dir) { return open_and_read_lines(dir, "pp.lbl", 3, 4); }},
    {"RylCreateHFDTree and RylHFDDecompress", write_all,
     [](const ScratchDir&) { return hfd_decompress(); }},
    {"decomp_clementine", write_all, [](const ScratchDir&) { return clementine_decompress(); }},
    {"RylGifReadImage", write_gif, [](const ScratchDir& dir) { return gif_read_image(dir); }},
};

class OutOfMemoryReturns : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    vornex_set_message_handler(hear_message, nullptr);
    vornex_set_out_of_memory_handler(hear_out_of_memory, nullptr);
  }
  void TearDown() override {
    vornex::fail_allocation(0);
    vornex_set_out_of_memory_handler(nullptr, nullptr);
    vornex_set_message_handler(nullptr, nullptr);
  }
};

std::vector<std::string> messages_heard() {
  std::vector<std::string> texts;
  for (int i = 0; i < g_heard.message_count && i < Heard::kTexts; ++i) {
    texts.emplace_back(g_heard.messages[i]);
  }
  return texts;
}

TEST_P(OutOfMemoryReturns, FromEveryAllocationOfTheCall) {
  const Case& c = GetParam();
  ScratchDir dir;
  c.write(dir);

  // The undisturbed call: what it gives and says.
  std::string expected;
  std::vector<std::string> usual_messages;
  {
    Attempt attempt = c.prepare(dir);
    g_heard.clear();
    ASSERT_TRUE(attempt.call()) << c.name;
    usual_messages = messages_heard();
    expected = attempt.finish();
  }
  ASSERT_EQ(g_heard.told_count, 0);

  int failures = 0;
  for (std::int64_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 100000) << "the call never stops allocating";
    Attempt attempt = c.prepare(dir);
    g_heard.clear();
    vornex::fail_allocation(nth);
    const bool succeeded = attempt.call();
    const bool failure_met = !vornex::allocation_failure_pending();
    vornex::fail_allocation(0);
    if (!failure_met) {
      // The call made fewer than nth allocations: it must give exactly the usual result.
      EXPECT_TRUE(succeeded) << c.name << ": allocation " << nth;
      if (succeeded) {
        EXPECT_EQ(attempt.finish(), expected) << c.name;
      }
      EXPECT_EQ(g_heard.told_count, 0);
      break;
    }
    if (succeeded && g_heard.told_count == 0) {
      // An allocation the call can do without (a cache, a faster path): the result must be
      // the usual one.
      EXPECT_EQ(attempt.finish(), expected) << c.name << ": allocation " << nth;
      continue;
    }
    ++failures;
    const std::vector<std::string> messages = messages_heard();
    EXPECT_FALSE(succeeded) << c.name << ": allocation " << nth << " failed unnoticed";
    EXPECT_EQ(g_heard.told_count, 1) << c.name << ": allocation " << nth;
    // One message says that memory ran out, and it is the last: no caller adds its own
    // failure on top; whatever came before is what the undisturbed call also says.
    ASSERT_FALSE(messages.empty()) << c.name << ": allocation " << nth;
    EXPECT_EQ(messages.back(), g_heard.told) << c.name << ": allocation " << nth;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
      EXPECT_NE(messages[i], g_heard.told) << c.name << ": allocation " << nth;
      EXPECT_NE(std::find(usual_messages.begin(), usual_messages.end(), messages[i]),
                usual_messages.end())
          << c.name << ": allocation " << nth << " added \"" << messages[i] << "\"";
    }
    if (succeeded) {
      attempt.finish();
    } else if (attempt.check_after_failure) {
      attempt.check_after_failure();
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 0) << c.name << " allocates nothing";
#ifdef VORNEX_TEST_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << c.name << " leaks";
#endif
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(PublicFunctions, OutOfMemoryReturns, testing::ValuesIn(kCases), case_name);

// Without a handler nothing changes: the first failure ends the process with status 1
// after the library's own text.
TEST(OutOfMemoryWithoutHandler, EndsTheProcessAsBefore) {
  ScratchDir dir;
  write_uncompressed(dir);
  const std::string path = dir.file("byte.img");
  EXPECT_EXIT(
      {
        vornex_set_out_of_memory_handler(nullptr, nullptr);
        RySetMessageStream(nullptr, stderr);
        dup2(2, 1);  // a text copy's message goes to standard output
        TEVTREE* root = RyParseLabelFile(path.c_str(), nullptr, 1, 1);
        TEVTREE* image = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
        vornex::fail_allocation(4);
        RyReadImage(image, 1);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "ut of memory");
}

}  // namespace
}  // namespace vornex::test
