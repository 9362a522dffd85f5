// The read-in pass of the DWARF 2 reader: the DIE list of one unit becomes
// symbols, lexical blocks, a line table and macros through the symtab
// builder; and the static decoding of simple location expressions that all
// passes share.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/readers/dwarf2.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// How deeply process_die may recurse: DIE nesting is bounded when the list
// is read, but a limit here keeps the stack safe whatever the walk.
constexpr int MAX_PROCESS_DEPTH = 1000;

// Holds one level of process_die recursion for as long as the object lives, so the count falls
// again on every return path. Copying is deleted because a copy would decrement a second time for
// one increment. read_unit_symbols sets the count to zero before each unit.
struct depth_guard {
  depth_guard() {
    if (++dwarf2_reader.nesting_depth > MAX_PROCESS_DEPTH)
      report_error(_("Dwarf Error: DIEs nested too deeply [in module %s]"), dwarf2_module_name());
  }
  ~depth_guard() { dwarf2_reader.nesting_depth--; }
  depth_guard(const depth_guard &) = delete;
  depth_guard &operator=(const depth_guard &) = delete;
};

// Memory that lives with the object file. Symbols, their qualified names and constant bytes go
// here, since they must outlast the temporary obstack that read_unit_symbols ends.
libtesk::obstack *symbol_obstack() { return &dwarf2_reader.file->symbol_obstack; }

// The range is half open, so an empty one (low equal to high) never matches. Callers add baseaddr
// to both bounds first.
bool entry_in(jorb_vma low, jorb_vma high) {
  jorb_vma entry = dwarf2_reader.file->entry_address;
  return low <= entry && entry < high;
}

// Recurses back into process_die, so each level of children costs one count of its depth_guard.
void process_children(die_record *die, const unit_header *header) {
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child))
    process_die(child, header);
}

// --- Unit scope ---------------------------------------------------------------------------

void read_file_scope(die_record *die, const unit_header *header) {
  objfile *file = dwarf2_reader.file;
  jorb_vma baseaddr = dwarf2_reader.baseaddr;
  // The largest address stands for "no code found yet", so the first real low bound replaces it
  // under std::min.
  jorb_vma lowpc = ~jorb_vma(0), highpc = 0;
  const char *name = "<unknown>";
  const char *comp_dir = nullptr;

  // Without usable bounds of its own, the unit takes the span of the functions that are its direct
  // children. Functions at 0x100-0x140 and 0x200-0x280 give 0x100-0x280, the gap included.
  if (!die_pc_bounds(die, &lowpc, &highpc, header)) {
    lowpc = ~jorb_vma(0);
    highpc = 0;
    for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
      jorb_vma low, high;
      if (child->tag == DW_TAG_subprogram && die_pc_bounds(child, &low, &high, header)) {
        lowpc = std::min(lowpc, low);
        highpc = std::max(highpc, high);
      }
    }
  }
  // No function had bounds either: both ends become 0, which makes an empty range at baseaddr that
  // entry_in cannot match.
  if (lowpc == ~jorb_vma(0))
    lowpc = highpc;
  lowpc += baseaddr;
  highpc += baseaddr;

  if (const char *n = die_name(die))
    name = n;
  if (attribute_value *a = die_attribute(die, DW_AT_comp_dir))
    if (a->form == DW_FORM_string || a->form == DW_FORM_strp)
      comp_dir = a->u.str;
  // A directory with a host-name prefix ("host.domain:/dir") drops it.
  if (comp_dir != nullptr) {
    // Only the first colon counts, and it must stand between '.' and '/': "host.:/src" becomes
    // "/src", while "C:/src" is left whole.
    const char *colon = std::strchr(comp_dir, ':');
    if (colon != nullptr && colon != comp_dir && colon[-1] == '.' && colon[1] == '/')
      comp_dir = colon + 1;
  }
  if (entry_in(lowpc, highpc)) {
    file->entry_file_start = lowpc;
    file->entry_file_end = highpc;
  }
  // Must come before the children are walked: die_new_symbol stamps this language on each symbol
  // and uses it to decide whether C++ type copies are made.
  if (attribute_value *a = die_attribute(die, DW_AT_language))
    unit_language_set(unsigned(a->u.unsnd));

  compiler_flag = 2;
  std::fill(std::begin(dwarf2_reader.fundamental_types), std::end(dwarf2_reader.fundamental_types),
            nullptr);
  // Opens the symtab that the children's symbols go into. read_unit_symbols closes it with
  // buildsym_finish_symtab once process_die has returned.
  buildsym_begin_symtab(name, comp_dir, lowpc);
  subfile_set_debug_format("DWARF 2");
  // Cleared first, so a unit without a producer string does not inherit the answer of the unit
  // read before it.
  dwarf2_reader.unit_by_clang = false;
  if (attribute_value *a = die_attribute(die, DW_AT_producer))
    if (a->form == DW_FORM_string || a->form == DW_FORM_strp) {
      buildsym_set_producer(a->u.str);
      dwarf2_reader.unit_by_clang = a->u.str != nullptr && std::strstr(a->u.str, "clang version") != nullptr;
    }
  // Emptied here and filled by read_func_scope during the walk, so the list holds this unit's
  // functions alone.
  unit_function_list_reset();

  process_children(die, header);

  // Runs after the children, when unit_function_list is complete. Macros are read only inside this
  // branch because macro_info_read needs the line header: a unit with macro information but no
  // readable line header gets none.
  if (attribute_value *a = die_attribute(die, DW_AT_stmt_list)) {
    std::uint64_t offset = attribute_constant(a, 0);
    if (line_program_header *lh = line_header_read(offset, header)) {
      // Frees the header at the end of this block, after both the line program and the macro
      // reader have used it.
      std::unique_ptr<line_program_header, void (*)(line_program_header *)> owner(
          lh, line_header_free);
      line_program_run(lh, comp_dir, header);
      if (attribute_value *m = die_attribute(die, DW_AT_macro_info))
        macro_info_read(lh, std::uint64_t(attribute_constant(m, 0)), comp_dir, header);
    }
  }
}

