// The MIPS and MIPS16 instruction printer.
#include <libintl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "jorb/elf/elf.h"
#include "libtesk/internal-error.h"
#include "opcodes/disasm.h"
#include "opcodes/mips-names.h"
#include "opcodes/mips.h"

namespace {

const char *text(const char *msgid) { return dgettext("opcodes", msgid); }

// What one instruction is decoded under: rebuilt from the context before every
// instruction, so options apply to every instruction of a run alike.
struct decoding_state {
  std::uint32_t isa = 0x7;
  unsigned long processor = 3000;
  const char *const *gpr_names = mips_gpr_names_oldabi;
  const char *const *fpr_names = mips_fpr_names_numeric;
  const char *const *cp0_names = mips_cp0_names_numeric;
  const mips_cp0sel_name *cp0sel_names = nullptr;
  unsigned int cp0sel_count = 0;
  const char *const *hwr_names = mips_hwr_names_numeric;
};

// ---------------------------------------------------------------------------
// Lookup index.  A word's candidates are the non-macro entries, from the first
// entry of the word's major opcode to the end of the table in table order,
// that can match some word with the same major opcode and low six bits.  The
// first admitted candidate that fits is the entry a scan of the table from the
// major's first entry would find, so the index changes speed, not results.

struct lookup_index {
  const mips_opcode_entry *table = nullptr;
  int count = -1;
  std::uint32_t key_mask = 0;
  int key_shift_hi = 0;  // bits above the low key part
  int low_bits = 0;
  // starts[k] .. starts[k + 1] index `entries` for key k.
  std::vector<std::uint32_t> starts;
  std::vector<const mips_opcode_entry *> entries;

