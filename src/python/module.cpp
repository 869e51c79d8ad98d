// The Python module `vornex`: labels as mappings, images as numpy arrays, and the
// converter's picture, through the label and object access libraries.
//
// The libraries keep process-wide state and are not safe to call from two threads at
// once, so every call into them holds one lock; the interpreter's lock is released while
// an image is read, so other Python threads run meanwhile. Every message the libraries
// give during a call is collected and becomes the text of a vornex.Error when the call
// fails; nothing is written to standard error and nothing ends the process.
#include <fcntl.h>
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access/picture_keywords.h"
#include "access/ry.h"
#include "camera/zan.h"
#include "common/base.h"
#include "driver/object_choice.h"
#include "driver/picture.h"
#include "driver/picture_modes.h"
#include "driver/prepare_input.h"
#include "label/tev.h"
#include "label/values.h"

namespace py = pybind11;

namespace vornex::python {
namespace {

// Taken through lock_library() and held to the end of the calling method. The order is fixed: a
// thread may wait for the interpreter's lock while holding this one, but must not wait for this
// one while holding the interpreter's.
std::mutex g_library;

// Takes the library's lock with the interpreter's lock released while it waits: a thread
// that holds the library (and has let the interpreter go while it reads) must be able to
// take the interpreter back.
std::unique_lock<std::mutex> lock_library() {
  // Built unlocked, so that the interpreter's lock can be given up before the wait starts.
  // `release` ends as the function returns, after the mutex is taken, so the caller comes back
  // holding both locks.
  std::unique_lock<std::mutex> lock(g_library, std::defer_lock);
  py::gil_scoped_release release;
  lock.lock();
  return lock;
}

// The messages of one call into the libraries, collected while it runs.
class CallMessages {
 public:
  CallMessages() {
    // The libraries keep the address of this object as their context, which is why it can be
    // neither copied nor moved and must outlive the calls it listens to.
    vornex_set_message_handler(&CallMessages::take, this);
    vornex_set_out_of_memory_handler(&CallMessages::out_of_memory, this);
  }
  ~CallMessages() {
    // Clears the handlers instead of putting earlier ones back, so two of these must not be
    // nested: the end of the inner one would stop the outer one collecting. The library lock keeps
    // other threads from overlapping.
    vornex_set_message_handler(nullptr, nullptr);
    vornex_set_out_of_memory_handler(nullptr, nullptr);
  }
  CallMessages(const CallMessages&) = delete;
  CallMessages& operator=(const CallMessages&) = delete;

  // Joins the messages with line breaks and skips empty ones: "a", "" and "b" give two lines.
  // `fallback` is used only when nothing is left, so an error always has the library's own words
  // if it gave some.
  [[nodiscard]] std::string text(const std::string& fallback) const {
    std::string out;
    for (const std::string& m : messages_) {
      if (m.empty()) continue;
      if (!out.empty()) out += "\n";
      out += m;
    }
    return out.empty() ? fallback : out;
  }

 private:
  static void take(void* context, const char* text) {
    // A null text is stored as an empty message, which text() then leaves out.
    static_cast<CallMessages*>(context)->messages_.emplace_back(text == nullptr ? "" : text);
  }
  static void out_of_memory(void* context, const char* text) { take(context, text); }
  std::vector<std::string> messages_;
};

// The label library's any-case mode and the confining folder are process-wide: each call
// sets them as its product asks, and puts back what it found.
class ModeScope {
 public:
  // Must be created with the library lock held and destroyed before it is given up, since both
  // settings belong to the whole process. An empty `confine` leaves the current folder setting as
  // it is.
  ModeScope(bool any_case, const std::string& confine) {
    previous_any_case_ = TevSetAnyCase(any_case ? 1 : 0);
    if (!confine.empty()) {
      // Copied into a string before the new folder is set, so that restoring does not depend on a
      // pointer owned by the library.
      if (const char* root = vornex_confine_root()) previous_root_ = root;
      confined_ = vornex_set_confine_root(confine.c_str()) == 0;
    }
  }
  ~ModeScope() {
    TevSetAnyCase(previous_any_case_);
    // The folder is put back only if this object changed it. An empty earlier name means none was
    // set, which is passed back as null.
    if (confined_)
      vornex_set_confine_root(previous_root_.empty() ? nullptr : previous_root_.c_str());
  }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;
  // False both when no folder was asked for and when the library refused it, so a caller must
  // first check that it asked.
  [[nodiscard]] bool confined() const { return confined_; }