// --- Function scope -------------------------------------------------------------------------

void read_func_scope(die_record *die, const unit_header *header) {
  // Turns one function into a symbol, a lexical context and a closed block. The frame base is
  // decoded before the children are walked, because their DW_OP_fbreg locations are resolved
  // against it.
  objfile *file = dwarf2_reader.file;
  jorb_vma baseaddr = dwarf2_reader.baseaddr;
  const char *name = die_linkage_name(die);
  jorb_vma lowpc, highpc;
  // A function with no name or no usable code range, such as a plain declaration, stops here: it
  // gets no symbol from this pass and its children are not walked.
  if (name == nullptr || !die_pc_bounds(die, &lowpc, &highpc, header))
    return;
  lowpc += baseaddr;
  highpc += baseaddr;
  unit_function_list_add(name, lowpc, highpc);
  if (entry_in(lowpc, highpc)) {
    file->entry_function_start = lowpc;
    file->entry_function_end = highpc;
  }

  // Reset for each function, so that an unusable frame base leaves -1 and DW_OP_fbreg is reported
  // as missing its base instead of using another function's register.
  dwarf2_reader.frame_base_reg = -1;
  dwarf2_reader.frame_base_offset = 0;
  attribute_value *frame_base = die_attribute(die, DW_AT_frame_base);
  if (frame_base != nullptr) {
    if (attribute_is_block(frame_base)) {
      // Two shapes are accepted. DW_OP_reg5 gives register 5 with offset 0; DW_OP_breg5 8 gives
      // register 5 with offset 8, so a parameter at DW_OP_fbreg -20 later decodes to register 5,
      // offset -12. The dereference flag is tested first because it can be set together with
      // either register flag.
      std::int64_t value = location_block_decode(frame_base->u.blk, header);
      if (dwarf2_reader.loc_is_dereference)
        report_complaint(symbol_read_complaints, "unsupported DW_AT_frame_base for function '%s'",
                         name);
      else if (dwarf2_reader.loc_is_register)
        dwarf2_reader.frame_base_reg = int(value);
      else if (dwarf2_reader.loc_is_register_offset) {
        // Copied out now because the next call of location_block_decode clears loc_base_register.
        dwarf2_reader.frame_base_reg = dwarf2_reader.loc_base_register;
        dwarf2_reader.frame_base_offset = value;
      } else
        report_complaint(symbol_read_complaints, "unsupported DW_AT_frame_base for function '%s'",
                         name);
    } else if (frame_base->form == DW_FORM_data4 || frame_base->form == DW_FORM_data8) {
      // These forms hold an offset to a location list, which has no single static value. The
      // register stays -1, but the attribute is still attached to the function symbol below.
      report_complaint(symbol_read_complaints, "location expression too complex");
    } else {
      report_complaint(symbol_read_complaints, "invalid attribute class or form for '%s' in '%s'",
                       "DW_AT_frame_base", name);
    }
  }

  // The context remembers the enclosing scope's symbol lists, the start address and the mark for
  // nested blocks; all are needed again once the children are done.
  lexical_context *context = context_stack_push(0, lowpc);
  context->function = die_new_symbol(die, die->type, header);
  // Attached whatever the static decoding made of it, so the full expression stays available
  // through the symbol.
  if (frame_base != nullptr && context->function != nullptr)
    symbol_location_attach(frame_base, context->function, header);

  pending_list **saved_scope = dwarf2_reader.scope_list;
  // Switched only after the function's own symbol exists, so a static function at unit level is
  // listed in unit_static_symbols and not among its own locals.
  dwarf2_reader.scope_list = &scope_local_symbols;
  process_children(die, header);

  context = pop_context();
  // The block must be closed while scope_local_symbols still holds this function's symbols; only
  // then are the enclosing lists put back.
  buildsym_close_block(context->function, &scope_local_symbols, context->blocks_mark,
                       context->start_address, highpc, file);
  scope_local_symbols = context->saved_locals;
  scope_param_symbols = context->saved_params;
  // Once the outermost function is closed, new symbols belong to the unit again. Inside another
  // function the previous list is kept.
  dwarf2_reader.scope_list = context_stack_depth == 0 ? &unit_static_symbols : saved_scope;
}

// Like read_func_scope but without a symbol of its own. A block with no usable code range is
// dropped together with its children.
void read_lexical_block_scope(die_record *die, const unit_header *header) {
  jorb_vma lowpc, highpc;
  if (!die_pc_bounds(die, &lowpc, &highpc, header))
    return;
  lowpc += dwarf2_reader.baseaddr;
  highpc += dwarf2_reader.baseaddr;
  lexical_context *context = context_stack_push(0, lowpc);
  process_children(die, header);
  context = pop_context();
  // A block that declared nothing is not recorded, since it would add a nesting level with no
  // symbols in it.
  if (scope_local_symbols != nullptr)
    buildsym_close_block(nullptr, &scope_local_symbols, context->blocks_mark,
                         context->start_address, highpc, dwarf2_reader.file);
  scope_local_symbols = context->saved_locals;
}

