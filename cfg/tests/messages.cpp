// Every failure of a run, in both languages: the message on standard error,
// exit status 1, and no generated file left behind.
#include <gtest/gtest.h>

#include "cfg/tests/e2e-support.h"

using namespace fuwari_test;

namespace {

// Both openings end in the two blanks that indent the reason, so an expected text is the opening
// followed directly by the reason.
const std::string failEn = "Program failed in its process by following reason.\n  ";
const std::string failJa = "プログラムは致命的なエラーにより中断されました.\n  ";
// A parse error produces two parts: a line with the source position, then this general reason.
// Failures found outside the parsing of a call, such as a gap in the IDs, have only the opening
// and their own reason.
const std::string abortEn = failEn + "The configuration process was aborted due to occurence of parse error\n";
const std::string abortJa = failJa + "構文解析に失敗したため処理を中断します\n";

struct Case {
  const char *name;
  // When it is empty, the directory starts empty and has to be empty afterwards too.
  std::string input;  // written to x.cfg when not empty
  std::vector<std::string> args;
  std::string english;
  std::string japanese;  // empty: checked in English only
};

const Case cases[] = {
    {"unknown option", "", {"-zz"}, failEn + "Unknown option [-zz] found.\n",
     failJa + "不明なオプションが指定された : -zz\n"},
    {"unknown option with a value", "", {"-zz", "1"}, failEn + "Unknown option [-zz \"1\"] found.\n", ""},
    {"dump without a file name", "", {"-obj"}, failEn + "-obj should have just ONE filename, but [-obj] was given.\n",
     failJa + "-objオプションに指定できるファイルは 1 つのみ : [-obj] が指定された\n"},
    // A word after an option is its value: an input after a flag is not
    // taken as an input, and the run says so.
    {"input after a flag", "TCP_CRE_REP(A, {0, {0, 1}});\n", {"-z", "x.cfg"},
     failEn + "Unknown option [-z \"x.cfg\"] found.\n", failJa + "不明なオプションが指定された : -z \"x.cfg\"\n"},
    {"input after a parser flag", "TCP_CRE_REP(A, {0, {0, 1}});\n", {"-iapi", "x.cfg", "--through", "y"},
     failEn + "Unknown option [--through \"y\" -iapi \"x.cfg\"] found.\n", ""},
    {"input after a file name", "TCP_CRE_REP(A, {0, {0, 1}});\n", {"-cfg=out.c", "x.cfg"},
     failEn + "-cfg should have just ONE filename, but [-cfg \"out.c\" \"x.cfg\"] was given.\n",
     failJa + "-cfgオプションに指定できるファイルは 1 つのみ : [-cfg \"out.c\" \"x.cfg\"] が指定された\n"},
    {"missing file", "", {"missing.cfg"}, failEn + "File operation failure : [missing.cfg]\n",
     failJa + "ファイル操作に失敗しました [missing.cfg]\n"},
    {"syntax error", "TCP_CRE_REP(REP1, { 0, { 0, 7 });\n", {"x.cfg"},
     "x.cfg:1:[Error] Token [)] should be replaced by [}]\n" + abortEn,
     "x.cfg:1:[エラー] 字句[)]は[}]であるべきです\n" + abortJa},
    {"location from line markers", "# 1 \"app.cfg\"\n\n# 7 \"net.cfg\" 1\nTCP_CRE_CEP(C, { 0, b, 1, b, 1 });\n",
     {"x.cfg"}, "net.cfg:7:[Error] Token [)] should be replaced by [}]\n" + abortEn, ""},
    {"duplicate name", "TCP_CRE_REP(A, {0, {0, 1}});\nTCP_CRE_REP(A, {0, {0, 2}});\n", {"x.cfg"},
     "x.cfg:2:[Error] Identifier A is already used.\n" + abortEn,
     "x.cfg:2:[エラー] 識別名Aはすでに利用されています\n" + abortJa},
    {"duplicate number", "UDP_CRE_CEP(1, {0, {0, 1}, 0});\nUDP_CRE_CEP(01, {0, {0, 2}, 0});\n", {"x.cfg"},
     failEn + "Discontinuous udp_create_cep ID assignment occured\n",
     failJa + "不連続なオブジェクト ID (udp_create_cep)\n"},
    {"discontinuous", "TCP_CRE_REP(5, {0, {0, 1}});\n", {"x.cfg"},
     failEn + "Discontinuous tcp_create_rep ID assignment occured\n",
     failJa + "不連続なオブジェクト ID (tcp_create_rep)\n"},
    {"shared name leaves a gap",
     "TCP_CRE_REP(A, {0, {0, 1}});\nTCP_CRE_REP(B, {0, {0, 2}});\nTCP_CRE_REP(X, {0, {0, 3}});\n"
     "UDP_CRE_CEP(X, {0, {0, 4}, 0});\n",
     {"x.cfg"}, failEn + "Discontinuous udp_create_cep ID assignment occured\n", ""},
    {"unsuitable identifier", "TCP_CRE_REP(\"x\", {0, {0, 1}});\n", {"x.cfg"},
     "x.cfg:1:[Error] Given token(\"x\") is not suitable for an object identifier.\n" + abortEn,
     "x.cfg:1:[エラー] オブジェクトの識別名として利用できない字句(\"x\")が指定されました\n" + abortJa},
    {"ID zero", "UDP_CRE_CEP(0, {0, {0, 1}, 0});\n", {"x.cfg"},
     "x.cfg:1:[Error] Cannot assign an ID number less or equal to 0.\n" + abortEn,
     "x.cfg:1:[エラー] 0以下のID番号を設定することはできません\n" + abortJa},
    {"unregistered api", "FOO(1);\n", {"x.cfg"},
     "x.cfg:1:[Error] Static API [FOO] is not registered in the configurator\n" + abortEn,
     "x.cfg:1:[エラー] 静的API[FOO]は未登録です\n" + abortJa},
    {"missing semicolon", "TCP_CRE_REP(A, {0, {0, 1}})\nTCP_CRE_REP(B, {0, {0, 2}});\n", {"x.cfg"},
     "<The following error must be occured by lack of ';' at the end of previous line>\n"
     "x.cfg:2:[Error] Token [TCP_CRE_REP] should be replaced by [;]\n" +
         abortEn,
     "<次のエラーは直前行の';'忘れによる可能性が高いです>\n"
     "x.cfg:2:[エラー] 字句[TCP_CRE_REP]は[;]であるべきです\n" +
         abortJa},
    {"include directive", "TCP_CRE_REP(A, {0, {0, 1}});\n#include <x.h>\n", {"x.cfg"},
     "x.cfg:2: Configurator found 'include' directive\nKernel configuration file must be preprocessed.\n" + failEn +
         "Illegal kernel configuration file\n",
     "x.cfg:2: #includeディレクティブを発見しました\n カーネル構成ファイルはCプリプロセッサを通過させる必要があります\n" +
         failJa + "不正なカーネル構成ファイル\n"},
    {"include without literal", "INCLUDE(a.h);\n", {"x.cfg"},
     "x.cfg:1:[Error] Parse error on reading [a]\n" + abortEn, ""},
    {"include without delimiters", "INCLUDE(\"a.h\");\n", {"x.cfg"},
     "x.cfg:1:[Error] An include filename must be enclosed with \"...\" or <...>\n" + abortEn,
     "x.cfg:1:[エラー] ファイル名は \"...\" か <...> の形でなければなりません\n" + abortJa},
    {"single-quoted include", "INCLUDE('<a.h>');\n", {"x.cfg"},
     "x.cfg:1:[Error] An include filename must be enclosed with \"...\" or <...>\n" + abortEn, ""},
    {"integer too large", "TCP_CRE_REP(A, {0, {0, 4294967296}});\n", {"x.cfg"},
     "x.cfg:1:[Error] Integer literal [4294967296] does not fit in 32 bits.\n" + abortEn,
     "x.cfg:1:[エラー] 整数リテラル[4294967296]は32ビットに収まりません\n" + abortJa},
    {"unterminated literal", "INCLUDE(\"abc);\n", {"x.cfg"},
     "x.cfg:2:[Error] Unterminated string literal appeared.\n" + abortEn, ""},
    {"unterminated comment", "TCP_CRE_REP(A, {0, {0, 1}});\n/* open\n", {"x.cfg"},
     failEn + "Unterminated comment appeared.\n", ""},
    {"too few parameters", "TCP_CRE_CEP(C, {0, b});\n", {"x.cfg"},
     "x.cfg:1:[Error] Too few parameters\n" + abortEn, "x.cfg:1:[エラー] パラメータの数が少なすぎます\n" + abortJa},
    {"unbalanced bracket", "TCP_CRE_REP(A, {0, {0, 1)}});\n", {"x.cfg"},
     "x.cfg:1:[Error] ')' appeared before '('.\n" + abortEn, ""},
    {"illegal escape", "INCLUDE(\"\\q\");\n", {"x.cfg"}, "x.cfg:1:[Error] Illegal escape sequence [\\q]\n" + abortEn,
     "x.cfg:1:[エラー] エスケープシーケンス[\\q]は不正です\n" + abortJa},
    {"end of input inside a call", "TCP_CRE_REP(A, {0, {0", {"x.cfg"},
     "x.cfg:1:[Error] Parse error on reading [<End of stream>]\n" + abortEn, ""},
    {"two file names", "TCP_CRE_REP(A, {0, {0, 1}});\n", {"x.cfg", "-fuwari_cfg", "a.c", "b.c"},
     failEn + "-fuwari_cfg should have just ONE filename, but [-fuwari_cfg \"a.c\" \"b.c\"] was given.\n",
     failJa + "-fuwari_cfgオプションに指定できるファイルは 1 つのみ : [-fuwari_cfg \"a.c\" \"b.c\"] が指定された\n"},
    {"no file name", "", {"-fuwari_kern_cfg="},
     failEn + "-fuwari_kern_cfg should have just ONE filename, but [-fuwari_kern_cfg] was given.\n", ""},
    {"file name in two spellings", "", {"-kern=a.cfg", "--fuwari_kern_cfg=b.cfg"},
     failEn + "-kern should have just ONE filename, but [-kern \"a.cfg\" --fuwari_kern_cfg \"b.cfg\"] was given.\n",
     ""},
    {"empty file name", "", {"-fuwari_id=\"\""}, failEn + "-fuwari_id has illegal filename.\n",
     failJa + "-fuwari_idオプションに渡されたファイル名は不正\n"},
    {"unwritable file", "TCP_CRE_REP(A, {0, {0, 1}});\n", {"x.cfg", "-fuwari_cfg=nodir/out.c"},
     failEn + "File could not open [nodir/out.c]\n", failJa + "ファイルが開けない [nodir/out.c]\n"},
};

}  // namespace

