/* The C face of vornex: the label library, the object access library, the memory
 * wrappers, the message stream and the program's hooks, for C (C99 and later) and C++
 * programs. The records, constants and functions are those of common/base.h, label/tev.h
 * and access/ry.h, which C++ programs get from here; see those headers for what each
 * function returns and who owns it. Link with pkg-config's vornex (or CMake's
 * vornex::vornex). The libraries keep process-wide state and are not safe to call from two
 * threads at once (common/base.h).
 */
#ifndef VORNEX_VORNEX_H
#define VORNEX_VORNEX_H

#ifdef __cplusplus

#include "access/ry.h"
#include "common/base.h"
#include "label/tev.h"

#else /* C */

#include <stdint.h>
#include <stdio.h>

/* ==== Memory, messages and the program's hooks (common/base.h) ==== */

// ---- Memory and messages ----
// A new block of `size` bytes, or null when size < 1 or the allocator fails.
void* RyMalloc(int64_t size);
// The resized block (contents kept), or null with nothing done.
void* RyRealloc(void* block, int64_t current_size, int64_t new_size);
void RyFree(void* block);
// Writes the text and a line end to the message stream (standard error by default).
int RyReportError(const char* message);
int RySetMessageStream(const char* file_name, FILE* stream);

// ---- Hooks for programs that call the libraries ----

// Receives one message: `text` is the whole report without its final line end (it may
// hold line ends of its own) and is valid only during the call.
typedef void (*vornex_message_handler)(void* context, const char* text);

// From now on every report (RyReportError, and so every message of the object access
// library, the conversion, the decoders and the converter) goes to `handler` with
// `context` instead of to the message stream. A null handler gives the reports back to the
// message stream (RySetMessageStream). The label library's syntax messages and the camera
// decompressor's texts keep their own streams.
void vornex_set_message_handler(vornex_message_handler handler, void* context);

// Told that memory is exhausted where the libraries cannot go on: `text` is the message the
// default handling shows ("I'm out of memory and I can't get up!" for a failed text copy,
// "<operation>: RyMalloc failed! Out of memory!" and the like for the libraries' own
// records and buffers), valid only during the call.
typedef void (*vornex_out_of_memory_handler)(void* context, const char* text);

// From now on exhausted memory calls `handler` with `context` instead of showing the text.
// The handler is where the program takes over: it may save what it holds, tell its user
// in its own way and end the process with its own status. When it returns, the operation
// is abandoned and the program keeps control:
// - the public function it called releases everything the operation had taken, reports
//   the same text once through RyReportError (the message handler or the message stream;
//   no other message follows it) and gives its usual failure value: null from the
//   functions that give a pointer (TevNewObject, TevCopyObject, TevParseLabelFile,
//   TevParseLabelString, TevParseFile, TevExpandLabelFile, TevSplitIncluded,
//   RyParseLabelFile, RyReadImage, RyReadHistogram, RyOpenImage, RyReadPartialImage,
//   RyDuplicateTree, RyNewRyObject, RylOpenStream, ...), 1 from the statuses where 1 is
//   failure (RyGetFileKeywords, RyStrtoKwdValue, RySequencetoStrArray, ...), -1 from
//   RylReadStream and RylSeek, 0 from RyReadImagePixels; the label checks and
//   TevPrintLabel give nothing and simply return;
// - what the program passed in stays its own and whole: a keyword whose value could not
//   be replaced keeps its old value, and a tree given to TevExpandLabelFile keeps the
//   statements grafted before memory ran out (release it as usual); only the functions
//   that cut statements out by design (TevSplitIncluded, TevPrintLabel writing structure
//   and catalog files back) may have released some of the included statements;
// - the process goes on, and later calls work as before.
// No C++ exception leaves a function of this header: memory exhausted inside the standard
// library's containers is handled in the same way, with the text "<function>: out of
// memory!" naming the function the program called. A null handler restores the default:
// a failed text copy prints its text and a line end on standard output, the other cases
// report theirs through RyReportError, and the process ends with exit status 1.
void vornex_set_out_of_memory_handler(vornex_out_of_memory_handler handler, void* context);

// ---- Confining the files the libraries read ----

