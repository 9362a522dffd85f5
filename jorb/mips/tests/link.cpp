// Linking MIPS programs through the library: freestanding Linux-ABI programs
// built by clang from several C files and an archive, linked by the ELF
// linker with the MIPS back end, run under QEMU and compared with the same
// inputs linked by lld at the same addresses; relocatable links linked
// again; garbage collection; exception-frame tables; and refusals of bad
// relocations.
#include "jorb/mips/tests/link-support.h"
#include "jorb/mips/tests/programs.h"
#include "jorb/libjorb.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

using mips_link_test::Linker;
using mips_link_test::Options;
using namespace elf_test;
using tesk_testing::ScratchDir;
using namespace mips_programs;

struct Target {
  const char *triple;
  const char *emulator;
};
const Target targets[] = {{"mipsel-linux", "qemu-mipsel"}, {"mips-linux", "qemu-mips"}};

class StaticLink : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override { mips_test::use_mips_vectors(); }
};

TEST_P(StaticLink, RunsAndMatchesLld) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  std::string ours = dir.file("ours");
  Linker l(Options{});
  ASSERT_TRUE(l.link(all_inputs(b), ours)) << l.log_text();
  EXPECT_EQ(l.log_text(), "");

  tesk_testing::RunResult r = run_qemu(GetParam().emulator, ours);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ten\n10007\n");

  // lld at our addresses: every loaded section holds the same bytes.
  ReadObj ro = readobj(ours);
  ASSERT_TRUE(ro.ok) << ro.error;
  EXPECT_EQ(ro.error, "");
  std::string script = dir.write("same.ld", same_layout_script(ro));
  std::string theirs = dir.file("theirs");
  // -O0: strings are merged in input order, as ours are; read-only data
  // shares the text segment, as in ours.
  std::vector<std::string> args = {"-O0", "--no-rosegment", "-T", script, "-o", theirs, "--no-check-sections"};
  std::vector<std::string> in = all_inputs(b);
  args.insert(args.end(), in.begin(), in.end());
  std::string why;
  ASSERT_TRUE(tool_run("ld.lld", args, &why)) << why;
  tesk_testing::RunResult r2 = run_qemu(GetParam().emulator, theirs);
  EXPECT_EQ(r2.out, r.out);
  ReadObj lro = readobj(theirs);
  ASSERT_TRUE(lro.ok) << lro.error;
  EXPECT_GE(expect_same_image(ours, ro, theirs, lro), 8u);
}

TEST_P(StaticLink, PartialLinkLinkedAgainEqualsDirectLink) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  std::string partial = dir.file("partial.o");
  {
    Options o;
    o.relocatable = true;
    Linker l(o);
    std::vector<std::string> in(b.objects.begin() + 1, b.objects.end());
    ASSERT_TRUE(l.link(in, partial)) << l.log_text();
  }
  ReadObj pro = readobj(partial);
  ASSERT_TRUE(pro.ok);
  EXPECT_EQ(pro.error, "");
  EXPECT_EQ(pro.type, 1u);  // ET_REL
  std::string direct = dir.file("direct"), again = dir.file("again");
  {
    Linker l(Options{});
    ASSERT_TRUE(l.link(all_inputs(b), direct)) << l.log_text();
  }
  {
    Linker l(Options{});
    ASSERT_TRUE(l.link({b.objects[0], partial, b.archive}, again)) << l.log_text();
  }
  EXPECT_EQ(run_qemu(GetParam().emulator, again).out, "ten\n10007\n");
  expect_same_loaded_sections(direct, again);
}

