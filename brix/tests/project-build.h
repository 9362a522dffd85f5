// m68k programs for the debugger's board sessions, built as CMake builds a
// project: the sources live in PROJECT/src, each is compiled by its absolute
// path from the build directory PROJECT/build, some go into a static archive
// made with llvm-ar, and the objects and the archive are linked by the m68k
// test linker into PROJECT/build/prog.
#pragma once

#include <string>
#include <vector>

#include "testing/run.h"

namespace brix_test {

struct ProjectSource {
  std::string name;  // file name under src/ (".c" or ".cc")
  std::string text;
  bool in_archive = false;  // compiled into build/libparts.a
};

// The flags every source is compiled with at OPTIMIZATION ("-O0", "-O2").
// Position-independent code, because clang's m68k code for the arithmetic
// helpers it calls is otherwise an absolute call with a PC-relative
// relocation, which no linker can make right.  At -O2 tail calls stay
// calls: clang's m68k loops may branch on flags that a later move set, so
// the programs recurse instead of looping, and recursion must stay that.
inline std::vector<std::string> project_compile_flags(const std::string &optimization) {
  return {"--target=m68k-elf", optimization, "-ffreestanding", "-fno-builtin", "-fPIE",
          "-fno-asynchronous-unwind-tables", "-fno-optimize-sibling-calls", "-fno-exceptions",
          "-fno-rtti", "-g", "-gdwarf-2"};
}

// Builds SOURCES under DIR/PROJECT_NAME; the program's path, or "" with
// *MESSAGE saying why.
inline std::string build_project(const tesk_testing::ScratchDir &dir, const std::string &project_name,
                                 const std::vector<ProjectSource> &sources,
                                 const std::string &optimization, std::string *message) {
  using tesk_testing::run;
  const std::string project = dir.file(project_name);
  const std::string build = project + "/build";
  tesk_testing::RunResult made = run("/usr/bin/env", {"mkdir", "-p", project + "/src", build + "/obj"});
  if (made.status != 0) {
    *message = made.err;
    return "";
  }
  tesk_testing::RunOptions in_build;
  in_build.cwd = build;
  std::vector<std::string> link = {"-o", build + "/prog"};
  std::vector<std::string> archive = {"llvm-ar", "qc", build + "/libparts.a"};
  for (const ProjectSource &s : sources) {
    std::string source = dir.write(project_name + "/src/" + s.name, s.text);
    std::string object = "obj/" + s.name + ".o";
    bool cxx = s.name.size() > 3 && s.name.compare(s.name.size() - 3, 3, ".cc") == 0;
    std::vector<std::string> compile = {cxx ? "clang++" : "clang"};
    for (const std::string &flag : project_compile_flags(optimization))
      compile.push_back(flag);
    compile.insert(compile.end(), {"-c", source, "-o", object});
    tesk_testing::RunResult c = run("/usr/bin/env", compile, in_build);
    if (c.status != 0) {
      *message = s.name + ": " + c.err;
      return "";
    }
    (s.in_archive ? archive : link).push_back(build + "/" + object);
  }
  if (archive.size() > 3) {
    tesk_testing::RunResult a = run("/usr/bin/env", archive, in_build);
    if (a.status != 0) {
      *message = a.err;
      return "";
    }
    link.push_back(build + "/libparts.a");
  }
  tesk_testing::RunResult l = run(TESK_M68K_KELM, link, in_build);
  if (l.status != 0) {
    *message = l.err;
    return "";
  }
  return build + "/prog";
}

}  // namespace brix_test