// From now on every file the libraries open for reading (a label; the data, structure,
// catalog and histogram files its pointers name; a camera file and the file decompressed
// from it) must resolve, with its links followed, to an ordinary file inside `folder`.
// Names are looked up as before (beside the label, in the working folder, under the other
// spellings tried), and each name that exists is checked: one that resolves outside the
// folder, or to a device, a fifo, a socket or a folder, is refused before it is opened.
// A refusal is reported in one line through RyReportError ("Refused to open the ^IMAGE
// file /etc/passwd: it lies outside /srv/in"; the label itself is "the input file"),
// counted, and told to the refusal handler; the operation then fails as for a file that
// cannot be opened. A file swapped for a link or another file while it is opened is
// refused too. Files written are not confined. 0 on success; -1 with errno set (and the
// confinement unchanged) when `folder` cannot be resolved to a folder. A null folder ends
// the confinement. Setting or ending it starts the count of refusals again at 0.
int vornex_set_confine_root(const char* folder);
// The resolved confining folder, or null when none is set; valid until the next
// vornex_set_confine_root.
const char* vornex_confine_root(void);
// Refusals since the confining folder was last set.
unsigned long vornex_confine_refusals(void);

// Receives one refusal: `text` is the line reported, valid only during the call. The
// handler may end the process (the converter ends with exit code 22); when it returns, the
// operation that met the file fails.
typedef void (*vornex_refusal_handler)(void* context, const char* text);
// From now on each refusal calls `handler` with `context`; null: none.
void vornex_set_refusal_handler(vornex_refusal_handler handler, void* context);

/* ==== The label library (label/tev.h) ==== */

typedef struct TEVKWD TEVKWD;
typedef struct TEVTREE TEVTREE;

// An object node. The root of a parsed label has the class "ROOT".
struct TEVTREE {
  char* object_class;
  char* comment_before;
  char* line_comment;
  char* comment_before_end;
  char* end_line_comment;
  char* source_file;
  void* app_slot1;  // the conversion plan node of the object, when one is built
  void* app_slot2;
  int16_t is_group;
  uint32_t depth;
  int32_t source_line;
  int32_t child_statements;
  TEVTREE* parent;
  TEVTREE* left;
  TEVTREE* right;
  TEVTREE* first_child;
  TEVTREE* last_child;
  TEVKWD* first_kwd;
  TEVKWD* last_kwd;
};

// A keyword node.
struct TEVKWD {
  char* name;
  char* source_file;
  char* value;
  uint32_t value_length;
  char* comment_before;
  char* line_comment;
  void* app_slot1;
  void* app_slot2;
  int16_t is_pointer;
  int16_t is_list;
  int32_t source_line;
  TEVTREE* parent;
  TEVKWD* left;
  TEVKWD* right;
};

// Walk scopes.
enum { TEV_SCOPE_SUBTREE = 0 };
enum { TEV_SCOPE_TO_END = 1 };
enum { TEV_SCOPE_CHILDREN = 2 };
enum { TEV_SCOPE_SIBLINGS = 3 };
enum { TEV_SCOPE_THIS_OBJECT = 4 };

// Value kind codes.
enum { TEV_KIND_UNKNOWN = 0 };
enum { TEV_KIND_INTEGER = 1 };
enum { TEV_KIND_REAL = 2 };
enum { TEV_KIND_SYMBOL = 3 };
enum { TEV_KIND_TEXT = 4 };
enum { TEV_KIND_DATE = 5 };
enum { TEV_KIND_DATE_TIME = 6 };
enum { TEV_KIND_SEQUENCE = 7 };
enum { TEV_KIND_SET = 8 };

// ---- Tree construction, linking, release, access, walk and search ----
// Every operation accepts null arguments and then does nothing and returns null (or 0).
// New nodes hold their own copies of the texts given (null stays null) and are released
// with TevFreeTree or TevFreeKeyword; texts returned by accessors point into the tree.
// Nodes made by the parser, and keyword copies of them, share one block among them for
// the source file name and for an empty comment: those texts are read-only, and are
// replaced through the library (TevSetSourceFile), never released one by one. A node's
// name, value and class are always its own.
TEVTREE* TevNewObject(const char* object_class, const char* comment_before,
                      const char* line_comment, const char* comment_before_end,
                      const char* end_line_comment, const char* source_file, int16_t is_group,
                      int32_t source_line);