// Gives each member the address of the whole block plus its own offset and lists it as global.
// With a base of 0x6000, a member at DW_OP_plus_uconst 8 gets 0x6008. Without a usable location
// the base stays 0.
void read_common_block(die_record *die, const unit_header *header) {
  jorb_vma base = 0;
  if (attribute_value *a = die_attribute(die, DW_AT_location)) {
    if (attribute_is_block(a))
      base = jorb_vma(location_block_decode(a->u.blk, header));
    else if (a->form == DW_FORM_data4 || a->form == DW_FORM_data8)
      report_complaint(symbol_read_complaints, "location expression too complex");
    else
      report_complaint(symbol_read_complaints, "invalid attribute class or form for '%s' in '%s'",
                       "DW_AT_location", "common block member");
  }
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
    symbol *sym = die_new_symbol(child, nullptr, header);
    attribute_value *member = die_attribute(child, DW_AT_data_member_location);
    // Unnamed members yield no symbol, and only a member offset in block form can be decoded here;
    // other members are not given an address.
    if (sym != nullptr && member != nullptr && attribute_is_block(member)) {
      sym->ginfo.value.address = base + jorb_vma(location_block_decode(member->u.blk, header));
      pending_list_add_symbol(sym, &unit_global_symbols);
    }
  }
}

// Extends the current namespace name for the length of the walk over the children and then
// restores it. Inside "a", a namespace "b" is walked as "a::b".
void read_namespace(die_record *die, const unit_header *header) {
  const char *previous = dwarf2_reader.namespace_name;
  const char *name = nullptr;
  bool is_anonymous = false;
  // The name comes from the first of the extension chain that has one; a
  // chain that loops is cut after a few steps.
  die_record *current = die;
  for (int hops = 0; current != nullptr && hops < 64; hops++) {
    if ((name = die_name(current)) != nullptr)
      break;
    current = die_extension(current, header);
  }
  if (name == nullptr) {
    name = "(anonymous namespace)";
    is_anonymous = true;
  }
  libtesk::obstack *ob = symbol_obstack();
  // The empty string means the global scope, where no "::" is put in front.
  const char *full = previous[0] != '\0' ? obstack_concat3(ob, previous, "::", name)
                                         : obstack_save_string(name, int(std::strlen(name)), ob);
  // Names in an anonymous namespace are visible in the scope around it, so a using directive is
  // recorded from the inner to the outer name. For full "geo::(anonymous namespace)" the two
  // lengths are 3 and 26. An extension DIE is skipped, as it only reopens a namespace.
  if (is_anonymous && die_attribute(die, DW_AT_extension) == nullptr)
    cp_record_using_directive(full, int(std::strlen(previous)), int(std::strlen(full)));
  dwarf2_reader.namespace_name = full;
  process_children(die, header);
  dwarf2_reader.namespace_name = previous;
}

// Acts on the first namespace DIE only. process_die calls it ahead of read_namespace, so resetting
// the name to the global scope cannot drop an enclosing one.
void note_namespace_info() {
  if (!reader_has_namespace_info) {
    reader_has_namespace_info = 1;
    dwarf2_reader.namespace_name = "";
  }
}

// --- Constants -------------------------------------------------------------------------------

void store_const_bytes(symbol *sym, const unsigned char *bytes, std::size_t size) {
  // The bytes are copied because the caller may pass an array on its own stack, as the
  // DW_FORM_addr case of symbol_constant_value does.
  sym->ginfo.value.bytes =
      static_cast<const unsigned char *>(libtesk::obstack_copy(symbol_obstack(), bytes, size));
  sym->addr_class = LOC_CONST_BYTES;
}

}  // namespace

// --- Code ranges ------------------------------------------------------------------------------

bool die_pc_bounds(die_record *die, jorb_vma *lowpc, jorb_vma *highpc, const unit_header *header) {
  // Finds the lowest and highest code address of a DIE, from a low/high pair or from its range
  // list. The results lack baseaddr, which callers add themselves. The outputs are written only
  // when it returns true, so a caller must not read them after a failure unless it set them first.
  jorb_vma low = 0, high = 0;
  attribute_value *high_attr = die_attribute(die, DW_AT_high_pc);
  if (high_attr != nullptr) {
    attribute_value *low_attr = die_attribute(die, DW_AT_low_pc);
    // A high bound without a low one describes no range. The reverse case goes on to DW_AT_ranges,
    // since a unit with a range list may carry DW_AT_low_pc merely as its base address.
    if (low_attr == nullptr)
      return false;
    low = low_attr->u.addr;
    high = high_attr->u.addr;
  } else if (attribute_value *ranges = die_attribute(die, DW_AT_ranges)) {
    const dwarf2_unit_info &d = dwarf2_reader.data;
    // The fallback of -1 turns into the largest unsigned value, so an offset that cannot be read
    // fails the size test below.
    std::uint64_t offset = attribute_constant(ranges, -1);
    if (d.ranges_buffer == nullptr || offset >= d.ranges_size)
      return false;
    dwarf2_cursor c{d.ranges_buffer + offset, d.ranges_buffer + d.ranges_size};
    unsigned bits = header->addr_size * 8;
    // The largest address of the unit's width: 0xffffffff for 4-byte addresses. A width of 64 bits
    // is handled apart because shifting a 64-bit value by 64 is undefined.
    jorb_vma all_ones = jorb_vma(bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1);
    jorb_vma base = header->base_address;
    bool base_known = header->base_known;
    bool found = false;
    // Collapses the list to one span. With base 0x1000, the pairs (0x10, 0x20), (0x40, 0x60) and
    // (0, 0) give 0x1010 to 0x1060, holes included.
    low = ~jorb_vma(0);
    high = 0;
    for (;;) {
      jorb_vma start = read_address(c, header);
      jorb_vma end = read_address(c, header);
      // A pair of zeros ends the list.
      if (start == 0 && end == 0)
        break;
      // An all-ones start marks a base selection entry: its second address is the base for the
      // pairs that follow, not the end of a range. The mask limits the comparison to the unit's
      // address width.
      if ((start & all_ones) == all_ones) {
        base = end;
        base_known = true;
        continue;
      }
      // Range pairs are offsets, so they mean nothing until the unit or a selection entry has
      // supplied a base.
      if (!base_known) {
        report_complaint(symbol_read_complaints, "Invalid .debug_ranges data (no base address)");
        return false;
      }
      low = std::min(low, start + base);
      high = std::max(high, end + base);
      found = true;
    }
    // A list with no real pair would leave low at its starting maximum, so it counts as having no
    // bounds.
    if (!found)
      return false;
  } else {
    return false;
  }
  // Equal bounds pass as an empty range; only reversed ones are refused.
  if (high < low)
    return false;
  // A function at 0 in a linked file was discarded by the linker.
  if (low == 0 && !(jorb_get_file_flags(dwarf2_reader.handle) & HAS_RELOC))
    return false;
  *lowpc = low;
  *highpc = high;
  return true;
}

