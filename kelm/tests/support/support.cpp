// The linker tests' support: the linker set back to the start of a run, the
// statement tree dumped, and objects, archives and layouts made or read.
#include "kelm/tests/support/support.h"

#include <string>

#include "kelm/tests/support/generic-emulation.h"
#include "kelm/versions.h"
#include "libtesk/xmalloc.h"

namespace kelm_test {

namespace {

// Entries follow generic_emulation_params: emulation name, target, architecture, script. The hooks
// made from this record keep a pointer to it, so it has to stay alive for the whole run, as a
// namespace-scope constant does.
const generic_emulation_params test_params = {"testemul", "elf32-little", "mips", "SECTIONS { }\n"};
// Not const, because the table below holds pointers to modifiable records. The hooks share one
// static parameter pointer, so another make_generic_emulation call in the same program would
// switch this emulation to the newer parameters.
link_emulation test_emulation = make_generic_emulation(&test_params);
link_emulation *const test_emulations[] = {&test_emulation, nullptr};
const kelm_build test_build = {"testemul", "elf32-little", "test-elf", "/nonexistent", "/nonexistent",
                               test_emulations, nullptr};

void indent(std::string &out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

// exp_write_tree prints to link_config.map_stream, so the stream is pointed at capture's temporary
// file for the one call and then put back, which leaves a map stream the test had set unchanged.
std::string tree_text(exp_node *e) {
  return capture([&](std::FILE *f) {
    std::FILE *saved = link_config.map_stream;
    link_config.map_stream = f;
    exp_write_tree(e);
    link_config.map_stream = saved;
  });
}

// Appends one line per statement, following the next links, and recurses for output sections and
// groups. Optional attributes appear only when set, so expected texts in tests change if a default
// here does.
void dump_list(std::string &out, lang_statement *s, int depth) {
  for (; s != nullptr; s = s->next) {
    indent(out, depth);
    switch (s->kind) {
      case stmt_output_section: {
        auto *os = stmt_as<lang_output_section>(s);
        out += "section " + std::string(os->name);
        if (os->addr_tree != nullptr) out += " addr=" + tree_text(os->addr_tree);
        if (os->load_base != nullptr) out += " at=" + tree_text(os->load_base);
        if (os->sectype != normal_section) out += " type=" + std::to_string(os->sectype);
        if (os->region != nullptr) out += " region=" + std::string(os->region->name);
        if (os->lma_region != nullptr) out += " lma_region=" + std::string(os->lma_region->name);
        // -1 means that no alignment was given, so an explicit 0 is still printed.
        if (os->section_alignment != -1) out += " align=" + std::to_string(os->section_alignment);
        if (os->subsection_alignment != -1) out += " subalign=" + std::to_string(os->subsection_alignment);
        if (os->fill != nullptr) {
          out += " fill=";
          // Room for two hex digits and the terminating NUL: fill bytes 0x0a and 0x7f come out as
          // " fill=0a7f".
          char b[4];
          for (std::uint32_t i = 0; i < os->fill->size; ++i) {
            std::snprintf(b, sizeof b, "%02x", os->fill->data[i]);
            out += b;
          }
        }
        for (lang_phdr_name *p = os->phdrs; p != nullptr; p = p->next) out += " :" + std::string(p->name);
        out += "\n";
        dump_list(out, os->children.head, depth + 1);
        break;
      }
      case stmt_assignment:
        out += "assign " + tree_text(stmt_as<lang_assignment_statement>(s)->exp) + "\n";
        break;
      case stmt_input: {
        auto *f = stmt_as<lang_input_file>(s);
        // An input statement without a name is a placeholder and prints as "(marker)"; " search"
        // needs both flags below, so a searched entry that is not real shows its name alone.
        out += "input " + std::string(f->local_sym_name ? f->local_sym_name : "(marker)");
        if (f->search_dirs_flag && f->real) out += " search";
        if (f->just_syms_flag) out += " just-symbols";
        out += "\n";
        break;
      }
      case stmt_address: {
        auto *a = stmt_as<lang_address_statement>(s);
        out += "address " + std::string(a->section_name) + " " + tree_text(a->address) + "\n";
        break;
      }
      case stmt_wild: {
        // Modifiers come before what they apply to, and a null name prints as "*". A kept
        // statement with no file name, a pattern .ctors and a sorted .ctors.* excluding a.o gives
        // "wild KEEP *(.ctors SORT !a.o .ctors.*)".
        auto *w = stmt_as<lang_wild>(s);
        out += "wild ";
        if (w->keep_sections) out += "KEEP ";
        if (w->filenames_sorted) out += "SORT ";
        out += w->filename != nullptr ? w->filename : "*";
        out += "(";
        for (section_pattern_list *p = w->section_list; p != nullptr; p = p->next) {
          if (p != w->section_list) out += " ";
          if (p->spec.sorted) out += "SORT ";
          for (excluded_name_list *e = p->spec.exclude_name_list; e != nullptr; e = e->next)
            out += "!" + std::string(e->name) + " ";
          out += p->spec.name != nullptr ? p->spec.name : "*";
        }
        out += ")\n";
        break;
      }
      case stmt_object_symbols: out += "object-symbols\n"; break;
      case stmt_fill: {
        out += "fill ";
        fill_type *f = stmt_as<lang_fill_statement>(s)->fill;
        char b[4];
        for (std::uint32_t i = 0; i < f->size; ++i) {
          std::snprintf(b, sizeof b, "%02x", f->data[i]);
          out += b;
        }
        out += "\n";
        break;
      }
      case stmt_data: {
        auto *d = stmt_as<lang_data_statement>(s);
        // BYTE is the fallback for whatever is not one of the four types tested, so a new data
        // type needs its own branch to be told apart.
        const char *word = d->type == QUAD ? "QUAD" : d->type == SQUAD ? "SQUAD" : d->type == LONG ? "LONG"
                           : d->type == SHORT ? "SHORT" : "BYTE";
        out += "data " + std::string(word) + " " + tree_text(d->exp) + "\n";
        break;
      }
      case stmt_target: out += "target " + std::string(stmt_as<lang_target_statement>(s)->target) + "\n"; break;
      case stmt_output: out += "output\n"; break;
      case stmt_group:
        out += "group\n";
        dump_list(out, stmt_as<lang_group_statement>(s)->children.head, depth + 1);
        break;
      case stmt_constructors: out += "constructors\n"; break;
      case stmt_reloc: {
        auto *r = stmt_as<lang_reloc_statement>(s);
        // Missing parts get a placeholder, which keeps the fields in their places: with no symbol
        // name the line reads "reloc R_MIPS_32 - .text 0x4".
        out += "reloc " + std::string(r->howto != nullptr && r->howto->name != nullptr ? r->howto->name : "?") + " " +
               (r->name != nullptr ? r->name : "-") + " " + (r->section != nullptr ? r->section->name : "-") + " " +
               tree_text(r->addend_exp) + "\n";
        break;
      }
      // A kind without a case prints its number, so it shows up as a difference in a test instead
      // of vanishing from the dump.
      default: out += "kind " + std::to_string(s->kind) + "\n"; break;
    }
  }
}

}  // namespace

void reset_linker() {
  program_name = "kelm-test";
  link_reset(&test_build, "testemul");
}

// script_parse takes no arguments: the text reaches it through the lexer and the mode through a
// global, so both are set before the call.
void parse_text(const char *text, int mode) {
  lex_scan_string(text);
  parse_mode = mode;
  script_parse();
}

std::string dump_statements(lang_statement *first) {
  std::string out;
  dump_list(out, first, 0);
  return out;
}

std::string dump_tree() {
  std::string out;
  // The start-up marker and the *ABS* section open every tree.
  lang_statement *s = script_statements.head;
  // The two opening statements are recognised by identity, not by name, so the first statement
  // from a script ends the skipping even if it is an input or an output section. The kind is
  // tested first because stmt_as must match the statement it is given.
  while (s != nullptr && (s->kind == stmt_input || s->kind == stmt_output_section) &&
         (s->kind == stmt_input ? stmt_as<lang_input_file>(s) == startup_input
                                : stmt_as<lang_output_section>(s) == absolute_output_section))
    s = s->next;
  dump_list(out, s, 0);
  return out;
}

}  // namespace kelm_test

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kelm_test {

// stat follows symbolic links, so a dangling link counts as absent, while a directory counts as
// existing.
bool file_exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string host_tool(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // For the last entry END is the list's size, so START ends up one past it and the loop stops.
  // With "/a:/b", START goes 0, 3, 6 against a size of 5.
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Returned without a check: a tool that is nowhere on PATH shows up when the caller tries to run
  // it.
  return "/usr/bin/" + name;
}

namespace {

// A non-fatal check: the maker still returns its path after a failure, so the test goes on,
// perhaps with a path to no file.
void expect_ran(const tesk_testing::RunResult &r, const std::string &what) {
  EXPECT_EQ(r.status, 0) << what << ": " << r.err;
}

}  // namespace

std::string Workdir::assemble(const std::string &name, const std::string &text) const {
  std::string src = write(name + ".s", text);
  std::string obj = file(name + ".o");
  expect_ran(tesk_testing::run(host_tool("llvm-mc"),
                               {"-triple=mipsel-elf", "-mcpu=mips32", "-filetype=obj", src, "-o", obj}),
             "llvm-mc " + name);
  return obj;
}

// The flags keep the object plain: absolute addressing without a GOT, no small-data sections (-G0)
// and no unwind tables.
std::string Workdir::compile(const std::string &name, const std::string &text) const {
  std::string src = write(name + ".c", text);
  std::string obj = file(name + ".o");
  expect_ran(tesk_testing::run(host_tool("clang"),
                               {"--target=mipsel-elf", "-march=mips32", "-O1", "-fno-pic", "-mno-abicalls", "-G0",
                                "-gdwarf-2", "-fno-asynchronous-unwind-tables", "-c", src, "-o", obj}),
             "clang " + name);
  return obj;
}

// "rcs" replaces or adds members, creates the archive without a notice and writes the symbol
// index. Reusing NAME in one directory therefore keeps earlier members that have other names.
std::string Workdir::archive(const std::string &name, const std::vector<std::string> &members) const {
  std::string path = file(name);
  std::vector<std::string> args = {"rcs", path};
  args.insert(args.end(), members.begin(), members.end());
  expect_ran(tesk_testing::run(host_tool("llvm-ar"), args), "llvm-ar " + name);
  return path;
}

void break_relocations_link(const std::string &path) {
  std::string bytes = tesk_testing::read_file(path);
  // memcpy is used because the offset need not be aligned. The value is read in the host's byte
  // order, which matches the little-endian file on a little-endian host.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  // The places of e_shoff, e_shentsize and e_shnum in an ELF32 header.
  const std::size_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
  // Header 0 is the reserved null entry, so the search starts at 1.
  for (std::size_t i = 1; i < shnum; i++) {
    const std::size_t h = shoff + i * shentsize;
    // sh_type is 4 bytes into a section header and sh_link 24. With a table at 1000 and 40-byte
    // entries, header 2 starts at 1080, its type is at 1084 and its link at 1104.
    if (u32(h + 4) != 9) continue;
    // Out of range as long as the file has at most 60000 section headers.
    const std::uint32_t past = 60000;
    std::memcpy(bytes.data() + h + 24, &past, 4);
    // The temporary stream is closed at the end of this statement, so the rewritten file is
    // complete on return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  // Without this, a test could go on with an unchanged file and prove nothing.
  ADD_FAILURE() << "no relocation section in " << path;
}

// OPTS is a copy, so the caller's is untouched. Running in DIR by default lets ARGS name files
// relatively, as in "s.o"; a cwd set by the caller wins.
tesk_testing::RunResult link(const Workdir &dir, const std::vector<std::string> &args, tesk_testing::RunOptions opts) {
  if (opts.cwd.empty()) opts.cwd = dir.path();
  return tesk_testing::run(tesk_testing::bin("mips-kelm"), args, opts);
}

OnAllAndOne link_on_all_and_one(const Workdir &dir, const std::vector<std::string> &args, const std::string &all,
                                const std::string &one) {
  // ARGS must not carry an -o of its own, and ALL and ONE must differ or the second link
  // overwrites the first. In the second list, what follows the linker's path belongs to the
  // linker, so taskset's options come before it.
  std::vector<std::string> on_all = {"-o", all}, on_one = {"-c", "0", tesk_testing::bin("mips-kelm"), "-o", one};
  on_all.insert(on_all.end(), args.begin(), args.end());
  on_one.insert(on_one.end(), args.begin(), args.end());
  tesk_testing::RunOptions opts;
  opts.cwd = dir.path();
  return {link(dir, on_all), tesk_testing::run(host_tool("taskset"), on_one, opts)};
}

}  // namespace kelm_test

#include <sstream>

namespace kelm_test {

namespace {

// Needs a line containing ": ". Base 0 takes both notations: "Address: 0x100" gives 256 and "Size:
// 32" gives 32.
unsigned long number_after_colon(const std::string &line) {
  std::size_t p = line.find(": ");
  return std::stoul(line.substr(p + 2), nullptr, 0);
}

// Drops the number listed after a name: "Name: .text (1)" gives ".text". Searching from the right
// leaves an earlier " (" in the name itself alone.
std::string name_after_colon(const std::string &line) {
  std::string rest = line.substr(line.find(": ") + 2);
  std::size_t paren = rest.rfind(" (");
  return paren == std::string::npos ? rest : rest.substr(0, paren);
}

}  // namespace

// Reads the listing line by line, remembering the latest name and address until the line that
// completes an entry. Entries with the same name overwrite each other, so the last one listed
// stays.
Layout read_layout(const std::string &file) {
  auto r = tesk_testing::run(host_tool("llvm-readobj"), {"--sections", "--symbols", file});
  EXPECT_EQ(r.status, 0) << r.err;
  Layout l;
  std::istringstream in(r.out);
  std::string line, section, symbol;
  bool in_sections = false, in_symbols = false;
  unsigned long address = 0;
  while (std::getline(in, line)) {
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    std::string t = line.substr(first);
    // Both lists have "Name: " lines, so the flags decide which map an entry goes to.
    if (t.rfind("Sections [", 0) == 0) in_sections = true, in_symbols = false;
    if (t.rfind("Symbols [", 0) == 0) in_symbols = true, in_sections = false;
    if (in_sections) {
      if (t.rfind("Name: ", 0) == 0) section = name_after_colon(t);
      if (t.rfind("Address: ", 0) == 0) address = number_after_colon(t);
      // Relies on Name and Address being listed before Size. Prefixes are matched at the start of
      // the line, so "EntrySize: " is not taken for "Size: ".
      if (t.rfind("Size: ", 0) == 0) l.sections[section] = {address, number_after_colon(t)};
    }
    if (in_symbols) {
      if (t.rfind("Name: ", 0) == 0) symbol = name_after_colon(t);
      if (t.rfind("Value: ", 0) == 0) l.symbols[symbol] = number_after_colon(t);
    }
  }
  return l;
}

}  // namespace kelm_test

#include "jorb/elf/elf.h"

namespace kelm_test {

namespace {

const jorb_target *const test_vectors[] = {&jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec, nullptr};
const jorb_target_config test_targets = {test_vectors, nullptr, nullptr, nullptr, nullptr};
std::string test_output_path;

}  // namespace

// The vectors are installed first because jorb_openw is given the target by name. A failed ASSERT
// returns from this function only; the caller carries on unless it checks.
void open_test_output(const jorb_target_config *config, const char *target) {
  jorb_set_target_config(config != nullptr ? config : &test_targets);
  // mkstemp fills in the X's in place, so this must be a writable array. Only the name is needed,
  // and the descriptor is closed at once.
  char templ[] = "/tmp/kelm-test-out-XXXXXX";
  int fd = ::mkstemp(templ);
  ASSERT_GE(fd, 0);
  ::close(fd);
  test_output_path = templ;
  // Opened with the global string's text, not the local array, since the handle keeps the name
  // pointer beyond this call.
  output_file = jorb_openw(test_output_path.c_str(), target);
  ASSERT_NE(output_file, nullptr);
  ASSERT_TRUE(jorb_set_format(output_file, jorb_object));
  link_info.hash = output_file->xvec->_jorb_link_hash_table_create(output_file);
  ASSERT_NE(link_info.hash, nullptr);
}

// The path and the handle have separate guards: if jorb_openw failed, the temporary file is still
// removed, and a repeated call finds nothing to do.
void close_test_output() {
  if (output_file != nullptr) {
    // The table is freed through the output's own vector, the one that created it, so this has to
    // come before the handle is closed.
    output_file->xvec->_jorb_link_hash_table_free(link_info.hash);
    link_info.hash = nullptr;
    // Nothing is written: the handle only lends its sections.
    output_file->format = jorb_unknown;
    jorb_close_all_done(output_file);
    output_file = nullptr;
  }
  if (!test_output_path.empty()) std::remove(test_output_path.c_str());
  test_output_path.clear();
}

}  // namespace kelm_test
