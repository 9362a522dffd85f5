// Symbol versions in an ELF link: every symbol a regular object defines
// gets its version node from its versioned name or from the version
// script; the output's version definitions are written, and each dynamic
// symbol taken from a shared object makes a version reference to it.
#include "jorb/elf/elf-link.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/basename.h"

namespace {

// Works in two passes over the link hash table, each a callback that shares a small struct with
// its caller and reports failure through the struct's failed flag. elf_link_mark_script_versions
// has to run before elf_link_assign_versions, which reads the symver marks it sets, and
// elf_link_check_script_versions after it, as it reads the script marks that matching leaves.
// elf_link_build_verdefs then lays out the finished version list, and elf_link_build_verrefs comes
// after that because its numbering starts where the count of definitions ends.
bool expr_matches(jorb_elf_version_expr *e, const char *name) {
  // Without a matcher of its own a pattern is plain text, so a '*' in it stands for nothing but
  // itself.
  if (e->match != nullptr) return (*e->match)(e, name);
  return std::strcmp(e->pattern, name) == 0;
}

struct assign_info {
  jorb *output;
  jorb_link_info *info;
  // Head of the version list. The callback changes it when it adds a node to an empty list, so the
  // caller has to copy it back.
  jorb_elf_version_tree *verdefs;
  // Set along with a false return, because elf_link_assign_versions takes its result from this
  // flag and not from the traversal.
  bool failed;
};

// Gives one symbol its version node: first from an '@' in its name, else by matching the whole
// name against the script's patterns.
jorb_boolean elf_link_assign_sym_version(elf_link_hash_entry *h, void *data) {
  auto *sinfo = static_cast<assign_info *>(data);
  jorb_link_info *info = sinfo->info;
  // A warning entry only stands in front of the real symbol; the flags and the node belong on the
  // entry behind it.
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  elf_info_failed eif{false, info, sinfo->verdefs};
  // Runs before the entry's flags are tested below. A false return ends the work on this symbol,
  // but counts as a failed link only when eif.failed is set too.
  if (!elf_fix_symbol_flags(h, &eif)) {
    if (eif.failed) sinfo->failed = true;
    return false;
  }
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) return true;
  const elf_backend_data *bed = get_elf_backend_data(sinfo->output);

  // The first '@' splits the name: "foo@V1" gives version V1 and a hidden symbol, "foo@@V1" gives
  // V1 and leaves it visible as the default.
  const char *p = std::strchr(h->root.root.string, '@');
  if (p != nullptr && h->verinfo.vertree == nullptr) {
    const bool hidden = p[1] != '@';
    const char *ver = hidden ? p + 1 : p + 2;
    // An empty version, "foo@" or "foo@@", gets no node and also skips the pattern search below.
    if (*ver == '\0') {
      if (hidden) h->elf_link_hash_flags |= ELF_LINK_HIDDEN;
      return true;
    }
    jorb_elf_version_tree *t = sinfo->verdefs;
    for (; t != nullptr; t = t->next)
      if (std::strcmp(t->name, ver) == 0) break;
    if (t != nullptr) {
      // Script patterns name the bare symbol, so "foo@V1" is matched as "foo".
      std::string base(h->root.root.string, static_cast<std::size_t>(p - h->root.root.string));
      h->verinfo.vertree = t;
      // Keeps elf_link_build_verdefs from flagging a node that has no patterns as weak.
      t->used = true;
      bool global = false, local = false;
      // A global match wins: the locals are searched only when no global pattern of the node fits.
      for (jorb_elf_version_expr *d = t->globals; d != nullptr && !global; d = d->next)
        if (expr_matches(d, base.c_str())) global = true;
      if (!global)
        for (jorb_elf_version_expr *d = t->locals; d != nullptr && !local; d = d->next)
          if (expr_matches(d, base.c_str())) local = true;
      if (!global && local && h->dynindx != -1 && info->shared && !info->export_dynamic)
        elf_hide_symbol(bed, info, h, true);
    } else if (!info->shared) {
      // A new node is made only for a symbol in the dynamic symbol table.
      if (h->dynindx == -1) return true;
      auto *nt = static_cast<jorb_elf_version_tree *>(jorb_zalloc(sinfo->output, sizeof(jorb_elf_version_tree)));
      if (nt == nullptr) {
        sinfo->failed = true;
        return false;
      }
      // Points into the symbol's own name, not at a copy, so that string has to outlive the node.
      nt->name = ver;
      nt->name_indx = ~0u;
      nt->used = true;
      // Numbers the node by its place in the list, not counting a nameless first node. After V1
      // and V2 before is 2 and vernum becomes 3; after a lone nameless node before is 1 and vernum
      // stays 1. The test for an empty list has to come before the node is linked in.
      unsigned int before = 0;
      jorb_elf_version_tree **pp = &sinfo->verdefs;
      for (; *pp != nullptr; pp = &(*pp)->next) ++before;
      nt->vernum = before;
      if (sinfo->verdefs == nullptr || sinfo->verdefs->name[0] != '\0') nt->vernum += 1;
      *pp = nt;
      h->verinfo.vertree = nt;
    } else {
      (*_jorb_error_handler)(JORB_TEXT("%s: undefined versioned symbol name %s"),
                             jorb_get_filename(sinfo->output), h->root.root.string);
      // A shared library has to declare its versions in the script, so a name with an unknown
      // version fails the link instead of adding a node.
      jorb_set_error(jorb_error_bad_value);
      sinfo->failed = true;
      return false;
    }
    if (hidden) h->elf_link_hash_flags |= ELF_LINK_HIDDEN;
  }