// --- DIE dispatch ---------------------------------------------------------------------------

void process_die(die_record *die, const unit_header *header) {
  depth_guard guard;
  switch (die->tag) {
    // These are skipped with everything below them, so variables inside an inlined call do not
    // become symbols of the surrounding function.
    case DW_TAG_padding:
    case DW_TAG_inlined_subroutine:
    case DW_TAG_common_inclusion:
      break;
    case DW_TAG_compile_unit:
      read_file_scope(die, header);
      break;
    case DW_TAG_subprogram:
      // Comes first because read_func_scope hands die->type to die_new_symbol.
      read_function_type(die, header);
      read_func_scope(die, header);
      break;
    case DW_TAG_lexical_block:
    case DW_TAG_try_block:
    case DW_TAG_catch_block:
      read_lexical_block_scope(die, header);
      break;
    // No symbol is made in this branch; only base types below get one here, and only when they are
    // named.
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_subroutine_type:
    case DW_TAG_array_type:
    case DW_TAG_pointer_type:
    case DW_TAG_ptr_to_member_type:
    case DW_TAG_reference_type:
    case DW_TAG_string_type:
      read_type_die(die, header);
      break;
    case DW_TAG_base_type:
      read_type_die(die, header);
      if (die_attribute(die, DW_AT_name) != nullptr)
        die_new_symbol(die, die->type, header);
      break;
    case DW_TAG_common_block:
      read_common_block(die, header);
      break;
    case DW_TAG_namespace:
      // Must precede read_namespace, which saves and extends the name this call may reset.
      note_namespace_info();
      read_namespace(die, header);
      break;
    case DW_TAG_imported_declaration:
    case DW_TAG_imported_module:
      note_namespace_info();
      // Using declarations carry no children; one that does is ignored
      // rather than taken for a damaged reader.
      if (die->has_children)
        report_complaint(symbol_read_complaints, "unsupported tag: '%s'", tag_name_text(die->tag));
      break;
    default:
      // Variables, parameters, labels and typedefs come this way. The null type makes
      // die_new_symbol look the type up, and a named DIE with a tag it does not handle ends in its
      // complaint.
      die_new_symbol(die, nullptr, header);
      break;
  }
}

// --- Symbols ----------------------------------------------------------------------------------

void symbol_constant_value(const attribute_value *attr, symbol *sym, const unit_header *header) {
  const char *name = symbol_display_name(&sym->ginfo);
  // A symbol without a type has length 0, so its address or block constant draws the mismatch
  // complaint; the value is stored all the same.
  unsigned type_length = sym->type != nullptr ? sym->type->length : 0;
  switch (attr->form) {
    case DW_FORM_addr: {
      if (header->addr_size != type_length)
        report_complaint(symbol_read_complaints, "const value length mismatch for '%s', got %d, expected %d",
                         name, int(header->addr_size), int(type_length));
      unsigned char bytes[8];
      unsigned n = header->addr_size <= 8 ? header->addr_size : 8;
      std::uint64_t v = attr->u.addr;
      // Lays the address out in the target's byte order. For 0x1234 in 4 bytes that is 34 12 00 00
      // on a little-endian target and 00 00 12 34 on a big-endian one.
      for (unsigned i = 0; i < n; i++) {
        unsigned shift = dwarf2_reader.big_endian ? (n - 1 - i) * 8 : i * 8;
        bytes[i] = static_cast<unsigned char>(v >> shift);
      }
      store_const_bytes(sym, bytes, n);
      break;
    }
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
      if (attr->u.blk->size != type_length)
        report_complaint(symbol_read_complaints, "const value length mismatch for '%s', got %d, expected %d",
                         name, int(attr->u.blk->size), int(type_length));
      store_const_bytes(sym, attr->u.blk->data, attr->u.blk->size);
      break;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8: {
      unsigned bits = attr->form == DW_FORM_data1   ? 8
                      : attr->form == DW_FORM_data2 ? 16
                      : attr->form == DW_FORM_data4 ? 32
                                                    : 64;
      // These forms do not say whether they are signed, so the type decides. DW_FORM_data1 with
      // 0xff becomes 255 for an unsigned type and -1 otherwise; a missing type counts as signed.
      std::uint64_t v = attr->u.unsnd;
      bool is_unsigned = sym->type != nullptr && type_is_unsigned(sym->type);
      // A 64-bit value already fills the result, and building its mask would shift by the full
      // width, which is undefined.
      if (bits < 64) {
        std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
        v &= mask;
        if (!is_unsigned && (v >> (bits - 1)) & 1)
          v |= ~mask;
      }
      sym->ginfo.value.ivalue = std::int64_t(v);
      sym->addr_class = LOC_CONST;
      break;
    }
    case DW_FORM_sdata:
      sym->ginfo.value.ivalue = attr->u.snd;
      sym->addr_class = LOC_CONST;
      break;
    case DW_FORM_udata:
      sym->ginfo.value.ivalue = std::int64_t(attr->u.unsnd);
      sym->addr_class = LOC_CONST;
      break;
    default:
      report_complaint(symbol_read_complaints, "unsupported const value attribute form: '%s'",
                       form_name_text(attr->form));
      // An unknown form still leaves a defined constant, 0, so the symbol is not taken for a
      // variable in memory.
      sym->ginfo.value.ivalue = 0;
      sym->addr_class = LOC_CONST;
      break;
  }
}

