// Regular expressions: a backtracking engine that compiles a pattern, under
// a set of syntax options, into a compact byte program and interprets it
// against text that may be split over two buffers.  Three interfaces sit on
// top: the traditional one (process-wide syntax, caller's buffer), a
// one-pattern convenience one with a hidden buffer, and a POSIX-style one.
//
// The names live in this namespace because the C library declares functions
// and types with similar ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libtesk {

// --- Syntax options --------------------------------------------------------

using regex_syntax_bits = std::uint32_t;

// Inside brackets a backslash quotes the next character.
inline constexpr regex_syntax_bits RX_LIST_ESCAPES = 0x1;
// + and ? are operators only after a backslash; plain ones are literal.
inline constexpr regex_syntax_bits RX_BACKSLASH_PLUS_QM = 0x2;
// [:name:], [=c=] and [.c.] inside brackets.
inline constexpr regex_syntax_bits RX_CHAR_CLASSES = 0x4;
// ^ and $ are anchors wherever they stand.
inline constexpr regex_syntax_bits RX_FREE_ANCHORS = 0x8;
// A repetition operator with nothing before it is ignored, not literal.
inline constexpr regex_syntax_bits RX_FREE_OPS = 0x10;
// A repetition operator with nothing before it is an error.
inline constexpr regex_syntax_bits RX_BAD_OPS_INVALID = 0x20;
// . matches a newline.
inline constexpr regex_syntax_bits RX_DOT_NEWLINE = 0x40;
// . does not match a NUL byte.
inline constexpr regex_syntax_bits RX_DOT_NOT_NUL = 0x80;
// A negated bracket list never matches a newline.
inline constexpr regex_syntax_bits RX_NEGATED_LIST_NOT_NEWLINE = 0x100;
// {m,n} intervals.
inline constexpr regex_syntax_bits RX_INTERVALS = 0x200;
// No +, ? or alternation at all: they are literal.
inline constexpr regex_syntax_bits RX_LIMITED_OPS = 0x400;
// A newline in the pattern separates alternatives.
inline constexpr regex_syntax_bits RX_NEWLINE_ALT = 0x800;
// { and } delimit intervals without a backslash.
inline constexpr regex_syntax_bits RX_PLAIN_BRACES = 0x1000;
// ( and ) group without a backslash.
inline constexpr regex_syntax_bits RX_PLAIN_PARENS = 0x2000;
// A backslash and a digit is the literal digit.
inline constexpr regex_syntax_bits RX_NO_BACKREFS = 0x4000;
// | alternates without a backslash.
inline constexpr regex_syntax_bits RX_PLAIN_VBAR = 0x8000;
// A range whose end sorts before its start is an error.
inline constexpr regex_syntax_bits RX_NO_EMPTY_RANGES = 0x10000;
// A close-group with no open group is literal.
inline constexpr regex_syntax_bits RX_STRAY_RPAREN_ORDINARY = 0x20000;
// The first complete match wins instead of the longest.
inline constexpr regex_syntax_bits RX_NO_POSIX_BACKTRACKING = 0x40000;
// The backslash forms of w W < > b B ` ' are literal characters.
inline constexpr regex_syntax_bits RX_NO_EXTENSION_OPS = 0x80000;
// An invalid interval is literal text instead of an error.
inline constexpr regex_syntax_bits RX_BAD_INTERVAL_LITERAL = 0x200000;

// The presets of the POSIX interface.
inline constexpr regex_syntax_bits RX_SYNTAX_POSIX_BASIC = 0x102C6;
inline constexpr regex_syntax_bits RX_SYNTAX_POSIX_EXTENDED = 0x3B2FC;
inline constexpr regex_syntax_bits RX_SYNTAX_POSIX_BASIC_NEWLINE = 0x10386;
inline constexpr regex_syntax_bits RX_SYNTAX_POSIX_EXTENDED_NEWLINE = 0x3B3BC;

// --- Error codes -------------------------------------------------------------

