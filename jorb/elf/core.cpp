// ELF core files: recognition, a section per program header, pseudo-sections
// for the registers and process data found in the notes, the core-file
// questions of the target vector, and appending notes for a core writer.
#include "jorb/elf/class.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace elf_class;

namespace {

// The thread the last QNX status note named; the register notes after it
// belong to that thread, in this file and the next.
int qnx_current_tid = 1;

// Compares a prefix, so "NetBSD-CORE@12" matches "NetBSD-CORE". The length is checked first
// because the name need not end in a null byte.
bool name_is(const Elf_Internal_Note *note, const char *prefix) {
  std::size_t n = std::strlen(prefix);
  return note->namesz >= n && std::memcmp(note->namedata, prefix, n) == 0;
}

// Includes the terminating null byte in the copy and returns null when the allocation fails.
const char *arena_copy(jorb *ajorb, const char *text) {
  std::size_t len = std::strlen(text) + 1;
  auto *p = static_cast<char *>(jorb_alloc(ajorb, len));
  if (p != nullptr) std::memcpy(p, text, len);
  return p;
}

// A section `base` followed by "/" and the thread, and the plain `base`
// when there is none yet.
jorb_boolean make_thread_section(jorb *ajorb, const char *base, int thread, jorb_size_type size,
                                 file_ptr filepos) {
  char buf[100];
  std::snprintf(buf, sizeof buf, "%s/%d", base, thread);
  // A second note for the same thread cannot have a section of its own.
  if (jorb_get_section_by_name(ajorb, buf) != nullptr) return false;
  // buf ends with this call, so the section is given a name allocated from the handle instead.
  const char *threaded = arena_copy(ajorb, buf);
  if (threaded == nullptr) return false;
  asection *sect = jorb_make_section(ajorb, threaded);
  if (sect == nullptr) return false;
  sect->_raw_size = size;
  sect->filepos = filepos;
  sect->flags = SEC_HAS_CONTENTS;
  // The value is a power of two: 2 means four-byte alignment.
  sect->alignment_power = 2;
  // The first thread to arrive also gets the plain name, and later ones leave it alone. Register
  // notes for threads 7 and then 8 give ".reg/7", ".reg" and ".reg/8", with ".reg" describing
  // thread 7.
  if (jorb_get_section_by_name(ajorb, base) == nullptr) {
    asection *plain = jorb_make_section(ajorb, base);
    if (plain == nullptr) return false;
    plain->_raw_size = size;
    plain->filepos = filepos;
    plain->flags = SEC_HAS_CONTENTS;
    plain->alignment_power = 2;
  }
  return true;
}

// Reads the header, then the program headers, and makes sections from them, returning the handle's
// target on success and null otherwise. The header checks come before the program headers are
// read, so a file of another type or machine is turned away early.
template <class C>
const jorb_target *core_file_p(jorb *ajorb) {
  const jorb_target *target = ajorb->xvec;
  const elf_backend_data *ebd = get_elf_backend_data(ajorb);

  // The version byte is not checked for core files.
  jorb_byte x_ehdr[C::ehdr_size];
  if (!read_identified_header<C>(ajorb, x_ehdr, false)) return nullptr;

  format_attempt attempt(ajorb);
  if (!attempt.begin()) return nullptr;
  // Once the attempt has begun, every failure leaves through this helper and success through
  // accept, so a new check added below must do the same.
  auto reject = [&](jorb_error_type error) { return attempt.reject(error); };

  if (!jorb_elf_mkcorefile(ajorb)) return reject(jorb_error_no_error);
  Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(ajorb);
  (C::bits == 32 ? jorb_elf32_swap_ehdr_in : jorb_elf64_swap_ehdr_in)(ajorb, x_ehdr, i_ehdrp);

  if (!elf_machine_taken(ajorb, i_ehdrp->e_machine)) return reject(jorb_error_wrong_format);
  // A core file is described by its program headers, so a missing table rules it out. The entry
  // size must be the class's own, as the entries are read as records of that class.
  if (i_ehdrp->e_phoff == 0 || i_ehdrp->e_type != ET_CORE || i_ehdrp->e_phentsize != C::phdr_size)
    return reject(jorb_error_wrong_format);
  if (!read_program_headers<C>(ajorb)) return reject(jorb_error_no_error);
  elf_obj_tdata *t = elf_tdata(ajorb);

  // A back end for EM_NONE may go on without a known architecture; for the others this failure
  // ends the attempt.
  if (!jorb_default_set_arch_mach(ajorb, ebd->arch, 0) && ebd->elf_machine_code != EM_NONE)
    return reject(jorb_error_no_error);

  // The index goes along with each header, and one header that cannot be turned into a section
  // rejects the whole file.
  for (unsigned int i = 0; i < i_ehdrp->e_phnum; i++)
    if (!jorb_section_from_phdr(ajorb, &t->phdr[i], static_cast<int>(i))) return reject(jorb_error_no_error);

  ajorb->start_address = i_ehdrp->e_entry;
  if (ebd->elf_backend_object_p != nullptr && !(*ebd->elf_backend_object_p)(ajorb))
    return reject(jorb_error_wrong_format);

  return attempt.accept(target);
}

}  // namespace

