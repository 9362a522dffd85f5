// The m68k opcode table: its mnemonic groups in order, the rows every
// printer relies on, and rows that are consistent with the decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "opcodes/tests/m68k-capture.h"

namespace {

// Every mnemonic of the table once, in the order its groups come.
const char *const group_order =
    "abcd addaw addal addib addiw addil addqb addqw addql addb addw addl addxb addxw addxl andib "
    "andiw andil andi andb andw andl and aslb aslw asll asrb asrw asrl bhiw blsw bccw bcsw bnew "
    "beqw bvcw bvsw bplw bmiw bgew bltw bgtw blew bhil blsl bccl bcsl bnel beql bvcl bvsl bpll "
    "bmil bgel bltl bgtl blel bhis blss bccs bcss bnes beqs bvcs bvss bpls bmis bges blts bgts "
    "bles jhi jls jcc jcs jne jeq jvc jvs jpl jmi jge jlt jgt jle bchg bclr bfchg bfclr bfexts "
    "bfextu bfffo bfins bfset bftst bgnd bkpt braw bral bras bset bsrw bsrl bsrs btst callm "
    "cas2w cas2l casb casw casl chk2b chk2w chk2l chkl chkw cinva cinvl cinvp cpusha cpushl "
    "cpushp clrb clrw clrl cmp2b cmp2w cmp2l cmpaw cmpal cmpib cmpiw cmpil cmpmb cmpmw cmpml "
    "cmpb cmpw cmpl dbcc dbcs dbeq dbf dbge dbgt dbhi dble dbls dblt dbmi dbne dbpl dbt dbvc "
    "dbvs divsw divsl divsll divuw divul divull eorib eoriw eoril eori eorb eorw eorl eor exg "
    "extw extl extbl fabsb fabsd fabsl fabsp fabss fabsw fabsx fsabsb fsabsd fsabsl fsabsp "
    "fsabss fsabsw fsabsx fdabsb fdabsd fdabsl fdabsp fdabss fdabsw fdabsx facosb facosd facosl "
    "facosp facoss facosw facosx faddb faddd faddl faddp fadds faddw faddx fsaddb fsaddd fsaddl "
    "fsaddp fsadds fsaddw fsaddx fdaddb fdaddd fdaddl fdaddp fdadds fdaddw fdaddx fasinb fasind "
    "fasinl fasinp fasins fasinw fasinx fatanb fatand fatanl fatanp fatans fatanw fatanx fatanhb "
    "fatanhd fatanhl fatanhp fatanhs fatanhw fatanhx fbeq fbf fbge fbgl fbgle fbgt fble fblt "
    "fbne fbnge fbngl fbngle fbngt fbnle fbnlt fboge fbogl fbogt fbole fbolt fbor fbseq fbsf "
    "fbsne fbst fbt fbueq fbuge fbugt fbule fbult fbun fbeql fbfl fbgel fbgll fbglel fbgtl fblel "
    "fbltl fbnel fbngel fbngll fbnglel fbngtl fbnlel fbnltl fbogel fbogll fbogtl fbolel fboltl "
    "fborl fbseql fbsfl fbsnel fbstl fbtl fbueql fbugel fbugtl fbulel fbultl fbunl fjeq fjf fjge "
    "fjgl fjgle fjgt fjle fjlt fjne fjnge fjngl fjngle fjngt fjnle fjnlt fjoge fjogl fjogt fjole "
    "fjolt fjor fjseq fjsf fjsne fjst fjt fjueq fjuge fjugt fjule fjult fjun fcmpb fcmpd fcmpl "
    "fcmpp fcmps fcmpw fcmpx fcosb fcosd fcosl fcosp fcoss fcosw fcosx fcoshb fcoshd fcoshl "
    "fcoshp fcoshs fcoshw fcoshx fdbeq fdbf fdbge fdbgl fdbgle fdbgt fdble fdblt fdbne fdbnge "
    "fdbngl fdbngle fdbngt fdbnle fdbnlt fdboge fdbogl fdbogt fdbole fdbolt fdbor fdbseq fdbsf "
    "fdbsne fdbst fdbt fdbueq fdbuge fdbugt fdbule fdbult fdbun fdivb fdivd fdivl fdivp fdivs "
    "fdivw fdivx fsdivb fsdivd fsdivl fsdivp fsdivs fsdivw fsdivx fddivb fddivd fddivl fddivp "
    "fddivs fddivw fddivx fetoxb fetoxd fetoxl fetoxp fetoxs fetoxw fetoxx fetoxm1b fetoxm1d "
    "fetoxm1l fetoxm1p fetoxm1s fetoxm1w fetoxm1x fgetexpb fgetexpd fgetexpl fgetexpp fgetexps "
    "fgetexpw fgetexpx fgetmanb fgetmand fgetmanl fgetmanp fgetmans fgetmanw fgetmanx fintb "
    "fintd fintl fintp fints fintw fintx fintrzb fintrzd fintrzl fintrzp fintrzs fintrzw fintrzx "
    "flog10b flog10d flog10l flog10p flog10s flog10w flog10x flog2b flog2d flog2l flog2p flog2s "
    "flog2w flog2x flognb flognd flognl flognp flogns flognw flognx flognp1b flognp1d flognp1l "
    "flognp1p flognp1s flognp1w flognp1x fmodb fmodd fmodl fmodp fmods fmodw fmodx fmoveb fmoved "
    "fmovel fmovep fmoves fmovew fmovex fsmoveb fsmoved fsmovel fsmoves fsmovew fsmovex fsmovep "
    "fdmoveb fdmoved fdmovel fdmoves fdmovew fdmovex fdmovep fmovecrx fmovemx fmoveml fmovem "
    "fmulb fmuld fmull fmulp fmuls fmulw fmulx fsmulb fsmuld fsmull fsmulp fsmuls fsmulw fsmulx "
    "fdmulb fdmuld fdmull fdmulp fdmuls fdmulw fdmulx fnegb fnegd fnegl fnegp fnegs fnegw fnegx "
    "fsnegb fsnegd fsnegl fsnegp fsnegs fsnegw fsnegx fdnegb fdnegd fdnegl fdnegp fdnegs fdnegw "
    "fdnegx fnop fremb fremd freml fremp frems fremw fremx frestore fsave fscaleb fscaled "
    "fscalel fscalep fscales fscalew fscalex fseq fs" "f fsge fsgl fsgle fsgt fsle fslt fsne fsnge "
    "fsngl fsngle fsngt fsnle fsnlt fsoge fsogl fsogt fsole fsolt fsor fsseq fssf fssne fsst fst "
    "fsueq fsuge fsugt fsule fsult fsun fsgldivb fsgldivd fsgldivl fsgldivp fsgldivs fsgldivw "
    "fsgldivx fsglmulb fsglmuld fsglmull fsglmulp fsglmuls fsglmulw fsglmulx fsinb fsind fsinl "
    "fsinp fsins fsinw fsinx fsincosb fsincosd fsincosl fsincosp fsincoss fsincosw fsincosx "
    "fsinhb fsinhd fsinhl fsinhp fsinhs fsinhw fsinhx fsqrtb fsqrtd fsqrtl fsqrtp fsqrts fsqrtw "
    "fsqrtx fssqrtb fssqrtd fssqrtl fssqrtp fssqrts fssqrtw fssqrtx fdsqrtb fdsqrtd fdsqrtl "
    "fdsqrtp fdsqrts fdsqrtw fdsqrtx fsubb fsubd fsubl fsubp fsubs fsubw fsubx fssubb fssubd "
    "fssubl fssubp fssubs fssubw fssubx fdsubb fdsubd fdsubl fdsubp fdsubs fdsubw fdsubx ftanb "
    "ftand ftanl ftanp ftans ftanw ftanx ftanhb ftanhd ftanhl ftanhp ftanhs ftanhw ftanhx "
    "ftentoxb ftentoxd ftentoxl ftentoxp ftentoxs ftentoxw ftentoxx ftrapeq ftrapf ftrapge "
    "ftrapgl ftrapgle ftrapgt ftraple ftraplt ftrapne ftrapnge ftrapngl ftrapngle ftrapngt "
    "ftrapnle ftrapnlt ftrapoge ftrapogl ftrapogt ftrapole ftrapolt ftrapor ftrapseq ftrapsf "
    "ftrapsne ftrapst ftrapt ftrapueq ftrapuge ftrapugt ftrapule ftrapult ftrapun ftrapeqw "
    "ftrapfw ftrapgew ftrapglw ftrapglew ftrapgtw ftraplew ftrapltw ftrapnew ftrapngew ftrapnglw "
    "ftrapnglew ftrapngtw ftrapnlew ftrapnltw ftrapogew ftrapoglw ftrapogtw ftrapolew ftrapoltw "
    "ftraporw ftrapseqw ftrapsfw ftrapsnew ftrapstw ftraptw ftrapueqw ftrapugew ftrapugtw "
    "ftrapulew ftrapultw ftrapunw ftrapeql ftrapfl ftrapgel ftrapgll ftrapglel ftrapgtl ftraplel "
    "ftrapltl ftrapnel ftrapngel ftrapngll ftrapnglel ftrapngtl ftrapnlel ftrapnltl ftrapogel "
    "ftrapogll ftrapogtl ftrapolel ftrapoltl ftraporl ftrapseql ftrapsfl ftrapsnel ftrapstl "
    "ftraptl ftrapueql ftrapugel ftrapugtl ftrapulel ftrapultl ftrapunl ftstb ftstd ftstl ftstp "
    "ftsts ftstw ftstx ftwotoxb ftwotoxd ftwotoxl ftwotoxp ftwotoxs ftwotoxw ftwotoxx halt "
    "illegal jmp jra jsr jbsr lea lpstop linkw linkl link lslb lslw lsll lsrb lsrw lsrl macw "
    "macmw macl macml moveal moveaw movec movemw moveml movepw movepl moveq moveb movew movel "
    "move mov3ql mvsb mvsw mvzb mvzw movesb movesw movesl move16 msacw msacmw msacl msacml mulsw "
    "mulsl muluw mulul nbcd negb negw negl negxb negxw negxl nop notb notw notl orib oriw oril "
    "ori orb orw orl or pack pbac pbacw pbas pbasw pbbc pbbcw pbbs pbbsw pbcc pbccw pbcs pbcsw "
    "pbgc pbgcw pbgs pbgsw pbic pbicw pbis pbisw pblc pblcw pbls pblsw pbsc pbscw pbss pbssw "
    "pbwc pbwcw pbws pbwsw pdbac pdbas pdbbc pdbbs pdbcc pdbcs pdbgc pdbgs pdbic pdbis pdblc "
    "pdbls pdbsc pdbss pdbwc pdbws pea pflusha pflush pflushan pflushn pflushr pflushs ploadr "
    "ploadw plpar plpaw pmove pmovefd prestore psave psac psas psbc psbs pscc pscs psgc psgs "
    "psic psis pslc psls pssc psss pswc psws ptestr ptestw ptrapacw ptrapacl ptrapac ptrapasw "
    "ptrapasl ptrapas ptrapbcw ptrapbcl ptrapbc ptrapbsw ptrapbsl ptrapbs ptrapccw ptrapccl "
    "ptrapcc ptrapcsw ptrapcsl ptrapcs ptrapgcw ptrapgcl ptrapgc ptrapgsw ptrapgsl ptrapgs "
    "ptrapicw ptrapicl ptrapic ptrapisw ptrapisl ptrapis ptraplcw ptraplcl ptraplc ptraplsw "
    "ptraplsl ptrapls ptrapscw ptrapscl ptrapsc ptrapssw ptrapssl ptrapss ptrapwcw ptrapwcl "
    "ptrapwc ptrapwsw ptrapwsl ptrapws pulse pvalid remsl remul reset rolb rolw roll rorb rorw "
    "rorl roxlb roxlw roxll roxrb roxrw roxrl rtd rte rtm rtr rts satsl sbcd scc scs seq sf sge "
    "sgt shi sle sls slt smi sne spl st svc svs stop subal subaw subib subiw subil subqb subqw "
    "subql subb subw subl subxb subxw subxl swap swbeg swbegl tas tblsb tblsw tblsl tblsnb "
    "tblsnw tblsnl tblub tbluw tblul tblunb tblunw tblunl trap trapcc trapcs trapeq trapf trapge "
    "trapgt traphi traple trapls traplt trapmi trapne trappl trapt trapvc trapvs trapccw trapcsw "
    "trapeqw trapfw trapgew trapgtw traphiw traplew traplsw trapltw trapmiw trapnew trapplw "
    "traptw trapvcw trapvsw trapccl trapcsl trapeql trapfl trapgel trapgtl traphil traplel "
    "traplsl trapltl trapmil trapnel trappll traptl trapvcl trapvsl trapv tstb tstw tstl unlk "
    "unpk wddatab wddataw wddatal wdebug ";

// The exact count catches a row added to or lost from the middle of a group, which the list of
// group names cannot show.
TEST(M68kTable, HoldsAllItsRecords) { EXPECT_EQ(m68k_opcode_count, 1664u); }

// Neighbouring rows with the same mnemonic fold into one name. A mnemonic that came back after
// other rows would be pushed a second time and make the sequences differ.
TEST(M68kTable, MnemonicGroupsComeInOrderAndOnce) {
  std::istringstream in(group_order);
  // Names are split at blanks, so each literal of group_order must end in one, or its last name
  // would run into the first of the next literal.
  std::vector<std::string> expected;
  for (std::string name; in >> name;) expected.push_back(name);
  // This checks the list itself before the table is compared with it: two names run together would
  // make the count 1142.
  ASSERT_EQ(expected.size(), 1143u);
  std::vector<std::string> groups;
  // back() is a std::string, so the mnemonics are compared by their characters and not by pointer.
  // The empty() test must come first, as back() on an empty vector is undefined.
  for (std::uint32_t i = 0; i < m68k_opcode_count; ++i)
    if (groups.empty() || groups.back() != m68k_opcode_table[i].mnemonic)
      groups.push_back(m68k_opcode_table[i].mnemonic);
  EXPECT_EQ(groups, expected);
}

TEST(M68kTable, KeyRowsAreAsPrintersExpect) {
  struct Row {
    const char *mnemonic;
    // The first instruction word is in the high half and the second in the low half. For abcd the
    // mask 0xF1F80000 leaves bits 9 to 11 and 0 to 2 of the first word free, so 0xC300 still
    // matches: masked with 0xF1F8 it is 0xC100.
    std::uint32_t bits, mask;
    // Two characters for each operand, the kind and then the place: "DsDd" is two operands, and
    // nop has none.
    const char *spec;
    // One bit for each processor choice. The two addil rows have equal bits and masks, and only
    // their cpu masks, 0x13F and 0x1E00, which share no bit, keep them apart.
    std::uint32_t cpu;
  };
  // Some rows overlap on purpose: the word 0x6000 fits both bras and braw, and 0x60FF fits both
  // bras and bral. That is why the mask is compared as well as the bits.
  const Row rows[] = {
      {"abcd", 0xC1000000, 0xF1F80000, "DsDd", 0x13F},
      {"abcd", 0xC1080000, 0xF1F80000, "-s-d", 0x13F},
      {"addil", 0x06800000, 0xFFC00000, "#l$s", 0x13F},
      {"addil", 0x06800000, 0xFFC00000, "#lDs", 0x1E00},
      {"bras", 0x60000000, 0xFF000000, "BB", 0x1F3F},
      {"braw", 0x60000000, 0xFFFF0000, "BW", 0x1F3F},
      {"bral", 0x60FF0000, 0xFFFF0000, "BL", 0x113C},
      {"jsr", 0x4E800000, 0xFFC00000, "!s", 0x1F3F},
      {"link", 0x4E500000, 0xFFF80000, "As#W", 0x1F3F},
      {"link", 0x48080000, 0xFFF80000, "As#l", 0x13C},
      {"moveq", 0x70000000, 0xF1000000, "MsDd", 0x1F3F},
      {"moveml", 0x48C00000, 0xFFC00000, "Lw&s", 0x13F},
      {"moveml", 0x48E00000, 0xFFF80000, "lw-s", 0x13F},
      {"moveml", 0x4CC00000, 0xFFC00000, "<sLw", 0x13F},
      {"movec", 0x4E7B0000, 0xFFFF0000, "R1Jj", 0x1F3E},
      {"divul", 0x4C400400, 0xFFC08FF8, ";lD3D1", 0x13C},
      {"cas2l", 0x0EFC0000, 0xFFFF0E38, "D3D6D2D5r1r4", 0x3C},
      {"fmovemx", 0xF000F800, 0xF1C0FF8F, "IiDk&s", 0x70},
      {"lpstop", 0xF80001C0, 0xFFFFFFFF, "#w", 0x120},
      {"nop", 0x4E710000, 0xFFFF0000, "", 0x1F3F},
  };
  for (const Row &r : rows) {
    bool found = false;
    // The loop ends as soon as found is true, so the assignment below cannot overwrite a match
    // with the result of a later row.
    for (std::uint32_t i = 0; i < m68k_opcode_count && !found; ++i) {
      const m68k_opcode_entry &e = m68k_opcode_table[i];
      // All five fields have to agree in a single row; abcd, link and moveml have several rows
      // here that differ in the other fields.
      found = std::strcmp(e.mnemonic, r.mnemonic) == 0 && e.fixed_bits == r.bits &&
              e.fixed_mask == r.mask && std::strcmp(e.operand_spec, r.spec) == 0 &&
              e.cpu_mask == r.cpu;
    }
    // The operand string is printed too, because the mnemonic alone does not say which of the rows
    // is gone.
    EXPECT_TRUE(found) << r.mnemonic << " " << r.spec;
  }
}

// The fixed bits lie inside the mask, the first word always takes part, the
// operand string is made of pairs and names only processors that exist.
TEST(M68kTable, RowsAreWellFormed) {
  for (std::uint32_t i = 0; i < m68k_opcode_count; ++i) {
    const m68k_opcode_entry &e = m68k_opcode_table[i];
    SCOPED_TRACE(std::string(e.mnemonic) + " " + e.operand_spec);
    // A bit set outside the mask would make the row unreachable, since an instruction masked with
    // fixed_mask could never equal fixed_bits.
    EXPECT_EQ(e.fixed_bits & ~e.fixed_mask, 0u);
    // A row with nothing fixed in its high half would match on the second word alone, whatever the
    // operation word is.
    EXPECT_NE(e.fixed_mask >> 16, 0u);
    EXPECT_EQ(std::strlen(e.operand_spec) % 2, 0u);
    // A row without any processor bit would belong to no machine, and a bit outside m68k_cpu::all
    // would name one that does not exist.
    EXPECT_NE(e.cpu_mask, 0u);
    EXPECT_EQ(e.cpu_mask & ~m68k_cpu::all, 0u);
    // Testing both characters stops the walk at the terminator even for a string of odd length,
    // where a step of two would jump over it. It also keeps a zero from strchr, which would find
    // it as the end of the list.
    for (const char *d = e.operand_spec; d[0] && d[1]; d += 2) {
      const char kind = d[0], place = d[1];
      // These kinds are effective addresses and take a smaller set of places. In "#l$s" the pair
      // "$s" is checked here, while "#l" goes to the list of other kinds.
      if (std::strchr("*~%;@!&$?/|<>mnopqv", kind))
        EXPECT_TRUE(std::strchr("sdbwlfFxp", place)) << "address place " << place;
      else
        EXPECT_TRUE(std::strchr("DARa+-drFCSUEGHVcfJsIQMTtOku#^B_Ll0123WXYZ", kind)) << kind;
      // Runs for both sorts of operand. The address places are all in this list as well, so it
      // adds a condition only for the other kinds.
      EXPECT_TRUE(std::strchr("sdxeMNmno123j789CkhD456tbwlfFpWBLgci", place)) << place;
    }
  }
}

// Each row alone decodes an instance of itself (its fixed bits, zeros
// elsewhere) without a table error.  The second moveq row is there for its
// equal-mask partner to win, and its operand is never decoded.
TEST(M68kTable, EveryRowDecodesAnInstanceOfItself) {
  int printed = 0;
  for (std::uint32_t i = 0; i < m68k_opcode_count; ++i) {
    const m68k_opcode_entry &e = m68k_opcode_table[i];
    SCOPED_TRACE(std::string(e.mnemonic) + " " + e.operand_spec);
    // A new capture for each row, so text and state from the row before cannot decide this one.
    m68k_test::Capture cap;
    // Eleven words are 22 bytes, the greatest length accepted below, so a row that reads extension
    // words finds zeros rather than the end of the buffer.
    std::vector<std::uint16_t> words(11, 0);
    words[0] = static_cast<std::uint16_t>(e.fixed_bits >> 16);
    // The cast keeps the low half. For lpstop, 0xF80001C0 gives the words 0xF800 and 0x01C0; for a
    // row that fixes only its first word this is a plain zero extension word.
    words[1] = static_cast<std::uint16_t>(e.fixed_bits);
    cap.set_halfwords(0x4000, words);
    // The table passed in is this one row, so no other row can take the instruction and hide a bad
    // operand string.
    int len = m68k_test::disassemble_with_table(&e, 1, 0x4000, &cap.ctx);
    const bool table_error = cap.text.find("internal error") != std::string::npos;
    // For this operand string the error is required and not just tolerated, so the exception is
    // noticed if the operand ever becomes decodable. The row is left out of printed.
    if (std::strcmp(e.operand_spec, "#BDd") == 0) {
      EXPECT_TRUE(table_error);
      continue;
    }
    EXPECT_FALSE(table_error) << cap.text;
    // A length of -1, the result for a failed read, is refused here too. The assertion ends the
    // whole test, so later rows are not tried.
    ASSERT_GE(len, 2);
    EXPECT_LE(len, 22);
    // rfind from position 0 tests for a prefix only. A row that prints something else is not a
    // failure by itself; it just goes uncounted.
    if (cap.text.rfind(e.mnemonic, 0) == 0) ++printed;
  }
  // Only the rows that decoding refuses (one register written for two
  // fields) print the octal word instead.
  EXPECT_GT(printed, static_cast<int>(m68k_opcode_count) - 80);
}

}  // namespace