TEST(Messages, EveryFailureInBothLanguages) {
  for (const Case &c : cases) {
    for (int japanese = 0; japanese < 2; ++japanese) {
      const std::string &expected = japanese ? c.japanese : c.english;
      // A case without a Japanese text runs once, in English.
      if (expected.empty()) continue;
      // Each run has its own directory, so a file left by one case cannot hide or cause a failure
      // in the next.
      tesk_testing::ScratchDir dir;
      // The expected contents after the run are what was there before it, which catches both
      // generated files and leftovers under other names.
      std::set<std::string> before;
      if (!c.input.empty()) {
        dir.write("x.cfg", c.input);
        before.insert("x.cfg");
      }
      // A copy, because the table is constant and the language option is added for one of the two
      // runs only.
      std::vector<std::string> args = c.args;
      if (japanese) args.push_back("-lj");  // last: a word after an option is its value
      Outcome o = runCfg(dir, args);
      SCOPED_TRACE(std::string(c.name) + (japanese ? " (Japanese)" : ""));
      // These are EXPECT checks, so one wrong case does not keep the rest of the table from being
      // run and reported.
      EXPECT_EQ(1, o.result.status);
      EXPECT_TEXT(expected, o.result.err);
      // Messages belong on standard error alone. Text on standard output would break a caller that
      // uses it for the configuration passed through.
      EXPECT_EQ("", o.result.out);
      EXPECT_EQ(before, o.files);
    }
  }
}

