// ECOFF record swapping: known byte layouts, bit packing per byte order,
// sign extension of 32-bit addresses, and round trips of every record in
// both forms and both byte orders.
#include "jorb/mips/mips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The swap routines need only the header byte order of a handle.
struct Handle {
  // Value-initialised, so fields other than xvec are zero or null. A swap routine that begins to
  // read another field of the handle needs that field set here first.
  jorb j{};
  // The 32-bit vectors serve calls of the 64-bit routines too. The layout comes from the routine
  // that is called and the byte order from xvec, so one Handle fits both forms.
  explicit Handle(bool big) { j.xvec = big ? &jorb_elf32_bigmips_vec : &jorb_elf32_littlemips_vec; }
  // The pointer refers to a member, so it is valid as long as this Handle is in scope.
  jorb *get() { return &j; }
};

// One combination of record layout and byte order. The swap pointer refers to one of the two
// global tables and is not owned.
struct Form {
  int bits;
  bool big;
  const ecoff_debug_swap *swap;
};

// Each table is listed twice because it fixes sizes and layout but not byte order. The caller has
// to build a Handle from the same entry's big flag, or the order under test is not the one that
// name_of reports.
std::vector<Form> all_forms() {
  return {{32, false, &mips_elf32_ecoff_debug_swap},
          {32, true, &mips_elf32_ecoff_debug_swap},
          {64, false, &mips_elf64_ecoff_debug_swap},
          {64, true, &mips_elf64_ecoff_debug_swap}};
}

// Gives labels such as "64-big", which tell the four passes apart when an expectation fails inside
// a loop over all_forms().
std::string name_of(const Form &f) { return std::to_string(f.bits) + (f.big ? "-big" : "-little"); }

TEST(EcoffSwap, TablesHoldTheSizesOfEachForm) {
  const ecoff_debug_swap &s32 = mips_elf32_ecoff_debug_swap;
  const ecoff_debug_swap &s64 = mips_elf64_ecoff_debug_swap;
  EXPECT_EQ(s32.sym_magic, 0x7009);
  EXPECT_EQ(s64.sym_magic, 0x1992);
  EXPECT_EQ(s32.debug_align, 4u);
  EXPECT_EQ(s64.debug_align, 8u);
  // The entries run header, dense number, procedure, symbol, option, file, relative file,
  // external. The got arrays below must keep the same order, since the loop compares by position
  // and prints just the position: a failure at 5 means the file descriptor size. An external
  // record wraps a symbol, hence 12 + 4 = 16 here and 16 + 8 = 24 in the 64-bit form.
  jorb_size_type want32[] = {96, 8, 52, 12, 12, 72, 4, 16};
  jorb_size_type want64[] = {144, 8, 64, 16, 12, 96, 4, 24};
  jorb_size_type got32[] = {s32.external_hdr_size, s32.external_dnr_size, s32.external_pdr_size,
                            s32.external_sym_size, s32.external_opt_size, s32.external_fdr_size,
                            s32.external_rfd_size, s32.external_ext_size};
  jorb_size_type got64[] = {s64.external_hdr_size, s64.external_dnr_size, s64.external_pdr_size,
                            s64.external_sym_size, s64.external_opt_size, s64.external_fdr_size,
                            s64.external_rfd_size, s64.external_ext_size};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(got32[i], want32[i]) << i;
    EXPECT_EQ(got64[i], want64[i]) << i;
  }
  // Compares function pointers. A type entry is four bytes in either form, so both tables can
  // share one routine, which takes the byte order as an argument.
  EXPECT_EQ(s32.swap_tir_in, s64.swap_tir_in);
  EXPECT_EQ(s32.read_debug_info, _jorb_mips_elf_read_ecoff_info);
}

