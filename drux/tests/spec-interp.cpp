// The driver's spec language, expanded with the passes recorded instead of run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "drux/tests/harness.h"

using drux_test::TestDriver;

namespace {

struct Case {
  const char *spec;
  std::vector<std::string> args;  // switches on the command line
  const char *input;
  const char *expected;           // the commands run, one line per run
};

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    TestDriver t;
    ASSERT_EQ(t.start(c.args), -1) << c.spec;
    t.input(c.input);
    EXPECT_EQ(t.expand(c.spec), 0) << c.spec;
    EXPECT_EQ(t.spawner.runs(), c.expected) << "spec: " << c.spec;
  }
}

}  // namespace

TEST(DruxSpec, TextBecomesArguments) {
  run_cases({
      {"a b\tc ", {}, "x.c", "a b c\n"},
      {"a  b\nc d\n", {}, "x.c", "a b\nc d\n"},
      // The end of the text does not end the last argument: it is dropped.
      {"a b", {}, "x.c", "a\n"},
      {"a", {}, "x.c", ""},
      {"a\\ b c ", {}, "x.c", "a b c\n"},
      {"a %% b %%c ", {}, "x.c", "a %b %c\n"},
      // A "|" without -pipe is dropped and the line runs by itself.
      {"a |\nb ", {}, "x.c", "a\nb\n"},
      {"a |\nb ", {"-pipe"}, "x.c", "a | b\n"},
      {"a|b c ", {}, "x.c", "a |b c\n"},
      // %| stands for standard input only after a "|".
      {"a %| |\nb %| ", {"-pipe"}, "x.c", "a | b -\n"},
      {"a %| ", {}, "x.c", "a\n"},
  });
}

TEST(DruxSpec, InputNames) {
  run_cases({
      {"p %i %b %B %b.o ", {}, "dir/name.ext.c", "p dir/name.ext.c name.ext name.ext.c name.ext.o\n"},
      {"p %b %B ", {}, ".hidden", "p .hidden .hidden\n"},
      {"p %b%O ", {}, "sub/x", "p x.o\n"},
  });
}

TEST(DruxSpec, ConditionalGroups) {
  run_cases({
      {"p %{v} %{!v:nov} %{q:yes} ", {"-v"}, "x.c", "p -v\n"},
      {"p %{v} %{!v:nov} ", {}, "x.c", "p nov\n"},
      {"p %{q|r:qr} %{!q:%{!r:none}} ", {"-r"}, "x.c", "p qr\n"},
      {"p %{q|r:qr} %{!q:%{!r:none}} ", {}, "x.c", "p none\n"},
      // Suffix members test the input's suffix.
      {"p %{.c:isc} %{!.c:notc} %{.s:iss} ", {}, "x.c", "p isc\n"},
      {"p %{.c:isc} %{!.c:notc} ", {}, "x.s", "p notc\n"},
      // A switch with its argument; "^" glues the argument on.
      {"p %{o*} %{^o*} ", {"-o", "out"}, "x.c", "p -o out -oout\n"},
      {"p %{I*} ", {"-Ia", "-Ib"}, "x.c", "p -Ia -Ib\n"},
      // Ordered output keeps the command-line order across the members.
      {"p %{D*&U*&A*} ", {"-Dx", "-Uy", "-Az", "-Dw"}, "x.c", "p -Dx -Uy -Az -Dw\n"},
      {"p %{D*} %{U*} ", {"-Dx", "-Uy", "-Dw"}, "x.c", "p -Dx -Dw -Uy\n"},
      // "|" outputs "-" when the condition fails.
      {"p %{|!pipe:file} ", {"-pipe"}, "x.c", "p -\n"},
      {"p %{|!pipe:file} ", {}, "x.c", "p file\n"},
      // %* stands for the rest of the switch name; its arguments follow.
      {"p %{mv*:-mv%*} ", {"-mv850e"}, "x.c", "p -mv850e\n"},
      {"p %{W*:w%*} ", {"-Wall", "-Wextra"}, "x.c", "p wall wextra\n"},
      {"p %{o*:%.d%*} ", {"-o", "dir.x/obj.o"}, "x.c", "p dir.x/obj.d\n"},
      {"p %{o*:%.d%*} ", {"-o", "dir.x/obj"}, "x.c", "p dir.x/obj.d\n"},
      {"p %{o*:-MQ %*} ", {"-o", "o.o"}, "x.c", "p -MQ o.o\n"},
      // "&" joins members that each need their own body.
      {"p %{a&b} ", {"-b", "-a"}, "x.c", "p -b -a\n"},
      // Nested groups.
      {"p %{q:%{r:both}%{!r:only-q}} ", {"-q"}, "x.c", "p only-q\n"},
      {"p %{q:%{r:both}%{!r:only-q}} ", {"-q", "-r"}, "x.c", "p both\n"},
  });
}