TEVKWD* TevNewKeyword(const char* name, const char* value, const char* comment_before,
                      const char* line_comment, const char* source_file, int32_t source_line);
TEVTREE* TevCopyObject(const TEVTREE* object);
TEVKWD* TevCopyKeyword(const TEVKWD* keyword);

// The paste operations link without cutting (cut first) and recompute depths; pasting
// beside a node without parent links nothing and returns null.
TEVTREE* TevPasteObject(TEVTREE* node, TEVTREE* parent);
TEVTREE* TevPasteObjectBefore(TEVTREE* node, TEVTREE* old_node);
TEVTREE* TevPasteObjectAfter(TEVTREE* node, TEVTREE* old_node);
TEVTREE* TevCutObject(TEVTREE* node);
TEVKWD* TevPasteKeyword(TEVKWD* keyword, TEVTREE* object);
TEVKWD* TevPasteKeywordBefore(TEVKWD* keyword, TEVKWD* old_keyword);
TEVKWD* TevPasteKeywordAfter(TEVKWD* keyword, TEVKWD* old_keyword);
TEVKWD* TevCutKeyword(TEVKWD* keyword);

// Releases the node, everything below it and its right siblings (cut a non-root first).
TEVTREE* TevFreeTree(TEVTREE* object);
TEVTREE* TevFreeAllKeywords(TEVTREE* object);
TEVKWD* TevFreeKeyword(TEVKWD* keyword);

char* TevGetObjectClass(const TEVTREE* object);
int32_t TevCountChildren(const TEVTREE* object);
TEVKWD* TevGetFirstKeyword(const TEVTREE* object);
TEVKWD* TevGetNextKeyword(const TEVKWD* keyword);
char* TevGetKeywordName(const TEVKWD* keyword);
char* TevGetKeywordValue(const TEVKWD* keyword);
char* TevGetLabelVersion(TEVTREE* object);

TEVTREE* TevNextInWalk(TEVTREE* node, uint32_t bounding_depth);
TEVTREE* TevNextObject(TEVTREE* node, uint32_t bounding_depth, int16_t* scope);
TEVTREE* TevFindObject(TEVTREE* start, const char* class_pattern, const char* keyword_name,
                       const char* keyword_value, uint32_t position, int16_t scope);
TEVKWD* TevFindKeyword(TEVTREE* start, const char* keyword_name, const char* keyword_value,
                       uint32_t position, int16_t scope);
int16_t TevWildcardMatch(const char* pattern, const char* text);
TEVTREE* TevSetLevels(TEVTREE* node);

// ---- Reading modes ----
// Any case: while set (non-zero), the parser takes OBJECT, GROUP, END_OBJECT, END_GROUP and
// END in any mix of upper and lower case, and TevWildcardMatch with every search built on
// it (TevFindObject, TevFindKeyword, the keyword helpers) compares names, classes and
// values without regard to the case of ASCII letters; the object access library tests the
// symbolic values it reads (record types, sample and data types, interchange formats, the
// label version, the encoding histogram's class) the same way. The tree keeps every text
// as written. Off by default. Process-wide; returns the previous setting.
int16_t TevSetAnyCase(int16_t any_case);
int16_t TevGetAnyCase(void);
// Lenient checks: while set, the syntax checks pass over a keyword name of two identifiers
// joined by one colon (ORB:TDI), a line break before a comma inside a set or sequence, and
// a time of day without a date (12:00, 12:00:45, 15:24:12Z). Off by default. Returns the
// previous setting.
int16_t TevSetLenientChecks(int16_t lenient);

// ---- Parser ----
// The root (class "ROOT") of the parsed and expanded tree, owned by the caller (release
// with TevFreeTree), or null when the label cannot be read or holds no line. A text given
// to TevParseLabelString is used up: its line ends are overwritten.
TEVTREE* TevParseLabelFile(const char* label_file, const char* message_file, int16_t expand_flags,
                           int16_t suppress_messages);