TEST(EcoffSwap, SymbolBitsPackPerByteOrder) {
  SYMR s{};
  s.iss = 0x11223344;
  s.value = 0x1000;
  s.st = 6;
  s.sc = 1;
  s.index = 0x12345;
  // The last four bytes hold st (6 bits), sc (5), reserved (1) and index (20). Big-endian fills
  // from the top: 000110 00001 0 and then 0x12345 gives 18 21 23 45. Little-endian fills from the
  // bottom: 6 | 1 << 6 = 0x46, then the low index digit 5 in the upper half of the next byte gives
  // 0x50, and the remaining 0x1234 is stored as 34 12.
  struct Case {
    bool big;
    jorb_byte bits[4];
  } cases[] = {{true, {0x18, 0x21, 0x23, 0x45}}, {false, {0x46, 0x50, 0x34, 0x12}}};
  for (const Case &c : cases) {
    Handle h(c.big);
    jorb_byte ext[12];
    ecoff_swap_sym_out<32>(h.get(), &s, ext);
    // The bit fields follow iss and value: 4 + 4 = 8 bytes in the 32-bit form, and 4 + 8 = 12 in
    // the 64-bit form checked below. The bits themselves are the same in both.
    EXPECT_EQ(0, std::memcmp(ext + 8, c.bits, 4)) << c.big;
    jorb_byte ext64[16];
    ecoff_swap_sym_out<64>(h.get(), &s, ext64);
    EXPECT_EQ(0, std::memcmp(ext64 + 12, c.bits, 4)) << c.big;
    SYMR back;
    ecoff_swap_sym_in<32>(h.get(), ext, &back);
    EXPECT_EQ(back.st, 6u);
    EXPECT_EQ(back.sc, 1u);
    EXPECT_EQ(back.index, 0x12345u);
    EXPECT_EQ(back.iss, 0x11223344);
  }
}

TEST(EcoffSwap, ThirtyTwoBitAddressesSignExtend) {
  for (bool big : {false, true}) {
    Handle h(big);
    FDR f{};
    // Bit 31 is set, which is the case where sign extension and zero extension of the four stored
    // bytes differ.
    f.adr = 0x80001000;
    jorb_byte ext[72];
    ecoff_swap_fdr_out<32>(h.get(), &f, ext);
    FDR back;
    ecoff_swap_fdr_in<32>(h.get(), ext, &back);
    EXPECT_EQ(back.adr, static_cast<jorb_vma>(0xffffffff80001000ull));
    // The 64-bit form keeps all of it.
    f.adr = 0x0000000180001000ull;
    jorb_byte ext64[96];
    ecoff_swap_fdr_out<64>(h.get(), &f, ext64);
    ecoff_swap_fdr_in<64>(h.get(), ext64, &back);
    EXPECT_EQ(back.adr, static_cast<jorb_vma>(0x0000000180001000ull));
  }
}

TEST(EcoffSwap, ExternalWithoutFileSurvivesBothForms) {
  for (const Form &f : all_forms()) {
    Handle h(f.big);
    EXTR e{};
    // Stands for an external that belongs to no file. It has to come back as -1, not as the
    // unsigned value of the stored bits, so the reader must extend the sign.
    e.ifd = -1;
    e.weakext = 1;
    e.jmptbl = 1;
    e.reserved = 0x55;  // never written, cleared on reading
    e.asym.iss = 7;
    e.asym.value = 0x400100;
    e.asym.st = stProc;
    e.asym.sc = scText;
    // The nil index has to pass through the 20-bit index field without losing or gaining bits.
    e.asym.index = indexNil;
    // Filled with 0xcc so that the zero checks at the end can succeed just when swap_ext_out
    // writes those bytes itself.
    std::vector<jorb_byte> ext(f.swap->external_ext_size, 0xcc);
    f.swap->swap_ext_out(h.get(), &e, ext.data());
    EXTR back;
    f.swap->swap_ext_in(h.get(), ext.data(), &back);
    EXPECT_EQ(back.ifd, -1) << name_of(f);
    EXPECT_EQ(back.weakext, 1u);
    EXPECT_EQ(back.jmptbl, 1u);
    EXPECT_EQ(back.cobol_main, 0u);
    EXPECT_EQ(back.reserved, 0u);
    EXPECT_EQ(back.asym.value, 0x400100u);
    EXPECT_EQ(back.asym.index, indexNil);
    EXPECT_EQ(back.asym.st, stProc);
    // The place of the flag bytes depends on the form. The 32-bit record starts with them, so byte
    // 1 is the second one. The 64-bit record puts the 16-byte symbol first, so the flags start at
    // byte 16 and bytes 17 to 19 carry nothing.
    if (f.bits == 32) {
      EXPECT_EQ(ext[1], 0) << "second bits byte is written as zero";
    } else {
      EXPECT_EQ(ext[17], 0);
      EXPECT_EQ(ext[18], 0);
      EXPECT_EQ(ext[19], 0);
    }
  }
}