// Inputs read through stdio (as from a pipe) link to the same bytes as
// inputs mapped and read in place.
TEST_P(StaticLink, InputsReadOrMappedLinkTheSame) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  std::string mapped = dir.file("mapped"), read = dir.file("read");
  {
    Linker l(Options{});
    ASSERT_TRUE(l.link(all_inputs(b), mapped)) << l.log_text();
  }
  jorb_map_files = false;
  {
    Linker l(Options{});
    EXPECT_TRUE(l.link(all_inputs(b), read)) << l.log_text();
  }
  jorb_map_files = true;
  std::ifstream m(mapped, std::ios::binary), r(read, std::ios::binary);
  std::string mb((std::istreambuf_iterator<char>(m)), {}), rb((std::istreambuf_iterator<char>(r)), {});
  EXPECT_GT(mb.size(), 1000u);
  EXPECT_TRUE(mb == rb);
}

// Sections relocated in short runs through the start of one buffer (as big
// sections are) link to the same bytes as sections relocated whole: the
// programs, and an object whose HI16s wait words away from their LO16 (in
// order; and two sharing one, one across a jump, which the assembler puts
// out of order), and whose data words lie a word apart.
TEST_P(StaticLink, SectionsRelocatedInRunsLinkTheSame) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  std::string src = dir.write("pairs.S",
                              " .set noreorder\n .text\n .globl pairs_fn\npairs_fn:\n"
                              " lui $2, %hi(pairs_var+0x8000)\n nop\n nop\n addiu $2, $2, %lo(pairs_var+0x8000)\n"
                              " jal pairs_fn\n nop\n lui $6, %hi(pairs_var+4)\n nop\n lw $6, %lo(pairs_var+4)($6)\n"
                              " .section .text.shared,\"ax\",@progbits\n lui $4, %hi(pairs_var)\n nop\n nop\n lui $5, %hi(pairs_var)\n nop\n nop\n"
                              " lw $4, %lo(pairs_var)($4)\n nop\n nop\n lui $3, %hi(pairs_var)\n jal pairs_fn\n nop\n"
                              " nop\n lw $3, %lo(pairs_var)($3)\n jr $31\n nop\n"
                              " .data\n .globl pairs_var\npairs_var: .word pairs_fn, pairs_fn + 4, 0, pairs_var + 8\n"
                              " .word 0, pairs_var + 12, 0, 0, pairs_fn\n");
  std::string obj = dir.file("pairs.o");
  std::vector<std::string> cc = base_flags(GetParam().triple);
  cc.insert(cc.end(), {"-c", "-o", obj, src});
  std::string why;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  std::vector<std::string> in = all_inputs(b);
  in.insert(in.end() - 1, obj);
  std::string whole = dir.file("whole"), runs = dir.file("runs");
  {
    Linker l(Options{});
    ASSERT_TRUE(l.link(in, whole)) << l.log_text();
  }
  const std::size_t saved = elf_link_window_bytes;
  elf_link_window_bytes = 8;
  {
    Linker l(Options{});
    EXPECT_TRUE(l.link(in, runs)) << l.log_text();
  }
  elf_link_window_bytes = saved;
  std::string wb = tesk_testing::read_file(whole), rb = tesk_testing::read_file(runs);
  EXPECT_GT(wb.size(), 1000u);
  EXPECT_TRUE(wb == rb);
  EXPECT_EQ(run_qemu(GetParam().emulator, runs).out, "ten\n10007\n");
}

