// A small linker over the library's link API for the tests of the ELF and
// MIPS link code: inputs and archives are added through the output vector,
// input sections are gathered into output sections by name, laid out from a
// base address, and the output is written by the vector's final link.  It
// does what the linker program's built-in script does for these tests, with
// none of its language.
#pragma once

#include "jorb/elf/elf-link.h"
#include "jorb/mips/tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mips_link_test {

// Settles what one Linker run produces: a relocatable object, a shared object or a program.
// `relocatable` wins over `shared` when both are set, and a relocatable link places every section
// at address 0, so `base` has no effect there. The linker copies the options at construction, so
// later changes to the caller's object don't reach it.
struct Options {
  const jorb_target *vec = nullptr;  // the output vector; the first input's when NULL
  bool relocatable = false;
  bool shared = false;
  bool gc_sections = false;
  bool eh_frame_hdr = false;
  bool dynamic = false;  // a program that uses shared objects
  bool relax = false;    // give every input section to the vector's relaxation once laid out
  jorb_vma base = 0x400000;
  const char *entry = "__start";
  const char *soname = nullptr;
};

// Runs one link from start to end. Inputs are opened and chained, their symbols enter the hash
// table in `info_`, input sections are mapped to output sections, sizes are settled, addresses
// given, and the vector writes the file. Each step relies on the results of the one before, so
// their order matters. An object serves one link() call, since the chain, the link-once names, the
// gp base and the error count are never reset. The library's callbacks find the object through
// current(), so one Linker may be alive at a time.
class Linker {
 public:
  explicit Linker(Options o) : opt_(o) { current() = this; }
  ~Linker() {
    // The table is freed through `hash_vec_` rather than `out_`, because link() closes the output
    // and clears `out_` once it is written.
    if (info_.hash != nullptr && hash_vec_ != nullptr) hash_vec_->_jorb_link_hash_table_free(info_.hash);
    if (out_ != nullptr) jorb_close(out_);
    for (jorb *j : opened_) jorb_close(j);
    current() = nullptr;
  }
  // A copy would keep `tail_` pointing into the other object's `info_`, and both would free the
  // same hash table and files.
  Linker(const Linker &) = delete;
  Linker &operator=(const Linker &) = delete;

  // Everything the link reported, one line each.
  std::vector<std::string> log;