TEST(EcoffSwap, ProcedureBitFieldsOnlyInTheSixtyFourBitForm) {
  for (bool big : {false, true}) {
    Handle h(big);
    PDR p{};
    p.adr = 0x400200;
    p.isym = -1;
    p.iline = 3;
    p.regmask = 0x80000000;
    p.frameoffset = 32;
    p.framereg = 29;
    p.pcreg = 31;
    p.lnLow = 10;
    p.lnHigh = 20;
    p.cbLineOffset = 0x40;
    p.gp_prologue = 8;
    p.gp_used = 1;
    p.prof = 1;
    p.localoff = 5;
    // The field has 13 bits and 0x1abc is below 0x2000, so the mask changes nothing and the full
    // 0x1abc is expected back. A wider value would be cut when it is stored.
    p.reserved = 0x1abc & 0x1fff;
    // The buffer lengths here and below, 64 and 52, are the external_pdr_size values of the two
    // tables. The direct template calls have no table to take a size from.
    jorb_byte e64[64];
    ecoff_swap_pdr_out<64>(h.get(), &p, e64);
    PDR b64;
    ecoff_swap_pdr_in<64>(h.get(), e64, &b64);
    EXPECT_EQ(b64.gp_used, 1u);
    EXPECT_EQ(b64.prof, 1u);
    // Left clear while gp_used and prof are set, so a one here would show that a neighbouring flag
    // landed on the wrong bit.
    EXPECT_EQ(b64.reg_frame, 0u);
    EXPECT_EQ(b64.localoff, 5u);
    EXPECT_EQ(b64.gp_prologue, 8u);
    EXPECT_EQ(b64.reserved, 0x1abcu);
    EXPECT_EQ(b64.isym, -1);
    EXPECT_EQ(b64.pcreg, 31);

    jorb_byte e32[52];
    ecoff_swap_pdr_out<32>(h.get(), &p, e32);
    // Not initialised, so the zeros expected below have to be stored by the reader. The 52-byte
    // record has no room for these fields, and a reader that merely skipped them would leave
    // indeterminate values for its callers.
    PDR b32;
    ecoff_swap_pdr_in<32>(h.get(), e32, &b32);
    EXPECT_EQ(b32.gp_used, 0u);
    EXPECT_EQ(b32.prof, 0u);
    EXPECT_EQ(b32.localoff, 0u);
    EXPECT_EQ(b32.gp_prologue, 0u);
    EXPECT_EQ(b32.lnHigh, 20);
    EXPECT_EQ(b32.cbLineOffset, 0x40u);
    EXPECT_EQ(b32.framereg, 29);
  }
}

TEST(EcoffSwap, OptionEntryLayout) {
  OPTR o{};
  o.ot = 3;
  o.value = 0x010203;
  o.rndx.rfd = 0xabc;
  o.rndx.index = 0x12345;
  // The top bit is set to check that the offset, unlike an address, comes back as a plain unsigned
  // 32-bit number.
  o.offset = 0xdeadbeef;
  Handle big(true), little(false);
  jorb_byte ext[12];
  ecoff_swap_opt_out<32>(big.get(), &o, ext);
  EXPECT_EQ(ext[0], 3);
  EXPECT_EQ(ext[1], 0x01);
  EXPECT_EQ(ext[2], 0x02);
  EXPECT_EQ(ext[3], 0x03);
  // The RNDXR inside follows the header byte order.
  EXPECT_EQ(ext[4], 0xab);
  // The byte shared by both fields: the low digit of rfd 0xabc goes in the upper half and the high
  // digit of index 0x12345 in the lower half, giving 0xc1. The remaining index digits fill the
  // next two bytes as 23 45.
  EXPECT_EQ(ext[5], 0xc1);
  EXPECT_EQ(ext[6], 0x23);
  EXPECT_EQ(ext[7], 0x45);
  OPTR back;
  ecoff_swap_opt_in<32>(big.get(), ext, &back);
  EXPECT_EQ(back.value, 0x010203u);
  EXPECT_EQ(back.offset, 0xdeadbeefu);
  EXPECT_EQ(back.rndx.rfd, 0xabcu);
  EXPECT_EQ(back.rndx.index, 0x12345u);

  // The same 12-byte buffer is enough because option entries have one size in both forms. The
  // 24-bit value 0x010203 is now stored low byte first, as 03 02 01, so bytes 1 and 3 trade places
  // with the big-endian case.
  ecoff_swap_opt_out<64>(little.get(), &o, ext);
  EXPECT_EQ(ext[1], 0x03);
  EXPECT_EQ(ext[3], 0x01);
  ecoff_swap_opt_in<64>(little.get(), ext, &back);
  EXPECT_EQ(back.value, 0x010203u);
  EXPECT_EQ(back.offset, 0xdeadbeefu);
}