// Sections relocated ahead on worker threads link to the same bytes as a
// link on one thread, whether the workers may run far ahead or only one
// input at a time, taking all the inputs at once or one by one, and with
// every section worked in pieces by several threads and lent to the
// output's writer, the relocations checked and the globals' symbols made on
// several threads and the output written behind the link.
TEST_P(StaticLink, WorkerThreadsLinkTheSame) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple);
  const std::vector<std::string> in = all_inputs(b);
  const unsigned int saved_threads = elf_link_worker_threads;
  const std::size_t saved_budget = elf_link_prepare_budget;
  auto link_with = [&](unsigned int threads, std::size_t budget, const std::string &name) {
    elf_link_worker_threads = threads;
    elf_link_prepare_budget = budget;
    Linker l(Options{});
    EXPECT_TRUE(l.link(in, dir.file(name))) << l.log_text();
    EXPECT_EQ(l.log_text(), "");
    return tesk_testing::read_file(dir.file(name));
  };
  const std::string one = link_with(1, saved_budget, "one");
  const std::size_t used = elf_link_prepared_used;
  const std::string many = link_with(4, saved_budget, "many");
  EXPECT_GT(elf_link_prepared_used, used);
  const std::size_t saved_batch = elf_link_batch_size;
  elf_link_batch_size = 0;
  const std::size_t before_step = elf_link_prepared_used;
  const std::string step = link_with(3, 1, "step");
  EXPECT_GT(elf_link_prepared_used, before_step);
  elf_link_batch_size = saved_batch;
  // Every input planned ahead of the pass, however few and big.
  const std::size_t saved_plans_min = elf_link_plans_min, saved_plans_bytes = elf_link_plans_bytes_each,
                    replayed = elf_link_plans_replayed;
  elf_link_plans_min = 1;
  elf_link_plans_bytes_each = std::size_t{1} << 30;
  const std::string planned = link_with(4, saved_budget, "planned");
  EXPECT_GT(elf_link_plans_replayed, replayed);
  const std::size_t replayed_on_many = elf_link_plans_replayed;
  link_with(1, saved_budget, "planned-alone");
  EXPECT_EQ(elf_link_plans_replayed, replayed_on_many);
  elf_link_plans_min = saved_plans_min;
  elf_link_plans_bytes_each = saved_plans_bytes;
  const std::size_t saved_split = elf_link_split_size, saved_window = elf_link_window_bytes,
                    saved_behind = elf_link_write_behind_size, split = elf_link_sections_split,
                    behind = jorb_write_behind_used;
  elf_link_split_size = 1;
  elf_link_window_bytes = 8;
  elf_link_write_behind_size = 0;
  const std::size_t saved_globals = elf_link_threaded_globals_min, globals = elf_link_globals_threaded;
  const std::size_t saved_check = elf_link_threaded_check_min, checks = elf_link_checks_threaded;
  elf_link_threaded_globals_min = 1;
  elf_link_threaded_check_min = 1;
  const std::size_t saved_lend = elf_link_lend_size;
  elf_link_lend_size = 1;
  const std::string pieces = link_with(4, saved_budget, "pieces");
  elf_link_lend_size = saved_lend;
  EXPECT_EQ(elf_link_globals_threaded, globals + 1);
  EXPECT_GT(elf_link_checks_threaded, checks);
  EXPECT_GT(elf_link_sections_split, split);
  EXPECT_EQ(jorb_write_behind_used, behind + 1);
  // One thread: neither pieces nor a writer.
  const std::string alone = link_with(1, saved_budget, "alone");
  EXPECT_EQ(jorb_write_behind_used, behind + 1);
  EXPECT_EQ(elf_link_globals_threaded, globals + 1);
  elf_link_threaded_globals_min = saved_globals;
  elf_link_threaded_check_min = saved_check;
  elf_link_split_size = saved_split;
  elf_link_window_bytes = saved_window;
  elf_link_write_behind_size = saved_behind;
  elf_link_worker_threads = saved_threads;
  elf_link_prepare_budget = saved_budget;
  EXPECT_GT(one.size(), 1000u);
  EXPECT_TRUE(one == many);
  EXPECT_TRUE(one == step);
  EXPECT_TRUE(one == pieces);
  EXPECT_TRUE(one == alone);
  EXPECT_TRUE(one == planned);
  EXPECT_EQ(run_qemu(GetParam().emulator, dir.file("many")).out, "ten\n10007\n");
  EXPECT_EQ(run_qemu(GetParam().emulator, dir.file("planned")).out, "ten\n10007\n");
}

