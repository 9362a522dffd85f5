// A small linker for the tests of the generic linking machinery: the link
// info with all eleven callbacks, each of which writes one line to a log
// and answers as told, handles with sections to add symbols from, and
// archive bytes with a "/" symbol map.
#pragma once

#include "archive-vectors.h"
#include "format-support.h"
#include "jorb/jorb.h"
#include "jorb/libjorb.h"
#include "jorb/link.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace link_test {

// A null handle gives "-", so callbacks can log an origin that is absent without testing for it
// first.
inline const char *name_of(jorb *j) { return j != nullptr ? jorb_get_filename(j) : "-"; }
inline const char *name_of(asection *s) { return s != nullptr ? s->name : "-"; }

// Zero prints as "0", since the # flag adds the prefix only to nonzero values; 16 prints as
// "0x10". The longest result, 18 characters for 64 bits, fits the buffer.
inline std::string hex(jorb_vma v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
  return buf;
}

inline const char *state_name(jorb_link_hash_type t) {
  // Indexed by the enum's value, so the order here must be that of jorb_link_hash_type, with the
  // warning state last. The bound below turns a greater value into "?" instead of reading past the
  // array.
  static const char *const names[] = {"new",    "undefined", "undefweak", "defined",
                                      "defweak", "common",   "indirect",  "warning"};
  return t <= jorb_link_hash_warning ? names[t] : "?";
}

// Only one Harness may be alive at a time, because the static callbacks reach it through
// current(). Copying is deleted since tail_ points into the object itself and current() holds its
// address.
class Harness {
 public:
  // A link whose hash table the output's vector makes.
  explicit Harness(jorb *output) : output_(output) {
    current() = this;
    info.callbacks = &callbacks;
    info.hash = output->xvec->_jorb_link_hash_table_create(output);
    // EXPECT lets the constructor carry on after a failure, which is why the destructor tests the
    // table for null.
    EXPECT_NE(info.hash, nullptr);
  }
  ~Harness() {
    // The table is freed through the output's vector, so the output handle must stay open until
    // the Harness is gone.
    if (info.hash != nullptr) output_->xvec->_jorb_link_hash_table_free(info.hash);
    for (jorb_hash_table *t : tables_) {
      jorb_hash_table_free(t);
      delete t;
    }
    current() = nullptr;
  }
  Harness(const Harness &) = delete;
  Harness &operator=(const Harness &) = delete;

  // Chains an input onto the link's list.
  void add_input(jorb *j) {
    // tail_ is the address of the slot to fill next: info.input_jorbs at first, then the link_next
    // of the last input. Clearing link_next keeps the list terminated. Add a handle only once;
    // adding the last one again would link it to itself.
    j->link_next = nullptr;
    *tail_ = j;
    tail_ = &j->link_next;
  }
  // Adds the input's symbols through its own vector or the generic linker.
  bool add_symbols(jorb *j) {
    // An archive itself is not put on the input list. Its members join one by one, when
    // add_archive_element accepts them.
    if (j->format != jorb_archive) add_input(j);
    return _jorb_generic_link_add_symbols(j, &info);
  }

  // A table of names, as the linker keeps for --wrap, --retain-symbols-file
  // and the traced symbols.
  jorb_hash_table *names(std::initializer_list<const char *> list) {
    // The Harness owns the table and frees it in its destructor, so callers must not free it or
    // use it afterwards.
    auto *t = new jorb_hash_table;
    EXPECT_TRUE(jorb_hash_table_init(t, jorb_hash_newfunc));
    for (const char *n : list) jorb_hash_lookup(t, n, true, true);
    tables_.push_back(t);
    return t;
  }

