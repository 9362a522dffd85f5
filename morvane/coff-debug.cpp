// The COFF reader of the debugging-information layer: symbols, their first
// auxiliary entries and type words mapped onto the store, with the type
// word layout taken from the handle's COFF data so every variant reads.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "jorb/coff/libcoff.h"
#include "morvane/debug-private.h"
#include "morvane/debug.h"
#include "morvane/tools.h"

namespace {

struct type_layout {
  unsigned int btmask, btshft, tmask, tshift;
};

struct cursor {
  jorb *handle;
  asymbol **symbols;
  long count;
  long index = 0;
  long number = 0;
  type_layout layout;
};

// Types by COFF symbol number, in chunks of 16 made on first touch, and the
// basic types by their codes.
struct coff_types {
  std::unordered_map<long, debug_type *> chunks;
  debug_type basic[17] = {};
};

debug_type *slot_of(debug_store *store, coff_types &types, long number) {
  if (number < 0) return nullptr;
  debug_type *&chunk = types.chunks[number / 16];
  if (chunk == nullptr) chunk = static_cast<debug_type *>(debug_alloc(store, 16 * sizeof(debug_type)));
  return &chunk[number % 16];
}

struct symbol_read {
  asymbol *symbol;
  long number;
  internal_syment syment;
  internal_auxent aux;
  bool has_aux;
};

// The next symbol with its first auxiliary entry; false after a message.
bool next_symbol(cursor &c, symbol_read &out) {
  out.symbol = c.symbols[c.index];
  if (!jorb_coff_get_syment(c.handle, out.symbol, &out.syment)) {
    tool_warn(tool_text("jorb_coff_get_syment failed: %s"), jorb_errmsg(jorb_get_error()));
    return false;
  }
  out.number = c.number;
  c.index++;
  c.number += 1 + out.syment.n_numaux;
  out.has_aux = out.syment.n_numaux > 0;
  if (out.has_aux && !jorb_coff_get_auxent(c.handle, out.symbol, 0, &out.aux)) {
    tool_warn(tool_text("jorb_coff_get_auxent failed: %s"), jorb_errmsg(jorb_get_error()));
    return false;
  }
  return true;
}

const char *name_of(const asymbol *s) { return s->name != nullptr ? s->name : ""; }

struct reader {
  debug_store *store;
  cursor cur;
  coff_types types;
  int depth = 0;
};

debug_type parse_type(reader &r, long number, unsigned int type, internal_auxent *aux, bool use_aux);

debug_type parse_struct(reader &r, bool structp, internal_auxent *aux) {
  const long end = aux->x_sym.x_fcnary.x_fcn.x_endndx.l;
  std::vector<debug_field_record *> fields;
  bool done = false;
  while (!done && r.cur.index < r.cur.count && r.cur.number < end) {
    symbol_read m;
    if (!next_symbol(r.cur, m)) return nullptr;
    jorb_vma bitpos = 0, bitsize = 0;
    switch (m.syment.n_sclass) {
      case C_MOS:
      case C_MOU:
        bitpos = 8 * m.syment.n_value;
        break;
      case C_FIELD:
        bitpos = m.syment.n_value;
        bitsize = m.has_aux ? m.aux.x_sym.x_misc.x_lnsz.x_size : 0;
        break;
      case C_EOS:
        done = true;
        break;
      default:
        break;
    }
    if (done) break;
    debug_type ftype = parse_type(r, m.number, m.syment.n_type, m.has_aux ? &m.aux : nullptr, true);
    if (ftype == nullptr) return nullptr;
    fields.push_back(debug_new_field(r.store, name_of(m.symbol), ftype, bitpos, bitsize, DEBUG_VIS_PUBLIC));
  }
  return debug_new_struct_type(r.store, structp, aux->x_sym.x_misc.x_lnsz.x_size, debug_save_array(r.store, fields));
}

debug_type parse_enum(reader &r, internal_auxent *aux) {
  const long end = aux->x_sym.x_fcnary.x_fcn.x_endndx.l;
  std::vector<const char *> names;
  std::vector<jorb_signed_vma> values;
  bool done = false;
  while (!done && r.cur.index < r.cur.count && r.cur.number < end) {
    symbol_read m;
    if (!next_symbol(r.cur, m)) return nullptr;
    if (m.syment.n_sclass == C_MOE) {
      names.push_back(name_of(m.symbol));
      values.push_back(static_cast<jorb_signed_vma>(m.syment.n_value));
    } else if (m.syment.n_sclass == C_EOS) {
      done = true;
    }
  }
  auto *value_array =
      static_cast<jorb_signed_vma *>(debug_alloc(r.store, (values.size() + 1) * sizeof(jorb_signed_vma)));
  for (std::size_t i = 0; i < values.size(); i++) value_array[i] = values[i];
  return debug_new_enum_type(r.store, debug_save_array(r.store, names), value_array);
}

debug_type parse_base_type(reader &r, long number, unsigned int code, internal_auxent *aux) {
  if (code <= 16 && r.types.basic[code] != nullptr) return r.types.basic[code];
  debug_store *store = r.store;
  debug_type t;
  const char *name = nullptr;
  bool slotted = false;
  switch (code) {
    case 0:
    case 1: t = debug_new_void_type(store); name = "void"; break;
    case 2: t = debug_new_int_type(store, 1, false); name = "char"; break;
    case 3: t = debug_new_int_type(store, 2, false); name = "short"; break;
    case 4: t = debug_new_int_type(store, 4, false); name = "int"; break;
    case 5: t = debug_new_int_type(store, 4, false); name = "long"; break;
    case 6: t = debug_new_float_type(store, 4); name = "float"; break;
    case 7: t = debug_new_float_type(store, 8); name = "double"; break;
    case 16: t = debug_new_float_type(store, 12); name = "long double"; break;
    case 12: t = debug_new_int_type(store, 1, true); name = "unsigned char"; break;
    case 13: t = debug_new_int_type(store, 2, true); name = "unsigned short"; break;
    case 14: t = debug_new_int_type(store, 4, true); name = "unsigned int"; break;
    case 15: t = debug_new_int_type(store, 4, true); name = "unsigned long"; break;
    case 8:
    case 9:
      t = aux != nullptr ? parse_struct(r, code == 8, aux)
                         : debug_new_struct_type(store, code == 8, 0, debug_save_array<debug_field_record>(store, {}));
      slotted = true;
      break;
    case 10:
      if (aux != nullptr) {
        t = parse_enum(r, aux);
      } else {
        auto *values = static_cast<jorb_signed_vma *>(debug_alloc(store, sizeof(jorb_signed_vma)));
        t = debug_new_enum_type(store, debug_save_array<const char>(store, {}), values);
      }
      slotted = true;
      break;
    default: t = debug_new_void_type(store); break;
  }
  if (t == nullptr) return nullptr;
  if (name != nullptr) t = debug_name_type(store, name, t);
  if (t == nullptr) return nullptr;
  if (slotted) {
    if (debug_type *slot = slot_of(store, r.types, number)) *slot = t;
  } else if (code <= 16) {
    r.types.basic[code] = t;
  }
  return t;
}

debug_type parse_type(reader &r, long number, unsigned int type, internal_auxent *aux, bool use_aux) {
  if (r.depth >= debug_max_nesting) return nullptr;
  struct guard {
    reader &r;
    explicit guard(reader &x) : r(x) { r.depth++; }
    ~guard() { r.depth--; }
  } g(r);
  const type_layout &l = r.cur.layout;
  debug_store *store = r.store;

  if ((type & ~l.btmask) != 0) {
    const unsigned int derived = (type & l.tmask) >> l.btshft;
    const unsigned int rest = ((type >> l.tshift) & ~l.btmask) | (type & l.btmask);
    switch (derived) {
      case DT_PTR:
        return debug_new_pointer_type(store, parse_type(r, number, rest, aux, use_aux));
      case DT_FCN:
        return debug_new_function_type(store, parse_type(r, number, rest, aux, use_aux), nullptr, false);
      case DT_ARY: {
        jorb_signed_vma dimension = 0;
        if (aux != nullptr) {
          std::uint16_t *dims = aux->x_sym.x_fcnary.x_ary.x_dimen;
          dimension = dims[0];
          for (int i = 0; i < 3; i++) dims[i] = dims[i + 1];
          dims[3] = 0;
        }
        debug_type element = parse_type(r, number, rest, aux, false);
        if (element == nullptr) return nullptr;
        debug_type index = parse_base_type(r, number, 4, nullptr);
        return debug_new_array_type(store, element, index, 0, dimension - 1, false);
      }
      default:
        tool_warn(tool_text("parse_coff_type: Bad type code 0x%x"), type);
        return nullptr;
    }
  }

  if (aux != nullptr && aux->x_sym.x_tagndx.l > 0) {
    debug_type *slot = slot_of(store, r.types, aux->x_sym.x_tagndx.l);
    if (*slot != nullptr) return *slot;
    return debug_new_indirect_type(store, slot, nullptr);
  }
  return parse_base_type(r, number, type & l.btmask, use_aux ? aux : nullptr);
}

bool parse_symbol(reader &r, const symbol_read &s, debug_type type, bool within_function) {
  debug_store *store = r.store;
  const char *name = name_of(s.symbol);
  const jorb_vma address = jorb_asymbol_value(s.symbol);
  switch (s.syment.n_sclass) {
    case C_AUTO:
      return debug_record_variable(store, name, type, DEBUG_VAR_LOCAL, address);
    case C_WEAKEXT:
    case C_EXT:
      return debug_record_variable(store, name, type, DEBUG_VAR_GLOBAL, address);
    case C_STAT:
      return debug_record_variable(store, name, type, within_function ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC,
                                   address);
    case C_REG:
      return debug_record_variable(store, name, type, DEBUG_VAR_REGISTER, s.syment.n_value);
    case C_ARG:
      return debug_record_parameter(store, name, type, DEBUG_PARAM_STACK, address);
    case C_REGPARM:
      return debug_record_parameter(store, name, type, DEBUG_PARAM_REGISTER, s.syment.n_value);
    case C_TPDEF:
      return debug_name_type(store, name, type) != nullptr;
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      debug_type tagged = debug_tag_type(store, name, type);
      if (tagged == nullptr) return false;
      if (debug_type *slot = slot_of(store, r.types, s.number)) *slot = tagged;
      return true;
    }
    default:
      return true;
  }
}