  unsigned key_of(std::uint32_t word) const {
    unsigned hi = word >> key_shift_hi;
    unsigned lo = word & ((1u << low_bits) - 1);
    return (hi << low_bits) | lo;
  }
};

// Builds the index for 32-bit words: keys are (major opcode, function field).
void build_index32(lookup_index &ix, const mips_opcode_entry *table, int count) {
  ix.table = table;
  ix.count = count;
  ix.key_shift_hi = 26;
  ix.low_bits = 6;
  const unsigned nkeys = 64 * 64;
  // First non-macro entry of each major opcode, or none.
  int first[64];
  for (int m = 0; m < 64; ++m) first[m] = -1;
  for (int i = count - 1; i >= 0; --i) {
    const mips_opcode_entry &e = table[i];
    if (mips_is_macro(e)) continue;
    first[e.match >> 26] = i;
  }
  std::vector<std::vector<const mips_opcode_entry *>> lists(nkeys);
  for (unsigned key = 0; key < nkeys; ++key) {
    unsigned major = key >> 6;
    if (first[major] < 0) continue;
    std::uint32_t bits = (major << 26) | (key & 0x3F);
    const std::uint32_t kmask = 0xFC00003Fu;
    for (int i = first[major]; i < count; ++i) {
      const mips_opcode_entry &e = table[i];
      if (mips_is_macro(e)) continue;
      std::uint32_t m = e.mask & kmask;
      if ((bits & m) == (e.match & m)) lists[key].push_back(&e);
    }
  }
  ix.starts.assign(nkeys + 1, 0);
  ix.entries.clear();
  for (unsigned key = 0; key < nkeys; ++key) {
    ix.starts[key] = static_cast<std::uint32_t>(ix.entries.size());
    ix.entries.insert(ix.entries.end(), lists[key].begin(), lists[key].end());
  }
  ix.starts[nkeys] = static_cast<std::uint32_t>(ix.entries.size());
}

// Builds the index for MIPS16 halfwords: keys are the top five bits.
void build_index16(lookup_index &ix, const mips_opcode_entry *table, int count) {
  ix.table = table;
  ix.count = count;
  ix.key_shift_hi = 11;
  ix.low_bits = 0;
  const unsigned nkeys = 32;
  ix.starts.assign(nkeys + 1, 0);
  ix.entries.clear();
  for (unsigned key = 0; key < nkeys; ++key) {
    ix.starts[key] = static_cast<std::uint32_t>(ix.entries.size());
    std::uint32_t bits = key << 11;
    for (int i = 0; i < count; ++i) {
      const mips_opcode_entry &e = table[i];
      if (mips_is_macro(e)) continue;
      std::uint32_t m = e.mask & 0xF800u;
      if ((bits & m) == (e.match & m)) ix.entries.push_back(&e);
    }
  }
  ix.starts[nkeys] = static_cast<std::uint32_t>(ix.entries.size());
}

// The indexes are built on first use and again only when a program puts
// another table in place.
const lookup_index &index32() {
  static lookup_index ix;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (ix.table != mips_opcodes || ix.count != mips_num_opcodes)
    build_index32(ix, mips_opcodes, mips_num_opcodes);
  return ix;
}

const lookup_index &index16() {
  static lookup_index ix;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (ix.table != mips16_opcodes || ix.count != mips16_num_opcodes)
    build_index16(ix, mips16_opcodes, mips16_num_opcodes);
  return ix;
}

// ---------------------------------------------------------------------------
// Defaults and options

const mips_arch_choice *arch_by_machine(unsigned long machine) {
  for (int i = 0; i < mips_arch_choice_count; ++i) {
    const mips_arch_choice &c = mips_arch_choices[i];
    if (c.by_machine && c.machine == machine) return &c;
  }
  return nullptr;
}

const mips_arch_choice *arch_by_name(const char *name, std::size_t len) {
  for (int i = 0; i < mips_arch_choice_count; ++i) {
    const mips_arch_choice &c = mips_arch_choices[i];
    if (std::strlen(c.name) == len && std::memcmp(c.name, name, len) == 0) return &c;
  }
  return nullptr;
}

const mips_abi_choice *abi_by_name(const char *name, std::size_t len) {
  for (int i = 0; i < mips_abi_choice_count; ++i) {
    const mips_abi_choice &c = mips_abi_choices[i];
    if (std::strlen(c.name) == len && std::memcmp(c.name, name, len) == 0) return &c;
  }
  return nullptr;
}

// ELF facts the names and the instruction set depend on: the first symbol's
// file header (class and flags) and the symbol's other byte.
bool first_symbol_is_elf(const disasm_context *ctx) {
  const asymbol *sym = ctx->symbol_table[0];
  return sym && elf_symbol_is_elf(sym);
}

bool first_symbol_file_is_new_abi(const disasm_context *ctx) {
  if (!first_symbol_is_elf(ctx)) return false;
  const Elf_Internal_Ehdr *h = elf_elfheader(ctx->symbol_table[0]->the_jorb);
  constexpr std::uint32_t abi2 = 0x20;  // n32
  return h->e_ident[EI_CLASS] == ELFCLASS64 || (h->e_flags & abi2) != 0;
}

bool first_symbol_is_mips16(const disasm_context *ctx) {
  if (!first_symbol_is_elf(ctx)) return false;
  asymbol *sym = ctx->symbol_table[0];
  return elf_symbol_from(sym->the_jorb, sym)->internal_elf_sym.st_other == 0xF0;
}

void set_default_names(decoding_state &st, const disasm_context *ctx) {
  st = decoding_state{};
  if (ctx->file_flavour == jorb_target_elf_flavour && ctx->symbol_table && ctx->symbol_count > 0 &&
      first_symbol_file_is_new_abi(ctx))
    st.gpr_names = mips_gpr_names_newabi;
  if (const mips_arch_choice *c = arch_by_machine(ctx->machine)) {
    st.processor = c->processor;
    st.isa = c->isa;
    st.cp0_names = c->cp0_names;
    st.cp0sel_names = c->cp0sel_names;
    st.cp0sel_count = c->cp0sel_count;
    st.hwr_names = c->hwr_names;
  }
}

void parse_option(decoding_state &st, const char *option, std::size_t len) {
  const char *eq = static_cast<const char *>(std::memchr(option, '=', len));
  if (!eq || eq == option || eq + 1 == option + len) return;
  std::size_t name_len = static_cast<std::size_t>(eq - option);
  const char *value = eq + 1;
  std::size_t value_len = len - name_len - 1;
  auto is = [&](const char *name) {
    return std::strlen(name) == name_len && std::memcmp(option, name, name_len) == 0;
  };
  auto set_arch_cp0 = [&](const mips_arch_choice *c) {
    st.cp0_names = c->cp0_names;
    st.cp0sel_names = c->cp0sel_names;
    st.cp0sel_count = c->cp0sel_count;
  };
  if (is("gpr-names")) {
    if (const mips_abi_choice *c = abi_by_name(value, value_len)) st.gpr_names = c->gpr_names;
  } else if (is("fpr-names")) {
    if (const mips_abi_choice *c = abi_by_name(value, value_len)) st.fpr_names = c->fpr_names;
  } else if (is("cp0-names")) {
    if (const mips_arch_choice *c = arch_by_name(value, value_len)) set_arch_cp0(c);
  } else if (is("hwr-names")) {
    if (const mips_arch_choice *c = arch_by_name(value, value_len)) st.hwr_names = c->hwr_names;
  } else if (is("reg-names")) {
    if (const mips_abi_choice *c = abi_by_name(value, value_len)) {
      st.gpr_names = c->gpr_names;
      st.fpr_names = c->fpr_names;
    }
    if (const mips_arch_choice *c = arch_by_name(value, value_len)) {
      set_arch_cp0(c);
      st.hwr_names = c->hwr_names;
    }
  }
}

void parse_options(decoding_state &st, const char *options) {
  if (!options) return;
  const char *p = options;
  while (*p) {
    const char *comma = std::strchr(p, ',');
    std::size_t len = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    if (len > 0) parse_option(st, p, len);
    if (!comma) break;
    p = comma + 1;
  }
}

// ---------------------------------------------------------------------------
// 32-bit instructions

void print_target(disasm_context *ctx, jorb_vma target) {
  ctx->target_address = target;
  ctx->print_address_fn(target, ctx);
}

jorb_vma sign_extend16(std::uint32_t v) {
  return static_cast<jorb_vma>(static_cast<jorb_signed_vma>(static_cast<std::int16_t>(v)));
}

void print_operands(const char *ops, std::uint32_t w, jorb_vma pc, disasm_context *ctx,
                    const decoding_state &st) {
  const disasm_print_fn out = ctx->print_fn;
  void *s = ctx->out_stream;
  const unsigned rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
  const unsigned sa = (w >> 6) & 31;
  const unsigned fr = rs, ft = rt, fs = rd, fd = sa;
  unsigned lsb = 0;
  for (const char *d = ops; *d; ++d) {
    switch (*d) {
      case ',': case '(': case ')': case '[': case ']':
        out(s, "%c", *d);
        break;
      case '+':
        ++d;
        switch (*d) {
          case '\0':
            out(s, "%s", text("# internal error, incomplete extension sequence (+)"));
            libtesk::internal_error_reached();
            return;
          case 'A':
            lsb = sa;
            out(s, "0x%x", lsb);
            break;
          case 'B':
            out(s, "0x%x", rd - lsb + 1);
            break;
          case 'C':
            out(s, "0x%x", rd + 1);
            break;
          case 'D': {
            unsigned sel = w & 7;
            const char *name = nullptr;
            for (unsigned i = 0; i < st.cp0sel_count; ++i)
              if (st.cp0sel_names[i].cp0reg == rd && st.cp0sel_names[i].sel == sel) {
                name = st.cp0sel_names[i].name;
                break;
              }
            if (name)
              out(s, "%s", name);
            else
              out(s, "$%d,%d", rd, sel);
            break;
          }
          default:
            out(s, text("# internal error, undefined extension sequence (+%c)"), *d);
            libtesk::internal_error_reached();
            return;
        }
        break;
      case 'b': case 'r': case 's': case 'v':
        out(s, "%s", st.gpr_names[rs]);
        break;
      case 't': case 'w':
        out(s, "%s", st.gpr_names[rt]);
        break;
      case 'd':
        out(s, "%s", st.gpr_names[rd]);
        break;
      case 'z':
        out(s, "%s", st.gpr_names[0]);
        break;
      case 'U':
        if (rd == rt || rt == 0)
          out(s, "%s", st.gpr_names[rd]);
        else if (rd == 0)
          out(s, "%s", st.gpr_names[rt]);
        else
          out(s, "%s or %s", st.gpr_names[rd], st.gpr_names[rt]);
        break;
      case 'D':
        out(s, "%s", st.fpr_names[fd]);
        break;
      case 'S': case 'V':
        out(s, "%s", st.fpr_names[fs]);
        break;
      case 'T': case 'W':
        out(s, "%s", st.fpr_names[ft]);
        break;
      case 'R':
        out(s, "%s", st.fpr_names[fr]);
        break;
      case 'E':
        out(s, "$%d", rt);
        break;
      case 'G':
        if ((w >> 26) == 0x10)
          out(s, "%s", st.cp0_names[rd]);
        else
          out(s, "$%d", rd);
        break;
      case 'H':
        out(s, "%d", w & 7);
        break;
      case 'K':
        out(s, "%s", st.hwr_names[rd]);
        break;
      case 'M':
        out(s, "$fcc%d", (w >> 8) & 7);
        break;
      case 'N':
        out(s, "$fcc%d", (w >> 18) & 7);
        break;
      case '<':
        out(s, "0x%x", sa);
        break;
      case 'h':
        out(s, "0x%x", rd);
        break;
      case 'k':
        out(s, "0x%x", rt);
        break;
      case 'i': case 'u':
        out(s, "0x%x", w & 0xFFFF);
        break;
      case 'j': case 'o':
        out(s, "%d", static_cast<int>(static_cast<std::int16_t>(w & 0xFFFF)));
        break;
      case 'p':
        print_target(ctx, pc + 4 + (sign_extend16(w & 0xFFFF) << 2));
        break;
      case 'a':
        print_target(ctx, ((pc + 4) & ~static_cast<jorb_vma>(0x0FFFFFFF)) |
                              (static_cast<jorb_vma>(w & 0x03FFFFFF) << 2));
        break;
      case 'c':
        out(s, "0x%x", (w >> 16) & 0x3FF);
        break;
      case 'q':
        out(s, "0x%x", (w >> 6) & 0x3FF);
        break;
      case 'B':
        out(s, "0x%x", (w >> 6) & 0xFFFFF);
        break;
      case 'C':
        out(s, "0x%x", w & 0x1FFFFFF);
        break;
      case 'J':
        out(s, "0x%x", (w >> 6) & 0x7FFFF);
        break;
      case 'P':
        out(s, "%d", (w >> 1) & 31);
        break;
      case 'e':
        out(s, "%d", (w >> 22) & 7);
        break;
      case '%': case 'O':
        out(s, "%d", (w >> 21) & 7);
        break;
      case 'X':
        out(s, "$v%d", fd);
        break;
      case 'Y':
        out(s, "$v%d", fs);
        break;
      case 'Z':
        out(s, "$v%d", ft);
        break;
      case 'Q': {
        unsigned sel = (w >> 21) & 31;
        if ((sel & 0x10) == 0) {
          unsigned v = sel & 0xF;
          for (int n = 0; n < 3 && (v & 1); ++n) v >>= 1;
          v >>= 1;
          out(s, "$v%d[%d]", ft, v);
        } else if ((sel & 0x18) == 0x18) {
          out(s, "0x%x", ft);
        } else {
          out(s, "$v%d", ft);
        }
        break;
      }
      default:
        out(s, text("# internal error, undefined modifier(%c)"), *d);
        libtesk::internal_error_reached();
        return;
    }
  }
}

bool admitted(const mips_opcode_entry &e, const decoding_state &st) {
  if (e.membership & st.isa) return true;
  using namespace mips_member;
  std::uint32_t cpu = 0;
  switch (st.processor) {
    case 4650: cpu = r4650; break;
    case 4010: cpu = r4010; break;
    case 4100: cpu = vr4100; break;
    case 3900: cpu = r3900; break;
    case 10000: case 12000: cpu = r10000; break;
    case MIPS_CPU_SB1: cpu = sb1; break;
    case 4111: cpu = vr4111; break;
    case 4120: cpu = vr4120; break;
    case 5400: cpu = vr5400; break;
    case 5500: cpu = vr5500; break;
    default: break;
  }
  if (e.membership & cpu) return true;
  // The mode-switching jump is always decoded, whatever the processor.
  return std::strcmp(e.name, "jalx") == 0;
}

int print_insn_32(jorb_vma pc, std::uint32_t word, disasm_context *ctx, const decoding_state &st) {
  ctx->insn_info_set = 1;
  ctx->delay_slots = 0;
  ctx->operand_size = 0;
  ctx->chunk_bytes = 4;
  ctx->display_byte_order = ctx->byte_order;
  ctx->insn_kind = disasm_nonbranch;
  ctx->target_address = 0;
  ctx->target_address2 = 0;

  const lookup_index &ix = index32();
  const unsigned key = ix.key_of(word);
  const mips_opcode_entry *found = nullptr;
  for (std::uint32_t i = ix.starts[key]; i < ix.starts[key + 1]; ++i) {
    const mips_opcode_entry *e = ix.entries[i];
    if ((word & e->mask) == e->match && admitted(*e, st)) {
      found = e;
      break;
    }
  }
  if (!found) {
    ctx->insn_kind = disasm_noninsn;
    ctx->print_fn(ctx->out_stream, "0x%x", word);
    return 4;
  }

  using namespace mips_insn;
  if (found->flags & uncond_branch) {
    ctx->delay_slots = 1;
    ctx->insn_kind = (found->flags & write_gpr_31) ? disasm_jsr : disasm_branch;
  } else if (found->flags & (cond_branch | branch_likely)) {
    ctx->delay_slots = 1;
    ctx->insn_kind = (found->flags & write_gpr_31) ? disasm_condjsr : disasm_condbranch;
  } else if (found->flags & (load_delay | store)) {
    ctx->insn_kind = disasm_dref;
  }

  ctx->print_fn(ctx->out_stream, "%s", found->name);
  if (found->operands[0]) {
    ctx->print_fn(ctx->out_stream, "\t");
    print_operands(found->operands, word, pc, ctx, st);
  }
  return 4;
}

// ---------------------------------------------------------------------------
// MIPS16 instructions

struct mips16_imm {
  char letter;
  int shift_field;   // position of the unextended field
  int field_bits;
  int ext_bits;      // width with an extend prefix
  int shift;         // applied to an unextended value
  bool is_signed;    // unextended value signed
  bool ext_unsigned; // extended value unsigned
  bool zero_is_8;
  int pcrel;         // 0 no, 1 data, 2 branch
  int data_size;
};

constexpr mips16_imm mips16_imms[] = {
    {'<', 2, 3, 5, 0, false, true, true, 0, 0},   {'>', 8, 3, 5, 0, false, true, true, 0, 0},
    {'[', 2, 3, 6, 0, false, true, true, 0, 0},   {']', 8, 3, 6, 0, false, true, true, 0, 0},
    {'4', 0, 4, 15, 0, true, false, false, 0, 0}, {'5', 0, 5, 16, 0, false, false, false, 0, 1},
    {'6', 5, 6, 16, 0, false, false, false, 0, 0}, {'8', 0, 8, 16, 0, false, false, false, 0, 0},
    {'A', 0, 8, 16, 2, false, false, false, 1, 4}, {'B', 0, 5, 16, 3, false, false, false, 1, 8},
    {'C', 0, 8, 16, 3, false, false, false, 0, 8}, {'D', 0, 5, 16, 3, false, false, false, 0, 8},
    {'E', 0, 5, 16, 2, false, false, false, 1, 0}, {'H', 0, 5, 16, 1, false, false, false, 0, 2},
    {'K', 0, 8, 16, 3, true, false, false, 0, 0},  {'U', 0, 8, 16, 0, false, true, false, 0, 0},
    {'V', 0, 8, 16, 2, false, false, false, 0, 4}, {'W', 0, 5, 16, 2, false, false, false, 0, 4},
    {'j', 0, 5, 16, 0, true, false, false, 0, 0},  {'k', 0, 8, 16, 0, true, false, false, 0, 0},
    {'p', 0, 8, 16, 0, true, false, false, 2, 0},  {'q', 0, 11, 16, 0, true, false, false, 2, 0},
};

const mips16_imm *find_imm(char letter) {
  for (const mips16_imm &m : mips16_imms)
    if (m.letter == letter) return &m;
  return nullptr;
}

bool read_halfword(disasm_context *ctx, jorb_vma address, unsigned *out, int *status) {
  jorb_byte b[2];
  int st = ctx->read_fn(address, b, 2, ctx);
  if (status) *status = st;
  if (st != 0) return false;
  *out = ctx->byte_order == JORB_ENDIAN_BIG ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0];
  return true;
}

