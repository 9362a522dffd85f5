// Converting ECOFF symbolic records between their external bytes and the
// internal records, in the 32-bit form of ELF32 MIPS objects and the 64-bit
// form of ELF64 MIPS objects; bit fields are packed per header byte order.
#include "jorb/mips/ecoff.h"
#include "jorb/mips/mips.h"

#include <cstring>

namespace {

// Field access in the header byte order of a handle.  Records are copied to
// a local buffer by the callers' layouts, so nothing here needs alignment.
struct Fields {
  // True selects most significant byte first. It describes the record being swapped, so one Fields
  // must not be reused across handles of different byte order.
  bool big;
  // Borrowed pointer into the caller's buffer. Offsets are not checked against its size, so each
  // at + n must lie within the record. The const on the methods covers the pointer, not the bytes,
  // which is why put can be const.
  jorb_byte *p;

  // Builds the value from its most significant byte down and zero-extends it to 64 bits. Bytes 12
  // 34 give 0x1234 in big order and 0x3412 in little. The downward loop tests i before
  // decrementing it, so the unsigned counter never indexes past the start.
  std::uint64_t get(unsigned at, unsigned n) const {
    std::uint64_t v = 0;
    if (big)
      for (unsigned i = 0; i < n; i++) v = (v << 8) | p[at + i];
    else
      for (unsigned i = n; i-- > 0;) v = (v << 8) | p[at + i];
    return v;
  }
  // Peels off the low byte each round, starting from the end that holds it. Bits above n bytes are
  // dropped silently: putting 0x12345 in two bytes stores 0x2345.
  void put(unsigned at, unsigned n, std::uint64_t v) const {
    if (big)
      for (unsigned i = n; i-- > 0; v >>= 8) p[at + i] = static_cast<jorb_byte>(v);
    else
      for (unsigned i = 0; i < n; i++, v >>= 8) p[at + i] = static_cast<jorb_byte>(v);
  }
  // The signed readers get their sign from the narrowing cast, since get zero-extends. Bytes ff ff
  // become 65535 in get and -1 here.
  std::int16_t s16(unsigned at) const { return static_cast<std::int16_t>(get(at, 2)); }
  std::int32_t s32(unsigned at) const { return static_cast<std::int32_t>(get(at, 4)); }
  std::uint32_t u32(unsigned at) const { return static_cast<std::uint32_t>(get(at, 4)); }
  jorb_byte byte(unsigned at) const { return p[at]; }
};

bool header_big(const jorb *ajorb) { return jorb_header_big_endian(ajorb); }

// Address fields: 4 bytes sign-extended in the 32-bit form, 8 in the 64-bit one.
template <int N>
jorb_vma get_addr(const Fields &f, unsigned at) {
  // A stored 0x80001000 becomes 0xffffffff80001000 in a 64-bit jorb_vma, the way MIPS treats
  // 32-bit addresses in wider registers. The size and offset fields that are read through this
  // function are sign-extended as well.
  if constexpr (N == 32)
    return static_cast<jorb_vma>(static_cast<jorb_signed_vma>(f.s32(at)));
  else
    return static_cast<jorb_vma>(f.get(at, 8));
}
template <int N>
void put_addr(const Fields &f, unsigned at, jorb_vma v) {
  // The 32-bit form keeps just the low four bytes. 0xffffffff80001000 is stored as 80001000 and
  // get_addr restores it, but a value that is not the sign extension of its low half does not
  // survive the round trip.
  f.put(at, N == 32 ? 4 : 8, static_cast<std::uint64_t>(v));
}

// Copies an external record so reads need no alignment of the source.
template <std::size_t S>
struct Local {
  jorb_byte b[S];
  // Reads exactly S bytes, so the source must hold a whole external record even if the caller
  // wants one field.
  explicit Local(const void *src) { std::memcpy(b, src, S); }
  // Output buffers start at zero because some layouts have bytes that no field covers, such as 62
  // and 63 of the 32-bit FDR. Without this, stack contents would be written out there.
  Local() { std::memset(b, 0, S); }
};

// ---------------------------------------------------------------------------
// Layouts.

template <int N>
struct Layout;

// External record sizes in bytes, which must agree with the offsets used in the swappers. The
// header here is two 2-byte fields plus 23 4-byte fields: 4 + 92 = 96. No other N than 32 and 64
// has a Layout, so any other form fails to compile.
template <>
struct Layout<32> {
  static constexpr unsigned hdr = 96, fdr = 72, pdr = 52, sym = 12, ext = 16;
};
// The header has two 2-byte fields, eleven 4-byte counts and twelve 8-byte fields: 4 + 44 + 96 =
// 144.
template <>
struct Layout<64> {
  static constexpr unsigned hdr = 144, fdr = 96, pdr = 64, sym = 16, ext = 24;
};
// These records hold no address-sized field, so one size serves both forms.
constexpr unsigned opt_size = 12, dnr_size = 8, rfd_size = 4, aux_size = 4;

// The four bits bytes of a SYMR.
void sym_bits_in(bool big, const jorb_byte *b, SYMR *s) {
  // Fields fill from the top bit of the first byte: st 6 bits, sc 5, reserved 1, index 20. Bytes
  // 18 21 23 45 give st 6, sc 1, reserved 0 and index 0x12345.
  if (big) {
    s->st = (b[0] & 0xfc) >> 2;
    s->sc = ((b[0] & 0x03) << 3) | ((b[1] & 0xe0) >> 5);
    s->reserved = (b[1] & 0x10) ? 1 : 0;
    s->index = ((b[1] & 0x0fu) << 16) | (static_cast<unsigned>(b[2]) << 8) | b[3];
  } else {
    // Fields fill from the low bit of the first byte, so this is not the big layout with its bytes
    // reversed. The same symbol, st 6, sc 1, index 0x12345, is 46 50 34 12 here: index takes 5
    // from b[1], 0x340 from b[2] and 0x12000 from b[3].
    s->st = b[0] & 0x3f;
    s->sc = ((b[0] & 0xc0) >> 6) | ((b[1] & 0x07) << 2);
    s->reserved = (b[1] & 0x08) ? 1 : 0;
    s->index = ((b[1] & 0xf0u) >> 4) | (static_cast<unsigned>(b[2]) << 4) | (static_cast<unsigned>(b[3]) << 12);
  }
}

// Inverse of sym_bits_in. The masks and byte casts keep an oversized value from spilling into its
// neighbours, at the price of losing its top bits: index 0x123456 is stored as 0x23456 in either
// order.
void sym_bits_out(bool big, const SYMR *s, jorb_byte *b) {
  if (big) {
    b[0] = static_cast<jorb_byte>(((s->st << 2) & 0xfc) | ((s->sc >> 3) & 0x03));
    b[1] = static_cast<jorb_byte>(((s->sc << 5) & 0xe0) | (s->reserved ? 0x10 : 0) | ((s->index >> 16) & 0x0f));
    b[2] = static_cast<jorb_byte>(s->index >> 8);
    b[3] = static_cast<jorb_byte>(s->index);
  } else {
    b[0] = static_cast<jorb_byte>((s->st & 0x3f) | ((s->sc << 6) & 0xc0));
    b[1] = static_cast<jorb_byte>(((s->sc >> 2) & 0x07) | (s->reserved ? 0x08 : 0) | ((s->index << 4) & 0xf0));
    b[2] = static_cast<jorb_byte>(s->index >> 4);
    b[3] = static_cast<jorb_byte>(s->index >> 12);
  }
}

// The first byte holds a 5-bit lang and three flags, the second a 2-bit glevel. With lang 1 and
// just fBigendian set, the first byte is 0x09 in big order and 0x81 in little.
void fdr_bits_in(bool big, jorb_byte b1, jorb_byte b2, FDR *f) {
  if (big) {
    f->lang = (b1 & 0xf8) >> 3;
    f->fMerge = (b1 & 0x04) ? 1 : 0;
    f->fReadin = (b1 & 0x02) ? 1 : 0;
    // This flag is data carried by the record. It is separate from the big argument, which says
    // where the bits sit, and it does not affect how the rest of the FDR is decoded.
    f->fBigendian = (b1 & 0x01) ? 1 : 0;
    f->glevel = (b2 & 0xc0) >> 6;
  } else {
    f->lang = b1 & 0x1f;
    f->fMerge = (b1 & 0x20) ? 1 : 0;
    f->fReadin = (b1 & 0x40) ? 1 : 0;
    f->fBigendian = (b1 & 0x80) ? 1 : 0;
    f->glevel = b2 & 0x03;
  }
  // The other six bits of the second byte are not kept, so reading an FDR and writing it back
  // clears them.
  f->reserved = 0;
}

// Writes all eight bits of both bytes, with zero in the six bits that have no field. A glevel of 3
// becomes 0xc0 in big order and 0x03 in little.
void fdr_bits_out(bool big, const FDR *f, jorb_byte *b1, jorb_byte *b2) {
  if (big) {
    *b1 = static_cast<jorb_byte>(((f->lang << 3) & 0xf8) | (f->fMerge ? 0x04 : 0) | (f->fReadin ? 0x02 : 0) |
                                 (f->fBigendian ? 0x01 : 0));
    *b2 = static_cast<jorb_byte>((f->glevel << 6) & 0xc0);
  } else {
    *b1 = static_cast<jorb_byte>((f->lang & 0x1f) | (f->fMerge ? 0x20 : 0) | (f->fReadin ? 0x40 : 0) |
                                 (f->fBigendian ? 0x80 : 0));
    *b2 = static_cast<jorb_byte>(f->glevel & 0x03);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// HDRR

template <int N>
void ecoff_swap_hdr_in(jorb *ajorb, const void *ext, HDRR *h) {
  // The copy is taken before the internal record is cleared and filled, and later reads use the
  // copy alone.
  Local<Layout<N>::hdr> l(ext);
  Fields f{header_big(ajorb), l.b};
  *h = HDRR{};
  // The magic is copied without being compared to the table's sym_magic, so a successful swap says
  // nothing about whether the header is valid.
  h->magic = f.s16(0);
  h->vstamp = f.s16(2);
  if constexpr (N == 32) {
    // Counts are signed and are not range checked here: stored bytes ff ff ff ff come out as -1.
    // Code that sizes a buffer from a count has to do its own check.
    h->ilineMax = f.s32(4);
    h->cbLine = get_addr<N>(f, 8);
    h->cbLineOffset = get_addr<N>(f, 12);
    h->idnMax = f.s32(16);
    h->cbDnOffset = get_addr<N>(f, 20);
    h->ipdMax = f.s32(24);
    h->cbPdOffset = get_addr<N>(f, 28);
    h->isymMax = f.s32(32);
    h->cbSymOffset = get_addr<N>(f, 36);
    h->ioptMax = f.s32(40);
    h->cbOptOffset = get_addr<N>(f, 44);
    h->iauxMax = f.s32(48);
    h->cbAuxOffset = get_addr<N>(f, 52);
    h->issMax = f.s32(56);
    h->cbSsOffset = get_addr<N>(f, 60);
    h->issExtMax = f.s32(64);
    h->cbSsExtOffset = get_addr<N>(f, 68);
    h->ifdMax = f.s32(72);
    h->cbFdOffset = get_addr<N>(f, 76);
    h->crfd = f.s32(80);
    h->cbRfdOffset = get_addr<N>(f, 84);
    h->iextMax = f.s32(88);
    h->cbExtOffset = get_addr<N>(f, 92);
  } else {
    // This form puts the eleven counts first instead of pairing each with its offset. They end at
    // 4 + 11 * 4 = 48, a multiple of 8, so the 8-byte fields that follow are naturally aligned.
    h->ilineMax = f.s32(4);
    h->idnMax = f.s32(8);
    h->ipdMax = f.s32(12);
    h->isymMax = f.s32(16);
    h->ioptMax = f.s32(20);
    h->iauxMax = f.s32(24);
    h->issMax = f.s32(28);
    h->issExtMax = f.s32(32);
    h->ifdMax = f.s32(36);
    h->crfd = f.s32(40);
    h->iextMax = f.s32(44);
    h->cbLine = get_addr<N>(f, 48);
    h->cbLineOffset = get_addr<N>(f, 56);
    h->cbDnOffset = get_addr<N>(f, 64);
    h->cbPdOffset = get_addr<N>(f, 72);
    h->cbSymOffset = get_addr<N>(f, 80);
    h->cbOptOffset = get_addr<N>(f, 88);
    h->cbAuxOffset = get_addr<N>(f, 96);
    h->cbSsOffset = get_addr<N>(f, 104);
    h->cbSsExtOffset = get_addr<N>(f, 112);
    h->cbFdOffset = get_addr<N>(f, 120);
    h->cbRfdOffset = get_addr<N>(f, 128);
    h->cbExtOffset = get_addr<N>(f, 136);
  }
}

// Mirrors ecoff_swap_hdr_in offset for offset; a change to one layout has to be made in both
// functions.
template <int N>
void ecoff_swap_hdr_out(jorb *ajorb, const HDRR *h, void *ext) {
  Local<Layout<N>::hdr> l;
  Fields f{header_big(ajorb), l.b};
  f.put(0, 2, static_cast<std::uint16_t>(h->magic));
  f.put(2, 2, static_cast<std::uint16_t>(h->vstamp));
  // Passing through 32 unsigned bits makes -1 reach put as 0xffffffff instead of a sign-extended
  // 64-bit value.
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  if constexpr (N == 32) {
    f.put(4, 4, u(h->ilineMax));
    put_addr<N>(f, 8, h->cbLine);
    put_addr<N>(f, 12, h->cbLineOffset);
    f.put(16, 4, u(h->idnMax));
    put_addr<N>(f, 20, h->cbDnOffset);
    f.put(24, 4, u(h->ipdMax));
    put_addr<N>(f, 28, h->cbPdOffset);
    f.put(32, 4, u(h->isymMax));
    put_addr<N>(f, 36, h->cbSymOffset);
    f.put(40, 4, u(h->ioptMax));
    put_addr<N>(f, 44, h->cbOptOffset);
    f.put(48, 4, u(h->iauxMax));
    put_addr<N>(f, 52, h->cbAuxOffset);
    f.put(56, 4, u(h->issMax));
    put_addr<N>(f, 60, h->cbSsOffset);
    f.put(64, 4, u(h->issExtMax));
    put_addr<N>(f, 68, h->cbSsExtOffset);
    f.put(72, 4, u(h->ifdMax));
    put_addr<N>(f, 76, h->cbFdOffset);
    f.put(80, 4, u(h->crfd));
    put_addr<N>(f, 84, h->cbRfdOffset);
    f.put(88, 4, u(h->iextMax));
    put_addr<N>(f, 92, h->cbExtOffset);
  } else {
    f.put(4, 4, u(h->ilineMax));
    f.put(8, 4, u(h->idnMax));
    f.put(12, 4, u(h->ipdMax));
    f.put(16, 4, u(h->isymMax));
    f.put(20, 4, u(h->ioptMax));
    f.put(24, 4, u(h->iauxMax));
    f.put(28, 4, u(h->issMax));
    f.put(32, 4, u(h->issExtMax));
    f.put(36, 4, u(h->ifdMax));
    f.put(40, 4, u(h->crfd));
    f.put(44, 4, u(h->iextMax));
    put_addr<N>(f, 48, h->cbLine);
    put_addr<N>(f, 56, h->cbLineOffset);
    put_addr<N>(f, 64, h->cbDnOffset);
    put_addr<N>(f, 72, h->cbPdOffset);
    put_addr<N>(f, 80, h->cbSymOffset);
    put_addr<N>(f, 88, h->cbOptOffset);
    put_addr<N>(f, 96, h->cbAuxOffset);
    put_addr<N>(f, 104, h->cbSsOffset);
    put_addr<N>(f, 112, h->cbSsExtOffset);
    put_addr<N>(f, 120, h->cbFdOffset);
    put_addr<N>(f, 128, h->cbRfdOffset);
    put_addr<N>(f, 136, h->cbExtOffset);
  }
  // The destination is written in one step, after the whole record is built. It needs room for the
  // full external size, 96 or 144 bytes, but no alignment.
  std::memcpy(ext, l.b, sizeof l.b);
}

// ---------------------------------------------------------------------------
// FDR

template <int N>
void ecoff_swap_fdr_in(jorb *ajorb, const void *ext, FDR *r) {
  Local<Layout<N>::fdr> l(ext);
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  *r = FDR{};
  r->adr = get_addr<N>(f, 0);
  if constexpr (N == 32) {
    r->rss = f.s32(4);
    r->issBase = f.s32(8);
    r->cbSs = get_addr<N>(f, 12);
    r->isymBase = f.s32(16);
    r->csym = f.s32(20);
    r->ilineBase = f.s32(24);
    r->cline = f.s32(28);
    r->ioptBase = f.s32(32);
    r->copt = f.s32(36);
    // Read as unsigned, unlike the count next to it: bytes 9c 40 in big order mean 40000 here,
    // where s16 would give -25536.
    r->ipdFirst = static_cast<std::uint16_t>(f.get(40, 2));
    r->cpd = f.s16(42);
    r->iauxBase = f.s32(44);
    r->caux = f.s32(48);
    r->rfdBase = f.s32(52);
    r->crfd = f.s32(56);
    // The two bit-field bytes are passed raw because byte order changes the bit positions inside
    // them, not their place in the record.
    fdr_bits_in(big, f.byte(60), f.byte(61), r);
    r->cbLineOffset = get_addr<N>(f, 64);
    r->cbLine = get_addr<N>(f, 68);
  } else {
    // The 8-byte fields are gathered directly after adr, which keeps them on multiples of 8. The
    // 4-byte fields follow, and the bit bytes at 88 and 89 leave 90 to 95 as padding.
    r->cbLineOffset = get_addr<N>(f, 8);
    r->cbLine = get_addr<N>(f, 16);
    r->cbSs = get_addr<N>(f, 24);
    r->rss = f.s32(32);
    r->issBase = f.s32(36);
    r->isymBase = f.s32(40);
    r->csym = f.s32(44);
    r->ilineBase = f.s32(48);
    r->cline = f.s32(52);
    r->ioptBase = f.s32(56);
    r->copt = f.s32(60);
    r->ipdFirst = static_cast<std::uint16_t>(f.get(64, 4));
    r->cpd = static_cast<std::int16_t>(f.get(68, 4));
    r->iauxBase = f.s32(72);
    r->caux = f.s32(76);
    r->rfdBase = f.s32(80);
    r->crfd = f.s32(84);
    fdr_bits_in(big, f.byte(88), f.byte(89), r);
  }
}

template <int N>
void ecoff_swap_fdr_out(jorb *ajorb, const FDR *r, void *ext) {
  Local<Layout<N>::fdr> l;
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  put_addr<N>(f, 0, r->adr);
  if constexpr (N == 32) {
    f.put(4, 4, u(r->rss));
    f.put(8, 4, u(r->issBase));
    put_addr<N>(f, 12, r->cbSs);
    f.put(16, 4, u(r->isymBase));
    f.put(20, 4, u(r->csym));
    f.put(24, 4, u(r->ilineBase));
    f.put(28, 4, u(r->cline));
    f.put(32, 4, u(r->ioptBase));
    f.put(36, 4, u(r->copt));
    f.put(40, 2, r->ipdFirst);
    f.put(42, 2, static_cast<std::uint16_t>(r->cpd));
    f.put(44, 4, u(r->iauxBase));
    f.put(48, 4, u(r->caux));
    f.put(52, 4, u(r->rfdBase));
    f.put(56, 4, u(r->crfd));
    // Written straight into the buffer, past Fields, since single bytes need no ordering.
    fdr_bits_out(big, r, &l.b[60], &l.b[61]);
    put_addr<N>(f, 64, r->cbLineOffset);
    put_addr<N>(f, 68, r->cbLine);
  } else {
    put_addr<N>(f, 8, r->cbLineOffset);
    put_addr<N>(f, 16, r->cbLine);
    put_addr<N>(f, 24, r->cbSs);
    f.put(32, 4, u(r->rss));
    f.put(36, 4, u(r->issBase));
    f.put(40, 4, u(r->isymBase));
    f.put(44, 4, u(r->csym));
    f.put(48, 4, u(r->ilineBase));
    f.put(52, 4, u(r->cline));
    f.put(56, 4, u(r->ioptBase));
    f.put(60, 4, u(r->copt));
    f.put(64, 4, r->ipdFirst);
    // Widened with its sign to fill four bytes, so -1 is stored as ff ff ff ff and reads back as
    // -1.
    f.put(68, 4, u(r->cpd));
    f.put(72, 4, u(r->iauxBase));
    f.put(76, 4, u(r->caux));
    f.put(80, 4, u(r->rfdBase));
    f.put(84, 4, u(r->crfd));
    fdr_bits_out(big, r, &l.b[88], &l.b[89]);
  }
  std::memcpy(ext, l.b, sizeof l.b);
}

// ---------------------------------------------------------------------------
// PDR

template <int N>
void ecoff_swap_pdr_in(jorb *ajorb, const void *ext, PDR *r) {
  Local<Layout<N>::pdr> l(ext);
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  *r = PDR{};
  r->adr = get_addr<N>(f, 0);
  if constexpr (N == 32) {
    r->isym = f.s32(4);
    r->iline = f.s32(8);
    // Masks are read unsigned because bit 31 is an ordinary register bit; 0x80000000 must not turn
    // into a negative number.
    r->regmask = f.u32(12);
    r->regoffset = f.s32(16);
    r->iopt = f.s32(20);
    r->fregmask = f.u32(24);
    r->fregoffset = f.s32(28);
    r->frameoffset = f.s32(32);
    r->framereg = f.s16(36);
    r->pcreg = f.s16(38);
    r->lnLow = f.s32(40);
    r->lnHigh = f.s32(44);
    r->cbLineOffset = get_addr<N>(f, 48);
  } else {
    r->cbLineOffset = get_addr<N>(f, 8);
    r->isym = f.s32(16);
    r->iline = f.s32(20);
    r->regmask = f.u32(24);
    r->regoffset = f.s32(28);
    r->iopt = f.s32(32);
    r->fregmask = f.u32(36);
    r->fregoffset = f.s32(40);
    r->frameoffset = f.s32(44);
    r->lnLow = f.s32(48);
    r->lnHigh = f.s32(52);
    // From here to localoff the fields exist in the 64-bit form alone. For a 32-bit record they
    // keep the zero from the reset above.
    r->gp_prologue = f.byte(56);
    jorb_byte b1 = f.byte(57), b2 = f.byte(58);
    if (big) {
      r->gp_used = (b1 & 0x80) ? 1 : 0;
      r->reg_frame = (b1 & 0x40) ? 1 : 0;
      r->prof = (b1 & 0x20) ? 1 : 0;
      // Reserved has 13 bits, five here and eight in the next byte. Bytes a3 45 give gp_used 1,
      // reg_frame 0, prof 1 and reserved 0x345.
      r->reserved = ((b1 & 0x1fu) << 8) | b2;
    } else {
      r->gp_used = (b1 & 0x01) ? 1 : 0;
      r->reg_frame = (b1 & 0x02) ? 1 : 0;
      r->prof = (b1 & 0x04) ? 1 : 0;
      // Here the low five bits come from b1 and the upper eight from b2. Bytes 2d 1a give the same
      // values as a3 45 in big order: 5 | (0x1a << 5) = 0x345.
      r->reserved = ((b1 & 0xf8u) >> 3) | (static_cast<unsigned>(b2) << 5);
    }
    r->localoff = f.byte(59);
    r->framereg = f.s16(60);
    r->pcreg = f.s16(62);
  }
}

// The 32-bit form has no place for gp_prologue, the flags, reserved or localoff, so those values
// are dropped when a PDR is written that way.
template <int N>
void ecoff_swap_pdr_out(jorb *ajorb, const PDR *r, void *ext) {
  Local<Layout<N>::pdr> l;
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  put_addr<N>(f, 0, r->adr);
  if constexpr (N == 32) {
    f.put(4, 4, u(r->isym));
    f.put(8, 4, u(r->iline));
    f.put(12, 4, r->regmask);
    f.put(16, 4, u(r->regoffset));
    f.put(20, 4, u(r->iopt));
    f.put(24, 4, r->fregmask);
    f.put(28, 4, u(r->fregoffset));
    f.put(32, 4, u(r->frameoffset));
    f.put(36, 2, static_cast<std::uint16_t>(r->framereg));
    f.put(38, 2, static_cast<std::uint16_t>(r->pcreg));
    f.put(40, 4, u(r->lnLow));
    f.put(44, 4, u(r->lnHigh));
    put_addr<N>(f, 48, r->cbLineOffset);
  } else {
    put_addr<N>(f, 8, r->cbLineOffset);
    f.put(16, 4, u(r->isym));
    f.put(20, 4, u(r->iline));
    f.put(24, 4, r->regmask);
    f.put(28, 4, u(r->regoffset));
    f.put(32, 4, u(r->iopt));
    f.put(36, 4, r->fregmask);
    f.put(40, 4, u(r->fregoffset));
    f.put(44, 4, u(r->frameoffset));
    f.put(48, 4, u(r->lnLow));
    f.put(52, 4, u(r->lnHigh));
    l.b[56] = static_cast<jorb_byte>(r->gp_prologue);
    // The bit positions must match the two branches in ecoff_swap_pdr_in; the reserved value is
    // masked so that it cannot overwrite the three flags.
    if (big) {
      l.b[57] = static_cast<jorb_byte>((r->gp_used ? 0x80 : 0) | (r->reg_frame ? 0x40 : 0) | (r->prof ? 0x20 : 0) |
                                       ((r->reserved >> 8) & 0x1f));
      l.b[58] = static_cast<jorb_byte>(r->reserved);
    } else {
      l.b[57] = static_cast<jorb_byte>((r->gp_used ? 0x01 : 0) | (r->reg_frame ? 0x02 : 0) | (r->prof ? 0x04 : 0) |
                                       ((r->reserved << 3) & 0xf8));
      l.b[58] = static_cast<jorb_byte>(r->reserved >> 5);
    }
    l.b[59] = static_cast<jorb_byte>(r->localoff);
    f.put(60, 2, static_cast<std::uint16_t>(r->framereg));
    f.put(62, 2, static_cast<std::uint16_t>(r->pcreg));
  }
  std::memcpy(ext, l.b, sizeof l.b);
}

// ---------------------------------------------------------------------------
// SYMR and EXTR

template <int N>
void ecoff_swap_sym_in(jorb *ajorb, const void *ext, SYMR *s) {
  Local<Layout<N>::sym> l(ext);
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  *s = SYMR{};
  if constexpr (N == 32) {
    s->iss = f.s32(0);
    s->value = get_addr<N>(f, 4);
    sym_bits_in(big, l.b + 8, s);
  } else {
    // The 8-byte value leads in this form so that it stays aligned; iss and the bits then share
    // the second eight bytes.
    s->value = get_addr<N>(f, 0);
    s->iss = f.s32(8);
    sym_bits_in(big, l.b + 12, s);
  }
}

template <int N>
void ecoff_swap_sym_out(jorb *ajorb, const SYMR *s, void *ext) {
  Local<Layout<N>::sym> l;
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  if constexpr (N == 32) {
    f.put(0, 4, static_cast<std::uint32_t>(s->iss));
    put_addr<N>(f, 4, s->value);
    sym_bits_out(big, s, l.b + 8);
  } else {
    put_addr<N>(f, 0, s->value);
    f.put(8, 4, static_cast<std::uint32_t>(s->iss));
    sym_bits_out(big, s, l.b + 12);
  }
  std::memcpy(ext, l.b, sizeof l.b);
}

template <int N>
void ecoff_swap_ext_in(jorb *ajorb, const void *ext, EXTR *e) {
  Local<Layout<N>::ext> l(ext);
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  *e = EXTR{};
  // The flag byte precedes the embedded symbol in the 32-bit form and follows its 16 bytes in the
  // 64-bit form.
  unsigned at_bits = N == 32 ? 0 : 16;
  jorb_byte b = l.b[at_bits];
  e->jmptbl = (b & (big ? 0x80 : 0x01)) ? 1 : 0;
  e->cobol_main = (b & (big ? 0x40 : 0x02)) ? 1 : 0;
  e->weakext = (b & (big ? 0x20 : 0x04)) ? 1 : 0;
  // The remaining flag bits and the unused bytes beside them are not preserved.
  e->reserved = 0;
  if constexpr (N == 32) {
    // Two bytes here, four in the other form. Both are sign-extended, so a stored all-ones index
    // is -1 either way.
    e->ifd = f.s16(2);
    // The embedded symbol has the same layout as a standalone one, so its swapper is reused on the
    // 12 bytes from offset 4, which end exactly at the record size of 16.
    ecoff_swap_sym_in<N>(ajorb, l.b + 4, &e->asym);
  } else {
    e->ifd = f.s32(20);
    ecoff_swap_sym_in<N>(ajorb, l.b, &e->asym);
  }
}

template <int N>
void ecoff_swap_ext_out(jorb *ajorb, const EXTR *e, void *ext) {
  Local<Layout<N>::ext> l;
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  unsigned at_bits = N == 32 ? 0 : 16;
  l.b[at_bits] = static_cast<jorb_byte>((e->jmptbl ? (big ? 0x80 : 0x01) : 0) |
                                        (e->cobol_main ? (big ? 0x40 : 0x02) : 0) |
                                        (e->weakext ? (big ? 0x20 : 0x04) : 0));
  if constexpr (N == 32) {
    // Only 16 bits are stored in this form, so an ifd outside -32768 to 32767 does not read back
    // unchanged.
    f.put(2, 2, static_cast<std::uint16_t>(e->ifd));
    ecoff_swap_sym_out<N>(ajorb, &e->asym, l.b + 4);
  } else {
    f.put(20, 4, static_cast<std::uint32_t>(e->ifd));
    // Fills bytes 0 to 15 of the local buffer, which do not overlap the flags at 16 or ifd at 20,
    // so the order of these writes does not matter.
    ecoff_swap_sym_out<N>(ajorb, &e->asym, l.b);
  }
  std::memcpy(ext, l.b, sizeof l.b);
}

// ---------------------------------------------------------------------------
// RFDT, DNR, OPTR

template <int N>
void ecoff_swap_rfd_in(jorb *ajorb, const void *ext, RFDT *r) {
  Local<rfd_size> l(ext);
  *r = Fields{header_big(ajorb), l.b}.s32(0);
}
template <int N>
void ecoff_swap_rfd_out(jorb *ajorb, const RFDT *r, void *ext) {
  Local<rfd_size> l;
  Fields{header_big(ajorb), l.b}.put(0, 4, static_cast<std::uint32_t>(*r));
  std::memcpy(ext, l.b, sizeof l.b);
}

// N does not change the body, as the record is the same in both forms. The parameter lets
// make_swap name this function like the form-dependent ones; the RFDT and OPTR swappers work the
// same way.
template <int N>
void ecoff_swap_dnr_in(jorb *ajorb, const void *ext, DNR *d) {
  Local<dnr_size> l(ext);
  Fields f{header_big(ajorb), l.b};
  d->rfd = f.s32(0);
  d->index = f.s32(4);
}
template <int N>
void ecoff_swap_dnr_out(jorb *ajorb, const DNR *d, void *ext) {
  Local<dnr_size> l;
  Fields f{header_big(ajorb), l.b};
  f.put(0, 4, static_cast<std::uint32_t>(d->rfd));
  f.put(4, 4, static_cast<std::uint32_t>(d->index));
  std::memcpy(ext, l.b, sizeof l.b);
}

template <int N>
void ecoff_swap_opt_in(jorb *ajorb, const void *ext, OPTR *o) {
  Local<opt_size> l(ext);
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  *o = OPTR{};
  // One byte of ot is followed by a 24-bit value, a width put together by hand here. The value
  // 0x010203 is 01 02 03 in big order and 03 02 01 in little.
  o->ot = l.b[0];
  if (big)
    o->value = (static_cast<unsigned>(l.b[1]) << 16) | (static_cast<unsigned>(l.b[2]) << 8) | l.b[3];
  else
    o->value = (static_cast<unsigned>(l.b[3]) << 16) | (static_cast<unsigned>(l.b[2]) << 8) | l.b[1];
  // Bytes 4 to 7 are a packed RNDXR, so they go through the shared routine, given this header's
  // byte order.
  _jorb_ecoff_swap_rndx_in(big, l.b + 4, &o->rndx);
  o->offset = f.u32(8);
}
template <int N>
void ecoff_swap_opt_out(jorb *ajorb, const OPTR *o, void *ext) {
  Local<opt_size> l;
  bool big = header_big(ajorb);
  Fields f{big, l.b};
  l.b[0] = static_cast<jorb_byte>(o->ot);
  // Three bytes are stored, so bits 24 and up of the value are lost.
  unsigned v = o->value;
  if (big) {
    l.b[1] = static_cast<jorb_byte>(v >> 16);
    l.b[2] = static_cast<jorb_byte>(v >> 8);
    l.b[3] = static_cast<jorb_byte>(v);
  } else {
    l.b[1] = static_cast<jorb_byte>(v);
    l.b[2] = static_cast<jorb_byte>(v >> 8);
    l.b[3] = static_cast<jorb_byte>(v >> 16);
  }
  _jorb_ecoff_swap_rndx_out(big, &o->rndx, l.b + 4);
  f.put(8, 4, o->offset);
  std::memcpy(ext, l.b, sizeof l.b);
}

// The template bodies live in this source file, so code in other files can link to them only
// through explicit instantiations. A new swapper needs a line here as well as a slot in make_swap.
#define ECOFF_FORM(N)                                                        \
  template void ecoff_swap_hdr_in<N>(jorb *, const void *, HDRR *);         \
  template void ecoff_swap_hdr_out<N>(jorb *, const HDRR *, void *);        \
  template void ecoff_swap_fdr_in<N>(jorb *, const void *, FDR *);          \
  template void ecoff_swap_fdr_out<N>(jorb *, const FDR *, void *);         \
  template void ecoff_swap_pdr_in<N>(jorb *, const void *, PDR *);          \
  template void ecoff_swap_pdr_out<N>(jorb *, const PDR *, void *);         \
  template void ecoff_swap_sym_in<N>(jorb *, const void *, SYMR *);         \
  template void ecoff_swap_sym_out<N>(jorb *, const SYMR *, void *);        \
  template void ecoff_swap_ext_in<N>(jorb *, const void *, EXTR *);         \
  template void ecoff_swap_ext_out<N>(jorb *, const EXTR *, void *);        \
  template void ecoff_swap_rfd_in<N>(jorb *, const void *, RFDT *);         \
  template void ecoff_swap_rfd_out<N>(jorb *, const RFDT *, void *);        \
  template void ecoff_swap_opt_in<N>(jorb *, const void *, OPTR *);         \
  template void ecoff_swap_opt_out<N>(jorb *, const OPTR *, void *);        \
  template void ecoff_swap_dnr_in<N>(jorb *, const void *, DNR *);          \
  template void ecoff_swap_dnr_out<N>(jorb *, const DNR *, void *);
ECOFF_FORM(32)
ECOFF_FORM(64)
#undef ECOFF_FORM

// ---------------------------------------------------------------------------
// TIR and RNDXR, in an explicit byte order.

void _jorb_ecoff_swap_tir_in(int big_endian, const void *ext, TIR *t) {
  // The caller supplies the byte order, with any nonzero value meaning big; no handle is
  // consulted.
  jorb_byte b[4];
  std::memcpy(b, ext, 4);
  *t = TIR{};
  if (big_endian) {
    t->fBitfield = (b[0] & 0x80) ? 1 : 0;
    t->continued = (b[0] & 0x40) ? 1 : 0;
    t->bt = b[0] & 0x3f;
    // The second byte holds tq4 and tq5, ahead of tq0 to tq3, so the nibbles are not in numeric
    // order. With bt 6, tq0 1 and the rest zero, the entry is 06 00 10 00 in big order and 18 00
    // 01 00 in little.
    t->tq4 = (b[1] & 0xf0) >> 4;
    t->tq5 = b[1] & 0x0f;
    t->tq0 = (b[2] & 0xf0) >> 4;
    t->tq1 = b[2] & 0x0f;
    t->tq2 = (b[3] & 0xf0) >> 4;
    t->tq3 = b[3] & 0x0f;
  } else {
    t->fBitfield = (b[0] & 0x01) ? 1 : 0;
    t->continued = (b[0] & 0x02) ? 1 : 0;
    t->bt = (b[0] & 0xfc) >> 2;
    t->tq4 = b[1] & 0x0f;
    t->tq5 = (b[1] & 0xf0) >> 4;
    t->tq0 = b[2] & 0x0f;
    t->tq1 = (b[2] & 0xf0) >> 4;
    t->tq2 = b[3] & 0x0f;
    t->tq3 = (b[3] & 0xf0) >> 4;
  }
}

void _jorb_ecoff_swap_tir_out(int big_endian, const TIR *t, void *ext) {
  // Left uninitialised because both branches assign all four bytes before the copy.
  jorb_byte b[4];
  if (big_endian) {
    b[0] = static_cast<jorb_byte>((t->fBitfield ? 0x80 : 0) | (t->continued ? 0x40 : 0) | (t->bt & 0x3f));
    b[1] = static_cast<jorb_byte>(((t->tq4 << 4) & 0xf0) | (t->tq5 & 0x0f));
    b[2] = static_cast<jorb_byte>(((t->tq0 << 4) & 0xf0) | (t->tq1 & 0x0f));
    b[3] = static_cast<jorb_byte>(((t->tq2 << 4) & 0xf0) | (t->tq3 & 0x0f));
  } else {
    b[0] = static_cast<jorb_byte>((t->fBitfield ? 0x01 : 0) | (t->continued ? 0x02 : 0) | ((t->bt << 2) & 0xfc));
    b[1] = static_cast<jorb_byte>((t->tq4 & 0x0f) | ((t->tq5 << 4) & 0xf0));
    b[2] = static_cast<jorb_byte>((t->tq0 & 0x0f) | ((t->tq1 << 4) & 0xf0));
    b[3] = static_cast<jorb_byte>((t->tq2 & 0x0f) | ((t->tq3 << 4) & 0xf0));
  }
  std::memcpy(ext, b, 4);
}

void _jorb_ecoff_swap_rndx_in(int big_endian, const void *ext, RNDXR *r) {
  jorb_byte b[4];
  std::memcpy(b, ext, 4);
  *r = RNDXR{};
  if (big_endian) {
    // rfd takes 12 bits and index 20, with b[1] split between them. Bytes 12 34 56 78 give rfd
    // 0x123 and index 0x45678.
    r->rfd = (static_cast<unsigned>(b[0]) << 4) | ((b[1] & 0xf0u) >> 4);
    r->index = ((b[1] & 0x0fu) << 16) | (static_cast<unsigned>(b[2]) << 8) | b[3];
  } else {
    // The same pair is 23 81 67 45 in this order: rfd is 0x23 | 0x100 and index is 8 | 0x670 |
    // 0x45000.
    r->rfd = b[0] | ((b[1] & 0x0fu) << 8);
    r->index = ((b[1] & 0xf0u) >> 4) | (static_cast<unsigned>(b[2]) << 4) | (static_cast<unsigned>(b[3]) << 12);
  }
}

// Values wider than their field lose their top bits: an rfd of 0x1234 is stored as 0x234 in either
// order.
void _jorb_ecoff_swap_rndx_out(int big_endian, const RNDXR *r, void *ext) {
  jorb_byte b[4];
  if (big_endian) {
    b[0] = static_cast<jorb_byte>(r->rfd >> 4);
    b[1] = static_cast<jorb_byte>(((r->rfd << 4) & 0xf0) | ((r->index >> 16) & 0x0f));
    b[2] = static_cast<jorb_byte>(r->index >> 8);
    b[3] = static_cast<jorb_byte>(r->index);
  } else {
    b[0] = static_cast<jorb_byte>(r->rfd);
    b[1] = static_cast<jorb_byte>(((r->rfd >> 8) & 0x0f) | ((r->index << 4) & 0xf0));
    b[2] = static_cast<jorb_byte>(r->index >> 4);
    b[3] = static_cast<jorb_byte>(r->index >> 12);
  }
  std::memcpy(ext, b, 4);
}

// ---------------------------------------------------------------------------
// Packed line numbers.

unsigned ecoff_decode_line_entry(const jorb_byte *p, jorb_size_type available, ecoff_line_entry *out) {
  // The result is the number of bytes used, and 0 means the entry is cut short. A caller stepping
  // through a table must stop on 0, or it would never advance.
  if (available < 1) return 0;
  jorb_byte first = p[0];
  // The low nibble stores the count minus one, giving 1 to 16. It is set before the escape's
  // length check, so out is meaningful only when the result is not 0.
  out->count = (first & 0x0fu) + 1;
  // A high nibble of 8 marks a 16-bit delta in the next two bytes. Bytes 83 01 00 mean count 4 and
  // delta 256.
  if ((first & 0xf0) == 0x80) {
    if (available < 3) return 0;
    // The escape's delta is most significant byte first in every byte order.
    out->delta = static_cast<std::int16_t>((static_cast<unsigned>(p[1]) << 8) | p[2]);
    return 3;
  }
  int d = (first >> 4) & 0x0f;
  // Sign-extends the 4-bit delta: 0xf2 gives d 15, so delta -1 with count 3. Since 8 was taken as
  // the escape above, short deltas run from -7 to 7.
  out->delta = d >= 8 ? d - 16 : d;
  return 1;
}

// ---------------------------------------------------------------------------
// The two swap tables.

namespace {

// Pairs each external size with the swappers of the same form. Mixing forms would make a caller
// step through records at the wrong stride.
template <int N>
constexpr ecoff_debug_swap make_swap() {
  ecoff_debug_swap s{};
  s.sym_magic = N == 32 ? ECOFF_MAGIC_MIPS_ELF32 : ECOFF_MAGIC_MIPS_ELF64;
  s.debug_align = N == 32 ? 4 : 8;
  s.external_hdr_size = Layout<N>::hdr;
  s.external_dnr_size = dnr_size;
  s.external_pdr_size = Layout<N>::pdr;
  s.external_sym_size = Layout<N>::sym;
  s.external_opt_size = opt_size;
  s.external_fdr_size = Layout<N>::fdr;
  s.external_rfd_size = rfd_size;
  s.external_ext_size = Layout<N>::ext;
  s.swap_hdr_in = ecoff_swap_hdr_in<N>;
  s.swap_dnr_in = ecoff_swap_dnr_in<N>;
  s.swap_pdr_in = ecoff_swap_pdr_in<N>;
  s.swap_sym_in = ecoff_swap_sym_in<N>;
  s.swap_opt_in = ecoff_swap_opt_in<N>;
  s.swap_fdr_in = ecoff_swap_fdr_in<N>;
  s.swap_rfd_in = ecoff_swap_rfd_in<N>;
  s.swap_ext_in = ecoff_swap_ext_in<N>;
  // The TIR and RNDXR routines have one layout per byte order and none per form, so both tables
  // share them.
  s.swap_tir_in = _jorb_ecoff_swap_tir_in;
  s.swap_rndx_in = _jorb_ecoff_swap_rndx_in;
  s.swap_hdr_out = ecoff_swap_hdr_out<N>;
  s.swap_dnr_out = ecoff_swap_dnr_out<N>;
  s.swap_pdr_out = ecoff_swap_pdr_out<N>;
  s.swap_sym_out = ecoff_swap_sym_out<N>;
  s.swap_opt_out = ecoff_swap_opt_out<N>;
  s.swap_fdr_out = ecoff_swap_fdr_out<N>;
  s.swap_rfd_out = ecoff_swap_rfd_out<N>;
  s.swap_ext_out = ecoff_swap_ext_out<N>;
  s.swap_tir_out = _jorb_ecoff_swap_tir_out;
  s.swap_rndx_out = _jorb_ecoff_swap_rndx_out;
  s.read_debug_info = _jorb_mips_elf_read_ecoff_info;
  return s;
}

// Starts from the complete 32-bit ELF table and then replaces the reader. The copy has to come
// first, or it would overwrite the replacement.
constexpr ecoff_debug_swap make_file_swap() {
  ecoff_debug_swap s = make_swap<32>();
  s.sym_magic = ECOFF_MAGIC_MIPS_ELF32;
  s.read_debug_info = _jorb_ecoff_read_file_debug_info;
  return s;
}

}  // namespace

// constinit forces the tables to be built at compile time, so static initialisers elsewhere can
// use them without depending on initialisation order.
constinit const ecoff_debug_swap mips_elf32_ecoff_debug_swap = make_swap<32>();
constinit const ecoff_debug_swap mips_elf64_ecoff_debug_swap = make_swap<64>();
constinit const ecoff_debug_swap mips_ecoff_debug_swap = make_file_swap();

// Stops the build if AUXU is ever not four bytes, the external size of one auxiliary entry.
static_assert(aux_size == sizeof(AUXU));
