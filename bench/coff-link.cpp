// The COFF linker through the object-file library: N i386 COFF objects,
// each defining two globals and a local function and relocating against
// the next object's symbols, linked into one COFF file.  Objects per second
// must stay flat as N grows: no pass over all symbols per input.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jorb/coff/libcoff.h"
#include "jorb/link.h"

namespace {

// Emits the low byte first, so the fields are little-endian whatever the host is; the casts drop
// anything above 16 bits. 0x1234 becomes 34 12.
void put16(std::string &s, std::uint32_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}
void put32(std::string &s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Builds one 18-byte symbol record: 8 bytes of name, 4 of value, 2 of section number, 2 of type, 1
// of storage class and 1 for the auxiliary count, which stays 0. Long names are appended to
// `strings`, so one object must pass the same string to all its calls.
std::string sym(const std::string &name, std::uint32_t value, std::int16_t scnum, std::uint16_t type,
                std::uint8_t sclass, std::string &strings) {
  std::string e;
  // A name of exactly 8 characters fills the field and has no terminator. "_helper", with 7, takes
  // this path and gets one NUL.
  if (name.size() <= 8) {
    e = name;
    e.resize(8, '\0');
  } else {
    put32(e, 0);
    // The offset counts from the start of the string table, whose first four bytes hold its own
    // size. The first long name therefore gets offset 4. It must be computed before the name is
    // appended.
    put32(e, static_cast<std::uint32_t>(strings.size() + 4));
    strings += name;
    strings += '\0';
  }
  put32(e, value);
  put16(e, static_cast<std::uint16_t>(scnum));
  put16(e, type);
  e += static_cast<char>(sclass);
  e += '\0';
  return e;
}

// Object i: .text of 16 bytes with two dir32 relocations against the next
// object's function and variable; .data of 8 bytes; globals fn_i (a
// function), var_i, a local helper, and the two undefined references.
std::string object(int i, int n) {
  const std::uint32_t text_size = 16, data_size = 8;
  // The file header takes 20 bytes and each section header 40, so .text starts at 100, .data at
  // 116, the relocations at 124 and the symbols at 144. The writes further down must keep this
  // order and these sizes, or the stored file positions point at the wrong bytes.
  const std::uint32_t text_at = 20 + 2 * 40, data_at = text_at + text_size, rel_at = data_at + data_size;
  const std::uint32_t sym_at = rel_at + 2 * 10;
  std::string strings, syms;
  // The last object refers back to object 0, so every reference in the set has a definition. n
  // must not be zero.
  const int next = (i + 1) % n;
  // The order of these five calls fixes the symbol indices: 0 to 2 are the definitions, 3 and 4
  // the references that the relocations name. Section number 1 is .text, 2 is .data and 0 marks a
  // symbol as undefined.
  syms += sym("_fn_function_" + std::to_string(i), 0, 1, 0x20, C_EXT, strings);
  syms += sym("_var_variable_" + std::to_string(i), 0, 2, 4, C_EXT, strings);
  syms += sym("_helper", 8, 1, 0x20, C_STAT, strings);
  syms += sym("_fn_function_" + std::to_string(next), 0, 0, 0x20, C_EXT, strings);
  syms += sym("_var_variable_" + std::to_string(next), 0, 0, 4, C_EXT, strings);

  std::string f;
  put16(f, I386MAGIC);
  put16(f, 2);
  put32(f, 0);
  put32(f, sym_at);
  // Must equal the number of symbol records built above, because the string table is found right
  // behind the last of them.
  put32(f, 5);
  put16(f, 0);
  put16(f, F_AR32WR);
  // Appends one 40-byte section header: an 8-byte name, six 32-bit fields, two 16-bit counts and
  // the flags. Headers are numbered from 1 in the order of the calls, which the symbols' section
  // numbers rely on.
  auto header = [&](const char *name, std::uint32_t size, std::uint32_t at, std::uint32_t relptr,
                    std::uint16_t nreloc, std::uint32_t flags) {
    std::string h = name;
    h.resize(8, '\0');
    f += h;
    put32(f, 0);
    put32(f, 0);
    put32(f, size);
    put32(f, at);
    put32(f, relptr);
    put32(f, 0);
    put16(f, nreloc);
    put16(f, 0);
    put32(f, flags);
  };
  header(".text", text_size, text_at, rel_at, 2, STYP_TEXT);
  header(".data", data_size, data_at, 0, 0, STYP_DATA);
  f += std::string(text_size + data_size, '\0');
  // Relocation r patches the word at offset 4 * r of .text and names symbol 3 + r: r = 0 takes the
  // next object's function, r = 1 its variable. Each record is 10 bytes, as the symbol position
  // assumes.
  for (std::uint32_t r = 0; r < 2; r++) {
    put32(f, 4 * r);
    put32(f, 3 + r);
    put16(f, 6);
  }
  f += syms;
  // The stored size includes these four bytes themselves, matching the + 4 in the name offsets.
  put32(f, static_cast<std::uint32_t>(strings.size() + 4));
  f += strings;
  return f;
}

// The callbacks ignore their arguments and return true, so nothing is printed and none of them
// asks the linker to stop. An undefined symbol would not be reported through them either.
jorb_boolean yes_archive(jorb_link_info *, jorb *, const char *) { return true; }
jorb_boolean yes_def(jorb_link_info *, const char *, jorb *, asection *, jorb_vma, jorb *, asection *, jorb_vma) {
  return true;
}
jorb_boolean yes_common(jorb_link_info *, const char *, jorb *, jorb_link_hash_type, jorb_vma, jorb *,
                        jorb_link_hash_type, jorb_vma) {
  return true;
}
jorb_boolean yes_set(jorb_link_info *, jorb_link_hash_entry *, jorb_reloc_code_real_type, jorb *, asection *,
                     jorb_vma) {
  return true;
}
jorb_boolean yes_ctor(jorb_link_info *, jorb_boolean, const char *, jorb *, asection *, jorb_vma) { return true; }
jorb_boolean yes_warning(jorb_link_info *, const char *, const char *, jorb *, asection *, jorb_vma) { return true; }
jorb_boolean yes_undefined(jorb_link_info *, const char *, jorb *, asection *, jorb_vma, jorb_boolean) {
  return true;
}
jorb_boolean yes_overflow(jorb_link_info *, const char *, const char *, jorb_vma, jorb *, asection *, jorb_vma) {
  return true;
}
jorb_boolean yes_dangerous(jorb_link_info *, const char *, jorb *, asection *, jorb_vma) { return true; }
jorb_boolean yes_unattached(jorb_link_info *, const char *, jorb *, asection *, jorb_vma) { return true; }
jorb_boolean yes_notice(jorb_link_info *, const char *, jorb *, asection *, jorb_vma) { return true; }

// Initialized by position, so the order must follow the members of jorb_link_callbacks.
const jorb_link_callbacks callbacks = {yes_archive, yes_def,      yes_common,    yes_set,
                                       yes_ctor,    yes_warning,  yes_undefined, yes_overflow,
                                       yes_dangerous, yes_unattached, yes_notice};

// The inputs are written once before the timed loop. Each iteration then does a whole link, from
// opening the files to closing them, so file access is part of the measured time.
void BM_CoffLink(benchmark::State &state) {
  static const jorb_target *const list[] = {&i386coff_vec, nullptr};
  static const jorb_target_config config = {list, &i386coff_vec, nullptr, nullptr, nullptr};
  jorb_set_target_config(&config);
  jorb_init();
  const int n = static_cast<int>(state.range(0));
  // The process id keeps concurrent runs out of each other's files.
  const std::string dir = "/tmp/coff-link-bench-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  std::vector<std::string> paths;
  for (int i = 0; i < n; i++) {
    paths.push_back(dir + "/o" + std::to_string(i) + ".o");
    std::string bytes = object(i, n);
    std::FILE *f = std::fopen(paths.back().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string out_path = dir + "/out";
  for (auto _ : state) {
    jorb *out = jorb_openw(out_path.c_str(), "coff-i386");
    jorb_set_format(out, jorb_object);
    jorb_set_arch_mach(out, jorb_arch_i386, 0);
    jorb_link_info info{};
    info.callbacks = &callbacks;
    // The table comes from the output's target vector and is released through the same vector, so
    // `out` has to stay open until that is done.
    info.hash = out->xvec->_jorb_link_hash_table_create(out);
    std::vector<jorb *> inputs;
    // `tail` is the address of the link to fill next. Appending this way keeps the inputs in order
    // and costs the same for each one, with no walk along the chain.
    jorb **tail = &info.input_jorbs;
    for (const std::string &p : paths) {
      jorb *j = jorb_openr(p.c_str(), "coff-i386");
      jorb_check_format(j, jorb_object);
      *tail = j;
      tail = &j->link_next;
      inputs.push_back(j);
      j->xvec->_jorb_link_add_symbols(j, &info);
    }
    // Running sizes of output .text and .data; before an input section is added, they give its
    // offset.
    jorb_vma offsets[2] = {0, 0};
    asection *os[2] = {jorb_make_section(out, ".text"), jorb_make_section(out, ".data")};
    // Keeps .data clear of .text, which starts at 0 here: 8000 objects of 16 bytes give 128000
    // bytes, or 0x1f400.
    os[1]->vma = 0x100000;
    for (jorb *j : inputs)
      for (asection *s = j->sections; s != nullptr; s = s->next) {
        // The second character tells ".text" from any other name; the inputs have just these two
        // sections.
        const int k = s->name[1] == 't' ? 0 : 1;
        // The placement is recorded twice, on the input section and in the link order, and both
        // must give the same offset.
        s->output_section = os[k];
        s->output_offset = offsets[k];
        jorb_link_order *lo = jorb_new_link_order(out, os[k]);
        lo->type = jorb_indirect_link_order;
        lo->u.indirect.section = s;
        lo->offset = offsets[k];
        lo->size = s->_raw_size;
        offsets[k] += s->_raw_size;
      }
    jorb_set_section_flags(out, os[0], SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS);
    jorb_set_section_flags(out, os[1], SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
    // The sizes are known only after all inputs are placed, and the final link needs them: 1000
    // objects give 16000 and 8000 bytes.
    jorb_set_section_size(out, os[0], offsets[0]);
    jorb_set_section_size(out, os[1], offsets[1]);
    out->flags |= EXEC_P;
    // A failed link marks the run as skipped, yet the rest of this pass still runs and releases
    // the table and the files.
    if (!out->xvec->_jorb_final_link(out, &info)) state.SkipWithError("link failed");
    out->xvec->_jorb_link_hash_table_free(info.hash);
    jorb_close(out);
    // The inputs are closed last because the link orders point at their sections.
    for (jorb *j : inputs) jorb_close(j);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // rmdir removes only an empty directory, so the files go first.
  for (const std::string &p : paths) std::remove(p.c_str());
  std::remove(out_path.c_str());
  ::rmdir(dir.c_str());
}

// The sizes differ by a factor of 8, so a pass over all symbols per input would show as a much
// lower rate at 8000.
BENCHMARK(BM_CoffLink)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