TEST(Messages, FailedRunLeavesEarlierFilesAlone) {
  tesk_testing::ScratchDir dir;
  dir.write("fuwari_id.h", "old id");
  dir.write("fuwari_cfg.c", "old cfg");
  // Two reception points need the IDs 1 and 2, so the explicit 7 leaves a gap. The text itself
  // parses, which makes the run fail late, after the parser has accepted both calls.
  dir.write("x.cfg", "TCP_CRE_REP(A, {0, {0, 1}});\nTCP_CRE_REP(7, {0, {0, 1}});\n");
  Outcome o = runCfg(dir, {"x.cfg"});
  EXPECT_EQ(1, o.result.status);
  // The old contents are compared, not just the names: a run that opened its outputs for writing
  // too early would leave the files there but empty.
  EXPECT_EQ("old id", tesk_testing::read_file(dir.file("fuwari_id.h")));
  EXPECT_EQ("old cfg", tesk_testing::read_file(dir.file("fuwari_cfg.c")));
  // The set also shows that the third output, fuwari_kern.cfg, was not created. The extra
  // parentheses keep the macro from splitting its argument at the commas inside the braces.
  EXPECT_EQ((std::set<std::string>{"fuwari_id.h", "fuwari_cfg.c", "x.cfg"}), o.files);

  // A file that cannot be written fails the run before any file changes.
  o = runCfg(dir, {"-s", "/dev/null", "-fuwari_kern_cfg=nodir/k.cfg"});
  // The empty input from /dev/null is a valid configuration, so the output path is the sole cause
  // of the failure. The other two outputs have their default names and could be written, yet they
  // must keep the old contents: all outputs have to be known to be writable before the first is
  // replaced.
  EXPECT_EQ(1, o.result.status);
  EXPECT_EQ("old id", tesk_testing::read_file(dir.file("fuwari_id.h")));
  // The set is unchanged from the first run, so nothing half written for the two good outputs
  // stays behind either.
  EXPECT_EQ((std::set<std::string>{"fuwari_id.h", "fuwari_cfg.c", "x.cfg"}), o.files);
}
