// The encoding histogram of an HFD-compressed image: finding it beside the image and
// reading its counts through a conversion plan into host 4-byte integers.
#include <cstdint>
#include <cstring>
#include <memory>

#include "access/detail/access_util.h"
#include "access/detail/owners.h"
#include "access/ry.h"
#include "common/confine.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "convert/convert.h"
#include "decoders/hfd.h"

namespace {

using vornex::FileNames;
using vornex::PlanHandle;
using vornex::StreamHandle;

}  // namespace

// Locates the histogram that goes with an image in the label tree and loads a histogram's counts
// into memory. The search needs only the label, while the read opens the data file, builds a
// conversion plan on a private copy of the label and feeds the stream through that plan piece by
// piece into one block. The block and the label copy then leave together in a new RY_Object. A
// null result means nothing was found or the read failed before any count was converted.
static TEVTREE* ry_find_encoding_histogram(TEVTREE* image_node) {
  constexpr const char* kProc = "RyFindEncodingHistogram";
  if (image_node == nullptr || RyGetObjectClass(image_node) != RY_IMAGE) {
    vornex::report("%s: input node must be an IMAGE.", kProc);
    return nullptr;
  }
  if (image_node->parent == nullptr) {
    vornex::report("%s: couldn't find HFD decoding HISTOGRAM.", kProc);
    return nullptr;
  }
  // Candidates are the image's siblings, scanned from the parent's first child, so a histogram
  // placed before the image is found too. The first match in label order wins.
  for (TEVTREE* node = image_node->parent->first_child; node != nullptr; node = node->right) {
    if (RyGetObjectClass(node) != RY_HISTOGRAM) continue;
    std::int32_t items = 0;
    // A histogram without a readable ITEMS, or with 510 or fewer, is passed over; 511 is the
    // smallest count accepted.
    if (RyKwdValuetoLong("ITEMS", node, &items) != 0 || items <= 510) continue;
    const bool named = TevFindKeyword(node, "NAME", "*ENCOD*", 0, TEV_SCOPE_THIS_OBJECT) != nullptr;
    const bool classed =
        node->object_class != nullptr && vornex::access::names_symbol(node->object_class, "ENCOD");
    if (named || classed) return node;
  }
  return nullptr;
}

TEVTREE* RyFindEncodingHistogram(TEVTREE* image_node) {
  return vornex::public_call("RyFindEncodingHistogram", nullptr,
                             [&] { return ry_find_encoding_histogram(image_node); });
}

static RY_Object* ry_read_histogram(TEVTREE* histogram_node) {
  constexpr const char* kProc = "RyReadHistogram";
  using vornex::report;
  if (histogram_node == nullptr || RyGetObjectClass(histogram_node) != RY_HISTOGRAM) {
    report("%s: input TEVTREE node is not a HISTOGRAM object.", kProc);
    return nullptr;
  }
  const vornex::confine::Naming naming(vornex::access::pointer_name(histogram_node).c_str());
  FileNames names;
  std::int32_t record_type = 0;
  std::int32_t record_bytes = 0;
  std::int32_t file_records = 0;
  std::int32_t file_offset = 0;
  std::int32_t src_format = 0;
  if (RyGetFileKeywords(histogram_node, &names.label_filename, &names.data_filename, &record_type,
                        &record_bytes, &file_records, &file_offset, &src_format) != 0) {
    return nullptr;
  }
  // The profile holds separate target formats for ASCII and binary sources, so the source format
  // picks which one applies.
  const int dst_format = src_format == RY_ASCII_INTERCHANGE ? Ry_profile.ascii_src_dst_format
                                                            : Ry_profile.binary_src_dst_format;

  // Normalizing, planning and the later label update all change the tree, so they work on a
  // duplicate and leave the caller's node alone.
  PlanHandle copy(RyDuplicateTree(histogram_node, 6));
  RyNormalizeObjectKeywords(copy.get());
  if (RylCreateSDT(copy.get(), src_format) == nullptr || copy->app_slot1 == nullptr) {
    report("%s: CreateSDT returned error.", kProc);
    return nullptr;
  }
  const auto* plan = static_cast<const SDT_node*>(copy->app_slot1);
  // Multiplied in 64 bits so the range check below sees the true product: 511 repetitions of a
  // 4-byte item give 2044 bytes.
  const std::int64_t size = std::int64_t{plan->dst.size} * plan->total_repetitions;
  if (size <= 0 || size > INT32_MAX) {
    report("%s: CreateSDT returned error.", kProc);
    return nullptr;
  }
  vornex::RyOwned<unsigned char> block(static_cast<unsigned char*>(RyMalloc(size)));
  if (!block) vornex::die_reported(vornex::format("%s: RyMalloc failed! Out of memory!", kProc));
  std::memset(block.get(), dst_format == RY_ASCII_INTERCHANGE ? ' ' : 0,
              static_cast<std::size_t>(size));

  StreamHandle stream(
      RylOpenStream(names.data_filename, record_type, record_bytes, file_records, "r"));
  if (!stream) {
    report("%s: RylOpenStream returned error.", kProc);
    return nullptr;
  }
  unsigned char* piece = nullptr;
  std::int32_t piece_bytes = 0;
  // Only this first read names file_offset; later ones pass -1 to carry on from the current
  // position. Failing here returns null, as nothing has been converted yet.
  if (RylReadStream(stream.get(), 0, &piece, file_offset, &piece_bytes) != 0) {
    report("%s: RylReadStream returned error, aborting.", kProc);
    return nullptr;
  }
  // Conversion runs on a separate stripped tree, so the copy stays whole for the result's label.
  PlanHandle processing(RylStripSDT(copy.get()));
  TEVTREE* leaf = RylInitSDT(processing.get(), block.get());
  if (leaf == nullptr) {
    report("%s: CreateSDT returned error.", kProc);
    return nullptr;
  }
  // A return of 1 ends the conversion. Until then leaf keeps the place in the plan between pieces,
  // so an item may be spread over several reads.
  while (RylProcessSDT(piece, piece_bytes, &leaf) != 1) {
    if (RylReadStream(stream.get(), 0, &piece, -1, &piece_bytes) != 0) {
      // The counts read so far are kept; the rest stay zero.
      report("%s: RylReadStream returned error, aborting.", kProc);
      break;
    }
  }
  stream.reset();
  processing.reset();
  RylUpdateLabelFromSDT(copy.get(), dst_format);

  RY_Object* object = RyNewRyObject();
  // Releasing both owners hands the label and block to the object; without it they would be freed
  // on return.
  object->tevtree = copy.release();
  object->data_ptr = block.release();
  object->size = size;
  object->stream_id = nullptr;
  object->is_in_memory = 1;
  object->appl1 = nullptr;
  object->profile = Ry_profile;
  return object;
}

RY_Object* RyReadHistogram(TEVTREE* histogram_node) {
  return vornex::public_call("RyReadHistogram", nullptr,
                             [&] { return ry_read_histogram(histogram_node); });
}