  // Never creates an entry, so asking about a name leaves the table unchanged. With follow set,
  // indirect and warning entries lead to the entry they link to.
  jorb_link_hash_entry *lookup(const char *name, bool follow = false) {
    return jorb_link_hash_lookup(info.hash, name, false, false, follow);
  }
  // "state" of a name, "none" when absent.
  std::string state(const char *name, bool follow = false) {
    jorb_link_hash_entry *h = lookup(name, follow);
    return h != nullptr ? state_name(h->type) : "none";
  }
  // Names on the undefined list, in order.
  std::vector<std::string> undefs() {
    std::vector<std::string> out;
    // The walk ends at the tail, at a null link or after 1000 names, so a list that loops by
    // mistake fails a comparison instead of hanging the test.
    for (jorb_link_hash_entry *h = info.hash->undefs; h != nullptr && out.size() < 1000; h = h->next) {
      out.push_back(h->root.string);
      if (h == info.hash->undefs_tail) break;
    }
    return out;
  }
  // Makes a name undefined from outside the inputs, as a required entry name.
  void require(const char *name) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info.hash, name, true, true, false);
    ASSERT_NE(h, nullptr);
    // Only a fresh entry is changed. A name that the inputs already defined or referenced keeps
    // its state and is not put on the undefined list a second time.
    if (h->type == jorb_link_hash_new) {
      h->type = jorb_link_hash_undefined;
      h->u.undef.ajorb = nullptr;
      jorb_link_add_undef(info.hash, h);
    }
  }

  std::string log_text() const {
    std::string out;
    for (const std::string &l : log) out += l + "\n";
    return out;
  }

  jorb_link_info info{};
  std::vector<std::string> log;
  // What every callback answers.
  bool answer = true;
  std::vector<jorb *> members;

  // Returns a reference so that the constructor and destructor can set the pointer. It is null
  // when no Harness exists, and a callback must not run then.
  static Harness *&current() {
    static Harness *h = nullptr;
    return h;
  }

 private:
  static void note(std::string line) { current()->log.push_back(std::move(line)); }

  static jorb_boolean add_archive_element(jorb_link_info *, jorb *member, const char *name) {
    note(std::string("include ") + name_of(member) + " for " + name);
    // With answer false the request is still logged, but the member joins neither the input list
    // nor members.
    if (current()->answer) {
      current()->add_input(member);
      current()->members.push_back(member);
    }
    return current()->answer;
  }
  static jorb_boolean multiple_definition(jorb_link_info *, const char *name, jorb *ojorb,
                                          asection *osec, jorb_vma oval, jorb *njorb,
                                          asection *nsec, jorb_vma nval) {
    note(std::string("multiple_definition ") + name + " " + name_of(ojorb) + ":" + name_of(osec) +
         ":" + hex(oval) + " " + name_of(njorb) + ":" + name_of(nsec) + ":" + hex(nval));
    return current()->answer;
  }
  static jorb_boolean multiple_common(jorb_link_info *, const char *name, jorb *ojorb,
                                      jorb_link_hash_type otype, jorb_vma osize, jorb *njorb,
                                      jorb_link_hash_type ntype, jorb_vma nsize) {
    note(std::string("multiple_common ") + name + " " + name_of(ojorb) + ":" + state_name(otype) +
         ":" + hex(osize) + " " + name_of(njorb) + ":" + state_name(ntype) + ":" + hex(nsize));
    return current()->answer;
  }
  static jorb_boolean add_to_set(jorb_link_info *, jorb_link_hash_entry *h,
                                 jorb_reloc_code_real_type reloc, jorb *j, asection *s, jorb_vma v) {
    note(std::string("add_to_set ") + h->root.string + " " +
         (reloc == JORB_RELOC_CTOR ? "CTOR" : "?") + " " + name_of(j) + ":" + name_of(s) + ":" +
         hex(v));
    return current()->answer;
  }
  static jorb_boolean constructor(jorb_link_info *, jorb_boolean ctor, const char *name, jorb *j,
                                  asection *s, jorb_vma v) {
    note(std::string(ctor ? "constructor " : "destructor ") + name + " " + name_of(j) + ":" +
         name_of(s) + ":" + hex(v));
    return current()->answer;
  }
  static jorb_boolean warning(jorb_link_info *, const char *text, const char *symbol, jorb *j,
                              asection *s, jorb_vma address) {
    // Null text or symbol is replaced by "(null)", because appending a null char pointer to a
    // std::string is undefined.
    note(std::string("warning ") + (text ? text : "(null)") + " " + (symbol ? symbol : "(null)") +
         " " + name_of(j) + ":" + name_of(s) + ":" + hex(address));
    return current()->answer;
  }
  static jorb_boolean undefined_symbol(jorb_link_info *, const char *name, jorb *j, asection *s,
                                       jorb_vma address, jorb_boolean fatal) {
    note(std::string("undefined_symbol ") + name + " " + name_of(j) + ":" + name_of(s) + ":" +
         hex(address) + (fatal ? " fatal" : ""));
    return current()->answer;
  }
  static jorb_boolean reloc_overflow(jorb_link_info *, const char *name, const char *reloc_name,
                                     jorb_vma addend, jorb *j, asection *s, jorb_vma address) {
    note(std::string("reloc_overflow ") + name + " " + reloc_name + " " + hex(addend) + " " +
         name_of(j) + ":" + name_of(s) + ":" + hex(address));
    return current()->answer;
  }
  static jorb_boolean reloc_dangerous(jorb_link_info *, const char *message, jorb *j, asection *s,
                                      jorb_vma address) {
    note(std::string("reloc_dangerous ") + message + " " + name_of(j) + ":" + name_of(s) + ":" +
         hex(address));
    return current()->answer;
  }
  static jorb_boolean unattached_reloc(jorb_link_info *, const char *name, jorb *j, asection *s,
                                       jorb_vma address) {
    note(std::string("unattached_reloc ") + name + " " + name_of(j) + ":" + name_of(s) + ":" +
         hex(address));
    return current()->answer;
  }
  static jorb_boolean notice(jorb_link_info *, const char *name, jorb *j, asection *s,
                             jorb_vma value) {
    note(std::string("notice ") + name + " " + name_of(j) + ":" + name_of(s) + ":" + hex(value));
    return current()->answer;
  }

  // The initialisers are positional, so they must follow the field order of jorb_link_callbacks.
  static constexpr jorb_link_callbacks callbacks = {
      add_archive_element, multiple_definition, multiple_common, add_to_set,
      constructor,         warning,             undefined_symbol, reloc_overflow,
      reloc_dangerous,     unattached_reloc,    notice};

  jorb *output_;
  jorb **tail_ = &info.input_jorbs;
  std::vector<jorb_hash_table *> tables_;
};