 private:
  std::int16_t previous_any_case_ = 0;
  std::string previous_root_;
  bool confined_ = false;
};

// A reference to one shared slot: module initialisation stores the exception class here, and
// raise() reads it afterwards.
py::object& error_type() {
  static py::object type;
  return type;
}

// Sets Python's error indicator, then throws the pybind11 exception that carries it to the caller.
// Both steps use the interpreter, so its lock must be held. The text is copied, so it may come
// from a CallMessages that the throw destroys.
[[noreturn]] void raise(const std::string& text) {
  PyErr_SetString(error_type().ptr(), text.c_str());
  throw py::error_already_set();
}

// Frees the whole tree through its root. Nodes found inside it, such as those select() returns,
// are borrowed and must not be put into a Tree of their own.
struct TreeDeleter {
  void operator()(TEVTREE* t) const { TevFreeTree(t); }
};
using Tree = std::unique_ptr<TEVTREE, TreeDeleter>;

// Releases what RyReadImageObject returned, on errors too. The samples are copied into a numpy
// array or a picture before this runs, so no Python object points into the record.
struct ObjectDeleter {
  void operator()(RY_Object* o) const { RyDeleteObject(o); }
};
using Record = std::unique_ptr<RY_Object, ObjectDeleter>;

// --- The label as Python values ---

py::object python_value(const label::Value& v) {
  // Sets become lists like sequences, keeping the written order and any duplicates. Dates,
  // symbols, texts and unknown values fall to the default and come out as strings.
  switch (v.kind) {
    case label::ValueKind::kInteger:
      return py::int_(v.integer);
    case label::ValueKind::kReal:
      return py::float_(v.real);
    case label::ValueKind::kSequence:
    case label::ValueKind::kSet: {
      py::list list;
      for (const label::Value& e : v.elements) list.append(python_value(e));
      return list;
    }
    default:
      return py::str(v.text);
  }
}

// For a sequence or set the result is a list parallel to its elements, and an element's own unit
// wins over the one written after the bracket. "(1 <M>, 2) <KM>" gives "M" and "KM", "(1 <M>, 2)"
// gives "M" and None, and "(1, 2)" gives None instead of a list.
py::object python_units(const label::Value& v) {
  if (v.kind == label::ValueKind::kSequence || v.kind == label::ValueKind::kSet) {
    bool any = !v.unit.empty();
    py::list units;
    for (const label::Value& e : v.elements) {
      any = any || !e.unit.empty();
      units.append(e.unit.empty() ? py::object(py::none()) : py::object(py::str(e.unit)));
    }
    if (!any) return py::none();
    if (!v.unit.empty()) {
      for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].is_none()) units[i] = py::str(v.unit);
      }
    }
    return units;
  }
  return v.unit.empty() ? py::object(py::none()) : py::object(py::str(v.unit));
}

// Puts `value` under `key`; a key met again holds a list of every value given it.
void put(py::dict& d, const std::string& key, const py::object& value, py::set& repeated) {
  const py::str k(key);
  if (!d.contains(k)) {
    d[k] = value;
    return;
  }
  // `repeated` tells a list made here from a value that is itself a list. A sequence (1, 2)
  // followed by 5 under one key must become [[1, 2], 5]; looking only at the stored type would
  // append to the sequence and give [1, 2, 5]. A third value finds the key in `repeated` and is
  // just appended.
  if (!repeated.contains(k)) {
    py::list list;
    list.append(d[k]);
    d[k] = list;
    repeated.add(k);
  }
  // The cast refers to the list already stored in the dictionary, so the append changes it in
  // place.
  d[k].cast<py::list>().append(value);
}