struct mips16_insn_state {
  unsigned insn;
  bool use_extend;
  unsigned extend;
  jorb_vma address;  // of the instruction, the extend prefix when there is one
  const mips_opcode_entry *entry;
};

void print_mips16_operand(char letter, const mips16_insn_state &in, disasm_context *ctx,
                          const decoding_state &st) {
  const disasm_print_fn out = ctx->print_fn;
  void *s = ctx->out_stream;
  const unsigned insn = in.insn;
  switch (letter) {
    case ',': case '(': case ')':
      out(s, "%c", letter);
      return;
    case 'y': case 'w':
      out(s, "%s", mips16_reg_names[(insn >> 5) & 7]);
      return;
    case 'x': case 'v':
      out(s, "%s", mips16_reg_names[(insn >> 8) & 7]);
      return;
    case 'z':
      out(s, "%s", mips16_reg_names[(insn >> 2) & 7]);
      return;
    case 'Z':
      out(s, "%s", mips16_reg_names[insn & 7]);
      return;
    case '0':
      out(s, "%s", st.gpr_names[0]);
      return;
    case 'S':
      out(s, "%s", st.gpr_names[29]);
      return;
    case 'P':
      out(s, "$pc");
      return;
    case 'R':
      out(s, "%s", st.gpr_names[31]);
      return;
    case 'X':
      out(s, "%s", st.gpr_names[insn & 0x1F]);
      return;
    case 'Y':
      out(s, "%s", st.gpr_names[((insn >> 5) & 7) | (insn & 0x18)]);
      return;
    case 'a': {
      // The payload of a jal is its second halfword; the first holds the top
      // ten bits of the word index.
      jorb_vma second_address = in.address + 2;
      jorb_vma target = ((second_address + 4) & ~static_cast<jorb_vma>(0x0FFFFFFF)) |
                        (static_cast<jorb_vma>(insn & 0x1F) << 23) |
                        (static_cast<jorb_vma>(insn & 0x3E0) << 13) |
                        (static_cast<jorb_vma>(in.extend) << 2);
      print_target(ctx, target);
      ctx->insn_kind = disasm_jsr;
      ctx->delay_slots = 1;
      return;
    }
    case 'l': case 'L': {
      unsigned bits = (insn >> 5) & 0x3F;
      unsigned amask = bits >> 3, smask = (bits >> 1) & 3, ra = bits & 1;
      bool need_comma = false;
      if (amask > 0 && amask < 5) {
        out(s, "%s", st.gpr_names[4]);
        if (amask > 1) out(s, "-%s", st.gpr_names[amask + 3]);
        need_comma = true;
      }
      if (smask == 3) {
        out(s, "%s??", need_comma ? "," : "");
        need_comma = true;
      } else if (smask > 0) {
        out(s, "%s%s", need_comma ? "," : "", st.gpr_names[16]);
        if (smask > 1) out(s, "-%s", st.gpr_names[17]);
        need_comma = true;
      }
      if (ra) {
        out(s, "%s%s", need_comma ? "," : "", st.gpr_names[31]);
        need_comma = true;
      }
      if (amask == 5 || amask == 6) {
        out(s, "%s$f0", need_comma ? "," : "");
        if (amask == 6) out(s, "-$f1");
      }
      return;
    }
    default:
      break;
  }

  const mips16_imm *imm = find_imm(letter);
  if (!imm) {
    // The tables hold no such letter: only a broken table gets here, and
    // nothing printed after it could be trusted.
    out(s, text("# internal disassembler error, unrecognised modifier (%c)"), letter);
    std::fflush(nullptr);
    std::exit(1);
  }
  long value;
  if (!in.use_extend) {
    unsigned field = (insn >> imm->shift_field) & ((1u << imm->field_bits) - 1);
    value = static_cast<long>(field);
    if (imm->is_signed && value >= (1L << (imm->field_bits - 1))) value -= 1L << imm->field_bits;
    value *= 1L << imm->shift;
    if (imm->zero_is_8 && value == 0) value = 8;
  } else {
    unsigned v;
    if (imm->ext_bits == 15)
      v = ((in.extend & 0xF) << 11) | (in.extend & 0x7F0) | (insn & 0xF);
    else if (imm->ext_bits == 16)
      v = ((in.extend & 0x1F) << 11) | (in.extend & 0x7E0) | (insn & 0x1F);
    else
      v = ((in.extend >> 6) & 0x1F) | (in.extend & 0x20);
    v &= (1u << imm->ext_bits) - 1;
    value = static_cast<long>(v);
    if (!imm->ext_unsigned && value >= (1L << (imm->ext_bits - 1))) value -= 1L << imm->ext_bits;
  }

  int data_size = imm->data_size;
  if (letter == 'W' && (in.entry->flags & (mips16_insn::read_sp | mips16_insn::read_pc)))
    data_size = 0;
  if (data_size) {
    ctx->insn_kind = disasm_dref;
    ctx->operand_size = static_cast<std::uint8_t>(data_size);
  }

  if (!imm->pcrel) {
    out(s, "%d", static_cast<int>(value));
    return;
  }

  jorb_vma base;
  int shift = imm->shift;
  if (imm->pcrel == 2) {
    value *= 2;
    shift = 0;
    // The halfword after the instruction.
    base = in.address + (in.use_extend ? 4 : 2);
  } else {
    base = in.address;
    // An unextended pc-relative instruction in a delay slot takes the address
    // of the jump it belongs to.
    unsigned prev;
    if (!in.use_extend) {
      if (in.address >= 4 && read_halfword(ctx, in.address - 4, &prev, nullptr) &&
          (prev >> 11) == 0x3)
        base = in.address - 4;
      else if (in.address >= 2 && read_halfword(ctx, in.address - 2, &prev, nullptr) &&
               (prev & 0xF81F) == 0xE800)
        base = in.address - 2;
    }
  }
  jorb_vma target = (base & ~((static_cast<jorb_vma>(1) << shift) - 1)) +
                    static_cast<jorb_vma>(static_cast<jorb_signed_vma>(value));
  print_target(ctx, target);
  if (letter == 'p')
    ctx->insn_kind = disasm_condbranch;
  else if (letter == 'q')
    ctx->insn_kind = disasm_branch;
}