  if (h->verinfo.vertree == nullptr && sinfo->verdefs != nullptr) {
    // The best local match so far; it takes effect only if no global pattern claims the symbol.
    jorb_elf_version_tree *local_ver = nullptr;
    bool ended = false;
    for (jorb_elf_version_tree *t = sinfo->verdefs; t != nullptr && !ended; t = t->next) {
      bool symver_only = false;
      for (jorb_elf_version_expr *d = t->globals; d != nullptr; d = d->next) {
        if (!expr_matches(d, h->root.root.string)) continue;
        // A versioned symbol already supplies this version of the name, so the plain symbol must
        // not take it as well.
        if (d->symver) {
          symver_only = true;
          continue;
        }
        h->verinfo.vertree = t;
        // Tells elf_link_check_script_versions that the pattern found its symbol.
        d->script = 1;
        // Drops a local '*' remembered from an earlier node, which would otherwise override the
        // global match after the loop.
        local_ver = nullptr;
        ended = true;
        symver_only = false;
        break;
      }
      if (ended) break;
      if (symver_only) elf_hide_symbol(bed, info, h, true);
      for (jorb_elf_version_expr *d = t->locals; d != nullptr; d = d->next) {
        // A bare '*' is only remembered, from the first node that has one, and the search goes on.
        // With "V1 { local: *; }" before "V2 { global: foo; }", foo gets V2 while bar falls back
        // to V1 as a local symbol.
        if (d->pattern[0] == '*' && d->pattern[1] == '\0') {
          if (local_ver == nullptr) local_ver = t;
          continue;
        }
        if (expr_matches(d, h->root.root.string)) {
          local_ver = t;
          ended = true;
          break;
        }
      }
    }
    if (local_ver != nullptr) {
      h->verinfo.vertree = local_ver;
      if (h->dynindx != -1 && info->shared && !info->export_dynamic) elf_hide_symbol(bed, info, h, true);
    }
  }
  return true;
}

struct verdep_info {
  jorb *output;
  jorb_link_info *info;
  // The last version index in use; the next reference gets this plus one.
  unsigned int vers;
  bool failed;
};

