// The symbol-file readers: the ELF handler that turns an ELF file's symbol
// tables into minimal symbols and hands its debugging sections on, the
// DWARF 2 reader (partial symbols at load time, full symbols, types, lines
// and macros on demand), the DWARF expression machine and the location
// operations of symbols whose place is computed at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brix/symtab/symtab.h"

struct frame_node;
struct value_record;
struct agent_expr_buf;
struct compiled_value;

// --- The ELF symbol-file handler ------------------------------------------------

void elfread_register_handler();

// Gives a stabs partial table the section addresses of its source file in a
// linked stabs-in-ELF executable.
void elfread_stab_section_offsets(objfile *file, partial_symtab *pst);

// --- The other readers of ELF debugging sections -----------------------------------
// The ELF handler hands them their sections; mainline is always 0 there.

struct ecoff_debug_swap;
// Partial tables from the ECOFF symbolic data of ".mdebug".
void mdebug_build_partial_symtabs_elf(objfile *file, const ecoff_debug_swap *swap,
                                      asection *mdebug);
// Partial tables from ".stab", with ".stabstr" at STRINGS_POSITION.
void dbxread_build_psymtabs_elf(objfile *file, int mainline, asection *stab,
                                file_ptr strings_position, jorb_size_type strings_size);
// Partial tables from DWARF 1's ".debug" and ".line".
void dwarf1_read_partial_symtabs(objfile *file, int mainline, file_ptr debug_position,
                                 jorb_size_type debug_size, file_ptr line_position,
                                 jorb_size_type line_size);
// Resets the stabs reader's per-run state.
void stabs_reset_globals();
// The a.out handler, and the stabs reader's list of undefined types.
void dbxread_register_handler();
void stabs_init_undefined_types();

// --- The other symbol-file handlers -------------------------------------------------

void coffread_register_handler();
// Minimal symbols from the export directory of a PE image without symbols.
void coffread_read_pe_exports(objfile *file);
void nlmread_register_handler();
void mipsread_register_handler();
// The ECOFF reader's fundamental types, made once at start-up.
void mdebug_init_builtin_types();

// The stabs reader's services for the handlers of other formats (whose own
// headers clash with the stab codes).
struct stabs_objfile_info;
stabs_objfile_info *stabs_info_create(objfile *file);
void stabs_free_objfile_info(objfile *file);
// Frees the record in the objfile's reader-private slot, if any, and what
// it holds.
void stabs_release_objfile_info(objfile *file);
// With verbose output, announces that dependency DEP of a table is read
// first.
void readers_announce_dependency(const partial_symtab *dep);
void dbxread_build_psymtabs_coff(objfile *file, int mainline, jorb_vma text_addr,
                                 jorb_size_type text_size, asection **stab_sections,
                                 int stab_section_count, file_ptr stabstr_offset,
                                 jorb_size_type stabstr_size);
void stabs_clear_reference_cache();

// --- DWARF 2 sections ---------------------------------------------------------------

// Where the call-frame sections of the last object file looked at lie (file
// position 0 when absent); the call-frame unwinder loads them with
// dwarf2_section_contents.
struct dwarf2_frame_section_info {
  file_ptr eh_frame_offset;
  jorb_size_type eh_frame_size;
  asection *eh_frame_section;
  file_ptr frame_offset;
  jorb_size_type frame_size;
  asection *frame_section;
};
extern dwarf2_frame_section_info dwarf2_frame_sections;

// Whether the file has ".debug_info" and ".debug_abbrev"; records where
// every DWARF 2 section of the file lies.
bool dwarf2_info_present(jorb *ajorb);
// Builds one partial symbol table per compilation unit.
void dwarf2_read_partial_symtabs(objfile *file, int mainline);
// The section's bytes on the objfile's partial-symbol obstack, relocated
// when the file is relocatable; NULL for size 0.
const unsigned char *dwarf2_section_contents(objfile *file, file_ptr position,
                                             jorb_size_type size, asection *section);

// Texts of DWARF codes.
const char *tag_name_text(unsigned tag);
const char *attribute_name_text(unsigned attribute);
const char *form_name_text(unsigned form);
const char *location_op_name_text(unsigned op);
const char *encoding_name_text(unsigned encoding);
const char *flag_text(bool flag);

// --- The DWARF expression machine ------------------------------------------------------

// LEB128 numbers in [position, end): the position past the number.  Running
// into END before the last byte is an error.
const unsigned char *read_uleb128(const unsigned char *position, const unsigned char *end,
                                  std::uint64_t *value);
const unsigned char *read_sleb128(const unsigned char *position, const unsigned char *end,
                                  std::int64_t *value);
// A target address of the architecture's size, read in its byte order;
// *BYTES_READ gets the size.  Running past END is an error.
jorb_vma dwarf2_read_address(const unsigned char *position, const unsigned char *end,
                             int *bytes_read);

struct dwarf_eval_context {
  jorb_vma *stack;
  int stack_len;
  int stack_allocated;
  void *baton;
  jorb_vma (*read_reg)(void *baton, int regnum);
  void (*read_mem)(void *baton, unsigned char *buffer, jorb_vma address, std::size_t length);
  void (*get_frame_base)(void *baton, const unsigned char **start, std::size_t *length);
  jorb_vma (*get_tls_address)(void *baton, jorb_vma offset);
  int in_reg;
  int recursion_depth;
};

dwarf_eval_context *dwarf_eval_context_new();
void dwarf_eval_context_delete(dwarf_eval_context *context);
void dwarf_expr_stack_push(dwarf_eval_context *context, jorb_vma value);
void dwarf_expr_stack_pop(dwarf_eval_context *context);
jorb_vma dwarf_expr_stack_peek(dwarf_eval_context *context, int n);
void dwarf_expr_execute(dwarf_eval_context *context, const unsigned char *start,
                        std::size_t length);

// --- Locations of DWARF 2 symbols ----------------------------------------------------

extern const symbol_location_ops dwarf2_expr_location_ops;
extern const symbol_location_ops dwarf2_list_location_ops;

// The expression of a location list that holds PC, or NULL.
struct dwarf2_list_location;
const unsigned char *location_list_find(const dwarf2_list_location *list, std::size_t *length,
                                        jorb_vma pc);
value_record *dwarf2_evaluate_location(symbol *sym, frame_node *frame,
                                       const unsigned char *expression, std::size_t size,
                                       objfile *file);
bool dwarf2_location_needs_frame(const unsigned char *expression, std::size_t size);
// Code in AX that leaves SYM's place, described in VALUE: a register, or an
// address on the agent's stack.
void dwarf2_agent_location_ref(symbol *sym, agent_expr_buf *ax, compiled_value *value,
                               const unsigned char *expression, std::size_t size);