int print_insn_16(jorb_vma address, disasm_context *ctx, const decoding_state &st) {
  ctx->insn_info_set = 1;
  ctx->delay_slots = 0;
  ctx->operand_size = 0;
  ctx->chunk_bytes = 2;
  ctx->display_byte_order = ctx->byte_order;
  ctx->insn_kind = disasm_nonbranch;
  ctx->target_address = 0;
  ctx->target_address2 = 0;

  const disasm_print_fn out = ctx->print_fn;
  void *s = ctx->out_stream;
  int status;
  unsigned insn;
  if (!read_halfword(ctx, address, &insn, &status)) {
    ctx->read_error_fn(status, address, ctx);
    return -1;
  }
  int length = 2;
  mips16_insn_state in{insn, false, 0, address, nullptr};

  if ((insn & 0xF800) == 0xF000) {
    in.use_extend = true;
    in.extend = insn & 0x7FF;
    unsigned next;
    if (!read_halfword(ctx, address + 2, &next, &status)) {
      out(s, "extend 0x%x", in.extend);
      ctx->read_error_fn(status, address + 2, ctx);
      return -1;
    }
    if ((next & 0xF800) == 0xF000) {
      out(s, "extend 0x%x", in.extend);
      ctx->insn_kind = disasm_noninsn;
      return 2;
    }
    in.insn = insn = next;
    length = 4;
  }

  const lookup_index &ix = index16();
  const unsigned key = ix.key_of(insn);
  for (std::uint32_t i = ix.starts[key]; i < ix.starts[key + 1]; ++i) {
    const mips_opcode_entry *e = ix.entries[i];
    if ((insn & e->mask) != e->match) continue;
    in.entry = e;
    const char *ops = e->operands;
    if (std::strchr(ops, 'a')) {
      if (in.use_extend) {
        out(s, "extend 0x%x", in.extend);
        ctx->insn_kind = disasm_noninsn;
        return length - 2;
      }
      unsigned second;
      in.extend = 0;
      if (read_halfword(ctx, address + 2, &second, nullptr)) {
        in.extend = second;
        length += 2;
      }
    }
    out(s, "%s", e->name);
    if (ops[0]) out(s, "\t");
    for (const char *d = ops; *d; ++d) {
      if (d[0] == ',' && d[1] == 'w' && ((insn >> 5) & 7) == ((insn >> 8) & 7)) {
        ++d;
        continue;
      }
      if (d[0] == ',' && d[1] == 'v' && ((insn >> 8) & 7) == ((insn >> 2) & 7)) {
        ++d;
        continue;
      }
      print_mips16_operand(*d, in, ctx, st);
    }
    if (e->flags & mips16_insn::jump) {
      ctx->delay_slots = 1;
      if (ctx->insn_kind != disasm_jsr) ctx->insn_kind = disasm_branch;
    }
    return length;
  }

  if (in.use_extend) out(s, "0x%x", in.extend | 0xF000);
  out(s, "0x%x", insn);
  ctx->insn_kind = disasm_noninsn;
  return length;
}

