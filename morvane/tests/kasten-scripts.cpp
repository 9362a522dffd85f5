// Archive scripts end to end: every command, the order modules arrive in,
// comments and continued lines, syntax errors and the librarian's errors
// with the status 9 of a script that is not typed in.
#include <filesystem>

#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

RunResult script(const ScratchDir &dir, const std::string &text, const std::vector<std::string> &args = {"-M"}) {
  RunOptions opts;
  opts.stdin_text = text;
  opts.cwd = dir.path();
  return run_tool("kasten", args, opts);
}

std::vector<std::string> members(const std::string &archive_path) {
  return lines_of(tool(path_of("llvm-ar"), {"t", archive_path}));
}

struct Objects {
  ScratchDir dir;
  Objects() {
    for (const char *name : {"a", "b", "x", "y"})
      compile_c(dir, name, std::string("int f_") + name + "(void) { return 1; }\n", "mipsel-elf");
    archive(dir, "lib.a", {dir.file("x.o"), dir.file("y.o")});
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
      std::string n = e.path().filename().string();
      if (n.rfind("st", 0) == 0) names.push_back(n);
    }
    return names;
  }
};

TEST(KastenScripts, BuildingArchives) {
  Objects o;
  RunResult r = script(o.dir, "CREATE new.a\nADDMOD a.o b.o\nSAVE\nEND\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(members(o.dir.file("new.a")), (std::vector<std::string>{"a.o", "b.o"}));
  // Each name goes in front: two lines give the second first.
  script(o.dir, "create two.a\naddmod a.o\naddmod b.o\nsave\nend\n");
  EXPECT_EQ(members(o.dir.file("two.a")), (std::vector<std::string>{"b.o", "a.o"}));
  // Commas are optional.
  script(o.dir, "CREATE comma.a\nADDMOD a.o, b.o\nSAVE\n");
  EXPECT_EQ(members(o.dir.file("comma.a")), members(o.dir.file("new.a")));
  // ADDLIB with a list takes the listed members, the last first.
  script(o.dir, "CREATE lib2.a\nADDLIB lib.a (x.o, y.o)\nSAVE\n");
  EXPECT_EQ(members(o.dir.file("lib2.a")), (std::vector<std::string>{"x.o", "y.o"}));
  script(o.dir, "CREATE lib3.a\nADDLIB lib.a\nADDMOD a.o\nSAVE\n");
  EXPECT_EQ(members(o.dir.file("lib3.a")), (std::vector<std::string>{"a.o", "y.o", "x.o"}));
  // An archive given up for another is no output any more: it may be read.
  RunResult given_up = script(o.dir, "CREATE lib.a\nCREATE lib4.a\nADDLIB lib.a\nSAVE\n");
  EXPECT_EQ(given_up.status, 0) << given_up.err;
  EXPECT_EQ(members(o.dir.file("lib4.a")), (std::vector<std::string>{"y.o", "x.o"}));
  // The saved archive has a symbol index.
  RunResult s = run_tool("quilp", {"-s", o.dir.file("new.a")});
  EXPECT_TRUE(contains(s.out, "\nArchive index:\nf_a in a.o\nf_b in b.o\n")) << s.out;
  EXPECT_TRUE(o.leftovers().empty());
}

TEST(KastenScripts, EditingArchives) {
  Objects o;
  script(o.dir, "CREATE e.a\nADDMOD a.o b.o x.o\nSAVE\n");
  // OPEN keeps the archive's order; DELETE, REPLACE and CLEAR change it.
  RunResult d = script(o.dir, "OPEN e.a\nDELETE B.O\nSAVE\n");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(members(o.dir.file("e.a")), (std::vector<std::string>{"a.o", "x.o"}));
  tool("/bin/cp", {o.dir.file("y.o"), o.dir.file("x.o")});
  RunResult rp = script(o.dir, "OPEN e.a\nREPLACE x.o\nSAVE\n");
  EXPECT_EQ(rp.status, 0) << rp.err;
  EXPECT_EQ(members(o.dir.file("e.a")), (std::vector<std::string>{"a.o", "x.o"}));
  RunResult pr = run_tool("kasten", {"p", o.dir.file("e.a"), "x.o"});
  EXPECT_EQ(pr.out, read_bytes(o.dir.file("y.o")));
  // A module REPLACE cannot find is added at the end after a message.
  RunResult add = script(o.dir, "OPEN e.a\nREPLACE b.o\nSAVE\n");
  EXPECT_EQ(add.err, prog("kasten") + ": can't find module file b.o\n");
  EXPECT_EQ(members(o.dir.file("e.a")), (std::vector<std::string>{"a.o", "x.o", "b.o"}));
  script(o.dir, "OPEN e.a\nCLEAR\nADDMOD b.o\nSAVE\n");
  EXPECT_EQ(members(o.dir.file("e.a")), (std::vector<std::string>{"b.o"}));

  // EXTRACT writes the member here; LIST and DIRECTORY list.
  std::filesystem::remove(o.dir.file("x.o"));
  RunResult x = script(o.dir, "OPEN lib.a\nEXTRACT x.o\nEND\n");
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(std::filesystem::exists(o.dir.file("x.o")));
  RunResult l = script(o.dir, "OPEN lib.a\nLIST\nEND\n");
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.out.rfind("Current open archive is ", 0), 0u) << l.out;
  EXPECT_TRUE(contains(l.out, " x.o\n") && contains(l.out, " y.o\n")) << l.out;
  RunResult dir = script(o.dir, "DIRECTORY lib.a (y.o)\nVERBOSE\nDIRECTORY lib.a () listing.txt\n");
  EXPECT_EQ(dir.out, "y.o\n");
  const std::string listing = read_bytes(o.dir.file("listing.txt"));
  EXPECT_TRUE(contains(listing, "rw-r--r-- 0/0") && contains(listing, " x.o\n")) << listing;
  RunResult none = script(o.dir, "DIRECTORY lib.a (q.o)\n");
  EXPECT_EQ(none.err, "No entry q.o in archive.\n");

  // END without SAVE leaves nothing, and so does input without END.
  script(o.dir, "CREATE gone.a\nADDMOD a.o\nEND\n");
  script(o.dir, "CREATE gone.a\nADDMOD a.o\n");
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("gone.a")));
  EXPECT_TRUE(o.leftovers().empty());
}

