// The script scanner and parser: linker scripts, MRI-compatible scripts,
// version scripts, built-in script texts and --defsym texts become tokens
// and then statements.  Single characters are their own token codes.
#pragma once

#include <cstdint>
#include <cstdio>

// Named tokens start at 258, above every value a single character can have, so a character code
// and a token cannot clash. The values then count up by one, which makes the order of the names
// part of their meaning. Zero is not a token: callers of yylex take it as the end of the input.
enum script_token : int {
  INT = 258,
  NAME,
  LNAME,
  PLUSEQ,
  MINUSEQ,
  MULTEQ,
  DIVEQ,
  LSHIFTEQ,
  RSHIFTEQ,
  ANDEQ,
  OREQ,
  OROR,
  ANDAND,
  EQ,
  NE,
  LE,
  GE,
  LSHIFT,
  RSHIFT,
  UNARY,
  END,
  ALIGN_K,
  BLOCK,
  BIND,
  QUAD,
  SQUAD,
  LONG,
  SHORT,
  BYTE,
  SECTIONS,
  PHDRS,
  SORT,
  DATA_SEGMENT_ALIGN,
  DATA_SEGMENT_END,
  SIZEOF_HEADERS,
  OUTPUT_FORMAT,
  FORCE_COMMON_ALLOCATION,
  OUTPUT_ARCH,
  INHIBIT_COMMON_ALLOCATION,
  INCLUDE,
  MEMORY,
  NOLOAD,
  DSECT,
  COPY,
  INFO,
  OVERLAY,
  DEFINED,
  TARGET_K,
  SEARCH_DIR,
  MAP,
  ENTRY,
  NEXT,
  SIZEOF,
  ADDR,
  LOADADDR,
  MAX_K,
  MIN_K = 314,
  STARTUP,
  HLL,
  SYSLIB,
  FLOAT,
  NOFLOAT,
  NOCROSSREFS,
  ORIGIN,
  FILL,
  LENGTH,
  CREATE_OBJECT_SYMBOLS,
  INPUT,
  GROUP,
  OUTPUT,
  CONSTRUCTORS,
  ALIGNMOD,
  AT,
  PROVIDE,
  CHIP,
  LIST,
  SECT,
  ABSOLUTE,
  LOAD,
  NEWLINE,
  ENDWORD,
  ORDER,
  NAMEWORD,
  ASSERT_K,
  FORMAT,
  PUBLIC,
  BASE,
  ALIAS,
  TRUNCATE,
  REL,
  INPUT_SCRIPT,
  INPUT_MRI_SCRIPT,
  INPUT_DEFSYM,
  CASE,
  EXTERN,
  START,
  VERS_TAG,
  VERS_IDENTIFIER,
  GLOBAL,
  LOCAL,
  VERSIONK,
  INPUT_VERSION_SCRIPT,
  KEEP,
  EXCLUDE_FILE,
  SORT_BY_INIT_PRIORITY,
};
// A token added above MAX_K would push it to 314, the number fixed for MIN_K, and two tokens would
// share one code. This check stops the build in that case.
static_assert(MAX_K == 313, "MIN_K follows MAX_K");

// Which field holds the value depends on the token yylex just returned. script_wants_other_format
// keeps several name pointers while it reads on, so a name has to outlive the token it came with.
struct script_token_value {
  std::uint64_t integer;
  const char *text;  // digits after 0x of an INT
  const char *name;  // NAME, LNAME, VERS_TAG, VERS_IDENTIFIER
  int token;
};

enum lex_state {
  lex_state_script,
  lex_state_expression,
  lex_state_both,
  lex_state_defsym,
  lex_state_mri,
  lex_state_version_start,
  lex_state_version_script,
  lex_state_version_node,
};

// The position that messages refer to. search_open_script starts it at 1, and code that reads
// another file in between has to save and restore it.
extern unsigned int script_line;
extern const char *script_file_name;
extern bool assumed_script;
extern int parse_mode;
extern const char *defsym_text;
extern bool parsing_defsym;
extern int vers_node_depth;
extern script_token_value yylval;

int yylex();
void lex_push_include_file(std::FILE *file, const char *name);
void lex_scan_string(const char *text);
void lex_enter_script();
void lex_enter_expression();
void lex_enter_both();
void lex_enter_defsym();
void lex_enter_mri();
void lex_enter_version_start();
void lex_enter_version_script();
// Undoes one lex_enter call, so the two must be paired.
void lex_pop_state();
// Forgets every input and state: a new scan starts from nothing.
void lex_reset();

int script_parse();
[[noreturn]] void script_syntax_error(const char *message);

// MRI commands.
void mri_cmd_sect(const char *name, struct exp_node *exp);
void mri_cmd_absolute(const char *name);
void mri_cmd_order(const char *name);
void mri_alias(const char *want, const char *is, int isn);
void mri_cmd_align(const char *name, struct exp_node *exp);
void mri_cmd_alignmod(const char *name, struct exp_node *exp);
void mri_cmd_base(struct exp_node *exp);
void mri_cmd_load(const char *file);
void mri_cmd_name(const char *file);
void mri_cmd_public(const char *name, struct exp_node *exp);
void mri_set_format(const char *word);
void mri_cmd_truncate(unsigned int number);
void mri_build_sections();
void mri_reset();