enum regex_error_code : int {
  REGEX_OK = 0,
  REGEX_NOMATCH = 1,
  REGEX_BADPAT = 2,
  REGEX_ECOLLATE = 3,
  REGEX_ECTYPE = 4,
  REGEX_EESCAPE = 5,
  REGEX_ESUBREG = 6,
  REGEX_EBRACK = 7,
  REGEX_EPAREN = 8,
  REGEX_EBRACE = 9,
  REGEX_BADBR = 10,
  REGEX_ERANGE = 11,
  REGEX_ESPACE = 12,
  REGEX_BADRPT = 13,
  REGEX_EEND = 14,
  REGEX_ESIZE = 15,
  REGEX_ERPAREN = 16,
};

// --- The compiled program ------------------------------------------------

// Operation codes.  Jump offsets are 16-bit signed little-endian numbers
// relative to the byte after the offset; counts are 16-bit little endian.
enum regex_opcode : unsigned char {
  RX_OP_NO_OP = 0,
  RX_OP_SUCCEED,                      // accept at once
  RX_OP_EXACTN,                       // count n, then n literal bytes
  RX_OP_ANYCHAR,
  RX_OP_CHARSET,                      // length L (0-32), then an L-byte bitmap
  RX_OP_CHARSET_NOT,
  RX_OP_START_MEMORY,                 // group number, inner group count
  RX_OP_STOP_MEMORY,                  // group number, inner group count
  RX_OP_DUPLICATE,                    // group number
  RX_OP_BEGLINE,
  RX_OP_ENDLINE,
  RX_OP_BEGBUF,
  RX_OP_ENDBUF,
  RX_OP_JUMP,                         // offset
  RX_OP_JUMP_PAST_ALT,                // offset
  RX_OP_ON_FAILURE_JUMP,              // offset
  RX_OP_ON_FAILURE_KEEP_STRING_JUMP,  // offset
  RX_OP_POP_FAILURE_JUMP,             // offset
  RX_OP_MAYBE_POP_JUMP,               // offset
  RX_OP_DUMMY_FAILURE_JUMP,           // offset
  RX_OP_PUSH_DUMMY_FAILURE,
  RX_OP_SUCCEED_N,                    // offset, count
  RX_OP_JUMP_N,                       // offset, count
  RX_OP_SET_NUMBER_AT,                // offset, value
  RX_OP_WORDCHAR,
  RX_OP_NOTWORDCHAR,
  RX_OP_WORDBEG,
  RX_OP_WORDEND,
  RX_OP_WORDBOUND,
  RX_OP_NOTWORDBOUND,
};

// Values of regex_pattern_buffer::regs_allocated.
enum : unsigned {
  REGEX_REGS_UNALLOCATED = 0,  // the matcher allocates the registers
  REGEX_REGS_REALLOCATE = 1,   // the matcher may grow them
  REGEX_REGS_FIXED = 2,        // the caller fixed their number
};

struct regex_pattern_buffer {
  unsigned char *buffer;  // the program, from malloc, owned
  std::size_t allocated;  // bytes allocated for buffer
  std::size_t used;       // bytes of program
  regex_syntax_bits syntax;
  char *fastmap;             // optional 256-byte first-character table, owned
  unsigned char *translate;  // optional 256-byte character map (case folding), owned
  std::size_t re_nsub;       // number of parenthesised groups
  unsigned can_be_null : 1;     // the program can match the empty string
  unsigned regs_allocated : 2;  // one of REGEX_REGS_*
  unsigned fastmap_accurate : 1;
  unsigned no_sub : 1;          // the caller wants no group positions
  unsigned not_bol : 1;         // the subject's start is not a line start
  unsigned not_eol : 1;         // the subject's end is not a line end
  unsigned newline_anchor : 1;  // ^ and $ also match after and before newlines
};

// Match registers: register 0 is the whole match, register i group i; -1 in
// both arrays for a group that did not take part.  Arrays come from malloc.
struct regex_registers {
  unsigned num_regs;
  std::int32_t *start;
  std::int32_t *end;
};

// One group's span in the POSIX interface.
struct regex_match_offsets {
  std::int32_t rm_so;
  std::int32_t rm_eo;
};