TEST(KastenScripts, SyntaxCommentsAndContinuation) {
  Objects o;
  RunResult r = script(o.dir,
                       "* a comment line\n"
                       "; another\n"
                       "CREATE c.a ; trailing comment\n"
                       "ADDMOD a.o +\n"
                       "b.o\n"
                       "HELP\n"
                       "QUIT\n"
                       "Addmod x.o\n"
                       "OPEN\n"
                       "\n"
                       "FULLDIR\n"
                       "SAVE\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // A line is counted once its newline is read, continued lines included:
  // an error found at a line's end names the next line.
  EXPECT_EQ(r.out,
            "Syntax error in archive script, line 6\n"
            "Syntax error in archive script, line 7\n"
            "Syntax error in archive script, line 8\n"
            "Syntax error in archive script, line 10\n"
            "Syntax error in archive script, line 11\n");
  EXPECT_EQ(members(o.dir.file("c.a")), (std::vector<std::string>{"a.o", "b.o"}));
  // Characters outside every token are copied to standard output.
  RunResult tab = script(o.dir, "CREATE t.a\n\tADDMOD a.o\n+x\nSAVE\n");
  EXPECT_EQ(tab.out, "\t+Syntax error in archive script, line 3\n");
  EXPECT_EQ(members(o.dir.file("t.a")), (std::vector<std::string>{"a.o"}));
  // -M as a key letter runs a script too, whatever follows it.
  RunResult key = script(o.dir, "CREATE k.a\nADDMOD b.o\nSAVE\n", {"M", "ignored"});
  EXPECT_EQ(key.status, 0) << key.err;
  EXPECT_EQ(members(o.dir.file("k.a")), (std::vector<std::string>{"b.o"}));
}

TEST(KastenScripts, LibrarianErrorsEndTheScriptWithNine) {
  Objects o;
  const std::string p = prog("kasten");
  std::filesystem::create_directory(o.dir.file("adir"));
  struct Case {
    std::string text;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"DELETE a.o\n", p + ": no open output archive\n"},
      {"ADDMOD a.o\n", p + ": no open output archive\n"},
      {"REPLACE a.o\n", p + ": no open output archive\n"},
      {"LIST\n", p + ": no open output archive\n"},
      {"SAVE\n", p + ": no open output archive\n"},
      {"EXTRACT a.o\n", p + ": no open archive\n"},
      {"ADDLIB lib.a\n", p + ": no output archive specified yet\n"},
      {"OPEN missing.a\n", p + ": Can't open input archive missing.a\n"},
      {"OPEN a.o\n", p + ": file a.o is not an archive\n"},
      {"CREATE n.a\nADDMOD missing.o\n", p + ": can't open file missing.o\n"},
      {"CREATE n.a\nADDMOD a.o adir\n", p + ": can't open file adir\n"},
      {"CREATE n.a\nDELETE a.o\n", p + ": can't find module file a.o\n"},
      {"CREATE n.a\nADDLIB missing.a\n", p + ": missing.a: No such file or directory\n"},
      {"DIRECTORY missing.a\n", p + ": missing.a: No such file or directory\n"},
      {"CREATE nodir/n.a\n", p + ": Can't open output archive nodir/n.a\n"},
  };
  for (const Case &c : cases) {
    RunResult r = script(o.dir, c.text + "SAVE\nEND\n");
    EXPECT_EQ(r.status, 9) << c.text;
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_TRUE(ended_cleanly(r));
  }
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("n.a")));
  EXPECT_TRUE(o.leftovers().empty());
  // A member extracted (as a new file, or over a different one) while the
  // output is open, then a failure that ends the run: the member stays,
  // the output's temporary goes.
  for (const bool over_another : {false, true}) {
    std::filesystem::remove(o.dir.file("x.o"));
    if (over_another) std::filesystem::copy_file(o.dir.file("a.o"), o.dir.file("x.o"));
    RunResult r = script(o.dir, "OPEN lib.a\nEXTRACT x.o\nADDLIB a.o\nSAVE\nEND\n");
    EXPECT_EQ(r.status, 1) << over_another;
    EXPECT_EQ(r.err, p + ": a.o: File format not recognized\n") << over_another;
    EXPECT_EQ(read_bytes(o.dir.file("x.o")), run_tool("kasten", {"p", o.dir.file("lib.a"), "x.o"}).out);
    EXPECT_EQ(o.leftovers(), std::vector<std::string>{}) << over_another;
  }
  // EXTRACT of a module not there goes on.
  RunResult x = script(o.dir, "OPEN lib.a\nEXTRACT q.o\nEND\n");
  EXPECT_EQ(x.status, 0);
  EXPECT_EQ(x.err, p + ": can't find module file q.o\n");
  // A second CREATE gives up the first, unsaved.
  RunResult two = script(o.dir, "CREATE first.a\nADDMOD a.o\nCREATE second.a\nADDMOD b.o\nSAVE\n");
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_FALSE(std::filesystem::exists(o.dir.file("first.a")));
  EXPECT_EQ(members(o.dir.file("second.a")), (std::vector<std::string>{"b.o"}));
  EXPECT_TRUE(o.leftovers().empty());
}

}  // namespace
}  // namespace tools_test