TEVTREE* TevParseLabelString(char* label_text, const char* message_file, int16_t expand_flags,
                             int16_t suppress_messages);
TEVTREE* TevParseFile(const char* label_file, FILE* label_stream, char* label_text,
                      const char* message_file, int16_t suppress_messages, int16_t end_optional);
// One parse, with everything it includes, builds at most 1,000,000 keywords and objects
// whose own texts take at most 64 MiB, and reads at most 16 MiB of each label file; the
// tree is then given as far as it got. The first limit that cut the last parse short (a
// TevExpandLabelFile of the tree it gave counts as part of it), as a text such as "the
// label tree has reached its limit of 1000000 keywords and objects", owned by the library
// and valid until the next parse; null when nothing was cut.
const char* TevGetParseLimit(void);

// ---- Value kinds and pointer values ----
uint16_t TevDataKind(const char* text);
uint16_t TevGetKeywordValueKind(const TEVKWD* keyword);
// A new text (owned by the caller, release with RyFree) naming the pointer's file: a
// quoted name, a name written without quotes, or the keyword's own source file for a bare
// number. Sets the start location (1 when none is written) and its type (1 bytes,
// 0 records). Null, with the outputs untouched, for a null keyword or value.
char* TevGetFileName(const TEVKWD* keyword, uint32_t* start_location, int16_t* location_type);

// ---- Structure and catalog expansion ----
// Grafts the files named by "^*STRUCTURE" (flag 1) and "^*CATALOG" (flag 2) pointers into
// the tree in place; returns the same root. A pass stops, with a message, after 1,000
// included files or 64 MiB of included text, so files that include themselves end, and
// the expansion stops when the tree reaches the limits of a parse (TevGetParseLimit).
TEVTREE* TevExpandLabelFile(TEVTREE* root, const char* message_file, int16_t expand_flags,
                            int16_t suppress_messages);
// New texts (owned by the caller, release with RyFree) holding a path that opens for
// reading, or null.
char* TevLocateFile(const char* file_name, const char* label_file, const char* pointer_pattern);
char* TevTryFileName(const char* folder, const char* file_name);
const char* TevPathTail(const char* path);
// An open stream (the caller closes it) at the start location, or null.
FILE* TevOpenFileAt(const char* file_name, uint32_t start_location, int16_t location_type);

// ---- Statement completion, syntax checks and messages ----
// 1 when the statement's value (after its first "=") is complete: a bracketed value whose
// braces and parentheses balance, a quoted text with an even number of double quotes, or
// any other value; 0 otherwise. 1 for a null statement.
int16_t TevValueComplete(const char* statement);

// The message destination: `stream` when given; else, unless messages are suppressed, the
// file `message_file` opened for appending; else standard output. The caller closes a
// file this opened (anything that is neither `stream` nor standard output).
FILE* TevOpenMessageFile(const char* message_file, FILE* stream);
// Writes one message, prefixed with " Line %d -- " when line_number is not 0 and wrapped
// at 75 columns; nothing while messages are suppressed. Returns 0.
int TevPrintMessage(const char* message_file, FILE* stream, int32_t line_number,
                    const char* message);
// Writes the text as given, unless messages are suppressed. Returns 0.
int TevPrintText(const char* message_file, FILE* stream, const char* text);
// Takes over `text` (a block from RyMalloc, released here) and returns a new text, owned
// by the caller, wrapped to 75 columns with every line ending in "\n". Null for null.
char* TevFormatMessage(char* text);

// The checks run by the parser on each statement. Each reports through TevPrintMessage
// and trims the texts it is given in place, as noted.
// Removes trailing blanks and non-printable characters from `value`, then checks it as
// an OBJECT class identifier.
void TevCheckObject(char* value, const char* message_file, FILE* stream, int32_t line_number);
// `equals` points at the statement's first "=", or at its end when it has none.
void TevCheckEndObject(const TEVTREE* current, const char* equals, const char* value,
                       const char* message_file, FILE* stream, int32_t line_number);
// Removes trailing non-printable characters from `identifier`, then checks its form.
void TevCheckIdentifier(char* identifier, const char* label, const char* message_file, FILE* stream,
                        int32_t line_number);
