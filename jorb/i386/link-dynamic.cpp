// The i386 pieces of dynamic linking that work on bytes alone: the TLS
// access-model transitions and code rewrites, thread-pointer arithmetic,
// the PLT entries, the reserved GOT words and the dynamic tags.
#include "jorb/i386/i386.h"

#include <cstring>

// Computes and patches the bytes an i386 link needs for thread-local code, the PLT, the GOT header
// and ".dynamic", with no state kept between calls. A transition chooses the access model, and the
// matching rewrite then replaces the instructions in place, within their old length, so that no
// other code moves. Rewrites check the range before they write, while an unexpected opcode is only
// reported. For the PLT, elf_i386_plt_slot_of derives GOT word and relocation offset from the
// entry's position, which keeps the three tables in step.
unsigned int elf_i386_tls_transition(bool shared, unsigned int r_type, bool is_local) {
  // A shared object's place in the thread's storage is not known at link time, so its sequences
  // stay as compiled.
  if (shared) return r_type;
  switch (r_type) {
    case R_386_TLS_GD:
    // A local symbol lies in the executable, so its offset is a link-time constant. A global one
    // may come from a shared library and is read through a GOT slot.
    case R_386_TLS_IE_32: return is_local ? R_386_TLS_LE_32 : R_386_TLS_IE_32;
    case R_386_TLS_IE:
    // Code that is already initial exec gains nothing for a global symbol and keeps its own type,
    // not R_386_TLS_IE_32.
    case R_386_TLS_GOTIE: return is_local ? R_386_TLS_LE_32 : r_type;
    // The module asked for is the executable itself, so locality does not matter.
    case R_386_TLS_LDM: return R_386_TLS_LE_32;
    default: return r_type;
  }
}

unsigned int elf_i386_tls_transition(jorb_link_info *info, unsigned int r_type, bool is_local) {
  return elf_i386_tls_transition(info->shared != 0, r_type, is_local);
}

jorb_vma dtpoff_base(const elf_i386_tls_segment &tls) { return tls.present ? tls.start : 0; }

// On i386 the thread pointer sits at the end of the aligned TLS block, so the result is the
// positive distance down to the variable. With start 0x1000, size 0x14 and align_power 4, the size
// rounds up to 0x20 and address 0x1008 gives 0x18.
jorb_vma tpoff(const elf_i386_tls_segment &tls, jorb_vma address) {
  if (!tls.present) return 0;
  const jorb_vma align = static_cast<jorb_vma>(1) << tls.align_power;
  const jorb_vma rounded = (tls.size + align - 1) & ~(align - 1);
  return (rounded + tls.start - address) & 0xffffffffu;
}

// The rewrites patch the last four bytes of these templates after copying, at 8 in the 12-byte
// ones and at 7 in the 11-byte one. The local-dynamic template below is copied unchanged.
const jorb_byte elf_i386_tls_gd_le_12[12] = {0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8, 0, 0, 0, 0};
const jorb_byte elf_i386_tls_gd_le_11[11] = {0x65, 0xa1, 0, 0, 0, 0, 0x2d, 0, 0, 0, 0};
const jorb_byte elf_i386_tls_gd_ie_12[12] = {0x65, 0xa1, 0, 0, 0, 0, 0x2b, 0x80, 0, 0, 0, 0};
const jorb_byte elf_i386_tls_ld_le_11[11] = {0x65, 0xa1, 0, 0, 0, 0, 0x90, 0x8d, 0x74, 0x26, 0};