// Two null names count as the same file, and a null and a real name as different ones.
bool same_file(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// Turns one node and, by recursion, everything below it into Python objects. It needs the
// interpreter's lock for building them and the library lock for read_pointer's call into the label
// library.
py::object python_object(const TEVTREE* object, const py::object& object_type,
                         const py::object& pointer_type) {
  py::object out = object_type(py::str(object->object_class == nullptr ? "" : object->object_class),
                               py::bool_(object->is_group != 0));
  // Object is a subclass of dict, so this is the same object seen as a dictionary, not a copy;
  // filling `d` fills `out`.
  py::dict d = out.cast<py::dict>();
  py::dict units = out.attr("units");
  py::dict pointers = out.attr("pointers");
  py::set repeated;
  const TEVKWD* keyword = object->first_kwd;
  const TEVTREE* child = object->first_child;
  while (keyword != nullptr || child != nullptr) {
    // Line numbers compare only within one file, so when the sources differ the keyword goes
    // first. It also goes first on equal lines. Once one list is used up, the other is taken to
    // its end.
    const bool take_keyword =
        child == nullptr ||
        (keyword != nullptr && (!same_file(keyword->source_file, child->source_file) ||
                                keyword->source_line <= child->source_line));
    if (take_keyword) {
      const std::string name = keyword->name == nullptr ? "" : keyword->name;
      const label::Value value = label::read_value(keyword->value == nullptr ? "" : keyword->value);
      put(d, name, python_value(value), repeated);
      const py::object u = python_units(value);
      // Only keywords with a unit get an entry, so a missing name means no unit. Unlike the
      // values, units and pointers are not gathered for a repeated name: the last one found
      // replaces the earlier ones.
      if (!u.is_none()) units[py::str(name)] = u;
      label::Pointer p;
      if (!name.empty() && name[0] == '^' && label::read_pointer(keyword, &p)) {
        pointers[py::str(name)] = pointer_type(p.file, p.location, p.in_bytes);
      }
      keyword = keyword->right;
    } else {
      put(d, child->object_class == nullptr ? "" : child->object_class,
          python_object(child, object_type, pointer_type), repeated);
      child = child->right;
    }
  }
  return out;
}

// --- Image objects ---

// The value of keyword `name` of `object` as written (texts without their quotes), or "".
std::string keyword_text(TEVTREE* object, const char* name) {
  // The first keyword of that name decides, and the name must match exactly. A missing keyword, an
  // empty value and a sequence all give "", so callers cannot tell them apart.
  for (TEVKWD* k = TevGetFirstKeyword(object); k != nullptr; k = TevGetNextKeyword(k)) {
    const char* n = TevGetKeywordName(k);
    const char* v = TevGetKeywordValue(k);
    if (n != nullptr && std::strcmp(n, name) == 0)
      return label::read_value(v == nullptr ? "" : v).text;
  }
  return "";
}

// Reads the leading digits of the keyword's text after its unit has been split off. `fallback` is
// returned when the text does not start with a number, which includes a missing keyword. A number
// of zero or less is returned as it is, so callers check the range.
long long keyword_integer(TEVTREE* object, const char* name, long long fallback) {
  const std::string text = keyword_text(object, name);
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? fallback : v;
}

// The numpy type of samples described by SAMPLE_TYPE and SAMPLE_BITS.
std::string dtype_of(const std::string& type, long long bits) {
  // Real is tested first, then signedness: a type is signed only if it says INTEGER without
  // UNSIGNED, so an empty or unknown type becomes unsigned. The width is rounded up to the next
  // numpy size: an unsigned type of 12 bits gives "uint16". Words for byte order in the type are
  // ignored, and the names returned mean the machine's own order.
  const bool real =
      type.find("REAL") != std::string::npos || type.find("FLOAT") != std::string::npos;
  if (real) return bits == 64 ? "float64" : "float32";
  const bool is_signed =
      type.find("INTEGER") != std::string::npos && type.find("UNSIGNED") == std::string::npos;
  const std::string width = bits <= 8 ? "8" : bits <= 16 ? "16" : bits <= 32 ? "32" : "64";
  return (is_signed ? "int" : "uint") + width;
}

// The camera decompressor writes its messages to standard error itself: while it runs,
// standard error goes to a file of ours, whose text is returned.
std::string decompress_camera_file(const std::string& input, const std::string& output) {
  // Sends out what was already buffered, so that it reaches the real standard error and not the
  // captured text.
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  // Keeps a second descriptor for the real standard error, which the dup2 below replaces. If this
  // or the temporary file fails, nothing is redirected and the decompression still runs.
  const int saved = ::dup(STDERR_FILENO);
  if (capture != nullptr && saved >= 0) ::dup2(::fileno(capture), STDERR_FILENO);
  // The decompressor's result is dropped; the constructor goes by whether the label of the output
  // can be parsed, with the text returned here as its explanation.
  std::FILE* out = std::fopen(output.c_str(), "w+b");
  (void)vornex::camera::read_zan_into(input.c_str(), out,
                                      std::filesystem::path(output).filename().c_str());
  if (out != nullptr) std::fclose(out);
  // Must come before the descriptor is restored, or messages still in the buffer would go to the
  // real standard error and be missing from the text.
  std::fflush(stderr);
  std::string text;
  if (saved >= 0) {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  if (capture != nullptr) {
    // The two descriptors share one file position, which stands after the last message, so reading
    // has to start over from the beginning.
    std::rewind(capture);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0) text.append(buffer, n);
    std::fclose(capture);
  }
  return text;
}

// An opened file: the label is parsed once, in the constructor, and its tree is kept, while
// samples are read anew by each read() or to_picture(). A decompressed camera file therefore stays
// on disk as long as the product lives.
class Product {
 public:
  Product(std::string path, bool any_case, bool zan, std::string confine)
      : path_(std::move(path)), any_case_(any_case), confine_(std::move(confine)) {
    // Declared first so that it is destroyed last: the modes are put back and the message handlers
    // removed while the library is still locked, also when raise() leaves the constructor. The
    // other methods rely on the same order.
    const auto lock = lock_library();
    CallMessages messages;
    const ModeScope mode(any_case_, confine_);
    // Without this test a folder that could not be set would leave the call unconfined. The
    // parameters have been moved from by now, so the body uses the members.
    if (!confine_.empty() && !mode.confined()) raise("confine: " + confine_ + " is not a folder");
    std::string label_file = path_;
    // A camera file is decompressed first into a folder of its own, removed with the product.
    if (zan || looks_like_camera_file(path_.c_str())) {
      // mkdtemp replaces the six X characters inside this string, so afterwards `folder` holds the
      // name of the new folder, which no other product shares.
      std::string folder = (std::filesystem::temp_directory_path() / "vornex-XXXXXX").string();
      if (::mkdtemp(folder.data()) == nullptr) raise("no folder for the decompressed camera file");
      // Recorded as soon as the folder exists, so that remove_scratch() can find it if a later
      // step fails.
      scratch_ = folder;
      const std::optional<std::string> name = temporary_file_name(path_);
      label_file = folder + "/" + (name ? *name : std::string("camera.tmp"));
      camera_messages_ = decompress_camera_file(path_, label_file);
    }
    root_.reset(RyParseLabelFile(label_file.c_str(), nullptr, 1, 1));
    if (!root_) {
      // A destructor does not run for an object whose constructor throws, so the folder must be
      // removed here.
      remove_scratch();
      // The label library's messages come first, then the decompressor's, and the general sentence
      // is used only when both are silent.
      raise(messages.text(camera_messages_.empty() ? "the label of " + path_ + " cannot be read"
                                                   : camera_messages_));
    }
  }
  ~Product() { remove_scratch(); }
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;
  Product(Product&&) = default;
  Product& operator=(Product&&) = default;

  // The camera decompressor's messages, when the file was one.
  [[nodiscard]] const std::string& camera_messages() const { return camera_messages_; }

  [[nodiscard]] const std::string& path() const { return path_; }

  [[nodiscard]] py::object label() const {
    const auto lock = lock_library();
    // Object and Pointer are Python classes defined by the module's own initialisation, so they
    // are fetched from the module by name.
    py::module_ m = py::module_::import("vornex");
    return python_object(root_.get(), m.attr("Object"), m.attr("Pointer"));
  }

  [[nodiscard]] py::list images() const {
    const auto lock = lock_library();
    const ModeScope mode(any_case_, confine_);
    py::module_ m = py::module_::import("vornex");
    py::list out;
    RY_ImageObject* objects = nullptr;
    std::int32_t count = 0;
    // A non-zero result gives an empty list, not an exception.
    if (RyListImageObjects(root_.get(), &objects, &count) != 0) return out;
    for (std::int32_t i = 0; i < count; ++i) {
      const RY_ImageObject& o = objects[i];
      const std::string type = o.sample_type == nullptr ? "" : o.sample_type;
      // The arguments are positional and must keep the order of the ImageInfo fields: class, name,
      // shape, bands, dtype, encoding. The name arrives as written in the label, so read_value
      // takes off its quotes.
      out.append(m.attr("ImageInfo")(o.object_class == nullptr ? "" : o.object_class,
                                     o.name == nullptr ? "" : label::read_value(o.name).text,
                                     py::make_tuple(o.lines, o.line_samples), o.bands,
                                     dtype_of(type, o.sample_bits),
                                     driver::encoding_name(o.encoding_type)));
    }
    RyFree(objects);
    return out;
  }

  [[nodiscard]] py::array read(const py::object& selector, int band) const {
    const auto lock = lock_library();
    const ModeScope mode(any_case_, confine_);
    // Done before the interpreter's lock is released below, because select() turns the selector
    // into text and may raise, both of which need Python.
    TEVTREE* node = select(selector);
    CallMessages messages;
    Record record;
    {
      // Only the library runs in this block; no Python object may be touched in it. The library
      // lock stays held, so other threads can run Python code but cannot enter the libraries.
      py::gil_scoped_release release;
      record.reset(RyReadImageObject(node, band));
    }
    if (!record || record->data_ptr == nullptr) raise(messages.text("the image cannot be read"));
    // The record may carry a label of its own for the samples as they now stand in memory, and
    // that one describes the type; otherwise the node in the file's label does.
    TEVTREE* described = record->tevtree != nullptr ? record->tevtree : node;
    const std::string type = keyword_text(described, "SAMPLE_TYPE");
    // The record's label is asked first, then the node, and 8 bits are assumed if neither gives a
    // number.
    const long long bits =
        keyword_integer(described, "SAMPLE_BITS", keyword_integer(node, "SAMPLE_BITS", 8));
    // A qube takes its lines and samples from the record's label, any other object from its node.
    TEVTREE* shaped = RyIsQubeObject(node) != 0 ? described : node;
    const long long lines = keyword_integer(shaped, "LINES", 0);
    const long long samples = keyword_integer(shaped, "LINE_SAMPLES", 0);
    const py::dtype dtype(dtype_of(type, bits));
    // Uses the numpy item size, not SAMPLE_BITS, so it matches the array allocated below: 100
    // lines of 200 samples as int16 need 2 * 100 * 200 = 40000 bytes.
    const auto need = static_cast<long long>(dtype.itemsize()) * lines * samples;
    // Guards the memcpy below: the size comes from label text, and the record must really hold
    // that many bytes.
    if (lines <= 0 || samples <= 0 || need > static_cast<long long>(record->size)) {
      raise(messages.text("the image holds fewer samples than its label describes"));
    }
    py::array out(dtype, {lines, samples});
    // A new array built from a shape alone is contiguous and row by row, so the whole block can be
    // copied in one go.
    std::memcpy(out.mutable_data(), record->data_ptr, static_cast<std::size_t>(need));
    return out;
  }

  // The 8-bit picture the converter hands to the JPEG library.
  [[nodiscard]] py::array_t<std::uint8_t> to_picture(const py::object& selector, int band,
                                                     const py::object& stretch,
                                                     const py::object& nodata, bool palette) const {
    // The picture modes, as the converter's options give them.
    driver::PictureChoices choices;
    // The options are checked before the library lock is taken, so a bad one fails without waiting
    // for another thread's read. None keeps the default stretch of PictureChoices.
    if (!stretch.is_none()) {
      const std::string text = py::str(stretch);
      const std::optional<driver::Stretch> parsed = driver::parse_stretch(text.c_str());
      if (!parsed) raise("stretch: minmax, none, percent:LO,HI or range:LO,HI, not " + text);
      choices.stretch = *parsed;
    }
    // Booleans must be tested before numbers: otherwise True would be turned into the text "True"
    // and refused as not a number. True asks for the label's special values, False for none.
    if (py::isinstance<py::bool_>(nodata)) {
      choices.nodata_label = nodata.cast<bool>();
    } else if (!nodata.is_none()) {
      // A single value is wrapped into a list of one, so the loop below handles both forms. Each
      // value goes through its text, and one that does not parse refuses the whole call.
      py::list values = py::isinstance<py::list>(nodata) || py::isinstance<py::tuple>(nodata)
                            ? py::list(nodata)
                            : py::list(py::make_tuple(nodata));
      for (const py::handle v : values) {
        const std::string text = py::str(v);
        const std::optional<LabelNumber> number = parse_label_number(text.c_str());
        if (!number) raise("nodata: not a number: " + text);
        choices.nodata_values.push_back(*number);
      }
    }
    choices.palette = palette;
    const auto lock = lock_library();
    const ModeScope mode(any_case_, confine_);
    TEVTREE* node = select(selector);
    CallMessages messages;
    Record record;
    {
      py::gil_scoped_release release;
      record.reset(RyReadImageObject(node, band));
    }
    if (!record || record->data_ptr == nullptr) raise(messages.text("the image cannot be read"));
    TEVTREE* shaped = RyIsQubeObject(node) != 0 ? record->tevtree : node;
    const long long lines = keyword_integer(shaped, "LINES", 0);
    const long long samples = keyword_integer(shaped, "LINE_SAMPLES", 0);
    const long long bits = keyword_integer(shaped, "SAMPLE_BITS", 0);
    if (bits != 8 && bits != 16 && bits != 32)
      raise("the image does not have 8, 16 or 32 bit samples");
    // Zero stands for a missing or non-positive dimension and is refused just below, so later code
    // can count on at least one sample.
    const long long count = lines > 0 && samples > 0 ? lines * samples : 0;
    if (count == 0 || count * (bits / 8) > static_cast<long long>(record->size)) {
      raise(messages.text("the image holds fewer samples than its label describes"));
    }
    TEVTREE* described = record->tevtree != nullptr ? record->tevtree : node;
    std::string type = keyword_text(described, "SAMPLE_TYPE");
    // The record's label is preferred, as it describes the converted samples; the node's type is
    // used only if that one is empty.
    if (type.empty()) type = keyword_text(node, "SAMPLE_TYPE");
    py::array_t<std::uint8_t> out({lines, samples});
    {
      py::gil_scoped_release release;
      // Runs without the interpreter's lock, which is safe to give up since the choices were
      // already converted from Python values.
      driver::ChosenMap chosen = driver::make_picture_map(
          choices, node, static_cast<int>(bits), type.c_str(), static_cast<std::size_t>(count), 8);
      if (!chosen.map) {
        // raise() calls into Python, so the interpreter's lock is taken back first; `release`
        // still ends properly as the exception passes.
        py::gil_scoped_acquire again;
        raise(chosen.refusal);
      }
      const std::unique_ptr<driver::SampleMap> map = std::move(chosen.map);
      unsigned char* block = record->data_ptr;
      // The range must be complete before any row is mapped, because mapping overwrites the
      // samples it would be measured from. Each pass sees the whole image and is closed by
      // end_range(), which comes before the question whether another pass is wanted.
      if (map->needs_range()) {
        do {
          map->observe(block, static_cast<std::size_t>(count));
          map->end_range();
        } while (map->wants_another_pass());
      }
      const auto width = static_cast<std::size_t>(samples);
      // Rows are further apart in the record than in the picture: with 200 samples of 16 bits, a
      // row starts every 400 bytes in the source and every 200 in the result.
      const std::size_t native_row = width * static_cast<std::size_t>(bits / 8);
      std::uint8_t* dest = out.mutable_data();
      for (long long y = 0; y < lines; ++y) {
        unsigned char* row = block + static_cast<std::size_t>(y) * native_row;
        // Maps in place: the 8-bit results are then the first `width` bytes of the row, and only
        // those are copied. The record is private to this call, so overwriting it harms no later
        // read.
        map->map(row, width);
        std::memcpy(dest + static_cast<std::size_t>(y) * width, row, width);
      }
    }
    return out;
  }

 private:
  // The image object a selector names: None, the first; an integer, its 1-based position
  // among the image objects; a text, the first of that class, else the first whose NAME
  // it is.
  TEVTREE* select(const py::object& selector) const {
    // Needs the library lock, and the interpreter's lock as well. The node returned belongs to
    // `root_` and lives as long as the product.
    if (selector.is_none()) {
      TEVTREE* first = TevFindObject(root_.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
      if (first == nullptr) raise("ERROR - Find image object failed.");
      return first;
    }
    // Integers and texts both become text, so 2 and "2" select the same object.
    const std::string wanted = py::str(selector);
    TEVTREE* node = RyFindImageObject(root_.get(), wanted.c_str());
    if (node == nullptr) raise("no image object or qube is selected by " + wanted);
    return node;
  }

  void remove_scratch() {
    if (scratch_.empty()) return;
    // The error code form keeps a failed removal from throwing, which matters because the
    // destructor calls this. Clearing the name makes a second call do nothing.
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
    scratch_.clear();
  }

  std::string path_;
  bool any_case_;
  // Empty when the product is not confined.
  std::string confine_;
  // Empty unless the file was a camera file.
  std::string scratch_;
  std::string camera_messages_;
  // Owns the nodes that select() hands out.
  Tree root_;
};

}  // namespace
}  // namespace vornex::python