// Checks a keyword statement and cuts `statement` in place down to the keyword's name.
void TevCheckKeyword(const TEVTREE* object, char* statement, char* equals, const char* value,
                     const char* message_file, FILE* stream, int32_t line_number);
// `element` is 0 for a single value, else the value's number within its list.
void TevCheckValue(const char* value, const char* message_file, FILE* stream, int32_t line_number,
                   int32_t element);
void TevCheckListElements(const char* value, const char* message_file, FILE* stream,
                          int32_t line_number);
void TevCheckValueList(const char* value, const char* message_file, FILE* stream,
                       int32_t line_number);

// ---- Label printing ----
// Printing options: write back structure files, write back catalog files, no END line.
enum { TEV_PRINT_STRUCTURES = 1 };
enum { TEV_PRINT_CATALOGS = 2 };
enum { TEV_PRINT_NO_END = 4 };

// Writes `object`, its subtree and, while their depth is above `base_depth`, its right
// siblings as label text to `stream`, or else to `output_file` (created anew). Keyword
// values are aligned, comments and blank lines kept, GROUPs written as OBJECTs and an END
// line added after a parentless node unless TEV_PRINT_NO_END is set. With
// TEV_PRINT_STRUCTURES / TEV_PRINT_CATALOGS the parts grafted in from structure / catalog
// files are first cut out of the tree, written back to the files they came from and
// released. Clears the message suppress flag. Writes "TevPrintLabel: Couldn't open output
// file!" to standard error when there is no destination.
void TevPrintLabel(TEVTREE* object, const char* output_file, FILE* stream, uint32_t base_depth,
                   int16_t options);
// Writes the keywords of `object` to `stream`, or else appends them to `file`, or else
// writes them to standard output; nothing while messages are suppressed.
void TevPrintKeywords(const TEVTREE* object, const char* file, FILE* stream);
// Cuts out of the tree the keywords following `pointer` and the children of its object
// that came from the file the pointer names, and returns them under a new root (class
// "ROOT", source_file the file they came from), owned by the caller (TevFreeTree). Null
// when there are none, and when the pointer names the file it was itself read from.
TEVTREE* TevSplitIncluded(TEVKWD* pointer);
// Replaces the node's source_file with a copy of `file_name` (null clears it).
void TevSetSourceFile(TEVTREE* object, const char* file_name);

/* ==== The object access library (access/ry.h) ==== */

typedef struct stream_id stream_id;
typedef struct image_handle image_handle;
typedef struct RY_PROFILE RY_PROFILE;
typedef struct RY_Object RY_Object;
typedef struct HFD_node HFD_node;

// The conversion profile: five signed one-byte settings, in this order.
struct RY_PROFILE {
  int8_t ascii_src_dst_format;
  int8_t binary_src_dst_format;
  int8_t dst_alignment_type;
  int8_t data_translation_profile;
  int8_t check_ASCII_writes;
};

// The object record handed back by the reading operations.
struct RY_Object {
  TEVTREE* tevtree;             // owned label copy describing data_ptr
  unsigned char* data_ptr;      // owned data block in native form
  int64_t size;                 // bytes in data_ptr
  struct stream_id* stream_id;  // open stream of an image-handle record, else null
  int32_t is_in_memory;         // 1 when data_ptr holds data read into memory
  void* appl1;                  // the image_handle of an image-handle record
  RY_PROFILE profile;           // the profile as it stood when the data was produced
};

// ---- Object records ----
RY_Object* RyNewRyObject(void);
int RyDeleteObject(RY_Object* object);

// ---- Object classes, encodings, storage and interchange codes ----
enum { RY_UNKNOWN_CLASS = 0 };
enum { RY_ALIAS = 1 };
enum { RY_ARRAY = 2 };
enum { RY_BIT_COLUMN = 3 };
enum { RY_BIT_ELEMENT = 4 };
enum { RY_COLLECTION = 5 };
enum { RY_COLUMN = 6 };
enum { RY_CONTAINER = 7 };
enum { RY_ELEMENT = 8 };
enum { RY_GAZETTEER = 9 };
enum { RY_HISTOGRAM = 10 };
enum { RY_HISTORY = 11 };
enum { RY_IMAGE = 12 };
enum { RY_PALETTE = 13 };
enum { RY_QUBE = 14 };
enum { RY_SERIES = 15 };
enum { RY_SPECTRUM = 16 };
enum { RY_TABLE = 17 };