namespace {

// The mask lets callers pass differences that went below zero: they are stored modulo 2^32.
void put32(jorb_byte *at, jorb_vma v) { jorb_putl32(v & 0xffffffffu, at); }

// A sequence that goes on past the check: reported with the line of the
// check that failed.
void unexpected(bool ok, int line) {
  if (!ok) jorb_assert("elf32-i386", line);
}
// A macro, so that __LINE__ is the line of the failing check and not one inside `unexpected`.
#define CHECK_CODE(cond) unexpected((cond), __LINE__)

// Whether [offset - before, offset + after) lies inside the section.
bool spans(jorb_size_type size, jorb_vma offset, jorb_vma before, jorb_vma after) {
  // offset > size is ruled out first, so the subtraction below cannot wrap, as offset + after
  // could. With size 20 and offset 12, asking for 9 bytes fails because 8 are left.
  if (offset < before || offset > size) return false;
  return after <= size - offset;
}

// Callers return through this before their first write, so false means the contents are unchanged.
bool refuse() {
  jorb_assert("elf32-i386", __LINE__);
  jorb_set_error(jorb_error_bad_value);
  return false;
}

// The two general-dynamic forms: leal x(,%reg,1),%eax with its index byte
// (three bytes before the field) or leal x(%reg),%eax (two bytes before).
enum class gd_form { index_byte, plain };

// Checks the leal and the call after it; which form, or false when the
// bytes around the field cannot hold either.
bool gd_form_of(const jorb_byte *c, jorb_size_type size, jorb_vma offset, bool next_is_plt32, gd_form *form) {
  // After the field's start come its 4 bytes and the 5-byte call, 9 in all. With the 2 or 3 bytes
  // before it, the sequence is 11 or 12 bytes long, as the templates are.
  if (offset < 2 || !spans(size, offset, 2, 9)) return false;
  const jorb_byte type = c[offset - 2];
  if (type == 0x04) {
    if (offset < 3) return false;
    *form = gd_form::index_byte;
    CHECK_CODE(c[offset - 3] == 0x8d);
    // The index byte must have scale 1 and no base; index 4 is excluded because it encodes "no
    // index register".
    CHECK_CODE((c[offset - 1] & 0xc7) == 0x05 && c[offset - 1] != (4 << 3 | 5));
  } else {
    *form = gd_form::plain;
    CHECK_CODE(type == 0x8d);
    // Register number 4 would announce an index byte, and the field would then start one byte
    // later.
    CHECK_CODE((c[offset - 1] & 0xf8) == 0x80 && (c[offset - 1] & 7) != 4);
  }
  CHECK_CODE(c[offset + 4] == 0xe8);
  CHECK_CODE(next_is_plt32);
  return true;
}

}  // namespace

bool elf_i386_tls_gd_to_le(jorb_byte *c, jorb_size_type size, jorb_vma offset, bool next_is_plt32,
                           std::uint32_t tpoff_value) {
  gd_form form;
  if (!gd_form_of(c, size, offset, next_is_plt32, &form)) return refuse();
  if (form == gd_form::index_byte) {
    std::memcpy(c + offset - 3, elf_i386_tls_gd_le_12, 12);
    put32(c + offset + 5, tpoff_value);
    return true;
  }
  // With a nop after the call there is room for the 6-byte subl.
  if (offset + 10 <= size && c[offset + 9] == 0x90) {
    std::memcpy(c + offset - 2, elf_i386_tls_gd_le_12, 12);
    put32(c + offset + 6, tpoff_value);
  } else {
    // Without the nop just 11 bytes belong to the sequence, and the 12-byte template would
    // overwrite the start of the next instruction.
    std::memcpy(c + offset - 2, elf_i386_tls_gd_le_11, 11);
    put32(c + offset + 5, tpoff_value);
  }
  return true;
}

bool elf_i386_tls_gd_to_ie(jorb_byte *c, jorb_size_type size, jorb_vma offset, bool next_is_plt32, bool gotie,
                           std::uint32_t got_offset) {
  gd_form form;
  if (!gd_form_of(c, size, offset, next_is_plt32, &form)) return refuse();
  jorb_vma start;
  unsigned int reg;
  if (form == gd_form::index_byte) {
    start = offset - 3;
    // The GOT register has to be taken out now, since the copy below overwrites the byte that
    // names it. An index byte of 0x1d gives register 3, and the patched byte becomes 0x83.
    reg = (c[offset - 1] >> 3) & 7;
  } else {
    // The 12-byte template needs the nop after the call.
    if (offset + 10 > size) return refuse();
    CHECK_CODE(c[offset + 9] == 0x90);
    start = offset - 2;
    reg = c[offset - 1] & 7;
  }
  std::memcpy(c + start, elf_i386_tls_gd_ie_12, 12);
  c[start + 7] = static_cast<jorb_byte>(0x80 | reg);
  if (gotie) c[start + 6] = 0x03;  // addl: the slot holds the positive offset
  put32(c + start + 8, got_offset);
  return true;
}