// Sorts a location into three classes: optimized out, a fixed address, or an expression to be
// evaluated when the value is wanted.
void variable_location_set(const attribute_value *attr, symbol *sym, const unit_header *header) {
  objfile *file = dwarf2_reader.file;
  // In DWARF an empty expression means that the object has no location at all.
  if (attribute_is_block(attr) && attr->u.blk->size == 0) {
    sym->addr_class = LOC_OPTIMIZED_OUT;
    return;
  }
  // The exact size proves that DW_OP_addr is the only operation. With further operations, such as
  // a thread-local push, the address alone would not be the answer, so those blocks go on to
  // LOC_COMPUTED.
  if (attribute_is_block(attr) && attr->u.blk->size == 1u + header->addr_size &&
      attr->u.blk->data[0] == DW_OP_addr) {
    dwarf2_cursor c{attr->u.blk->data + 1, attr->u.blk->data + attr->u.blk->size};
    sym->ginfo.value.address = read_address(c, header);
    // Needs the unrelocated address stored just above, and sets the section whose offset is added
    // next. A variable at 0x4010 in a section moved by 0x10000 ends at 0x14010; the text offset in
    // baseaddr would be wrong for data sections.
    symbol_fix_section(sym, file);
    int section = sym->ginfo.section;
    if (section < 0)
      report_internal_error(__FILE_NAME__, __LINE__, "Section index is uninitialized");
    if (file->section_offsets != nullptr && section < file->section_offset_count)
      sym->ginfo.value.address += file->section_offsets[section];
    sym->addr_class = LOC_STATIC;
    return;
  }
  // Location lists and all other expressions keep their attribute for later evaluation.
  symbol_location_attach(attr, sym, header);
  sym->addr_class = LOC_COMPUTED;
}

namespace {

// A type declared in a namespace or a class has no linkage name to carry
// its scope, as functions and variables have: a copy of its symbol named
// with the scope lets "geo::Point" name it, while the plain name stays for
// the lookups by tag name.
void add_namespace_qualified_copy(die_record *die, symbol *sym, pending_list **scope) {
  // Empty for a type at global scope, which needs no second name.
  std::string space = die_enclosing_scope(die);
  if (space.empty())
    return;
  // A shallow copy: both symbols share one type, and only the copy receives the qualified name. It
  // goes on the same list as the original.
  auto *copy = static_cast<symbol *>(libtesk::obstack_alloc(symbol_obstack(), sizeof(symbol)));
  *copy = *sym;
  const char *name = obstack_concat3(symbol_obstack(), space.c_str(), "::", sym->ginfo.name);
  symbol_store_names(&copy->ginfo, name, int(std::strlen(name)), dwarf2_reader.file);
  pending_list_add_symbol(copy, scope);
}

}  // namespace