// Image encodings (the encoding_type of RyGetImageKeywords).
enum { RY_UNKNOWN_ENCODING = 0 };
enum { RY_UNCOMPRESSED_ENCODING = 1 };
enum { RY_HFD_ENCODING = 2 };
enum { RY_PREVIOUS_PIXEL_ENCODING = 3 };
enum { RY_CLEMENTINE_ENCODING = 4 };
enum { RY_GIF_ENCODING = 5 };

// Band storage (the band_storage_type of RyGetImageKeywords); 0 is none or unknown.
enum { BAND_SEQUENTIAL = 1 };
enum { LINE_INTERLEAVED = 2 };
enum { SAMPLE_INTERLEAVED = 3 };

// Interchange formats; 0 is invalid.
enum { RY_ASCII_INTERCHANGE = 1 };
enum { RY_BINARY_INTERCHANGE = 2 };

// Table storage (RyGetTableStorageType); 0 is failure.
enum { RY_ROW_MAJOR = 1 };
enum { RY_COLUMN_MAJOR = 2 };

// RyDuplicateTree option bits.
enum { RY_DUP_NO_KEYWORDS = 1 };
enum { RY_DUP_NO_COMMENTS = 2 };
enum { RY_DUP_NO_PLANS = 4 };

// ---- Keyword helpers ----
// Keyword names are wildcard patterns looked up in the given object alone. Statuses are
// 0 for success and 1 for failure.
int32_t RyGetObjectClass(const TEVTREE* object);
// The class name of a class code, or "RY_UNKNOWN_CLASS"; static text.
const char* RyGetClassName(int32_t class_code);
int RyKwdValuetoLong(const char* keyword_name, TEVTREE* object, int32_t* value);
int RyKwdValuetoDouble(const char* keyword_name, TEVTREE* object, double* value);
// On success *value points at the keyword's value text inside the tree (not a copy).
int RyKwdValuetoStr(const char* keyword_name, TEVTREE* object, char** value);
int RyLongtoKwdValue(const char* keyword_name, TEVTREE* object, int32_t value);
int RyStrtoKwdValue(const char* keyword_name, TEVTREE* object, const char* value);
int RyDeleteKwd(const char* keyword_name, TEVTREE* object);
// The caller owns the array and each text (RyFree each entry, then the array).
int RySequencetoStrArray(const char* keyword_name, TEVTREE* object, char*** values, int32_t* count);
// The caller owns the array (RyFree).
int RySequencetoLongArray(const char* keyword_name, TEVTREE* object, int32_t** values,
                          int32_t* count);
int32_t RyGetObjectInterchangeFormat(TEVTREE* object);
// *sample_type_str points into the tree.
int RyGetImageKeywords(TEVTREE* image, int32_t* lines, int32_t* line_samples, int32_t* sample_bits,
                       char** sample_type_str, int32_t* bands, int32_t* band_storage_type,
                       int32_t* line_prefix_bytes, int32_t* line_suffix_bytes,
                       int32_t* encoding_type);
int RyGetTableKeywords(TEVTREE* table, int32_t* rows, int32_t* row_bytes, int32_t* row_prefix_bytes,
                       int32_t* row_suffix_bytes, int32_t* interchange_format,
                       int32_t* table_storage_type);
int32_t RyGetTableStorageType(TEVTREE* table);
// A new parentless copy of the node and its subtree (caller owns; TevFreeTree, or the
// plan release when it carries plan nodes); null for a null node.
TEVTREE* RyDuplicateTree(const TEVTREE* object, int32_t options);
int RyNormalizeObjectKeywords(TEVTREE* object);
// Static text: the canonical name of a data type code, or "UNK".
const char* RyTypeCodetoName(int32_t data_type);
// Strips enclosing double quotes from `name` in place; 0 when the name is unknown.
int32_t RyTypeNametoCode(char* name, int32_t interchange_format);