bool elf_i386_tls_ie_to_le(jorb_byte *c, jorb_size_type size, jorb_vma offset, std::uint32_t field) {
  // Only one byte before the field is required here, because the short %eax form has a one-byte
  // opcode. The longer forms check for the second byte themselves.
  if (!spans(size, offset, 1, 4)) return refuse();
  const jorb_byte val = c[offset - 1];
  if (val == 0xa1) {
    c[offset - 1] = 0xb8;  // movl $x,%eax
  } else {
    if (offset < 2) return refuse();
    const jorb_byte type = c[offset - 2];
    CHECK_CODE((val & 0xc7) == 0x05);
    const unsigned int reg = (val >> 3) & 7;
    if (type == 0x8b) {
      c[offset - 2] = 0xc7;  // movl $x,%reg
    } else if (type == 0x03) {
      c[offset - 2] = 0x81;  // addl $x,%reg
    } else {
      CHECK_CODE(false);
    }
    // The destination moves from the middle bits to the low bits, where the immediate form expects
    // it: 0x8b 0x0d names register 1 and becomes 0xc7 0xc1.
    c[offset - 1] = static_cast<jorb_byte>(0xc0 | reg);
  }
  put32(c + offset, field);
  return true;
}

bool elf_i386_tls_gotie_to_le(jorb_byte *c, jorb_size_type size, jorb_vma offset, std::uint32_t field) {
  if (!spans(size, offset, 2, 4)) return refuse();
  const jorb_byte type = c[offset - 2];
  const jorb_byte val = c[offset - 1];
  CHECK_CODE((val & 0xc0) == 0x80 && (val & 7) != 4);
  const unsigned int reg = (val >> 3) & 7;
  if (type == 0x8b) {
    c[offset - 2] = 0xc7;
    c[offset - 1] = static_cast<jorb_byte>(0xc0 | reg);
  } else if (type == 0x2b) {
    c[offset - 2] = 0x81;
    // Under opcode 0x81 the middle bits select the operation, 5 for subl and 0 for addl, hence
    // 0xe8 here and 0xc0 below. The caller's `field` must have the sign that fits the operation.
    c[offset - 1] = static_cast<jorb_byte>(0xe8 | reg);
  } else if (type == 0x03) {
    c[offset - 2] = 0x81;
    c[offset - 1] = static_cast<jorb_byte>(0xc0 | reg);
  } else {
    CHECK_CODE(false);
  }
  put32(c + offset, field);
  return true;
}

bool elf_i386_tls_ld_to_le(jorb_byte *c, jorb_size_type size, jorb_vma offset, bool next_is_plt32) {
  if (!spans(size, offset, 2, 9)) return refuse();
  CHECK_CODE(c[offset - 2] == 0x8d);
  const jorb_byte val = c[offset - 1];
  CHECK_CODE(val >= 0x80 && val <= 0x87 && val != 0x84);
  CHECK_CODE(c[offset + 4] == 0xe8);
  CHECK_CODE(next_is_plt32);
  std::memcpy(c + offset - 2, elf_i386_tls_ld_le_11, 11);
  return true;
}

// ---------------------------------------------------------------------------
// PLT, GOT and dynamic tags.

const jorb_byte elf_i386_plt0_entry[ELF_I386_PLT_ENTRY_SIZE] = {
    0xff, 0x35, 0, 0, 0, 0,  // pushl GOT + 4
    0xff, 0x25, 0, 0, 0, 0,  // jmp *GOT + 8
    0, 0, 0, 0,
};
const jorb_byte elf_i386_plt_entry[ELF_I386_PLT_ENTRY_SIZE] = {
    0xff, 0x25, 0, 0, 0, 0,  // jmp *slot
    0x68, 0, 0, 0, 0,        // pushl relocation offset
    0xe9, 0, 0, 0, 0,        // jmp entry 0
};
const jorb_byte elf_i386_pic_plt0_entry[ELF_I386_PLT_ENTRY_SIZE] = {
    0xff, 0xb3, 0x04, 0, 0, 0,  // pushl 4(%ebx)
    0xff, 0xa3, 0x08, 0, 0, 0,  // jmp *8(%ebx)
    0, 0, 0, 0,
};
const jorb_byte elf_i386_pic_plt_entry[ELF_I386_PLT_ENTRY_SIZE] = {
    0xff, 0xa3, 0, 0, 0, 0,  // jmp *slot(%ebx)
    0x68, 0, 0, 0, 0,        // pushl relocation offset
    0xe9, 0, 0, 0, 0,        // jmp entry 0
};