const jorb_target *jorb_elf32_core_file_p(jorb *ajorb) { return core_file_p<Elf32>(ajorb); }
const jorb_target *jorb_elf64_core_file_p(jorb *ajorb) { return core_file_p<Elf64>(ajorb); }

// Null both when the handle has no ELF data and when no command was recorded from the notes. The
// string belongs to the handle.
char *_jorb_elf_core_file_failing_command(jorb *ajorb) {
  return ajorb->tdata != nullptr ? elf_tdata(ajorb)->core_command : nullptr;
}
// Returns 0 when the handle has no ELF data.
int _jorb_elf_core_file_failing_signal(jorb *ajorb) {
  return ajorb->tdata != nullptr ? elf_tdata(ajorb)->core_signal : 0;
}
jorb_boolean _jorb_elf_core_file_matches_executable_p(jorb *core_jorb, jorb *exec_jorb) {
  if (core_jorb->xvec != exec_jorb->xvec) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  const char *corename = core_jorb->tdata ? elf_tdata(core_jorb)->core_program : nullptr;
  // With no program name recorded there is nothing to contradict the match, so the answer is yes.
  if (corename == nullptr) return true;
  const char *execname = exec_jorb->filename ? exec_jorb->filename : "";
  // Only the last path component is compared: "/usr/bin/cat" matches a recorded "cat".
  if (const char *slash = std::strrchr(execname, '/')) execname = slash + 1;
  return std::strcmp(execname, corename) == 0;
}

// These entry points differ only in name; the data they read is held the same way for both
// classes.
char *jorb_elf32_core_file_failing_command(jorb *a) { return _jorb_elf_core_file_failing_command(a); }
char *jorb_elf64_core_file_failing_command(jorb *a) { return _jorb_elf_core_file_failing_command(a); }
int jorb_elf32_core_file_failing_signal(jorb *a) { return _jorb_elf_core_file_failing_signal(a); }
int jorb_elf64_core_file_failing_signal(jorb *a) { return _jorb_elf_core_file_failing_signal(a); }
jorb_boolean jorb_elf32_core_file_matches_executable_p(jorb *c, jorb *e) {
  return _jorb_elf_core_file_matches_executable_p(c, e);
}
jorb_boolean jorb_elf64_core_file_matches_executable_p(jorb *c, jorb *e) {
  return _jorb_elf_core_file_matches_executable_p(c, e);
}

// The section's suffix combines both ids: process 2 with thread 5 gives 2 * 65536 + 5, so ".reg"
// becomes ".reg/131077". The ids must therefore be recorded before the notes that make sections
// are handled.
jorb_boolean _jorb_elfcore_make_pseudosection(jorb *ajorb, const char *name, jorb_size_type size,
                                              file_ptr filepos) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  // Ids come from the file: the sum wraps as the 32-bit id it names.
  int thread = static_cast<int>(static_cast<unsigned>(t->core_lwpid) + (static_cast<unsigned>(t->core_pid) << 16));
  return make_thread_section(ajorb, name, thread, size, filepos);
}

// The section refers to the descriptor by its place in the file, not in memory, because
// elfcore_read_notes frees its buffer after the walk.
jorb_boolean elfcore_make_note_pseudosection(jorb *ajorb, const char *name, Elf_Internal_Note *note) {
  return _jorb_elfcore_make_pseudosection(ajorb, name, note->descsz, static_cast<file_ptr>(note->descpos));
}

// Stops at the first null byte or after max bytes and adds a terminator either way, so a 31-byte
// field without one yields a 32-byte block.
char *_jorb_elfcore_strndup(jorb *ajorb, const char *start, std::size_t max) {
  const void *nul = std::memchr(start, 0, max);
  std::size_t len = nul ? static_cast<const char *>(nul) - start : max;
  auto *dup = static_cast<char *>(jorb_alloc(ajorb, len + 1));
  if (dup == nullptr) return nullptr;
  std::memcpy(dup, start, len);
  dup[len] = '\0';
  return dup;
}