// ---- Record streams ----
enum { RY_UNKNOWN_RECORD_TYPE = 0 };
enum { RY_FIXED_LENGTH = 1 };
enum { RY_STREAM = 2 };
enum { RY_VARIABLE_LENGTH = 3 };
enum { RY_UNDEFINED_RECORD_TYPE = 4 };
enum { RY_GIF = 5 };

enum { RY_IS_SEEKABLE = 1 };
enum { RY_ADD_LF = 2 };

// An open record stream. Released with RylCloseStream.
struct stream_id {
  char* filename;        // owned: the name under which the file opened
  int32_t record_type;   // RY_FIXED_LENGTH ... RY_GIF
  int32_t record_bytes;  // record length (largest allowed for variable length)
  FILE* fp;              // the open file
  unsigned char* buf;    // owned record buffer of buf_siz + 20 bytes
  int32_t buf_siz;
  int64_t current_position;  // bytes, or records passed for RY_VARIABLE_LENGTH
  uint32_t flags;            // RY_IS_SEEKABLE, RY_ADD_LF
};

// A new open stream (caller owns; RylCloseStream), or null after a message.
stream_id* RylOpenStream(const char* filename, int32_t record_type, int32_t record_bytes,
                         int32_t file_records, const char* read_write_mode);
// 0 read, 1 end of file, -1 error. When *buf_ptr is null it is set to the stream's buf.
int RylReadStream(stream_id* stream, int32_t bytes_to_read, unsigned char** buf_ptr,
                  int64_t record_position, int32_t* bytes_read);
// 0 done, 1 end of file while skipping forward, -1 error.
int RylSeek(stream_id* stream, int64_t new_position);
// Closes the file and releases the descriptor; 0.
int RylCloseStream(stream_id* stream);
// A zero-filled descriptor (caller owns); memory exhausted: see
// vornex_set_out_of_memory_handler.
stream_id* RylNewStreamDescriptor(void);

// ---- Label files and file keywords ----
// The root of the label (caller owns; TevFreeTree), or null after a message.
TEVTREE* RyParseLabelFile(const char* label_file, const char* message_file, int16_t expand_flags,
                          int16_t suppress_messages);
// 1 when the label file, read with the any-case mode on (TevSetAnyCase), has an object
// whose class ends in IMAGE; else 0. `root` is the tree the label gave as spelled (or
// null), left as it is; the file is read again (quietly, never a pipe) only when that tree
// spells a class or keyword name in lower case. The mode is left as it was.
int RyAnyCaseFindsImage(const char* label_file, const TEVTREE* root);
// 0 on success, 1 on failure. The two file names are new texts owned by the caller.
int RyGetFileKeywords(TEVTREE* object, char** label_filename, char** data_filename,
                      int32_t* record_type, int32_t* record_bytes, int32_t* file_records,
                      int32_t* file_offset, int32_t* src_interchange_format);

// ---- Image reading ----
// The samples of one band (counted from 1) in native form with a label copy describing
// them (caller owns; RyDeleteObject), or null after a message.
RY_Object* RyReadImage(TEVTREE* image, int32_t band);

// ---- Image objects and qubes ----
// The image-like objects of a label are the objects whose class ends in IMAGE and the
// qubes (classes ending in QUBE: QUBE, SPECTRAL_QUBE), counted from 1 in label order,
// depth first (an object before the objects inside it, those before its next sibling).
typedef struct RY_ImageObject RY_ImageObject;

// What the label says of one image-like object. Texts point into the label tree; a
// number the label does not give (or not as a whole number) is -1.
struct RY_ImageObject {
  TEVTREE* node;             // the object
  int32_t position;          // its number, from 1
  int32_t is_qube;           // 1 for a qube, 0 for an image object
  const char* object_class;  // the class as written
  const char* name;          // the NAME value as written, or null
  int32_t lines;             // LINES, or the qube's LINE core items
  int32_t line_samples;      // LINE_SAMPLES, or the qube's SAMPLE core items
  int32_t bands;             // BANDS (1 when absent), or the qube's BAND core items
  const char* sample_type;   // SAMPLE_TYPE, or the qube's CORE_ITEM_TYPE; or null
  int32_t sample_bits;       // SAMPLE_BITS, or 8 x the qube's CORE_ITEM_BYTES
  int32_t encoding_type;     // RY_UNCOMPRESSED_ENCODING ... RY_GIF_ENCODING, 0 unknown
};

