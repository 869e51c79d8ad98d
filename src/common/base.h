// The ground floor every library of vornex stands on: the memory wrappers through which
// blocks are taken and given back, the library-wide message stream, and the two hooks by
// which a program that calls the libraries receives their messages and learns of exhausted
// memory.
//
// Global state: the message stream, the message handler with its context and the
// out-of-memory handler with its context are process-wide, as are the libraries' own
// tables and buffers (the label library's suppress flag, the conversion engine's buffers
// and statistics, the GIF reader's LZW state, the camera decompressor's trees, the
// Clementine decoder's tables). The libraries take no lock: they are not safe to call from
// two threads at once, and the handlers are set once, before the first call that may use
// them.
#ifndef VORNEX_COMMON_BASE_H
#define VORNEX_COMMON_BASE_H

#include <cstdint>
#include <cstdio>

// The functions have C linkage: C programs call them through <vornex/vornex.h>.
extern "C" {

// ---- Memory and messages ----
// A new block of `size` bytes, or null when size < 1 or the allocator fails.
void* RyMalloc(std::int64_t size);
// The resized block (contents kept), or null with nothing done.
void* RyRealloc(void* block, std::int64_t current_size, std::int64_t new_size);
void RyFree(void* block);
// Writes the text and a line end to the message stream (standard error by default).
int RyReportError(const char* message);
int RySetMessageStream(const char* file_name, std::FILE* stream);
// The stream messages go to now (standard error until one is chosen).
std::FILE* RyMessageStream();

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

}  // extern "C"

#endif  // VORNEX_COMMON_BASE_H