// Records the version a dynamic symbol needs, once for each shared object and version, in the
// output's verref list.
jorb_boolean elf_link_find_version_dependencies(elf_link_hash_entry *h, void *data) {
  auto *rinfo = static_cast<verdep_info *>(data);
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) == 0 ||
      (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0 || h->dynindx == -1 ||
      h->verinfo.verdef == nullptr)
    return true;
  Elf_Internal_Verdef *def = h->verinfo.verdef;
  elf_obj_tdata *ot = elf_tdata(rinfo->output);
  Elf_Internal_Verneed *t = ot->verref;
  for (; t != nullptr; t = t->vn_nextref) {
    if (t->vn_jorb != def->vd_jorb) continue;
    // Names are compared by pointer, which works because vna_nodename was itself taken from a
    // definition's vd_nodename.
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      if (a->vna_nodename == def->vd_nodename) return true;
    // The object has its record but not this version; t stays set, so only a version entry is
    // added below.
    break;
  }
  if (t == nullptr) {
    t = static_cast<Elf_Internal_Verneed *>(jorb_zalloc(rinfo->output, sizeof(Elf_Internal_Verneed)));
    if (t == nullptr) {
      rinfo->failed = true;
      return false;
    }
    t->vn_jorb = def->vd_jorb;
    t->vn_nextref = ot->verref;
    ot->verref = t;
  }
  auto *a = static_cast<Elf_Internal_Vernaux *>(jorb_zalloc(rinfo->output, sizeof(Elf_Internal_Vernaux)));
  if (a == nullptr) {
    rinfo->failed = true;
    return false;
  }
  a->vna_nodename = def->vd_nodename;
  a->vna_flags = def->vd_flags;
  a->vna_nextptr = t->vn_auxptr;
  // The definition remembers the count before this reference and the entry gets the index one
  // above it. Starting from vers 1, the first reference has vd_exp_refno 1 and vna_other 2, the
  // second 2 and 3.
  def->vd_exp_refno = rinfo->vers;
  a->vna_other = static_cast<std::uint16_t>(rinfo->vers + 1);
  ++rinfo->vers;
  t->vn_auxptr = a;
  return true;
}

}  // namespace

// Marks each script pattern whose version a regular object already defines through a versioned
// name, such as "foo@V1" or "foo@@V1" for pattern foo in V1.
jorb_boolean elf_link_mark_script_versions(jorb_link_info *info, jorb_elf_version_tree *verdefs) {
  elf_link_hash_table *htab = elf_hash_table(info);
  for (jorb_elf_version_tree *t = verdefs; t != nullptr; t = t->next)
    for (jorb_elf_version_expr *d = t->globals; d != nullptr; d = d->next) {
      if (d->symver || std::strchr(d->pattern, '*') != nullptr) continue;
      std::string name = std::string(d->pattern) + "@" + t->name;
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name.c_str(), false, false, false);
      if (h == nullptr ||
          (h->root.type != jorb_link_hash_defined && h->root.type != jorb_link_hash_defweak)) {
        name = std::string(d->pattern) + "@@" + t->name;
        h = elf_link_hash_lookup(htab, name.c_str(), false, false, false);
      }
      if (h != nullptr && (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) &&
          (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) == 0)
        d->symver = 1;
    }
  return true;
}

jorb_boolean elf_link_assign_versions(jorb *output, jorb_link_info *info, jorb_elf_version_tree **verdefs) {
  assign_info a{output, info, *verdefs, false};
  elf_link_hash_traverse(elf_hash_table(info), elf_link_assign_sym_version, &a);
  // Versions named only by symbols join the list.
  *verdefs = a.verdefs;
  return !a.failed;
}

jorb_boolean elf_link_check_script_versions(jorb_link_info *info, jorb_elf_version_tree *verdefs) {
  if (info->allow_undefined_version) return true;
  // The loop runs to its end after a failure, so one link reports every undefined name.
  bool all_defined = true;
  for (jorb_elf_version_tree *t = verdefs; t != nullptr; t = t->next)
    for (jorb_elf_version_expr *d = t->globals; d != nullptr; d = d->next)
      if (!d->symver && !d->script && std::strchr(d->pattern, '*') == nullptr) {
        (*_jorb_error_handler)(JORB_TEXT("%s: undefined version: %s"), d->pattern, t->name);
        all_defined = false;
      }
  if (!all_defined) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  return true;
}