// --gc-sections keeps the same sections whether they are marked on several
// threads or on one: a program with a section for each function and object
// links to the same bytes, which run, and fewer than without the option.
// So do inputs read through stdio, whose relocations the link keeps.
TEST_P(StaticLink, GcMarkedOnThreadsKeepsTheSame) {
  ScratchDir dir;
  Built b = build(dir, GetParam().triple, {"-ffunction-sections", "-fdata-sections"});
  const std::vector<std::string> in = all_inputs(b);
  const unsigned int saved_threads = elf_link_worker_threads;
  const std::size_t saved_min = elf_link_threaded_gc_min, marks = elf_link_gc_marks_threaded;
  auto link_with = [&](unsigned int threads, bool gc, const std::string &name) {
    elf_link_worker_threads = threads;
    Options o;
    o.gc_sections = gc;
    Linker l(o);
    EXPECT_TRUE(l.link(in, dir.file(name))) << l.log_text();
    EXPECT_EQ(l.log_text(), "");
    return tesk_testing::read_file(dir.file(name));
  };
  const std::string all = link_with(1, false, "all");
  const std::string one = link_with(1, true, "one");
  EXPECT_EQ(elf_link_gc_marks_threaded, marks);
  elf_link_threaded_gc_min = 1;
  const std::string many = link_with(4, true, "many");
  EXPECT_EQ(elf_link_gc_marks_threaded, marks + 1);
  jorb_map_files = false;
  const std::string read = link_with(4, true, "read");
  jorb_map_files = true;
  elf_link_threaded_gc_min = saved_min;
  elf_link_worker_threads = saved_threads;
  EXPECT_LT(one.size(), all.size());
  EXPECT_TRUE(one == many);
  EXPECT_TRUE(one == read);
  EXPECT_EQ(run_qemu(GetParam().emulator, dir.file("many")).out, "ten\n10007\n");
}

// A global the threads' plan cannot make alone (a hidden symbol nothing
// defines) has the globals made one by one: the same message, once, as on
// one thread.
TEST(StaticLinkGlobals, SymbolNeedingAMessageIsMadeOneByOne) {
  mips_test::use_mips_vectors();
  ScratchDir dir;
  std::string src = dir.write("hid.S", " .text\n .globl __start\n__start:\n lui $2, %hi(hid)\n"
                                       " addiu $2, $2, %lo(hid)\n .hidden hid\n"
                                       " .globl other\nother: nop\n");
  std::string obj = dir.file("hid.o");
  std::vector<std::string> cc = base_flags("mipsel-linux");
  cc.insert(cc.end(), {"-c", "-o", obj, src});
  std::string why;
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  const unsigned int saved_threads = elf_link_worker_threads;
  const std::size_t saved_min = elf_link_threaded_globals_min, threaded = elf_link_globals_threaded;
  auto link_with = [&](unsigned int threads) {
    elf_link_worker_threads = threads;
    Linker l(Options{});
    testing::internal::CaptureStderr();
    const bool ok = l.link({obj}, dir.file("out"));
    std::string err = testing::internal::GetCapturedStderr();
    // The output's name is the same in both.
    return std::make_pair(ok, l.log_text() + err);
  };
  const auto one = link_with(1);
  elf_link_threaded_globals_min = 1;
  const auto many = link_with(4);
  elf_link_threaded_globals_min = saved_min;
  elf_link_worker_threads = saved_threads;
  EXPECT_EQ(elf_link_globals_threaded, threaded);
  EXPECT_FALSE(one.first);
  EXPECT_NE(one.second.find("hidden symbol `hid' isn't defined"), std::string::npos) << one.second;
  EXPECT_EQ(one, many);
}