TEST(EcoffSwap, TypeAndIndexEntriesTakeAnExplicitOrder) {
  TIR t{};
  t.fBitfield = 1;
  t.continued = 0;
  t.bt = 0x2a;
  t.tq0 = 1;
  t.tq1 = 2;
  t.tq2 = 3;
  t.tq3 = 4;
  t.tq4 = 5;
  t.tq5 = 6;
  // The order is passed as an integer, nonzero for big-endian, so no handle is needed. Auxiliary
  // entries can thus have another order than the header around them.
  jorb_byte b[4], l[4];
  _jorb_ecoff_swap_tir_out(1, &t, b);
  _jorb_ecoff_swap_tir_out(0, &t, l);
  // The first byte is fBitfield << 7 | continued << 6 | bt, so 0x80 | 0x2a = 0xaa. The qualifiers
  // follow in pairs, tq4 and tq5 before tq0 to tq3, with the first of each pair in the upper half:
  // 56 12 34.
  const jorb_byte want_big[4] = {0xaa, 0x56, 0x12, 0x34};
  // The same fields filled from the low bit: 1 | 0x2a << 2 = 0xa9. The pairs keep their byte
  // positions but swap halves, so 56 becomes 65.
  const jorb_byte want_little[4] = {0xa9, 0x65, 0x21, 0x43};
  EXPECT_EQ(0, std::memcmp(b, want_big, 4));
  EXPECT_EQ(0, std::memcmp(l, want_little, 4));
  for (int big : {0, 1}) {
    TIR back;
    _jorb_ecoff_swap_tir_in(big, big ? b : l, &back);
    EXPECT_EQ(back.bt, 0x2au);
    EXPECT_EQ(back.fBitfield, 1u);
    EXPECT_EQ(back.tq5, 6u);
    EXPECT_EQ(back.tq0, 1u);
  }
  RNDXR r{};
  r.rfd = 0xfff;
  r.index = 0xabcde;
  _jorb_ecoff_swap_rndx_out(0, &r, l);
  // The low eight bits of rfd come first, ff. The next byte has the top digit of rfd in its lower
  // half and the low digit of index, e, in its upper half. The remaining 0xabcd is stored as cd
  // ab.
  const jorb_byte want_rl[4] = {0xff, 0xef, 0xcd, 0xab};
  EXPECT_EQ(0, std::memcmp(l, want_rl, 4));
  RNDXR rb;
  _jorb_ecoff_swap_rndx_in(0, l, &rb);
  EXPECT_EQ(rb.rfd, 0xfffu);
  EXPECT_EQ(rb.index, 0xabcdeu);
}