int print_insn_common(jorb_vma address, disasm_context *ctx, bool big) {
  decoding_state st;
  set_default_names(st, ctx);
  parse_options(st, ctx->printer_options);

  if ((address & 1) != 0 || ctx->machine == jorb_mach_mips16 ||
      (ctx->file_flavour == jorb_target_elf_flavour && ctx->symbol_table &&
       ctx->symbol_count > 0 && first_symbol_is_mips16(ctx)))
    return print_insn_16(address, ctx, st);

  jorb_byte b[4];
  int status = ctx->read_fn(address, b, 4, ctx);
  if (status != 0) {
    ctx->read_error_fn(status, address, ctx);
    return -1;
  }
  std::uint32_t word = big ? (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]
                           : (std::uint32_t(b[3]) << 24) | (b[2] << 16) | (b[1] << 8) | b[0];
  return print_insn_32(address, word, ctx, st);
}

}  // namespace

int mips_print_insn_big(jorb_vma address, disasm_context *context) {
  return print_insn_common(address, context, true);
}

int mips_print_insn_little(jorb_vma address, disasm_context *context) {
  return print_insn_common(address, context, false);
}

void mips_dis_print_options_help(FILE *stream) {
  std::fprintf(stream, "%s", text("\n\
The following MIPS specific disassembler options are supported for use\n\
with the -M switch (multiple options should be separated by commas):\n"));
  std::fprintf(stream, "%s", text("\n\
  gpr-names=ABI            Print GPR names according to  specified ABI.\n\
                           Default: based on binary being disassembled.\n"));
  std::fprintf(stream, "%s", text("\n\
  fpr-names=ABI            Print FPR names according to specified ABI.\n\
                           Default: numeric.\n"));
  std::fprintf(stream, "%s", text("\n\
  cp0-names=ARCH           Print CP0 register names according to\n\
                           specified architecture.\n\
                           Default: based on binary being disassembled.\n"));
  std::fprintf(stream, "%s", text("\n\
  hwr-names=ARCH           Print HWR names according to specified \n\
\t\t\t   architecture.\n\
                           Default: based on binary being disassembled.\n"));
  std::fprintf(stream, "%s", text("\n\
  reg-names=ABI            Print GPR and FPR names according to\n\
                           specified ABI.\n"));
  std::fprintf(stream, "%s", text("\n\
  reg-names=ARCH           Print CP0 register and HWR names according to\n\
                           specified architecture.\n"));
  std::fprintf(stream, "%s", text("\n\
  For the options above, the following values are supported for \"ABI\":\n\
   "));
  for (int i = 0; i < mips_abi_choice_count; ++i) std::fprintf(stream, " %s", mips_abi_choices[i].name);
  std::fprintf(stream, "\n");
  std::fprintf(stream, "%s", text("\n\
  For the options above, The following values are supported for \"ARCH\":\n\
   "));
  for (int i = 0; i < mips_arch_choice_count; ++i)
    if (*mips_arch_choices[i].name) std::fprintf(stream, " %s", mips_arch_choices[i].name);
  std::fprintf(stream, "\n");
  std::fprintf(stream, "\n");
}