// Builds the symbol for a DIE and usually lists it in the matching scope. It returns null only for
// an unnamed DIE. A returned symbol is not necessarily listed: a variable with no constant, no
// location and no external type comes back unlisted. Pass a null type to have it looked up.
symbol *die_new_symbol(die_record *die, type_node *type, const unit_header *header) {
  objfile *file = dwarf2_reader.file;
  const char *name = die_linkage_name(die);
  if (name == nullptr)
    return nullptr;
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(symbol_obstack(), sizeof(symbol)));
  // Obstack memory is not cleared, and later code relies on zeros for fields it leaves unset, such
  // as the address of a label without DW_AT_low_pc.
  std::memset(sym, 0, sizeof *sym);
  file->stat_full_syms++;
  sym->ginfo.language = dwarf2_reader.unit_language;
  symbol_store_names(&sym->ginfo, name, int(std::strlen(name)), file);
  sym->domain = DOMAIN_VAR;
  // Only a default; most tags below replace it.
  sym->addr_class = LOC_STATIC;
  sym->type = type != nullptr ? type : die_type_of(die, header);
  if (attribute_value *line = die_attribute(die, DW_AT_decl_line))
    sym->line = static_cast<unsigned short>(attribute_constant(line, 0));

  // A type is often first read where a function's variable refers to it;
  // its symbol still belongs where its DIE stands.
  pending_list **scope = die_in_code_scope(die) ? dwarf2_reader.scope_list : &unit_static_symbols;
  switch (die->tag) {
    case DW_TAG_label:
      if (attribute_value *low = die_attribute(die, DW_AT_low_pc))
        sym->ginfo.value.address = low->u.addr + dwarf2_reader.baseaddr;
      sym->addr_class = LOC_LABEL;
      pending_list_add_symbol(sym, scope);
      break;
    case DW_TAG_subprogram: {
      sym->addr_class = LOC_BLOCK;
      // The flag may be present with value 0, which means not external, so its value is tested as
      // well as its presence.
      attribute_value *external = die_attribute(die, DW_AT_external);
      pending_list_add_symbol(sym, external != nullptr && external->u.unsnd != 0
                                       ? &unit_global_symbols
                                       : scope);
      break;
    }
    case DW_TAG_variable: {
      // A variable cannot be void. That type means the DIE gave none, so an int of the target's
      // size with a telling name takes its place.
      if (sym->type != nullptr && type_code_of(sym->type) == TYPE_CODE_VOID)
        sym->type = type_create_basic(TYPE_CODE_INT, brixarch_int_bit(current_brixarch) / 8, 0,
                                      "<variable, no debug info>", file);
      attribute_value *external = die_attribute(die, DW_AT_external);
      bool is_external = external != nullptr && external->u.unsnd != 0;
      // A constant wins over a location. An external declaration with neither is listed as
      // unresolved, since no address is known from this DIE.
      if (attribute_value *value = die_attribute(die, DW_AT_const_value)) {
        symbol_constant_value(value, sym, header);
        pending_list_add_symbol(sym, is_external ? &unit_global_symbols : scope);
      } else if (attribute_value *location = die_attribute(die, DW_AT_location)) {
        variable_location_set(location, sym, header);
        pending_list_add_symbol(sym, is_external ? &unit_global_symbols : scope);
      } else if (is_external && die_attribute(die, DW_AT_type) != nullptr) {
        sym->addr_class = LOC_UNRESOLVED;
        pending_list_add_symbol(sym, &unit_global_symbols);
      }
      break;
    }
    case DW_TAG_formal_parameter: {
      if (attribute_value *location = die_attribute(die, DW_AT_location)) {
        if (attribute_is_block(location)) {
          // The decoder's flags describe this block only until its next call, so they are tested
          // at once. A DW_OP_fbreg location arrives as a register offset from the frame base that
          // read_func_scope recorded.
          std::int64_t value = location_block_decode(location->u.blk, header);
          sym->ginfo.value.ivalue = value;
          if (dwarf2_reader.loc_is_register) {
            sym->addr_class = LOC_REGPARM;
            // The value is a DWARF register number here and has to be mapped to the architecture's
            // own numbering.
            sym->ginfo.value.ivalue =
                brixarch_dwarf2_reg_to_regnum(current_brixarch, int(value));
          } else if (dwarf2_reader.loc_is_register_offset) {
            // The stack slot holds the argument's address, not its value. LOC_REF_ARG records only
            // the offset, not a register, hence the complaint when the base is not the frame base
            // register.
            if (dwarf2_reader.loc_is_dereference) {
              sym->addr_class = LOC_REF_ARG;
              if (dwarf2_reader.loc_base_register != dwarf2_reader.frame_base_reg)
                report_complaint(symbol_read_complaints, "location expression too complex");
            } else {
              // The offset is already in ivalue; only the register still has to be stored.
              sym->addr_class = LOC_BASEREG_ARG;
              sym->basereg =
                  brixarch_dwarf2_reg_to_regnum(current_brixarch, dwarf2_reader.loc_base_register);
            }
          } else {
            sym->addr_class = LOC_ARG;
          }
        } else if (location->form == DW_FORM_data4 || location->form == DW_FORM_data8) {
          // A location list, as optimised code gives every parameter: its
          // place depends on the pc, so it is computed like a variable's.
          symbol_location_attach(location, sym, header);
          sym->addr_class = LOC_COMPUTED_ARG;
        } else {
          report_complaint(symbol_read_complaints, "location expression too complex");
          sym->addr_class = LOC_OPTIMIZED_OUT;
        }
      }
      // Runs after the location so that a constant, when both are present, decides the final
      // class.
      if (attribute_value *value = die_attribute(die, DW_AT_const_value))
        symbol_constant_value(value, sym, header);
      pending_list_add_symbol(sym, scope);
      break;
    }
    case DW_TAG_unspecified_parameters:
      break;
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_enumeration_type: {
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_STRUCT;
      pending_list_add_symbol(sym, scope);
      // In C++ a class name works without its keyword, so it is also entered in DOMAIN_VAR. For
      // Point inside geo this makes four symbols: Point and geo::Point, each in both domains.
      if (dwarf2_reader.unit_language == language_cxx) {
        auto *copy = static_cast<symbol *>(libtesk::obstack_alloc(symbol_obstack(), sizeof(symbol)));
        *copy = *sym;
        copy->domain = DOMAIN_VAR;
        // Fills the type's name only when it has none, so a name set while reading the type is
        // kept.
        if (sym->type != nullptr && sym->type->core->name == nullptr)
          sym->type->core->name = sym->ginfo.name;
        pending_list_add_symbol(copy, scope);
        add_namespace_qualified_copy(die, sym, scope);
        add_namespace_qualified_copy(die, copy, scope);
      }
      break;
    }
    case DW_TAG_typedef:
    case DW_TAG_base_type:
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_VAR;
      pending_list_add_symbol(sym, scope);
      // Base types are left out, as they belong to no namespace or class.
      if (dwarf2_reader.unit_language == language_cxx && die->tag == DW_TAG_typedef)
        add_namespace_qualified_copy(die, sym, scope);
      break;
    case DW_TAG_enumerator:
      if (attribute_value *value = die_attribute(die, DW_AT_const_value))
        symbol_constant_value(value, sym, header);
      pending_list_add_symbol(sym, scope);
      break;
    default:
      report_complaint(symbol_read_complaints, "unsupported tag: '%s'", tag_name_text(die->tag));
      break;
  }
  return sym;
}