jorb_boolean elf_link_build_verdefs(jorb *output, jorb_link_info *info, const char *soname,
                                    jorb_elf_version_tree *verdefs) {
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb *dynobj = htab->dynobj;
  asection *s = jorb_get_section_by_name(dynobj, ".gnu.version_d");
  JORB_ASSERT(s != nullptr);
  if (s == nullptr) return false;
  jorb_elf_version_tree *first = verdefs;
  // A nameless first node has patterns but no name to define, so it is not written.
  if (first != nullptr && first->name[0] == '\0') first = first->next;
  if (first == nullptr) {
    _jorb_strip_section_from_output(info, s);
    return true;
  }

  // A definition takes 20 bytes and each name record 8. The base definition, V1, and V2 depending
  // on V1 need 28 + 28 + 36 = 92 bytes.
  jorb_size_type size = 28;
  for (jorb_elf_version_tree *t = first; t != nullptr; t = t->next) {
    size += 28;
    for (jorb_elf_version_deps *n = t->deps; n != nullptr; n = n->next) size += 8;
  }
  s->_raw_size = size;
  s->contents = static_cast<jorb_byte *>(jorb_zalloc(output, size));
  if (s->contents == nullptr) return false;

  unsigned int cdefs = 1;
  jorb_byte *p = s->contents;
  const char *name;
  jorb_size_type indx;
  if (soname != nullptr) {
    name = soname;
    indx = _jorb_elf_strtab_add(htab->dynstr, soname, true);
  } else {
    name = libtesk::basename(jorb_get_filename(output));
    indx = _jorb_elf_strtab_add(htab->dynstr, name, false);
  }
  if (indx == static_cast<jorb_size_type>(-1)) return false;
  Elf_Internal_Verdef def{};
  def.vd_version = 1;
  def.vd_flags = VER_FLG_BASE;
  def.vd_ndx = 1;
  def.vd_cnt = 1;
  def.vd_aux = 20;
  // Fixed at 28, as at least one node is known to follow the base definition here.
  def.vd_next = 28;
  def.vd_hash = static_cast<std::uint32_t>(jorb_elf_hash(name));
  _jorb_elf_swap_verdef_out(output, &def, p);
  Elf_Internal_Verdaux aux{};
  aux.vda_name = static_cast<std::uint32_t>(indx);
  aux.vda_next = 0;
  _jorb_elf_swap_verdaux_out(output, &aux, p + 20);
  p += 28;

  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  for (jorb_elf_version_tree *t = first; t != nullptr; t = t->next) {
    unsigned int cdeps = 0;
    for (jorb_elf_version_deps *n = t->deps; n != nullptr; n = n->next) ++cdeps;
    jorb_link_hash_entry *bh = nullptr;
    if (!_jorb_generic_link_add_one_symbol(info, dynobj, t->name, SYM_GLOBAL, &jorb_abs_section, 0, nullptr, false,
                                           bed->collect, &bh))
      return false;
    elf_link_hash_entry *h = elf_entry(bh);
    h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_NON_ELF);
    h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    h->type = STT_OBJECT;
    h->verinfo.vertree = t;
    if (!_jorb_elf_link_record_dynamic_symbol(info, h)) return false;

    def.vd_version = 1;
    def.vd_flags = (t->globals == nullptr && t->locals == nullptr && !t->used) ? VER_FLG_WEAK : 0;
    def.vd_ndx = static_cast<std::uint16_t>(t->vernum + 1);
    def.vd_cnt = static_cast<std::uint16_t>(cdeps + 1);
    def.vd_hash = static_cast<std::uint32_t>(jorb_elf_hash(t->name));
    def.vd_aux = 20;
    // The step covers the record, its own name and its dependencies: 36 with one dependency, 0 for
    // the last node.
    def.vd_next = t->next != nullptr ? 28 + 8 * cdeps : 0;
    _jorb_elf_swap_verdef_out(output, &def, p);
    p += 20;
    _jorb_elf_strtab_flush(htab->dynstr);
    aux.vda_name = h->dynstr_index;
    _jorb_elf_strtab_addref(htab->dynstr, h->dynstr_index);
    // Later nodes read this for their dependencies, so a node has to follow the ones it needs in
    // the list.
    t->name_indx = h->dynstr_index;
    aux.vda_next = t->deps != nullptr ? 8 : 0;
    _jorb_elf_swap_verdaux_out(output, &aux, p);
    p += 8;
    for (jorb_elf_version_deps *n = t->deps; n != nullptr; n = n->next) {
      if (n->version_needed == nullptr) {
        // Still written, with name offset 0, so that the records agree with vd_cnt and the size
        // counted above.
        aux.vda_name = 0;
      } else {
        aux.vda_name = n->version_needed->name_indx;
        _jorb_elf_strtab_addref(htab->dynstr, aux.vda_name);
      }
      aux.vda_next = n->next != nullptr ? 8 : 0;
      _jorb_elf_swap_verdaux_out(output, &aux, p);
      p += 8;
    }
    ++cdefs;
  }
  if (!elf_add_dynamic_entry(info, DT_VERDEF, 0) || !elf_add_dynamic_entry(info, DT_VERDEFNUM, cdefs)) return false;
  elf_tdata(output)->cverdefs = cdefs;
  return true;
}