// A handle being written in memory, to add symbols from.
inline jorb *scratch(const char *name, const jorb_target *vec = &jorb_symbolsrec_vec) {
  // The caller owns the handle and has to close it.
  jorb *j = fmt_test::memory_output(vec, name);
  EXPECT_NE(j, nullptr);
  return j;
}

// Archive bytes with a "/" map naming, for each member, the symbols it
// defines.  Members are (name, bytes, defined symbols).
struct Member {
  std::string name;
  std::string bytes;
  std::vector<std::string> defines;
};

// Works in two passes: the map's size depends on all the symbols, and it must be known before the
// first member's offset can be.
inline std::string archive_with_map(const std::vector<Member> &members) {
  std::size_t nsyms = 0;
  std::string names;
  for (const Member &m : members)
    for (const std::string &s : m.defines) {
      // A symbol defined by two members is counted and named twice, once for each offset.
      ++nsyms;
      names += s;
      names += '\0';
    }
  // A four-byte count, four bytes of offset per symbol, then the null-terminated names. One member
  // defining "f" gives 4 + 4 + 2 = 10, so it starts at 8 + 60 + 10 = 78; with "fo" the size is 11,
  // one byte of padding is added and it starts at 80.
  const std::size_t map_size = 4 + 4 * nsyms + names.size();
  // Members start after the magic and the map member, padded to even.
  std::size_t pos = 8 + 60 + map_size + (map_size % 2);
  std::string offsets;
  std::string body;
  for (const Member &m : members) {
    // Each symbol repeats the offset of its member's header, in the order the names were gathered,
    // so the nth offset belongs to the nth name. A member without symbols adds no offset but still
    // moves pos on.
    for (std::size_t i = 0; i < m.defines.size(); i++) offsets += ar_test::be32(pos);
    std::string one = ar_test::member(m.name + "/", m.bytes);
    body += one;
    pos += one.size();
  }
  std::string map = ar_test::be32(nsyms) + offsets + names;
  return std::string("!<arch>\n") + ar_test::member("/", map) + body;
}

}  // namespace link_test