bool is_external_class(int sclass) { return sclass == C_EXT || sclass == C_WEAKEXT; }

}  // namespace

bool debug_read_coff_symbols(jorb *handle, asymbol **symbols, long count, debug_store *store) {
  reader r{store, cursor{handle, symbols, count, 0, 0, {}}, {}};
  type_layout layout{N_BTMASK, N_BTSHFT, N_TMASK, N_TSHIFT};
  if (jorb_get_flavour(handle) == jorb_target_coff_flavour && handle->tdata != nullptr) {
    const coff_tdata *t = coff_data(handle);
    if (t->local_n_btmask != 0) layout = {t->local_n_btmask, t->local_n_btshft, t->local_n_tmask, t->local_n_tshift};
  }
  r.cur.layout = layout;

  long next_file = -1;
  struct {
    bool pending = false;
    const char *name = nullptr;
    int sclass = 0;
    unsigned int type = 0;
    alent *lines = nullptr;
  } fn;
  // The end of the pending function outlives the pending record: ".ef"
  // takes the larger of it and its own value.
  jorb_vma function_end = 0;
  bool within_function = false;

  while (r.cur.index < r.cur.count) {
    symbol_read s;
    if (!next_symbol(r.cur, s)) return false;
    internal_auxent *aux = s.has_aux ? &s.aux : nullptr;
    const int sclass = s.syment.n_sclass;
    const char *name = name_of(s.symbol);

    if (s.number == next_file && sclass != C_FILE && !debug_set_filename(store, "*globals*")) return false;

    switch (sclass) {
      case C_EXTDEF:
      case C_ULABEL:
      case C_USTATIC:
      case C_LINE:
      case C_ALIAS:
      case C_HIDDEN:
      case C_EFCN:
        break;
      case C_FILE:
        next_file = static_cast<long>(s.syment.n_value);
        if (!debug_set_filename(store, name)) return false;
        break;
      case C_STAT:
      case C_EXT:
      case C_WEAKEXT:
        if (sclass == C_STAT && s.syment.n_type == 0) break;
        if ((s.syment.n_type & r.cur.layout.tmask) >> r.cur.layout.btshft == DT_FCN) {
          fn.pending = true;
          fn.name = name;
          fn.sclass = sclass;
          fn.type = s.syment.n_type;
          function_end = aux != nullptr ? jorb_asymbol_value(s.symbol) + static_cast<jorb_vma>(aux->x_sym.x_misc.x_fsize) : 0;
          fn.lines = handle->xvec->_get_lineno != nullptr ? handle->xvec->_get_lineno(handle, s.symbol) : nullptr;
          break;
        }
        {
          debug_type type = parse_type(r, s.number, s.syment.n_type, aux, true);
          if (type == nullptr || !parse_symbol(r, s, type, within_function)) return false;
        }
        break;
      case C_FCN:
        if (std::strcmp(name, ".bf") == 0) {
          if (!fn.pending) {
            tool_warn(tool_text("%ld: .bf without preceding function"), s.number);
            return false;
          }
          const type_layout &l = r.cur.layout;
          const unsigned int rest = ((fn.type >> l.tshift) & ~l.btmask) | (fn.type & l.btmask);
          debug_type return_type = parse_type(r, s.number, rest, nullptr, false);
          if (return_type == nullptr) return false;
          const jorb_vma address = jorb_asymbol_value(s.symbol);
          if (!debug_record_function(store, fn.name, return_type, is_external_class(fn.sclass), address)) return false;
          if (fn.lines != nullptr) {
            const jorb_vma base = aux != nullptr ? static_cast<jorb_vma>(aux->x_sym.x_misc.x_lnsz.x_lnno) - 1 : 0;
            const jorb_vma section_vma = s.symbol->section != nullptr ? s.symbol->section->vma : 0;
            for (alent *l2 = fn.lines + 1; l2->line_number != 0; l2++)
              if (!debug_record_line(store, static_cast<std::uint32_t>(l2->line_number + base),
                                     l2->u.offset + section_vma))
                return false;
          }
          fn = {};
          within_function = true;
        } else if (std::strcmp(name, ".ef") == 0) {
          if (!within_function) {
            tool_warn(tool_text("%ld: unexpected .ef"), s.number);
            return false;
          }
          jorb_vma end = jorb_asymbol_value(s.symbol);
          if (function_end > end) end = function_end;
          if (!debug_end_function(store, end)) return false;
          function_end = 0;
          within_function = false;
        }
        break;
      case C_BLOCK:
        if (std::strcmp(name, ".bb") == 0) {
          if (!debug_start_block(store, jorb_asymbol_value(s.symbol))) return false;
        } else if (std::strcmp(name, ".eb") == 0) {
          if (!debug_end_block(store, jorb_asymbol_value(s.symbol))) return false;
        }
        break;
      default: {
        debug_type type = parse_type(r, s.number, s.syment.n_type, aux, true);
        if (type == nullptr || !parse_symbol(r, s, type, within_function)) return false;
        break;
      }
    }
  }
  return true;
}