TEST(EcoffSwap, EveryRecordRoundTrips) {
  for (const Form &f : all_forms()) {
    SCOPED_TRACE(name_of(f));
    Handle h(f.big);
    jorb *a = h.get();

    HDRR hd{};
    hd.magic = f.swap->sym_magic;
    hd.vstamp = ECOFF_VERSION_STAMP;
    // The eleven counts become 3, 6, up to 33. They are all different, so two fields swapped on
    // the way out or in cannot cancel out unnoticed.
    std::int32_t n = 1;
    for (std::int32_t *c : {&hd.ilineMax, &hd.idnMax, &hd.ipdMax, &hd.isymMax, &hd.ioptMax, &hd.iauxMax, &hd.issMax,
                            &hd.issExtMax, &hd.ifdMax, &hd.crfd, &hd.iextMax})
      *c = n++ * 3;
    // The twelve offsets run from 0x124 to 0x2b0 in steps of 0x24, again all different. They are
    // small enough to fit the four-byte fields of the 32-bit header.
    jorb_vma o = 0x100;
    for (jorb_vma *v : {&hd.cbLine, &hd.cbLineOffset, &hd.cbDnOffset, &hd.cbPdOffset, &hd.cbSymOffset,
                        &hd.cbOptOffset, &hd.cbAuxOffset, &hd.cbSsOffset, &hd.cbSsExtOffset, &hd.cbFdOffset,
                        &hd.cbRfdOffset, &hd.cbExtOffset})
      *v = o += 0x24;
    std::vector<jorb_byte> ext(f.swap->external_hdr_size);
    f.swap->swap_hdr_out(a, &hd, ext.data());
    HDRR hb;
    f.swap->swap_hdr_in(a, ext.data(), &hb);
    EXPECT_EQ(hb.magic, hd.magic);
    EXPECT_EQ(hb.vstamp, hd.vstamp);
    // Pointers to members let one loop compare many fields. A braced list needs a single element
    // type, so the 32-bit counts and the jorb_vma offsets have separate loops.
    for (auto m : {&HDRR::ilineMax, &HDRR::idnMax, &HDRR::ipdMax, &HDRR::isymMax, &HDRR::ioptMax, &HDRR::iauxMax,
                   &HDRR::issMax, &HDRR::issExtMax, &HDRR::ifdMax, &HDRR::crfd, &HDRR::iextMax})
      EXPECT_EQ(hb.*m, hd.*m);
    for (auto m : {&HDRR::cbLine, &HDRR::cbLineOffset, &HDRR::cbDnOffset, &HDRR::cbPdOffset, &HDRR::cbSymOffset,
                   &HDRR::cbOptOffset, &HDRR::cbAuxOffset, &HDRR::cbSsOffset, &HDRR::cbSsExtOffset,
                   &HDRR::cbFdOffset, &HDRR::cbRfdOffset, &HDRR::cbExtOffset})
      EXPECT_EQ(hb.*m, hd.*m);

    FDR fd{};
    // Bit 31 is clear, so the address reads back the same with or without sign extension, and one
    // expectation serves both forms.
    fd.adr = 0x7fff0000;
    fd.rss = -1;
    fd.issBase = 10;
    fd.cbSs = 200;
    fd.isymBase = 11;
    fd.csym = 12;
    fd.ilineBase = 13;
    fd.cline = 14;
    fd.ioptBase = 15;
    fd.copt = 16;
    // 0xfffe and the -2 below have the same low 16 bits. The 32-bit form stores both in two bytes,
    // so the reader has to treat ipdFirst as unsigned and cpd as signed to return two different
    // values.
    fd.ipdFirst = 0xfffe;
    fd.cpd = -2;
    fd.iauxBase = 17;
    fd.caux = 18;
    fd.rfdBase = 19;
    fd.crfd = 20;
    fd.lang = 0x1d;
    fd.fMerge = 1;
    fd.fBigendian = 1;
    fd.glevel = 2;
    fd.cbLineOffset = 0x300;
    fd.cbLine = 0x40;
    ext.assign(f.swap->external_fdr_size, 0xee);
    f.swap->swap_fdr_out(a, &fd, ext.data());
    FDR fb;
    f.swap->swap_fdr_in(a, ext.data(), &fb);
    EXPECT_EQ(fb.adr, fd.adr);
    EXPECT_EQ(fb.rss, -1);
    EXPECT_EQ(fb.ipdFirst, 0xfffe);
    EXPECT_EQ(fb.cpd, -2);
    EXPECT_EQ(fb.lang, 0x1du);
    EXPECT_EQ(fb.fMerge, 1u);
    EXPECT_EQ(fb.fReadin, 0u);
    EXPECT_EQ(fb.fBigendian, 1u);
    EXPECT_EQ(fb.glevel, 2u);
    EXPECT_EQ(fb.cbLine, 0x40u);
    EXPECT_EQ(fb.cbLineOffset, 0x300u);
    EXPECT_EQ(fb.crfd, 20);
    EXPECT_EQ(fb.cbSs, 200u);
    // These two bytes follow the two that hold lang, the flags and glevel. The buffer was filled
    // with 0xee, so zeros here show that the writer clears the reserved bits and does not leave
    // old contents in the file.
    unsigned zero_at = f.bits == 32 ? 62 : 90;
    EXPECT_EQ(ext[zero_at], 0);
    EXPECT_EQ(ext[zero_at + 1], 0);

    DNR d{-5, 77};
    ext.assign(8, 0);
    f.swap->swap_dnr_out(a, &d, ext.data());
    DNR db;
    f.swap->swap_dnr_in(a, ext.data(), &db);
    EXPECT_EQ(db.rfd, -5);
    EXPECT_EQ(db.index, 77);

    // RFDT is a plain integer, and its four bytes go into the buffer left from the 8-byte dense
    // number above.
    RFDT r = -9, rb;
    f.swap->swap_rfd_out(a, &r, ext.data());
    f.swap->swap_rfd_in(a, ext.data(), &rb);
    EXPECT_EQ(rb, -9);

    SYMR s{};
    s.iss = 1234;
    // The 32-bit form stores just 0x80000010. The upper half comes back as ones through sign
    // extension, so this value survives both forms, while 0x80000010 with a zero upper half would
    // not.
    s.value = 0xffffffff80000010ull;
    // With st, sc, reserved and index at their largest values all 32 bits are ones, so a mask or
    // shift that is too narrow loses a visible bit.
    s.st = 0x3f;
    s.sc = 0x1f;
    s.reserved = 1;
    s.index = 0xfffff;
    ext.assign(f.swap->external_sym_size, 0);
    f.swap->swap_sym_out(a, &s, ext.data());
    SYMR sb;
    f.swap->swap_sym_in(a, ext.data(), &sb);
    EXPECT_EQ(sb.iss, s.iss);
    EXPECT_EQ(sb.value, s.value);
    EXPECT_EQ(sb.st, s.st);
    EXPECT_EQ(sb.sc, s.sc);
    EXPECT_EQ(sb.reserved, s.reserved);
    EXPECT_EQ(sb.index, s.index);
  }
}