PYBIND11_MODULE(vornex, m) {
  using vornex::python::Product;
  m.doc() = "Read planetary archive images (KAL labels) into numpy arrays.";
  // Must be set before any product can be opened, since raise() uses it. The class derives from
  // RuntimeError, so code that catches that catches this as well.
  vornex::python::error_type() = py::reinterpret_borrow<py::object>(PyErr_NewExceptionWithDoc(
      "vornex.Error", "A file vornex cannot read; the text is the library's messages.",
      PyExc_RuntimeError, nullptr));
  m.attr("Error") = vornex::python::error_type();
  // Runs with the module's dictionary as its globals, so the classes become attributes that
  // label() and images() can look up. convert() finds Error and converter_path there when it is
  // called, so it does not matter that converter_path is added further down. It runs the converter
  // as a separate process and so needs neither the library lock nor the modes.
  py::exec(R"PY(
import collections

class Object(dict):
    """An object or group of a label: its keywords and objects in order, by name.

    A name met twice holds a list of every value given it. ``cls`` is the class,
    ``is_group`` tells a GROUP from an OBJECT, ``units`` maps keyword names to their
    units (a list, one per element, for sequences and sets), ``pointers`` maps pointer
    keywords to a Pointer.
    """
    def __init__(self, cls, is_group):
        super().__init__()
        self.cls = cls
        self.is_group = is_group
        self.units = {}
        self.pointers = {}
    def __repr__(self):
        return f"Object({self.cls!r}, {dict.__repr__(self)})"

Pointer = collections.namedtuple("Pointer", "file location in_bytes")
Pointer.__doc__ = "Where a pointer keyword points: a file, and the record (or byte, when in_bytes) its data start at."
ImageInfo = collections.namedtuple("ImageInfo", "cls name shape bands dtype encoding")
ImageInfo.__doc__ = "An image object of a label: class, NAME, (lines, samples), bands, numpy type name, ENCODING_TYPE."

_CONVERT_OPTIONS = {
    "object": "--object", "band": "--band", "any_case": "--any-case", "stretch": "--stretch",
    "nodata": "--nodata", "palette": "--palette", "orient": "--orient", "format": "--format",
    "quality": "--quality", "max_size": "--max-size", "threads": "--threads",
    "confine": "--confine", "zan": "-m",
}

def convert(path, out, **options):
    """Converts the file `path` into the picture `out`, as `vornex -o out -if path` does.

    The keywords are the converter's options: object, band, any_case, stretch, nodata,
    palette, orient, format, quality, max_size, threads, confine, and zan (the input is a
    compressed ZAN camera file: -m). True gives a flag, False or None leaves the option
    out, anything else is the option's value. Raises vornex.Error with the converter's
    messages when it does not convert the file; the picture then does not exist.
    """
    import os, subprocess
    args = [converter_path(), "-q"]
    for key, value in options.items():
        if key not in _CONVERT_OPTIONS:
            raise TypeError(f"convert() got an unknown option {key!r}")
        if value is None or value is False:
            continue
        args.append(_CONVERT_OPTIONS[key])
        if value is not True:
            args.append(str(value))
    args += ["-o", os.fspath(out), "-if", os.fspath(path)]
    run = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True)
    if run.returncode != 0:
        text = run.stderr.decode("utf-8", "replace").strip()
        raise Error(f"{text or 'the file was not converted'} (exit code {run.returncode})")
)PY",
           m.attr("__dict__"));

  py::class_<Product>(m, "Product", "A labelled file opened by vornex.open().")
      .def_property_readonly("path", &Product::path, "The file's name.")
      .def_property_readonly("camera_messages", &Product::camera_messages,
                             "What the camera decompressor said of a camera file (else empty).")
      .def_property_readonly(
          "label", &Product::label,
          "The label after structure expansion, as nested vornex.Object mappings.")
      .def_property_readonly("images", &Product::images, "The image objects, as vornex.ImageInfo.")
      .def("read", &Product::read, py::arg("object") = py::none(), py::arg("band") = 1,
           "The samples of one band of an image object as a (lines, samples) numpy array of their "
           "converted type.")
      .def("to_picture", &Product::to_picture, py::arg("object") = py::none(), py::arg("band") = 1,
           py::arg("stretch") = py::none(), py::arg("nodata") = false, py::arg("palette") = false,
           "The 8-bit (lines, samples) picture the converter would compress, with its picture "
           "modes: stretch (None: the converter's default), nodata (True: the label's special "
           "values; a number or a list of them: those), palette.");

  m.def(
      "converter_path",
      []() -> std::string {
        // An empty variable counts as unset. A non-empty one is returned unchecked, so a wrong
        // path shows only when convert() tries to run it.
        if (const char* env = std::getenv("VORNEX_BINARY"); env != nullptr && *env != '\0')
          return env;
        // Both paths are fixed when the module is built; the first that can be executed wins, so a
        // built program goes before an installed one.
        for (const char* candidate : {VORNEX_BUILD_BINARY, VORNEX_INSTALLED_BINARY}) {
          if (::access(candidate, X_OK) == 0) return candidate;
        }
        // A bare name leaves the search of the PATH to subprocess.
        return "vornex";
      },
      "The vornex program convert() runs: $VORNEX_BINARY, else the one built or installed "
      "with this module, else vornex on the PATH.");
  m.def(
      "open",
      [](const py::object& path, bool any_case, bool zan, const py::object& confine) {
        // os.fspath accepts strings and path objects such as pathlib.Path and raises TypeError for
        // other types, before a product is made. None for `confine` becomes an empty text, which
        // the product takes as no confinement.
        const py::module_ os = py::module_::import("os");
        return std::make_unique<Product>(
            py::str(os.attr("fspath")(path)), any_case, zan,
            confine.is_none() ? std::string() : std::string(py::str(os.attr("fspath")(confine))));
      },
      py::arg("path"), py::arg("any_case") = false, py::arg("zan") = false,
      py::arg("confine") = py::none(),
      "Opens a labelled file: its label and its images. A compressed ZAN camera file (zan=True, "
      "or a .imq file naming the spacecraft, as the converter tells them) is decompressed first. "
      "any_case reads labels in any case; confine=DIR refuses every file outside DIR.");
}