// Unknown types, and types whose back-end hook is absent, count as success so that the walk goes
// on. False comes only from a section that could not be made.
jorb_boolean elfcore_grok_note(jorb *ajorb, Elf_Internal_Note *note) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  switch (note->type) {
    case NT_PRSTATUS:
      // The hook's result is not looked at: a status note it does not take does not end the
      // reading.
      if (bed->elf_backend_grok_prstatus != nullptr) (*bed->elf_backend_grok_prstatus)(ajorb, note);
      return true;
    case NT_FPREGSET:
      return elfcore_make_note_pseudosection(ajorb, ".reg2", note);
    case NT_PRPSINFO:
    case NT_PSINFO:
      if (bed->elf_backend_grok_psinfo != nullptr) (*bed->elf_backend_grok_psinfo)(ajorb, note);
      return true;
    case NT_PRXFPREG:
      // Six bytes cover "LINUX" and its null byte, so a longer name with the same beginning is not
      // taken.
      if (note->namesz == 6 && std::memcmp(note->namedata, "LINUX", 6) == 0)
        return elfcore_make_note_pseudosection(ajorb, ".reg-xfp", note);
      return true;
    default:
      return true;
  }
}

jorb_boolean elfcore_grok_netbsd_note(jorb *ajorb, Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  // Built from the stated length because the bytes need not be terminated, then cut at the first
  // null byte so that padding does not stay in the name.
  std::string name(note->namedata, note->namesz);
  name.resize(std::strlen(name.c_str()));
  std::size_t at = name.find('@');
  // The thread follows the "@": "NetBSD-CORE@17" sets 17, which then goes into the names of the
  // sections made from this note. A name without "@" keeps the previous thread.
  if (at != std::string::npos) t->core_lwpid = std::atoi(name.c_str() + at + 1);

  byte_order o = order_of(ajorb);
  if (note->type == NT_NETBSDCORE_PROCINFO) {
    // Every field is read only where the descriptor has it.
    if (note->descsz >= 0x0c) t->core_signal = static_cast<int>(o.g32(note->descdata + 0x08));
    // The limit is the field's offset plus its four bytes: 0x50 + 4 is 0x54.
    if (note->descsz >= 0x54) t->core_pid = static_cast<int>(o.g32(note->descdata + 0x50));
    // Strictly greater, so at least one byte of the name is there. A descriptor of 0x80 bytes
    // leaves room for 4, and longer ones are capped at 31.
    if (note->descsz > 0x7c) {
      std::size_t room = note->descsz - 0x7c;
      t->core_command = _jorb_elfcore_strndup(ajorb, note->descdata + 0x7c, room < 31 ? room : 31);
    }
    return true;
  }
  if (note->type < NT_NETBSDCORE_FIRSTMACH) return true;

  jorb_architecture arch = jorb_get_arch(ajorb);
  // On SPARC and Alpha the general and floating-point registers are numbered 0 and 2 from the
  // first machine-dependent type, elsewhere 1 and 3.
  bool sparc_alpha = arch == jorb_arch_sparc || arch == jorb_arch_alpha;
  unsigned int reg = sparc_alpha ? NT_NETBSDCORE_FIRSTMACH + 0 : NT_NETBSDCORE_FIRSTMACH + 1;
  unsigned int fpreg = sparc_alpha ? NT_NETBSDCORE_FIRSTMACH + 2 : NT_NETBSDCORE_FIRSTMACH + 3;
  if (note->type == reg) return elfcore_make_note_pseudosection(ajorb, ".reg", note);
  if (note->type == fpreg) return elfcore_make_note_pseudosection(ajorb, ".reg2", note);
  return true;
}

jorb_boolean elfcore_read_qnx_note(jorb *ajorb, Elf_Internal_Note *note) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  byte_order o = order_of(ajorb);
  switch (note->type) {
    case QNT_CORE_INFO:
      return elfcore_make_note_pseudosection(ajorb, ".qnx_core_info", note);
    case QNT_CORE_STATUS:
      // A status note too short for its fields is ignored.
      if (note->descsz < 16) return true;
      t->core_pid = static_cast<int>(o.g32(note->descdata));
      t->core_lwpid = static_cast<int>(o.g32(note->descdata + 4));
      t->core_signal = static_cast<int>(o.g16(note->descdata + 14));
      // Register notes are filed under this value, so a status note has to precede the registers
      // of its thread; before the first one, thread 1 is assumed.
      qnx_current_tid = t->core_lwpid;
      return make_thread_section(ajorb, ".qnx_core_status", qnx_current_tid, note->descsz,
                                 static_cast<file_ptr>(note->descpos));
    case QNT_CORE_GREG:
      return make_thread_section(ajorb, ".reg", qnx_current_tid, note->descsz, static_cast<file_ptr>(note->descpos));
    case QNT_CORE_FPREG:
      return elfcore_make_note_pseudosection(ajorb, ".reg2", note);
    default:
      return true;
  }
}