TEST(DruxSpec, RemovedSwitchesAreNotOutputOrExported) {
  TestDriver t;
  ASSERT_EQ(t.start({"-Dx", "-Uy"}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p %{<D*} %{D*} %{U*} \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "p -Uy\n");
  // A removed switch leaves only its separating blank.
  EXPECT_EQ(t.spawner.spawned.at(0).collect_options, " '-Uy'");
  EXPECT_EQ(t.expand("q %{Dx:still} \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "p -Uy\nq\n");
}

TEST(DruxSpec, Liveness) {
  run_cases({
      // Only the last optimisation switch is live; a member of one letter
      // and "*" still passes every one.
      {"p %{O2:two} %{O0:zero} %{O*:o%*} ", {"-O2", "-O0"}, "x.c", "p zero o0\n"},
      {"p %{O*} ", {"-O2", "-O0"}, "x.c", "p -O2 -O0\n"},
      {"p %{fno-x} %{fx} ", {"-fno-x", "-fx"}, "x.c", "p -fx\n"},
      {"p %{fno-x} %{fx} ", {"-fx", "-fno-x"}, "x.c", "p -fno-x\n"},
      {"p %{Wno-y} %{Wy} %{mno-z} %{mz} ", {"-Wno-y", "-Wy", "-mz", "-mno-z"}, "x.c", "p -Wy -mno-z\n"},
      // A one-letter prefix passes even a cancelled switch.
      {"p %{f*} ", {"-fno-x", "-fx"}, "x.c", "p -fno-x -fx\n"},
  });
}

TEST(DruxSpec, NamedSpecsAndOneLetterEscapes) {
  TestDriver t;
  ASSERT_EQ(t.start({}), -1);
  t.input("x.c");
  for (auto [name, value] : std::vector<std::pair<const char *, const char *>>{
           {"asm", "A"}, {"asm_final", "F"}, {"vennet1", "V1"}, {"vennet1plus", "V2"},
           {"link", "LK"}, {"lib", "LB"}, {"libdrux", "LD"}, {"startfile", "SF"},
           {"endfile", "EF"}, {"prexa", "CP"}, {"mine", "M%(mine2)"}, {"mine2", "2"}})
    t.d.spec_set_value(name, value);
  EXPECT_EQ(t.expand("p %a %A %1 %2 %l %L %G %S %E %C %(mine) %(unknown) x%(mine)x \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "p A F V1 V2 LK LB LD SF EF CP M2 xM2x\n");
}

TEST(DruxSpec, PredefinesAndObsoleteBracket) {
  TestDriver t;
  ASSERT_EQ(t.start({}), -1);
  t.input("x.c");
  t.d.spec_set_value("predefines", "-Dmc68000 -D__embedded__ -Dx_y -D_lower -D_Upper=1 -Asystem=embedded -Ufoo");
  EXPECT_EQ(t.expand("p %p \n"), 0);
  EXPECT_EQ(t.expand("p %P \n"), 0);
  EXPECT_EQ(t.spawner.runs(),
            "p -Dmc68000 -D__embedded__ -Dx_y -D_lower -D_Upper=1\n"
            "p -D__mc68000__ -D__embedded__ -D__x_y_ -D__lower__ -D_Upper=1 -D__mc68000 -D__x_y "
            "-D__lower -Asystem=embedded\n");
  t.d.spec_set_value("old", "-Dfoo -Dbar=2 -Ix");
  EXPECT_EQ(t.expand("p %[old] \n"), 0);
  EXPECT_EQ(t.spawner.runs().substr(t.spawner.runs().rfind("p ")), "p -D__foo__ -D__bar__=2 -Ix\n");
  EXPECT_NE(t.err.text().find("m68k-drux: warning: use of obsolete %[ operator in specs\n"),
            std::string::npos);
}

TEST(DruxSpec, VersionNumbers) {
  for (auto [version, expected] : std::vector<std::pair<const char *, const char *>>{
           {"4.5.6", "p 4 5 6\n"}, {"3.2", "p 3 2 0\n"}, {"x-10.22.7-pre", "p 10 22 7\n"}}) {
    TestDriver t;
    ASSERT_EQ(t.start({"-V", version}), -1);
    t.input("x.c");
    EXPECT_EQ(t.expand("p %v1 %v2 %v3 \n"), 0);
    EXPECT_EQ(t.spawner.runs(), expected) << version;
  }
}

TEST(DruxSpec, OptionListsAndLinkerOptionsOnce) {
  TestDriver t;
  ASSERT_EQ(t.start({"-Wa,-x,,y", "-Wp,-P"}), -1);
  t.input("x.c");
  // The empty piece is an option of its own, which makes no argument.
  ASSERT_EQ(t.d.assembler_options.size(), 3u);
  EXPECT_STREQ(t.d.assembler_options.at(1), "");
  EXPECT_EQ(t.expand("as %Y \npp %Z \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "as -x y\npp -P\n");
  // %x adds once; the second time it ends the text that holds it.
  EXPECT_EQ(t.expand("%x{-lm} %x{-lk} l %X \n"), 0);
  EXPECT_EQ(t.expand("l %X %x{-lm} never \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "as -x y\npp -P\nl -lm -lk\nl -lm -lk\n");
}

TEST(DruxSpec, MessagesAndFailures) {
  TestDriver t;
  ASSERT_EQ(t.start({}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p \n%nhello there\nq %eno good\nr \n"), -1);
  EXPECT_EQ(t.spawner.runs(), "p\n");
  EXPECT_EQ(t.err.text(), "hello there\nm68k-drux: no good\n");
  EXPECT_EQ(t.expand("p %q %* \n"), 0);
  EXPECT_EQ(t.err.text(),
            "hello there\nm68k-drux: no good\n"
            "m68k-drux: spec failure: unrecognized spec option 'q'\n"
            "m68k-drux: spec failure: '%*' has not been initialized by pattern match\n");
  EXPECT_EQ(t.expand("p %"), 1001);
  EXPECT_NE(t.err.text().find("invalid specification!  Bug in cc"), std::string::npos);
  EXPECT_EQ(t.expand("p %{a:b \n"), 1001);
  EXPECT_NE(t.err.text().find("mismatched braces in specs"), std::string::npos);
}

TEST(DruxSpec, MalformedConstructsAreFatal) {
  for (const char *spec : {"%W", "%x", "%x{a", "%(name", "%[name", "%v4", "%{!a}", "%{a|b}",
                           "%{|.c:x}", "%{<!a:x}", "%{.c}", "%{a", "%g.s%Ox"}) {
    TestDriver t;
    ASSERT_EQ(t.start({}), -1);
    t.input("x.c");
    EXPECT_EQ(t.expand(spec), 1001) << spec;
    EXPECT_NE(t.err.text().find("m68k-drux: "), std::string::npos) << spec;
  }
}

TEST(DruxSpec, SelfReferenceStopsWithAMessage) {
  TestDriver t;
  ASSERT_EQ(t.start({}), -1);
  t.input("x.c");
  t.d.spec_set_value("loop", "a %(loop)");
  EXPECT_EQ(t.expand("p %(loop) \n"), 1001);
  EXPECT_EQ(t.err.text(), "m68k-drux: specs nested more than 200 deep; a spec probably names itself\n");
  EXPECT_TRUE(t.spawner.spawned.empty());
}

TEST(DruxSpec, CommandFailureStopsTheSpec) {
  TestDriver t;
  t.spawner.statuses["p"] = 2 << 8;
  ASSERT_EQ(t.start({}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p \nq \n"), -1);
  EXPECT_EQ(t.spawner.runs(), "p\n");
  EXPECT_EQ(t.d.greatest_status, 2);
}

TEST(DruxSpec, TemporaryNames) {
  TestDriver t;
  ASSERT_EQ(t.start({}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p %g.s %g.s %u.s %U.s %u.s %g.i %g%O %j \n"), 0);
  auto a = t.spawner.spawned.at(0).argv;
  ASSERT_EQ(a.size(), 9u);
  EXPECT_EQ(a[1], a[2]);  // %g is shared
  EXPECT_NE(a[3], a[1]);  // %u is new
  EXPECT_EQ(a[4], a[3]);  // %U repeats the last %u
  EXPECT_NE(a[5], a[3]);
  EXPECT_NE(a[6], a[1]);
  EXPECT_EQ(a[6].substr(a[6].size() - 2), ".i");
  EXPECT_EQ(a[7].substr(a[7].size() - 2), ".o");
  EXPECT_EQ(a[8], "/dev/null");
  const std::string dir = drux_test::test_tmpdir() + "/cc";
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(a[i].compare(0, dir.size(), dir), 0) << a[i];
    struct stat st {};
    ASSERT_EQ(stat(a[i].c_str(), &st), 0) << a[i];
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The same %g name serves the next input; all are deleted at the end.
  t.input("y.c");
  EXPECT_EQ(t.expand("q %g.s \n"), 0);
  EXPECT_EQ(t.spawner.spawned.at(1).argv.at(1), a[1]);
  drux::temp_delete_all();
  for (int i = 1; i <= 7; ++i) EXPECT_NE(access(a[i].c_str(), F_OK), 0) << a[i];
}

TEST(DruxSpec, SaveTempsNames) {
  std::string dir = drux_test::test_tmpdir() + "/save";
  mkdir(dir.c_str(), 0700);
  char *here = getcwd(nullptr, 0);
  std::string cwd = here;
  free(here);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::ofstream("a.i") << "x";
  TestDriver t;
  ASSERT_EQ(t.start({"-save-temps"}), -1);
  t.input("a.c");
  EXPECT_EQ(t.expand("p %g.i %g.s %u.o %j \n"), 0);
  t.input("a.i");
  EXPECT_EQ(t.expand("q %g.i %g.s \n"), 0);
  auto p = t.spawner.spawned.at(0).argv;
  EXPECT_EQ(p, (std::vector<std::string>{"p", "a.i", "a.s", "a.o", "a"}));
  auto q = t.spawner.spawned.at(1).argv;
  // An input that would be its own output gets a temporary name instead.
  EXPECT_NE(q.at(1), "a.i");
  EXPECT_EQ(q.at(2), "a.s");
  drux::temp_delete_all();
  EXPECT_EQ(access("a.i", F_OK), 0);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(DruxSpec, DeleteOutputAndLibraryFlags) {
  std::string dir = drux_test::test_tmpdir() + "/lib";
  mkdir(dir.c_str(), 0700);
  std::ofstream(dir + "/crt0.o") << "";
  TestDriver t;
  ASSERT_EQ(t.start({"-B", dir}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p %ssome.o %scrt0.o %w%b.out %o \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "p some.o " + dir + "/crt0.o x.out x.out\n");
  EXPECT_EQ(t.d.outfiles.at(0), std::string("x.out"));
  // %d marks the argument for deletion at the end of the run.
  std::string victim = dir + "/victim";
  std::ofstream(victim) << "";
  EXPECT_EQ(t.expand(("p %d" + victim + " \n").c_str()), 0);
  drux::temp_delete_all();
  EXPECT_NE(access(victim.c_str(), F_OK), 0);
}

TEST(DruxSpec, WGroupMarksItsLastArgumentForFailure) {
  std::string dir = drux_test::test_tmpdir() + "/wgroup";
  mkdir(dir.c_str(), 0700);
  std::string out = dir + "/out.o";
  TestDriver t;
  ASSERT_EQ(t.start({"-o", out}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p %W{o*} \n"), 0);
  EXPECT_EQ(t.spawner.runs(), "p -o " + out + "\n");
  std::ofstream(out) << "partial";  // what the failed pass left
  drux::temp_delete_failure_files();
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  drux::temp_clear_failure_queue();
}

// A group whose newline runs the line before it: the arguments it leaves
// behind are none, and nothing is marked (the last one was read from an
// empty list).
TEST(DruxSpec, WGroupThatRunsTheLineMarksNothing) {
  TestDriver t;
  ASSERT_EQ(t.start({"-v"}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p %W{v:\n}"), 0);
  EXPECT_EQ(t.spawner.runs(), "p\n");
  drux::temp_clear_failure_queue();
}

TEST(DruxSpec, IncludeAndLibraryDirectories) {
  std::string dir = drux_test::test_tmpdir() + "/inc";
  mkdir(dir.c_str(), 0700);
  mkdir((dir + "/m68k-unknown-elf").c_str(), 0700);
  mkdir((dir + "/m68k-unknown-elf/1.0").c_str(), 0700);
  mkdir((dir + "/m68k-unknown-elf/1.0/m68000").c_str(), 0700);
  setenv("DRUX_EXEC_PREFIX", "/nowhere/lib/drux-lib/", 1);
  TestDriver t;
  ASSERT_EQ(t.start({"-B" + dir, "-m68000"}), -1);
  unsetenv("DRUX_EXEC_PREFIX");
  t.input("x.c");
  EXPECT_EQ(t.expand("p %I \n"), 0);
  EXPECT_EQ(t.expand("l %D \n"), 0);
  EXPECT_EQ(t.expand("m x%M \n"), 0);
  EXPECT_EQ(t.spawner.runs(),
            "p -iprefix /nowhere/lib/drux-lib/m68k-unknown-elf/1.0/ -isystem " + dir + "/include\n"
            "l -L" + dir + "/m68k-unknown-elf/1.0/m68000 -L" + dir + "/m68k-unknown-elf/1.0 -L" +
                dir + "\n"
            "m x_m68000\n");
}

TEST(DruxSpec, ExportedSwitchesAreQuotedForTheShell) {
  TestDriver t;
  ASSERT_EQ(t.start({"-o", "it's", "-v", "+eplus"}), -1);
  t.input("x.c");
  EXPECT_EQ(t.expand("p \n"), 0);
  EXPECT_EQ(t.spawner.spawned.at(0).collect_options, "'-o' 'it'\\''s' '-v' '-+eplus'");
}

TEST(DruxSpec, EveryNamedSwitchIsValidated) {
  TestDriver t;
  EXPECT_EQ(t.start({"-ansi", "-O2", "-mv850e", "-Q", "-nonsense", "-fstrict", "-Bx/", "-save-temps"}), -1);
  EXPECT_EQ(t.err.text(), "m68k-drux: unrecognized option `-nonsense'\n");
}