// A write that fails on the output's writer thread fails the link, with
// the system's reason.
TEST(WriteBehind, FailedWriteFailsTheLink) {
  mips_test::use_mips_vectors();
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux");
  const std::size_t saved_behind = elf_link_write_behind_size, behind = jorb_write_behind_used;
  const unsigned int saved_threads = elf_link_worker_threads;
  elf_link_write_behind_size = 0;
  elf_link_worker_threads = 4;
  rlimit saved_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  rlimit small = saved_limit;
  small.rlim_cur = 4096;
  auto *saved_signal = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Linker l(Options{});
  const bool ok = l.link(all_inputs(b), dir.file("out"));
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, saved_signal);
  elf_link_write_behind_size = saved_behind;
  elf_link_worker_threads = saved_threads;
  EXPECT_FALSE(ok);
  EXPECT_EQ(jorb_write_behind_used, behind + 1);
  EXPECT_NE(l.log_text().find("File too large"), std::string::npos) << l.log_text();
}

// Damaged inputs: a relocation whose field runs past its section, a
// relocation naming a symbol past the table, and exception frames whose
// length runs past the section are refused by name or linked unchanged,
// never read past their ends.
struct Damage {
  const char *label;
  const char *section;           // the relocation section to damage
  std::uint32_t entry;           // which record
  bool offset;                   // damage r_offset (else the symbol index)
  const char *message;
};

class DamagedInput : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override { mips_test::use_mips_vectors(); }
};

TEST_P(DamagedInput, IsRefusedByName) {
  ScratchDir dir;
  Built b = build(dir, "mipsel-linux");
  std::string obj = b.objects[2];  // main.c.o
  ReadObj ro = readobj(obj);
  ASSERT_TRUE(ro.ok);
  const RoSection *rel = find_section(ro, GetParam().section);
  ASSERT_NE(rel, nullptr);
  std::string bytes = tesk_testing::read_file(obj);
  const std::size_t at = rel->offset + 8 * GetParam().entry + (GetParam().offset ? 0 : 4);
  ASSERT_LT(at + 4, bytes.size());
  if (GetParam().offset) {
    // The field starts two bytes before the end of its section.
    const RoSection *text = find_section(ro, ".text");
    const std::uint32_t off = static_cast<std::uint32_t>(text->size - 2);
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<char>(off >> (8 * i));
  } else {
    // Symbol index 200 of a table of a few dozen.
    bytes[at + 1] = static_cast<char>(200);
    bytes[at + 2] = 0;
    bytes[at + 3] = 0;
  }
  std::string bad = dir.write("bad.o", bytes);
  std::vector<std::string> in = {b.objects[0], b.objects[1], bad, b.archive};
  // Relocated whole, in short runs as big sections are, and on worker
  // threads: the same report each time.
  // With the window of 8, big sections are also worked in pieces.
  const std::size_t saved = elf_link_window_bytes, saved_split = elf_link_split_size;
  const unsigned int saved_threads = elf_link_worker_threads;
  for (std::size_t window : {saved, std::size_t{8}}) {
    std::string first;
    for (unsigned int threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << window << " " << threads);
      elf_link_window_bytes = window;
      elf_link_split_size = window == 8 ? 1 : saved_split;
      elf_link_worker_threads = threads;
      Linker l(Options{});
      testing::internal::CaptureStderr();
      bool ok = l.link(in, dir.file("out"));
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_FALSE(ok);
      EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
      EXPECT_NE(err.find("bad.o"), std::string::npos) << err;
      if (first.empty()) first = err;
      EXPECT_EQ(err, first);
    }
  }
  elf_link_window_bytes = saved;
  elf_link_split_size = saved_split;
  elf_link_worker_threads = saved_threads;
}

const Damage damages[] = {
    {"FieldPastEnd", ".rel.text", 0, true, "lies outside its section"},
    {"SymbolPastTable", ".rel.text", 2, false, "Malformed reloc detected for section .text"},
};
INSTANTIATE_TEST_SUITE_P(Faults, DamagedInput, ::testing::ValuesIn(damages),
                         [](const auto &p) { return std::string(p.param.label); });

INSTANTIATE_TEST_SUITE_P(Endians, StaticLink, ::testing::ValuesIn(targets),
                         [](const auto &p) { return std::string(p.param.emulator).substr(5); });

}  // namespace