// POSIX compile flags.
inline constexpr int REGEX_EXTENDED = 1;
inline constexpr int REGEX_ICASE = 2;
inline constexpr int REGEX_NEWLINE = 4;
inline constexpr int REGEX_NOSUB = 8;
// POSIX execute flags.
inline constexpr int REGEX_NOTBOL = 1;
inline constexpr int REGEX_NOTEOL = 2;

// --- Compiler and matcher --------------------------------------------------

// Compiles LENGTH bytes of PATTERN under SYNTAX into BUFFER; 0 or an error
// code.  The caller sets regs_allocated, no_sub, newline_anchor, translate
// and fastmap beforehand; the buffer keeps its memory even on failure.
int regex_compile_program(const char *pattern, std::size_t length, regex_syntax_bits syntax,
                          regex_pattern_buffer *buffer);

// Fills BUFFER's fastmap; 0, or -2 when the walk runs out of room.
int regex_build_fastmap(regex_pattern_buffer *buffer);

// The offset of the first match starting at START, START+1, ... START+RANGE
// (downwards for a negative RANGE), -1 for none, -2 for an internal
// failure.  The subject is STRING1 followed by STRING2; nothing at or past
// offset STOP is consumed.
int regex_search_two(regex_pattern_buffer *buffer, const char *string1, int size1,
                     const char *string2, int size2, int start, int range,
                     regex_registers *regs, int stop);
int regex_search(regex_pattern_buffer *buffer, const char *string, int size, int start, int range,
                 regex_registers *regs);

// The length of the match anchored at START, -1, or -2.
int regex_match_two(regex_pattern_buffer *buffer, const char *string1, int size1,
                    const char *string2, int size2, int start, regex_registers *regs, int stop);
int regex_match(regex_pattern_buffer *buffer, const char *string, int size, int start,
                regex_registers *regs);

// The most failure points a match may keep (in units of 19 stack items)
// before it gives up with -2.
extern int regex_failure_limit;
// Matcher steps allowed from one starting position before the match fails
// with -2; 0 or less means no limit.
extern long regex_step_limit;

// --- Traditional interface -------------------------------------------------

// Sets the process-wide syntax and returns the previous one (initially 0).
regex_syntax_bits regex_set_syntax(regex_syntax_bits syntax);

// Compiles with the process-wide syntax, ^ and $ also at newlines, group
// positions wanted; NULL or the error text.
const char *regex_compile_buffer(const char *pattern, std::size_t length,
                                 regex_pattern_buffer *buffer);

// Hands the matcher COUNT caller-made register pairs to reuse (and grow), or
// with COUNT 0 lets it allocate its own.
void regex_set_registers(regex_pattern_buffer *buffer, regex_registers *regs, unsigned count,
                         std::int32_t *starts, std::int32_t *ends);

// --- One-pattern interface -------------------------------------------------

// Compiles PATTERN into the hidden buffer; NULL or the error text.  NULL
// keeps the previous pattern, or fails when there is none.
const char *regex_compile_static(const char *pattern);
// 1 when the hidden pattern matches somewhere in STRING, else 0.
int regex_match_static(const char *string);

// --- POSIX-style interface -------------------------------------------------

// 0 or an error code; BUFFER must later be released with regex_posix_free.
int regex_posix_compile(regex_pattern_buffer *buffer, const char *pattern, int flags);
// 0 when STRING matches, 1 when not.  With group positions wanted and COUNT
// above 0, OFFSETS receives COUNT pairs.
int regex_posix_execute(const regex_pattern_buffer *buffer, const char *string, std::size_t count,
                        regex_match_offsets *offsets, int flags);
// Copies CODE's text (truncated to SIZE - 1 bytes and a NUL) and returns its
// full length with the NUL.
std::size_t regex_error_text(int code, const regex_pattern_buffer *buffer, char *text,
                             std::size_t size);
// Frees the program, fastmap and translate table of any pattern buffer.
void regex_posix_free(regex_pattern_buffer *buffer);

}  // namespace libtesk