jorb_boolean elf_link_build_verrefs(jorb *output, jorb_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_obj_tdata *ot = elf_tdata(output);
  // Index 1 is taken even without definitions, so references start at 2. With a base and two
  // definitions cverdefs is 3 and the first reference gets 4.
  verdep_info r{output, info, ot->cverdefs != 0 ? ot->cverdefs : 1u, false};
  elf_link_hash_traverse(htab, elf_link_find_version_dependencies, &r);
  if (r.failed) return false;
  asection *s = jorb_get_section_by_name(htab->dynobj, ".gnu.version_r");
  JORB_ASSERT(s != nullptr);
  if (s == nullptr) return false;
  if (ot->verref == nullptr) {
    _jorb_strip_section_from_output(info, s);
    return true;
  }
  // Records and version entries take 16 bytes each: one object with two versions and another with
  // one need 48 + 32 = 80.
  jorb_size_type size = 0;
  unsigned int crefs = 0;
  for (Elf_Internal_Verneed *t = ot->verref; t != nullptr; t = t->vn_nextref) {
    ++crefs;
    size += 16;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) size += 16;
  }
  s->_raw_size = size;
  s->contents = static_cast<jorb_byte *>(jorb_zalloc(output, size));
  if (s->contents == nullptr) return false;
  jorb_byte *p = s->contents;
  for (Elf_Internal_Verneed *t = ot->verref; t != nullptr; t = t->vn_nextref) {
    unsigned int caux = 0;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) ++caux;
    t->vn_version = 1;
    t->vn_cnt = static_cast<std::uint16_t>(caux);
    // The name the shared object gives itself comes first; its file name without directories is
    // the fallback.
    const char *file = elf_tdata(t->vn_jorb)->dt_name;
    if (file == nullptr) file = libtesk::basename(jorb_get_filename(t->vn_jorb));
    jorb_size_type indx = _jorb_elf_strtab_add(htab->dynstr, file, false);
    if (indx == static_cast<jorb_size_type>(-1)) return false;
    t->vn_file = static_cast<std::uint32_t>(indx);
    t->vn_aux = 16;
    t->vn_next = t->vn_nextref != nullptr ? 16 + 16 * caux : 0;
    _jorb_elf_swap_verneed_out(output, t, p);
    p += 16;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) {
      a->vna_hash = static_cast<std::uint32_t>(jorb_elf_hash(a->vna_nodename));
      indx = _jorb_elf_strtab_add(htab->dynstr, a->vna_nodename, false);
      if (indx == static_cast<jorb_size_type>(-1)) return false;
      a->vna_name = static_cast<std::uint32_t>(indx);
      a->vna_next = a->vna_nextptr != nullptr ? 16 : 0;
      _jorb_elf_swap_vernaux_out(output, a, p);
      p += 16;
    }
  }
  if (!elf_add_dynamic_entry(info, DT_VERNEED, 0) || !elf_add_dynamic_entry(info, DT_VERNEEDNUM, crefs)) return false;
  ot->cverrefs = crefs;
  return true;
}
