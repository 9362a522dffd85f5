// The ".MIPS.abiflags" record (version 0, 24 bytes): what an object needs
// of the processor (ISA level and revision, register sizes, floating-point
// ABI, extensions).  A link writes one record that asks for what all its
// inputs ask for.
#include "jorb/mips/mips-link.h"

#include <algorithm>

namespace {

enum : unsigned char {
  FP_ANY = 0,
  FP_DOUBLE = 1,
  FP_SINGLE = 2,
  FP_SOFT = 3,
  FP_OLD_64 = 4,
  FP_XX = 5,
  FP_64 = 6,
  FP_64A = 7,
};

const char *fp_abi_name(unsigned v) {
  static const char *const names[] = {"any", "double", "single", "soft", "old 64-bit", "xx", "64-bit", "64-bit (a)"};
  return v < sizeof names / sizeof names[0] ? names[v] : "unknown";
}

// The floating-point ABI that code of both A and B runs under, or false
// when there is none.  FPXX code runs with 32- or 64-bit registers, and
// FP64A code with either odd-register mode of 64-bit ones.
bool fp_abi_of_both(unsigned a, unsigned b, unsigned char *out) {
  if (a == b || b == FP_ANY) {
    *out = static_cast<unsigned char>(a);
    return true;
  }
  if (a == FP_ANY) {
    *out = static_cast<unsigned char>(b);
    return true;
  }
  auto either = [&](unsigned x, unsigned y) { return (a == x && b == y) || (a == y && b == x); };
  for (unsigned with_xx : {FP_DOUBLE, FP_64, FP_64A})
    if (either(FP_XX, with_xx)) {
      *out = static_cast<unsigned char>(with_xx);
      return true;
    }
  if (either(FP_64A, FP_64)) {
    *out = FP_64;
    return true;
  }
  return false;
}

}  // namespace

bool mips_abiflags_in(jorb *ajorb, const jorb_byte *ex, jorb_size_type size, mips_abiflags *in) {
  if (size != MIPS_ABIFLAGS_SIZE) return false;
  const bool big = jorb_header_big_endian(ajorb);
  in->version = static_cast<std::uint16_t>(big ? jorb_getb16(ex) : jorb_getl16(ex));
  if (in->version != 0) return false;
  in->isa_level = ex[2];
  in->isa_rev = ex[3];
  in->gpr_size = ex[4];
  in->cpr1_size = ex[5];
  in->cpr2_size = ex[6];
  in->fp_abi = ex[7];
  auto word = [&](unsigned at) { return static_cast<std::uint32_t>(big ? jorb_getb32(ex + at) : jorb_getl32(ex + at)); };
  in->isa_ext = word(8);
  in->ases = word(12);
  in->flags1 = word(16);
  in->flags2 = word(20);
  return true;
}

void mips_abiflags_out(jorb *ajorb, const mips_abiflags &in, jorb_byte *ex) {
  const bool big = jorb_header_big_endian(ajorb);
  big ? jorb_putb16(in.version, ex) : jorb_putl16(in.version, ex);
  ex[2] = in.isa_level;
  ex[3] = in.isa_rev;
  ex[4] = in.gpr_size;
  ex[5] = in.cpr1_size;
  ex[6] = in.cpr2_size;
  ex[7] = in.fp_abi;
  unsigned at = 8;
  for (std::uint32_t w : {in.isa_ext, in.ases, in.flags1, in.flags2}) {
    big ? jorb_putb32(w, ex + at) : jorb_putl32(w, ex + at);
    at += 4;
  }
}

void mips_abiflags_merge(mips_abiflags *into, bool *first, const mips_abiflags &in, jorb *input) {
  if (*first) {
    *into = in;
    *first = false;
    return;
  }
  if (std::make_pair(in.isa_level, in.isa_rev) > std::make_pair(into->isa_level, into->isa_rev)) {
    into->isa_level = in.isa_level;
    into->isa_rev = in.isa_rev;
  }
  into->gpr_size = std::max(into->gpr_size, in.gpr_size);
  into->cpr1_size = std::max(into->cpr1_size, in.cpr1_size);
  into->cpr2_size = std::max(into->cpr2_size, in.cpr2_size);
  unsigned char fp;
  if (fp_abi_of_both(into->fp_abi, in.fp_abi, &fp)) {
    into->fp_abi = fp;
  } else {
    (*_jorb_error_handler)(
        JORB_TEXT("%s: warning: floating-point ABI %s does not go with the %s floating-point ABI of the inputs before it"),
        jorb_archive_filename(input), fp_abi_name(in.fp_abi), fp_abi_name(into->fp_abi));
  }
  if (into->isa_ext == 0)
    into->isa_ext = in.isa_ext;
  else if (in.isa_ext != 0 && in.isa_ext != into->isa_ext)
    (*_jorb_error_handler)(
        JORB_TEXT("%s: warning: processor extension %lu does not go with extension %lu of the inputs before it"),
        jorb_archive_filename(input), static_cast<unsigned long>(in.isa_ext), static_cast<unsigned long>(into->isa_ext));
  into->ases |= in.ases;
  into->flags1 |= in.flags1;
  into->flags2 |= in.flags2;
}