TEST(EcoffSwap, PackedLineEntries) {
  // The upper half of the first byte is a signed line delta and the lower half is the count less
  // one: 0x9a is -7 and 10 + 1 = 11. A delta of -8 is an escape, with the real delta in the next
  // two bytes, high byte first: 83 ff f0 is count 4 and delta 0xfff0 = -16. The return value is
  // the number of bytes used.
  struct Case {
    std::vector<jorb_byte> bytes;
    unsigned length;
    int delta;
    unsigned count;
  } cases[] = {
      {{0x83, 0xff, 0xf0}, 3, -16, 4},
      {{0x00}, 1, 0, 1},
      {{0x7f}, 1, 7, 16},
      {{0x9a}, 1, -7, 11},
      {{0xf0}, 1, -1, 1},
      {{0x80, 0x01, 0x00}, 3, 256, 1},
  };
  for (const Case &c : cases) {
    ecoff_line_entry e{};
    EXPECT_EQ(ecoff_decode_line_entry(c.bytes.data(), c.bytes.size(), &e), c.length);
    EXPECT_EQ(e.delta, c.delta);
    EXPECT_EQ(e.count, c.count);
  }
  // An escape cut short by the end of the stream is not read past it.
  jorb_byte cut[2] = {0x85, 0x00};
  ecoff_line_entry e{};
  // 0x85 announces two more bytes, but a length of 2 leaves just one. A result of 0 means that no
  // entry was decoded, as it does for an empty stream below, so a loop that advances by the result
  // must stop on it.
  EXPECT_EQ(ecoff_decode_line_entry(cut, 2, &e), 0u);
  EXPECT_EQ(ecoff_decode_line_entry(cut, 0, &e), 0u);
}

}  // namespace