  // Links the files into OUTPUT; false with the reason in `log`.
  bool link(const std::vector<std::string> &inputs, const std::string &output) {
    // The first object names the target; archives are read as that target.
    const jorb_target *vec = opt_.vec;
    // Each file is opened with no target named, so that the library detects it, and closed again;
    // the loop below reopens it under the chosen vector. A file that can't be opened is passed
    // over here and reported there.
    for (const std::string &p : inputs) {
      if (vec != nullptr) break;
      jorb *j = jorb_openr(p.c_str(), nullptr);
      if (j == nullptr) continue;
      if (jorb_check_format(j, jorb_object)) vec = j->xvec;
      jorb_close(j);
    }
    if (vec == nullptr) return fail("no output vector");
    std::vector<jorb *> objs;
    for (const std::string &p : inputs) {
      jorb *j = jorb_openr(p.c_str(), vec->name);
      if (j == nullptr) return fail("open " + p);
      // Recorded before the format check, so the destructor also closes a file that is refused.
      opened_.push_back(j);
      if (!jorb_check_format(j, jorb_archive) && !jorb_check_format(j, jorb_object))
        return fail("format " + p + ": " + jorb_errmsg(jorb_get_error()));
      objs.push_back(j);
    }
    jorb *first = nullptr;
    for (jorb *j : objs)
      if (j->format == jorb_object) {
        first = j;
        break;
      }
    out_ = jorb_openw(output.c_str(), vec->name);
    if (out_ == nullptr || !jorb_set_format(out_, jorb_object)) return fail("openw");
    if (first != nullptr) jorb_set_arch_mach(out_, jorb_get_arch(first), jorb_get_mach(first));
    // A relocatable output gets neither EXEC_P nor D_PAGED.
    if (opt_.relocatable)
      ;
    else if (opt_.shared)
      out_->flags |= DYNAMIC | D_PAGED;
    else
      out_->flags |= EXEC_P | D_PAGED;

    info_.callbacks = &callbacks;
    info_.relocateable = opt_.relocatable;
    info_.shared = opt_.shared;
    info_.keep_memory = true;
    info_.eh_frame_hdr = opt_.eh_frame_hdr;
    info_.strip = strip_none;
    info_.discard = discard_l;
    info_.hash = out_->xvec->_jorb_link_hash_table_create(out_);
    hash_vec_ = out_->xvec;
    if (info_.hash == nullptr) return fail("hash table");
    // The entry symbol is made undefined before any input is read, so an archive member that
    // defines it is pulled in even if no object refers to it.
    if (!opt_.relocatable && opt_.entry != nullptr) require(opt_.entry);

    // Objects join the chain in the order given. An archive itself is never chained; the members
    // it supplies are, through add_archive_element, while its symbols are being added, so they
    // take the archive's place in the order.
    for (jorb *j : objs) {
      if (j->format == jorb_object) chain(j);
      if (j->format == jorb_object && (j->flags & DYNAMIC) != 0) {
        // A shared object is recorded under its file name without directories: "/tmp/x/libfoo.so"
        // becomes "libfoo.so".
        const char *base = std::strrchr(jorb_get_filename(j), '/');
        jorb_elf_set_dt_needed_name(j, base != nullptr ? base + 1 : jorb_get_filename(j));
      }
      if (!out_->xvec->_jorb_link_add_symbols(j, &info_))
        return fail(std::string("add symbols ") + jorb_get_filename(j) + ": " + jorb_errmsg(jorb_get_error()));
      if (j->format == jorb_object) out_->xvec->_jorb_merge_private_jorb_data(j, out_);
    }

    if (opt_.gc_sections) {
      // Must come before collection: the entry's section needs SEC_KEEP to count as a root.
      mark_entry();
      if (!out_->xvec->_jorb_gc_sections(out_, &info_)) return fail("gc");
    }
    if (!map_sections()) return false;
    if (!out_->xvec->_jorb_merge_sections(out_, &info_)) return fail("merge sections");
    // `_gp` has to be defined before the dynamic sections are sized, though its address isn't
    // known until layout() has run; set_gp() fills it in.
    if (!opt_.relocatable) define_gp_placeholder();
    asection *sinterp = nullptr;
    if (is_elf_hash_table(&info_) &&
        !jorb_elf32_size_dynamic_sections(out_, opt_.soname, nullptr, nullptr, nullptr, &info_, &sinterp, nullptr))
      return fail(std::string("size dynamic sections: ") + jorb_errmsg(jorb_get_error()));
    strip_excluded();
    if (!opt_.relocatable && is_elf_hash_table(&info_)) jorb_elf32_discard_info(out_, &info_);
    layout();
    if (opt_.relax && !relax()) return false;
    if (!opt_.relocatable) set_gp();
    if (!opt_.relocatable) {
      jorb_link_hash_entry *e = jorb_link_hash_lookup(info_.hash, opt_.entry, false, false, true);
      // The address needs the final `vma`, so this follows layout(). A symbol at 0x10 in an input
      // placed at offset 0x40 of a section at 0x400100 starts the program at 0x400150. An
      // undefined entry leaves the start address unset.
      if (e != nullptr && (e->type == jorb_link_hash_defined || e->type == jorb_link_hash_defweak))
        jorb_set_start_address(out_, e->u.def.value + e->u.def.section->output_section->vma +
                                         e->u.def.section->output_offset);
    }
    if (!out_->xvec->_jorb_final_link(out_, &info_))
      return fail(std::string("final link: ") + jorb_errmsg(jorb_get_error()));
    jorb_boolean closed = jorb_close(out_);
    // Cleared even when closing failed, so the destructor doesn't close the output a second time.
    out_ = nullptr;
    if (!closed) return fail(std::string("close: ") + jorb_errmsg(jorb_get_error()));
    // The callbacks let the link go on after an error, so the output may have been written and the
    // result still be false.
    return errors_ == 0;
  }