// --- Static location decoding --------------------------------------------------------------

std::int64_t location_block_decode(const dwarf2_block *blk, const unit_header *header) {
  constexpr int STACK_SIZE = 64;
  std::int64_t stack[STACK_SIZE];
  int top = 0;
  // Slot 0 is a fixed zero below the real entries, and top counts those entries. An empty block
  // therefore returns 0, with loc_empty still true.
  stack[0] = 0;
  dwarf2_reader.loc_is_register = dwarf2_reader.loc_is_register_offset = false;
  dwarf2_reader.loc_is_dereference = dwarf2_reader.loc_frame_base_missing = false;
  dwarf2_reader.loc_empty = true;
  dwarf2_reader.loc_base_register = 0;
  dwarf2_cursor c{blk->data, blk->data + blk->size};
  // Keeps the stack inside its 64 entries: an expression that would go
  // deeper, or pops an empty stack, is too complex to decode here.
  auto push = [&](std::int64_t v) {
    // Slot 0 is taken by the zero, so 63 pushed values fit.
    if (top + 1 >= STACK_SIZE) {
      report_complaint(symbol_read_complaints, "location expression too complex");
      return false;
    }
    stack[++top] = v;
    return true;
  };
  auto pop_ok = [&](int needed) {
    if (top < needed) {
      report_complaint(symbol_read_complaints, "location expression too complex");
      return false;
    }
    return true;
  };
  while (c.p < c.end) {
    dwarf2_reader.loc_empty = false;
    unsigned op = read_1_byte(c);
    bool ok = true;
    if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
      ok = push(op - DW_OP_lit0);
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
      // The object is in the register itself: the value pushed is the register's number, not its
      // contents.
      dwarf2_reader.loc_is_register = true;
      ok = push(op - DW_OP_reg0);
    } else if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
      // Register contents are unknown here, so only the offset is pushed and the register is
      // recorded beside it.
      dwarf2_reader.loc_is_register_offset = true;
      dwarf2_reader.loc_base_register = int(op - DW_OP_breg0);
      ok = push(sleb128_get(c));
    } else {
      switch (op) {
        case DW_OP_regx:
          dwarf2_reader.loc_is_register = true;
          ok = push(std::int64_t(uleb128_get(c)));
          break;
        case DW_OP_bregx:
          dwarf2_reader.loc_is_register_offset = true;
          dwarf2_reader.loc_base_register = int(uleb128_get(c));
          ok = push(sleb128_get(c));
          break;
        case DW_OP_fbreg:
          ok = push(sleb128_get(c));
          // Rewrites the offset in terms of the frame base register. Without a usable frame base
          // the raw offset stays on the stack and loc_frame_base_missing tells the caller so.
          if (ok && dwarf2_reader.frame_base_reg >= 0) {
            dwarf2_reader.loc_is_register_offset = true;
            dwarf2_reader.loc_base_register = dwarf2_reader.frame_base_reg;
            stack[top] += dwarf2_reader.frame_base_offset;
          } else if (ok) {
            report_complaint(symbol_read_complaints, "DW_AT_frame_base missing for DW_OP_fbreg");
            dwarf2_reader.loc_frame_base_missing = true;
          }
          break;
        case DW_OP_addr:
          ok = push(std::int64_t(read_address(c, header)));
          break;
        case DW_OP_const1u:
          ok = push(read_1_byte(c));
          break;
        case DW_OP_const1s:
          ok = push(read_1_signed_byte(c));
          break;
        case DW_OP_const2u:
          ok = push(read_2_bytes(c));
          break;
        case DW_OP_const2s:
          ok = push(read_2_signed_bytes(c));
          break;
        case DW_OP_const4u:
          ok = push(read_4_bytes(c));
          break;
        case DW_OP_const4s:
          ok = push(read_4_signed_bytes(c));
          break;
        case DW_OP_constu:
          ok = push(std::int64_t(uleb128_get(c)));
          break;
        case DW_OP_consts:
          ok = push(sleb128_get(c));
          break;
        case DW_OP_dup:
          ok = push(stack[top]);
          break;
        case DW_OP_plus:
          if ((ok = pop_ok(2))) {
            // Computed unsigned because signed overflow is undefined; the result wraps instead.
            stack[top - 1] = std::int64_t(std::uint64_t(stack[top - 1]) + std::uint64_t(stack[top]));
            top--;
          }
          break;
        case DW_OP_minus:
          if ((ok = pop_ok(2))) {
            stack[top - 1] = std::int64_t(std::uint64_t(stack[top - 1]) - std::uint64_t(stack[top]));
            top--;
          }
          break;
        case DW_OP_plus_uconst:
          // Needs no entry on the stack: applied to the zero in slot 0, DW_OP_plus_uconst 8 alone
          // yields 8, which is how structure and common block members give their offset.
          stack[top] = std::int64_t(std::uint64_t(stack[top]) + uleb128_get(c));
          break;
        case DW_OP_deref:
        case DW_OP_GNU_push_tls_address:
          // Memory cannot be read here, so the address stays on the stack and the flag reports the
          // pending load. That is only meaningful as the last operation, hence the complaint when
          // more follow.
          if (op == DW_OP_deref)
            dwarf2_reader.loc_is_dereference = true;
          if (c.p < c.end)
            report_complaint(symbol_read_complaints, "location expression too complex");
          break;
        default:
          report_complaint(symbol_read_complaints, "unsupported stack op: '%s'",
                           location_op_name_text(op));
          // The operand size of an unknown operation is not known, so decoding cannot resume after
          // it.
          return stack[top];
      }
    }
    if (!ok)
      return stack[top];
  }
  return stack[top];
}