void elf_i386_install_plt0(jorb_byte *entry, bool shared, jorb_vma got_plt_vma) {
  if (shared) {
    std::memcpy(entry, elf_i386_pic_plt0_entry, ELF_I386_PLT_ENTRY_SIZE);
    // The shared entry reaches the GOT through %ebx at fixed displacements, so there is no address
    // to fill in.
    return;
  }
  std::memcpy(entry, elf_i386_plt0_entry, ELF_I386_PLT_ENTRY_SIZE);
  put32(entry + 2, got_plt_vma + 4);
  put32(entry + 8, got_plt_vma + 8);
}

elf_i386_plt_slot elf_i386_plt_slot_of(jorb_vma plt_offset) {
  // Entry 0 has no slot, so plt_offset must be at least 16; 0 would wrap the index. Offset 32
  // gives index 1, GOT word 4 and relocation offset 8.
  const jorb_vma index = plt_offset / ELF_I386_PLT_ENTRY_SIZE - 1;
  return {index + 3, index * ELF_I386_REL_SIZE};
}

jorb_vma elf_i386_install_plt_entry(jorb_byte *entry, bool shared, jorb_vma plt_vma, jorb_vma plt_offset,
                                    jorb_vma got_plt_vma) {
  const elf_i386_plt_slot slot = elf_i386_plt_slot_of(plt_offset);
  const jorb_vma got_word = slot.got_index * ELF_I386_GOT_ENTRY_SIZE;
  std::memcpy(entry, shared ? elf_i386_pic_plt_entry : elf_i386_plt_entry, ELF_I386_PLT_ENTRY_SIZE);
  // %ebx already holds the GOT's address in a shared object, so only the offset goes in; otherwise
  // the operand is absolute.
  put32(entry + 2, shared ? got_word : got_plt_vma + got_word);
  put32(entry + 7, slot.reloc_offset);
  // The jump counts from the end of this entry back to the start of ".plt": at offset 16 that is
  // -32, stored as 0xffffffe0.
  put32(entry + 12, static_cast<jorb_vma>(0) - (plt_offset + ELF_I386_PLT_ENTRY_SIZE));
  // The first jump is 6 bytes long, so this address is the push after it. Storing it in the GOT
  // word is left to the caller.
  return plt_vma + plt_offset + 6;
}

void elf_i386_install_got_header(jorb_byte *got_plt, jorb_vma dynamic_vma) {
  put32(got_plt, dynamic_vma);
  // Entry 0 of the PLT uses these two words; the dynamic linker fills them at load time.
  put32(got_plt + 4, 0);
  put32(got_plt + 8, 0);
}

void elf_i386_put_rel(jorb_byte *at, jorb_vma offset, unsigned long symndx, unsigned int type) {
  put32(at, offset);
  // Symbol 5 with R_386_JUMP_SLOT gives 0x507. The index has 24 bits of room; higher ones are cut
  // off.
  put32(at + 4, (static_cast<jorb_vma>(symndx) << 8) | (type & 0xff));
}

void elf_i386_rewrite_dynamic(jorb *output, jorb_byte *dyn, jorb_size_type size,
                              const elf_i386_dynamic_values &values) {
  const elf_size_info *s = get_elf_backend_data(output)->s;
  // A zero step would keep the loop below from ever advancing.
  if (s->sizeof_dyn == 0) return;
  // A step is taken only when a whole entry is left, so `at` cannot pass `size`, and a partial
  // entry at the end is ignored.
  for (jorb_size_type at = 0; size - at >= s->sizeof_dyn && at < size; at += s->sizeof_dyn) {
    Elf_Internal_Dyn d;
    s->swap_dyn_in(output, dyn + at, &d);
    switch (d.d_tag) {
      case DT_PLTGOT: d.d_un = values.got_vma; break;
      case DT_JMPREL: d.d_un = values.rel_plt_vma; break;
      case DT_PLTRELSZ: d.d_un = values.rel_plt_size; break;
      case DT_RELSZ:
        // DT_REL covers only the relocations other than the PLT's.
        if (!values.have_rel_plt) continue;
        // This works from the stored value, so a table must be rewritten once only: 0x40 less 0x10
        // gives 0x30, and a second pass would give 0x20.
        d.d_un -= values.rel_plt_size;
        break;
      case DT_REL:
        // ".rel.plt" placed first: the others start after it.
        if (!values.have_rel_plt || d.d_un != values.rel_plt_vma) continue;
        d.d_un += values.rel_plt_size;
        break;
      default: continue;
    }
    // Reached only by changed entries; `continue` in the switch goes on with the loop and leaves
    // the others' bytes alone.
    s->swap_dyn_out(output, &d, dyn + at);
  }
}