// Walks the notes of one segment and hands each to the reader chosen by its name. A malformed note
// ends the walk with success, keeping what was found before it; a failed read or a reader's
// refusal returns false.
jorb_boolean elfcore_read_notes(jorb *ajorb, file_ptr offset, jorb_size_type size) {
  if (size == 0) return true;
  jorb_byte *buf = elf_read_malloc(ajorb, offset, size);
  if (buf == nullptr) return false;
  byte_order o = order_of(ajorb);

  // Done in 64 bits so that a 32-bit size near its limit cannot wrap to a small one: 0xfffffffe
  // rounds to 0x100000000.
  auto align4 = [](std::uint64_t v) { return (v + 3) & ~static_cast<std::uint64_t>(3); };
  std::uint64_t p = 0;
  const std::uint64_t end = size;
  // A note whose header, name or descriptor would run past the segment ends
  // the walk.
  while (end - p >= 12) {
    Elf_Internal_Note in;
    in.namesz = o.g32(buf + p);
    in.descsz = o.g32(buf + p + 4);
    in.type = o.g32(buf + p + 8);
    std::uint64_t name_at = p + 12;
    // Sizes from the file are compared with the room left rather than added to a position first.
    if (in.namesz > end - name_at) break;
    std::uint64_t desc_at = name_at + align4(in.namesz);
    if (desc_at > end || in.descsz > end - desc_at) break;
    in.namedata = reinterpret_cast<char *>(buf + name_at);
    in.descdata = reinterpret_cast<char *>(buf + desc_at);
    // Position in the file, not in the buffer, since the sections made from the note need it.
    in.descpos = static_cast<jorb_vma>(offset) + static_cast<jorb_vma>(desc_at);

    jorb_boolean ok;
    if (name_is(&in, "NetBSD-CORE"))
      ok = elfcore_grok_netbsd_note(ajorb, &in);
    else if (name_is(&in, "QNX"))
      ok = elfcore_read_qnx_note(ajorb, &in);
    else
      ok = elfcore_grok_note(ajorb, &in);
    if (!ok) {
      std::free(buf);
      return false;
    }
    // A note at 0 with a 5-byte name and a 10-byte descriptor has its descriptor at 20 and its
    // successor at 32.
    std::uint64_t next = desc_at + align4(in.descsz);
    if (next <= p) break;
    p = next;
    // The last note's padding may reach beyond the segment; that ends the walk normally.
    if (p > end) break;
  }
  std::free(buf);
  return true;
}

// Appends one note and returns the buffer, which may have moved, so the caller must use the
// returned pointer. On failure it returns null, and the old buffer and *bufsiz are unchanged and
// still the caller's.
char *elfcore_write_note(jorb *ajorb, char *buf, int *bufsiz, const char *name, int type, const void *input,
                         int size) {
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  std::size_t namesz = 0, pad = 0;
  if (name != nullptr) {
    // The stored name size counts the null byte but not the padding: "CORE" is 5, with 3 bytes of
    // padding at a file alignment of 4.
    namesz = std::strlen(name) + 1;
    std::size_t align = s->file_align;
    pad = (namesz + align - 1) / align * align - namesz;
  }
  // The descriptor gets no padding, so its size should be a multiple of four for
  // elfcore_read_notes to find a note appended after it.
  std::size_t newspace = 12 + namesz + pad + static_cast<std::size_t>(size);
  auto *grown = static_cast<char *>(std::realloc(buf, static_cast<std::size_t>(*bufsiz) + newspace));
  if (grown == nullptr) return nullptr;
  char *dest = grown + *bufsiz;
  byte_order o = order_of(ajorb);
  o.p32(namesz, dest);
  o.p32(static_cast<std::uint32_t>(size), dest + 4);
  o.p32(static_cast<std::uint32_t>(type), dest + 8);
  dest += 12;
  if (name != nullptr) {
    std::memcpy(dest, name, namesz);
    std::memset(dest + namesz, 0, pad);
    dest += namesz + pad;
  }
  // With a size of zero the input is not touched and may be null.
  if (size > 0) std::memcpy(dest, input, static_cast<std::size_t>(size));
  *bufsiz += static_cast<int>(newspace);
  return grown;
}

char *elfcore_write_prfpreg(jorb *ajorb, char *buf, int *bufsiz, const void *fpregs, int size) {
  return elfcore_write_note(ajorb, buf, bufsiz, "CORE", NT_FPREGSET, fpregs, size);
}

// The name matters here: elfcore_grok_note takes this type only from a note named "LINUX".
char *elfcore_write_prxfpreg(jorb *ajorb, char *buf, int *bufsiz, const void *xfpregs, int size) {
  return elfcore_write_note(ajorb, buf, bufsiz, "LINUX", NT_PRXFPREG, xfpregs, size);
}