// --- Reading a unit in ----------------------------------------------------------------------

namespace {

// Reads one unit from start to finish: set the shared reader state, load header, abbreviations and
// DIEs, walk the tree, then close the symtab and mark the partial one as read.
void read_unit_symbols(partial_symtab *pst) {
  objfile *file = pst->objfile;
  auto *info = static_cast<dwarf2_unit_info *>(pst->expand_data);
  dwarf2_reader.file = file;
  dwarf2_reader.handle = file->handle;
  dwarf2_reader.big_endian = jorb_big_endian(file->handle);
  dwarf2_reader.data = *info;
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  // All code addresses from the DIEs are moved by the text section's offset.
  dwarf2_reader.baseaddr =
      pst->section_offsets != nullptr ? pst->section_offsets[file->sect_index_text] : 0;
  dwarf2_reader.scope_list = &unit_static_symbols;
  dwarf2_reader.namespace_name = "";
  dwarf2_reader.nesting_depth = 0;
  dwarf2_reader.frame_base_reg = -1;
  dwarf2_reader.frame_base_offset = 0;
  // The cache is this read's: a unit whose first entry is no compilation
  // unit (damaged data) would otherwise take the types of a file read before.
  std::fill(std::begin(dwarf2_reader.fundamental_types), std::end(dwarf2_reader.fundamental_types),
            nullptr);

  dwarf2_temp_obstack_begin();
  // The mark covers this cleanup and those pushed later, so run_cleanups_to at the end releases
  // the temporary obstack, the pending lists and the DIE list.
  cleanup_entry *mark = push_cleanup(dwarf2_temp_obstack_end, nullptr);
  buildsym_reset_state();
  push_cleanup(buildsym_free_pendings, nullptr);

  const unsigned char *info_end = info->info_buffer + info->info_size;
  const unsigned char *start = info->info_buffer + info->unit_offset;
  unit_header header{};
  const unsigned char *first_die = read_comp_unit_head(&header, start, info_end, file->handle);
  header.offset = info->unit_offset;
  header.first_byte = start;
  header.first_die = first_die;
  std::uint64_t room = std::uint64_t(info_end - start);
  // Limits the unit to the section. The two comparisons avoid adding first, which could overflow.
  // With 100 bytes left and a 4-byte length field, a length of 96 fits exactly, while 97 falls
  // back to info_end.
  header.end = header.length <= room && header.initial_length_size <= room - header.length
                   ? start + header.length + header.initial_length_size
                   : info_end;
  // Declared before the table is read, so the abbreviations are cleared however the function is
  // left.
  struct abbrev_owner {
    unit_header *h;
    ~abbrev_owner() { abbrev_table_clear(h); }
  } abbrevs{&header};
  abbrev_table_read(&header);
  // Registered before the DIEs are read, so that a list left half built is covered too.
  push_cleanup([](void *) { die_list_free(); }, nullptr);
  die_record *unit_die = read_unit_dies(&header);

  // Must be settled before process_die, because die_pc_bounds adds this base to range list
  // entries. DW_AT_entry_pc is preferred to DW_AT_low_pc. With neither, a range list works only if
  // it selects a base itself.
  header.base_known = false;
  if (attribute_value *a = die_attribute(unit_die, DW_AT_entry_pc)) {
    header.base_address = a->u.addr;
    header.base_known = true;
  } else if (attribute_value *low = die_attribute(unit_die, DW_AT_low_pc)) {
    header.base_address = low->u.addr;
    header.base_known = true;
  }

  process_die(unit_die, &header);

  jorb_vma lowpc, highpc = 0;
  // Works out the unit's end again, in the same way as read_file_scope, whose bounds are local to
  // it. The symtab needs the end address when it is closed.
  if (!die_pc_bounds(unit_die, &lowpc, &highpc, &header)) {
    highpc = 0;
    for (die_record *child = die_first_child(unit_die); child != nullptr;
         child = die_sibling(child)) {
      jorb_vma low, high;
      if (child->tag == DW_TAG_subprogram && die_pc_bounds(child, &low, &high, &header))
        highpc = std::max(highpc, high);
    }
  }
  if (file->sect_index_text < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
  symtab *table = buildsym_finish_symtab(highpc + dwarf2_reader.baseaddr, file, file->sect_index_text);
  // The unit's language replaces the table's, except where the unit says C and the table already
  // holds something else; then the table's choice stands.
  if (table != nullptr &&
      !(dwarf2_reader.unit_language == language_c && table->language != language_c))
    table->language = dwarf2_reader.unit_language;
  // Set even when no symtab came out, so that the unit is not read a second time.
  pst->readin = 1;
  pst->symtab = table;
  run_cleanups_to(mark);
}

}  // namespace

void dwarf2_expand_psymtab(partial_symtab *pst) {
  if (pst == nullptr)
    return;
  // Reading a unit twice would build its symbols again, so a repeated request only warns.
  if (pst->readin) {
    report_warning(_("bug: psymtab for %s is already read in."), pst->filename);
    return;
  }
  if (verbose_enabled) {
    print_paged(_("Reading in symbols for %s..."), pst->filename);
    // Flushed so that the message appears before a read that may take long, not together with
    // "done.".
    stream_flush(brix_stdout);
  }
  read_unit_symbols(pst);
  if (verbose_enabled)
    puts_paged(_("done.\n"));
}