// Every image-like object below `root` in label order, in a new array (caller owns;
// RyFree) with its length; none gives a null array and 0. 0, or 1 for null arguments.
int RyListImageObjects(TEVTREE* root, RY_ImageObject** objects, int32_t* count);
// The object a selector chooses (digits only: a position from 1; else the first object of
// that class, else the first whose NAME value without its quotes is the selector), or null.
TEVTREE* RyFindImageObject(TEVTREE* root, const char* selector);
// 1 when the object is a qube (its class ends in QUBE, not in IMAGE), else 0.
int32_t RyIsQubeObject(const TEVTREE* object);
// One band (from 1) of an image object (RyReadImage) or of a qube's core, with a label
// copy describing it as an IMAGE (caller owns; RyDeleteObject), or null after a message.
RY_Object* RyReadImageObject(TEVTREE* object, int32_t band);

// ---- Encoding histograms of HFD-compressed images ----
// The encoding HISTOGRAM among the siblings of `image_node` (ITEMS above 510, NAME
// matching "*ENCOD*" or class name containing ENCOD), or null. The node belongs to the
// caller's tree.
TEVTREE* RyFindEncodingHistogram(TEVTREE* image_node);

// Reads the counts of `histogram_node` converted to host 4-byte integers. Returns a new
// record (release with RyDeleteObject) holding a converted label copy and the counts, or
// null after a reported error.
RY_Object* RyReadHistogram(TEVTREE* histogram_node);

// ---- Image handles ----

// The state of line and pixel access to one band of an image, held in the appl1 field of
// an image-handle record.
struct image_handle {
  int64_t file_offset;      // image start in the stream's position unit (no band offset)
  unsigned char* buf;       // owned: one converted line, or decoded previous-pixel samples
  int64_t buf_size;         // bytes of buf
  int32_t current_line;     // the line the stream delivers next (from 1)
  int32_t current_sample;   // previous pixel: the sample just after the last decoded one
  int32_t buffered_pixels;  // previous pixel: decoded samples held in buf
  int32_t lines;
  int32_t line_samples;
  int32_t bands;
  int32_t band;               // the band read, from 1
  int32_t band_storage_type;  // BAND_SEQUENTIAL ... SAMPLE_INTERLEAVED, or 0
  int8_t sample_bytes;        // SAMPLE_BITS / 8
  int8_t encoding_type;       // 1, 2 or 3
  // HFD state.
  HFD_node* hfd_tree;          // owned decoding tree
  unsigned char* line_buffer;  // owned: one decompressed source line
  int32_t line_buffer_bytes;   // bytes of line_buffer
  // Previous-pixel decoder state, carried from one record to the next.
  int16_t previous_value;     // the last decoded sample
  uint8_t escape_pending;     // an escape byte was the last byte seen
  uint8_t high_byte_pending;  // the high byte of an absolute value was the last seen
  uint8_t high_byte;          // that high byte
};

// An image-handle record for line and pixel access to one band (release with
// RyCloseImage), or null after a message. The image node's child objects are removed.
RY_Object* RyOpenImage(TEVTREE* image, int32_t band);
// The number of converted pixels available from (line, sample), both from 1, with the
// record's data_ptr pointing at that pixel; 0 on failure.
int32_t RyReadImagePixels(RY_Object* image_handle_record, int32_t line, int32_t sample);
// A new record holding the rectangle (inclusive bounds, from 1; caller owns;
// RyDeleteObject), or null after a message.
RY_Object* RyReadPartialImage(RY_Object* image_handle_record, int32_t start_line, int32_t stop_line,
                              int32_t start_sample, int32_t stop_sample);
// Releases the handle record, its label copy, the handle and its stream; 0.
int RyCloseImage(RY_Object* image_handle_record);

#endif /* __cplusplus */

#endif /* VORNEX_VORNEX_H */