  std::string log_text() const {
    std::string t;
    for (const std::string &l : log) t += l + "\n";
    return t;
  }

 private:
  bool fail(const std::string &why) {
    log.push_back(why);
    return false;
  }

  // `tail_` holds the address of the pointer to fill next, at first the list head in `info_`, so
  // appending needs no special case for an empty list.
  void chain(jorb *j) {
    j->link_next = nullptr;
    *tail_ = j;
    tail_ = &j->link_next;
  }

  void require(const char *name) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info_.hash, name, true, true, false);
    // A symbol that is already known keeps its state; only a newly created entry is turned into an
    // undefined one.
    if (h != nullptr && h->type == jorb_link_hash_new) {
      h->type = jorb_link_hash_undefined;
      h->u.undef.ajorb = nullptr;
      jorb_link_add_undef(info_.hash, h);
    }
  }

  // "_gp" is set once the layout is known, as the built-in script does.
  void define_gp_placeholder() {
    if (!is_elf_hash_table(&info_)) return;
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info_.hash, "_gp", false, false, false);
    // Only a `_gp` that something refers to and nothing defines is provided. Otherwise `gp_` stays
    // null and set_gp() leaves the symbol alone.
    if (h == nullptr || (h->type != jorb_link_hash_undefined && h->type != jorb_link_hash_undefweak &&
                         h->type != jorb_link_hash_new))
      return;
    jorb_elf32_record_link_assignment(out_, &info_, "_gp", false);
    h->type = jorb_link_hash_defined;
    // In the absolute section the value is the address itself, with no section base added.
    h->u.def.section = &jorb_abs_section;
    h->u.def.value = 0;
    gp_ = h;
  }

  void mark_entry() {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info_.hash, opt_.entry, false, false, true);
    if (h != nullptr && (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak))
      h->u.def.section->flags |= SEC_KEEP;
  }

  // Folds suffixed input sections into their base section for final links: ".text.shared" goes to
  // ".text". The prefix must be followed by a dot or the end of the name, so ".eh_frame_hdr" isn't
  // taken for ".eh_frame".
  static std::string output_name(const char *name, flagword flags) {
    static const char *const prefixes[] = {".text", ".rodata", ".data", ".sdata", ".sbss", ".bss",
                                           ".eh_frame", ".init", ".fini", ".ctors", ".dtors", ".got"};
    for (const char *p : prefixes) {
      size_t n = std::strlen(p);
      if (std::strncmp(name, p, n) == 0 && (name[n] == '\0' || name[n] == '.')) return p;
    }
    if (std::strcmp(name, ".eh_frame_hdr") == 0) return name;
    if ((flags & SEC_ALLOC) == 0) return name;
    return name;
  }

  // Output sections in the order the built-in script gives them.
  static int rank(const std::string &n, flagword flags) {
    static const char *const order[] = {".interp", ".reginfo", ".dynamic", ".hash", ".dynsym", ".dynstr",
                                        ".rel.dyn", ".init", ".text", ".fini", ".MIPS.stubs", ".stub",
                                        ".rodata", ".eh_frame_hdr", ".eh_frame", ".data", ".ctors",
                                        ".dtors", ".rld_map", ".got", ".sdata", ".sbss", ".bss"};
    int i = 0;
    for (const char *o : order) {
      if (n == o) return i;
      i++;
    }
    return (flags & SEC_ALLOC) != 0 ? (flags & SEC_LOAD) != 0 ? 16 : 30 : 40;
  }

  bool map_sections() {
    struct Out {
      asection *sec;
      std::vector<asection *> inputs;
    };
    std::map<std::string, Out> outs;
    std::vector<std::string> order;
    for (jorb *j = info_.input_jorbs; j != nullptr; j = j->link_next) {
      // Shared objects give symbols to the link but no section contents.
      if ((j->flags & DYNAMIC) != 0) continue;
      for (asection *s = j->sections; s != nullptr; s = s->next) {
        if (s->output_section != nullptr) continue;
        if ((s->flags & SEC_EXCLUDE) != 0) {
          // The absolute section stands for "dropped" here and below: the input gets no link order
          // and so takes no room in the output.
          s->output_section = &jorb_abs_section;
          continue;
        }
        if ((s->flags & SEC_GROUP) != 0) continue;
        // Only the first of the link-once sections of one name is linked.
        if ((s->flags & SEC_LINK_ONCE) != 0 && !once_.insert(s->name).second) {
          s->output_section = &jorb_abs_section;
          continue;
        }
        // Notes and similar descriptive sections are dropped from final links but kept in a
        // relocatable output.
        if (std::strcmp(s->name, ".MIPS.abiflags") == 0 || std::strcmp(s->name, ".comment") == 0 ||
            std::strncmp(s->name, ".note", 5) == 0 || std::strcmp(s->name, ".gnu.attributes") == 0) {
          if (!opt_.relocatable) {
            s->output_section = &jorb_abs_section;
            continue;
          }
        }
        if ((s->flags & SEC_DEBUGGING) != 0 && !opt_.relocatable && std::strncmp(s->name, ".debug", 6) != 0 &&
            std::strcmp(s->name, ".mdebug") != 0) {
          s->output_section = &jorb_abs_section;
          continue;
        }
        // A relocatable link keeps input names as they are, so ".text.shared" stays apart from
        // ".text" for the later link to sort out.
        std::string n = opt_.relocatable ? s->name : output_name(s->name, s->flags);
        if (opt_.relocatable && std::strncmp(s->name, ".rel", 4) == 0) continue;
        auto it = outs.find(n);
        if (it == outs.end()) {
          it = outs.emplace(n, Out{nullptr, {}}).first;
          order.push_back(n);
        }
        it->second.inputs.push_back(s);
      }
    }
    // The sort is stable, so sections of equal rank stay in the order they were first seen.
    // `inputs[0]` exists for each name, because an entry is made only when a section is about to
    // be added to it.
    std::stable_sort(order.begin(), order.end(), [&](const std::string &a, const std::string &b) {
      return rank(a, outs[a].inputs[0]->flags) < rank(b, outs[b].inputs[0]->flags);
    });
    // Output sections are made in layout order.
    for (const std::string &n : order) {
      Out &o = outs[n];
      // Section names live as long as the output.
      auto *name = static_cast<char *>(jorb_alloc(out_, n.size() + 1));
      std::memcpy(name, n.c_str(), n.size() + 1);
      o.sec = jorb_make_section(out_, name);
      if (o.sec == nullptr) return fail("make section " + n);
      jorb_vma off = 0;
      flagword flags = 0;
      unsigned int align = 0;
      for (asection *s : o.inputs) {
        const jorb_vma a = jorb_vma{1} << s->alignment_power;
        // Rounds up to the input's alignment: offset 0x13 with alignment_power 3 becomes 0x18.
        off = (off + a - 1) & ~(a - 1);
        s->output_section = o.sec;
        s->output_offset = off;
        // layout() walks these link orders to place the inputs again, and takes each of them to be
        // an indirect one.
        jorb_link_order *lo = jorb_new_link_order(out_, o.sec);
        if (lo == nullptr) return fail("link order");
        lo->type = jorb_indirect_link_order;
        lo->offset = off;
        lo->size = s->_raw_size;
        lo->u.indirect.section = s;
        off += s->_raw_size;
        // The output takes the union of its inputs' flags, less those that describe only an input.
        // SEC_EXCLUDE in particular must not carry over, since strip_excluded() removes output
        // sections that have it.
        flags |= s->flags & ~(SEC_LINKER_CREATED | SEC_IN_MEMORY | SEC_RELOC | SEC_EXCLUDE | SEC_KEEP);
        if (s->alignment_power > align) align = s->alignment_power;
      }
      o.sec->flags = flags;
      o.sec->alignment_power = align;
      o.sec->_raw_size = o.sec->_cooked_size = off;
      placed_.push_back(o.sec);
    }
    return true;
  }

  // Output sections the sizing emptied leave the output.
  void strip_excluded() {
    // `pp` is the link that leads to the current section. Removal rewrites that link and doesn't
    // advance, as it already leads to the next section. The tail pointer, the count and `placed_`
    // must change with it, or later sections would be appended to a removed one and layout() would
    // give it an address.
    for (asection **pp = &out_->sections; *pp != nullptr;) {
      asection *o = *pp;
      if ((o->flags & SEC_EXCLUDE) == 0) {
        pp = &o->next;
        continue;
      }
      *pp = o->next;
      if (out_->section_tail == &o->next) out_->section_tail = pp;
      --out_->section_count;
      placed_.erase(std::remove(placed_.begin(), placed_.end(), o), placed_.end());
    }
  }

  void layout() {
    // Addresses start after the file's headers, which are loaded at `base` ahead of the first
    // section.
    jorb_vma addr = opt_.relocatable ? 0 : opt_.base + static_cast<jorb_vma>(jorb_sizeof_headers(out_, false));
    for (asection *o : placed_) {
      // Input sizes may have shrunk (exception frames): place the inputs again.
      jorb_vma off = 0;
      for (jorb_link_order *lo = o->link_order_head; lo != nullptr; lo = lo->next) {
        asection *s = lo->u.indirect.section;
        const jorb_vma a = jorb_vma{1} << s->alignment_power;
        off = (off + a - 1) & ~(a - 1);
        s->output_offset = off;
        lo->offset = off;
        // A cooked size of 0 is taken as not set, and the raw size is used.
        jorb_size_type size = s->_cooked_size != 0 ? s->_cooked_size : s->_raw_size;
        lo->size = size;
        off += size;
      }
      o->_raw_size = o->_cooked_size = off;
      if ((o->flags & SEC_ALLOC) == 0 || opt_.relocatable) {
        o->vma = o->lma = 0;
        continue;
      }
      const jorb_vma a = jorb_vma{1} << o->alignment_power;
      addr = (addr + a - 1) & ~(a - 1);
      // Writable data starts on a new page.
      if ((o->flags & SEC_READONLY) == 0 && (o->flags & SEC_CODE) == 0 && !seen_data_) {
        seen_data_ = true;
        // Rounds up to 0x10000 and then skips one more such step: 0x4012a0 becomes 0x410000, then
        // 0x420000.
        addr = (addr + 0xffff) & ~jorb_vma{0xffff};
        addr += 0x10000;
      }
      o->vma = o->lma = addr;
      // ".sdata" sets the gp base even if ".got", which ranks earlier, has set it already; ".got"
      // counts only while none is set.
      if (std::strcmp(o->name, ".sdata") == 0 || (gp_base_ == 0 && std::strcmp(o->name, ".got") == 0))
        gp_base_ = addr;
      addr += o->_raw_size;
    }
    // With neither section present, the end of the laid-out image serves as the base.
    if (gp_base_ == 0) gp_base_ = addr;
  }

  // Offers each input section to its own vector in a single pass, after layout() so that addresses
  // are known. The first failure ends the link.
  bool relax() {
    for (jorb *j = info_.input_jorbs; j != nullptr; j = j->link_next)
      for (asection *s = j->sections; s != nullptr; s = s->next) {
        jorb_boolean again = false;
        if (!j->xvec->_jorb_relax_section(j, s, &info_, &again))
          return fail(std::string("relax ") + jorb_get_filename(j) + ": " + jorb_errmsg(jorb_get_error()));
      }
    return true;
  }

  void set_gp() {
    if (gp_ == nullptr) return;
    // Rounds the base up to 16 and adds 0x7ff0: 0x420014 gives 0x420020, then 0x428010. A signed
    // 16-bit offset from there reaches from 0x10 below the rounded base to 0xffef above it.
    gp_->u.def.value = ((gp_base_ + 15) & ~jorb_vma{15}) + 0x7ff0;
  }

  // The callbacks are plain functions, so they reach the running linker through this pointer. It
  // is returned by reference so that the constructor and destructor can set it.
  static Linker *&current() {
    static Linker *l = nullptr;
    return l;
  }
  static void note(const std::string &s) { current()->log.push_back(s); }
  static jorb_boolean add_archive_element(jorb_link_info *, jorb *member, const char *) {
    current()->chain(member);
    return true;
  }
  // Counts the error but returns true, so the link goes on and can report further problems; link()
  // fails at the end because of the count. The other counting callbacks work the same way.
  static jorb_boolean multiple_definition(jorb_link_info *, const char *name, jorb *, asection *, jorb_vma, jorb *,
                                          asection *, jorb_vma) {
    current()->errors_++;
    note(std::string("multiple definition of ") + name);
    return true;
  }
  // Common symbols of one name in several inputs are normal, so nothing is logged.
  static jorb_boolean multiple_common(jorb_link_info *, const char *, jorb *, jorb_link_hash_type, jorb_vma, jorb *,
                                      jorb_link_hash_type, jorb_vma) {
    return true;
  }
  static jorb_boolean add_to_set(jorb_link_info *, jorb_link_hash_entry *, jorb_reloc_code_real_type, jorb *,
                                 asection *, jorb_vma) {
    return true;
  }
  static jorb_boolean constructor(jorb_link_info *, jorb_boolean, const char *, jorb *, asection *, jorb_vma) {
    return true;
  }
  static jorb_boolean warning(jorb_link_info *, const char *text, const char *, jorb *, asection *, jorb_vma) {
    note(std::string("warning: ") + (text != nullptr ? text : ""));
    return true;
  }
  static jorb_boolean undefined_symbol(jorb_link_info *, const char *name, jorb *, asection *, jorb_vma,
                                       jorb_boolean fatal) {
    // A reference that isn't fatal is still logged but doesn't fail the link.
    if (fatal) current()->errors_++;
    note(std::string("undefined reference to `") + name + "'");
    return true;
  }
  static jorb_boolean reloc_overflow(jorb_link_info *, const char *name, const char *reloc_name, jorb_vma, jorb *j,
                                     asection *s, jorb_vma address) {
    current()->errors_++;
    // The address is printed in decimal, so offset 0x10 in .text reads ".text+16".
    note(std::string("relocation truncated to fit: ") + reloc_name + " " + name + " in " + jorb_get_filename(j) +
         ":" + s->name + "+" + std::to_string(address));
    return true;
  }
  static jorb_boolean reloc_dangerous(jorb_link_info *, const char *message, jorb *, asection *, jorb_vma) {
    current()->errors_++;
    note(std::string("dangerous relocation: ") + message);
    return true;
  }
  static jorb_boolean unattached_reloc(jorb_link_info *, const char *name, jorb *, asection *, jorb_vma) {
    note(std::string("unattached ") + name);
    return true;
  }
  static jorb_boolean notice(jorb_link_info *, const char *, jorb *, asection *, jorb_vma) { return true; }
  // Filled by position, so the order must follow the fields of jorb_link_callbacks.
  static constexpr jorb_link_callbacks callbacks = {add_archive_element, multiple_definition, multiple_common,
                                                    add_to_set,          constructor,         warning,
                                                    undefined_symbol,    reloc_overflow,      reloc_dangerous,
                                                    unattached_reloc,    notice};

  Options opt_;
  jorb_link_info info_{};
  jorb *out_ = nullptr;
  const jorb_target *hash_vec_ = nullptr;
  jorb **tail_ = &info_.input_jorbs;
  std::vector<jorb *> opened_;
  std::vector<asection *> placed_;
  // Names of link-once sections already taken, across all inputs; a later section of the same name
  // is dropped.
  std::set<std::string> once_;
  jorb_link_hash_entry *gp_ = nullptr;
  // 0 means no base has been chosen yet.
  jorb_vma gp_base_ = 0;
  bool seen_data_ = false;
  int errors_ = 0;
};

}  // namespace mips_link_test
