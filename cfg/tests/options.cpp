// The configurator's options and what each run writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cfg/tests/e2e-support.h"
#include "testing/devices.h"

using namespace fuwari_test;
using tesk_testing::read_file;

namespace {

// Printed on standard output by the help and by -v, but not by an ordinary run.
const std::string banner = "--- TCP/IP Protocol Stack Configurator ver 1.1 (for Rinzo rel 1.4) ---\n";
// The help is kept in pieces because it reaches two streams: this one, the core's and the
// generator's go to standard output, the parser's to standard error.
const std::string globalHelp =
    "Global option\n -lj, --japanese : Use Japanese as default language\n"
    " -le, --english  : Use English as default language\n -v,  --verbose  : Verbose Message\n";
const std::string coreHelp =
    "  -obj, --dump-object=filename : Dump the object tree into file specified\n"
    "  -ao, --assign-order=order    : Specify the order of automatic ID assignment\n"
    "    You can use three terms below as ordering rule.\n"
    "      alphabetic (in alphabetic order)\n"
    "      fcfs       (in arrival order [as default])\n"
    "      reverse    (reverse the order)\n";
const std::string generatorHelp =
    "FUWARI configuration file generator\n"
    "  -id,  --fuwari_id      =filename : Specify the name of ID assignment file\n"
    "  -cfg, --fuwari_cfg     =filename : Specify the name of FUWARI configuration file\n"
    "  -kern,--fuwari_kern_cfg=filename : Specify the name of FUWARI kernel configuration file\n"
    "  -z,   --nonzero                 : Do not output __EMPTY_LABEL macro and related definitions\n";
const std::string parserHelp =
    "Static API parser\n"
    "  -s, --source=filename     : Specify the source file\n"
    "  -idir ,--ignore-directive : Ignore directives\n"
    "  -iapi ,--ignore-api       : Ignore unknown static api\n"
    "  -t, --through             : Get unprocessed APIs through\n"
    "  --print-api               : Show registered static api list\n";

// Head and foot together are the whole ID file of a configuration without names. The definitions
// go between them.
const std::string idHead = "#ifndef _FUWARI_ID_H_\n#define _FUWARI_ID_H_\n\n";
const std::string idFoot = "\n#endif\t/* of _FUWARI_ID_H_*/\n";
// This definition comes before the tables that use the macro, and -z leaves it out. It gives an
// empty table one element, since standard C has no arrays of length zero.
const std::string emptyLabel =
    "#ifndef __EMPTY_LABEL\n#define __EMPTY_LABEL(x,y)\tx y[1]\n#endif\t/* of #ifndef __EMPTY_LABEL */\n\n";
// The same text as the empty branch of FuwariCfg::writeTcpRepTable, so the two have to change
// together.
const std::string emptyRep =
    "#define TNUM_TCP_CREPID\t0\n\nconst ID tmax_tcp_crepid = (TMIN_TCP_CREPID + TNUM_TCP_CREPID - 1);\n\n"
    "__EMPTY_LABEL(T_TCP_CREP,tcp_crep);\n\n";

// The name is a parameter because the C file includes the ID file, whatever name an option has
// given it.
std::string cfgHead(const std::string &idName) {
  return "#include <t_services.h>\n#include \"kernel_id.h\"\n#include \"" + idName +
         "\"\n#include <fuwari_defs.h>\n#include <fuwari_config.h>\n#include <net/if.h>\n#include <net/if_ppp.h>\n"
         "#include <net/if_loop.h>\n#include <net/ethernet.h>\n#include <net/net_buf.h>\n#include <netinet/in.h>\n"
         "#include <netinet/ip.h>\n#include <netinet/tcp.h>\n#include <netinet/tcp_timer.h>\n"
         "#include <netinet/tcp_var.h>\n#include <netinet/tcp_fsm.h>\n#include <netinet/udp_var.h>\n\n";
}

}  // namespace

TEST(Options, NoArgumentsPrintsEveryHelpText) {
  tesk_testing::ScratchDir dir;
  Outcome o = runCfg(dir, {});
  EXPECT_EQ(0, o.result.status);
  // Joined in output order. The blank lines between the parts are added here, as the pieces do not
  // contain them.
  EXPECT_TEXT(banner + "\n" + globalHelp + coreHelp + "\n" + generatorHelp, o.result.out);
  EXPECT_TEXT(parserHelp, o.result.err);
  // Asking for help generates nothing, not even the files of an empty configuration.
  EXPECT_TRUE(o.files.empty());
}

TEST(Options, JapaneseHelp) {
  tesk_testing::ScratchDir dir;
  // The language option must come first in effect as well as in the arguments: the banner stays
  // English, and all help after it is Japanese.
  Outcome o = runCfg(dir, {"-lj", "--help"});
  EXPECT_EQ(0, o.result.status);
  EXPECT_TEXT(banner + "\n全体のオプション\n -lj, --japanese : 日本語で表示します\n"
                       " -le, --english  : 英語で表示します\n -v,  --verbose  : 冗長メッセージを出力します\n"
                       "  -obj, --dump-object=ファイル名 : 指定したファイルにオブジェクト情報を出力します\n"
                       "  -ao, --assign-order=順序       : 自動 ID 割当の割当順序を指定します\n"
                       "    aphabetic (ABC 順), fcfs (宣言順 [ディフォルト]), reverse (逆順)\n"
                       "\nFUWARI 構成ファイルの生成\n"
                       "  -id,  --fuwari_id      =ファイル名 : ID 割当ファイルの名前を指定します。\n"
                       "  -cfg, --fuwari_cfg     =ファイル名 : FUWARI 構成ファイルの名前を指定します。\n"
                       "  -kern,--fuwari_kern_cfg=ファイル名 : FUWARI カーネル構成ファイルの名前を指定します。\n"
                       "  -z,   --nonzero                   : __EMPTY_LABEL マクロの使用を制限します。\n",
              o.result.out);
  EXPECT_TEXT(
      "静的APIパーサ\n  -s, --source=ファイル名   : 入力ファイル名を指定します\n"
      "  -idir ,--ignore-directive : ディレクティブの解析を行いません\n"
      "  -iapi, --ignore-api       : 登録されていないAPIを無視します\n"
      "  -t, --through             : 処理しなかったAPIを通過させます\n"
      "  --print-api               : 登録されているAPIの一覧を表示します\n",
      o.result.err);
}

TEST(Options, PrintApiAndEmptyConfiguration) {
  tesk_testing::ScratchDir dir;
  Outcome o = runCfg(dir, {"--print-api"});
  EXPECT_EQ(0, o.result.status);
  // The list is sorted by name, and each name is followed by a blank, the last one too.
  EXPECT_TEXT("List of Registerd Static API\n[INCLUDE] [TCP_CRE_CEP] [TCP_CRE_REP] [UDP_CRE_CEP] \n", o.result.err);
  // The generator runs whenever help is not asked for: an empty configuration.
  EXPECT_EQ(generated(), o.files);
  EXPECT_TEXT(idHead + idFoot, read_file(dir.file("fuwari_id.h")));
  // The single line break after the head closes the list of user includes, which is empty here.
  // The endpoint tables are absent altogether, while the reception points still leave their empty
  // form.
  EXPECT_TEXT(cfgHead("fuwari_id.h") + "\n" + emptyLabel + emptyRep, read_file(dir.file("fuwari_cfg.c")));
  // The file exists though nothing was put in it: the writers return early on empty nodes, and the
  // output is enabled after them.
  EXPECT_TEXT("", read_file(dir.file("fuwari_kern.cfg")));
}

// The two options the parser's help text shows: the order of automatic ID
// assignment, and a dump of the object tree written with the other files.
TEST(Options, AssignOrderAndObjectDump) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg", "TCP_CRE_REP(C, {0, {0, 1}});\nTCP_CRE_REP(A, {0, {0, 2}});\nTCP_CRE_REP(B, {0, {0, 3}});\n");
  struct Case {
    std::vector<std::string> order;
    // The definitions are sorted by name whatever the order of assignment, so only the numbers
    // differ between the cases.
    std::string ids;
  };
  // The declarations arrive as C, A, B. Arrival order gives C 1, A 2, B 3, and reverse turns that
  // round to B 1, A 2, C 3. Alphabetic followed by reverse sorts first and then turns round, so C
  // gets 1 and A gets 3.
  const Case cases[] = {
      {{}, "#define A\t2\n#define B\t3\n#define C\t1\n"},
      {{"-ao", "fcfs"}, "#define A\t2\n#define B\t3\n#define C\t1\n"},
      {{"-ao", "alphabetic"}, "#define A\t1\n#define B\t2\n#define C\t3\n"},
      {{"--assign-order=alphabetic"}, "#define A\t1\n#define B\t2\n#define C\t3\n"},
      {{"-ao", "reverse"}, "#define A\t2\n#define B\t1\n#define C\t3\n"},
      {{"-ao", "alphabetic", "reverse"}, "#define A\t3\n#define B\t2\n#define C\t1\n"},
  };
  // The directory is used again on purpose: each successful run has to replace the ID file of the
  // one before.
  for (const Case &c : cases) {
    std::vector<std::string> args{"x.cfg"};
    args.insert(args.end(), c.order.begin(), c.order.end());
    Outcome o = runCfg(dir, args);
    EXPECT_EQ(0, o.result.status) << o.result.err;
    EXPECT_TEXT(idHead + c.ids + idFoot, read_file(dir.file("fuwari_id.h")));
  }

  Outcome o = runCfg(dir, {"x.cfg", "-obj", "tree.xml"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  const std::string tree = read_file(dir.file("tree.xml"));
  // A result of 0 ties the text to the very start of the dump. A has the value 2 because no order
  // was given and it was declared second.
  EXPECT_EQ(0u, tree.find("<?xml version='1.0' encoding='UTF-8' ?>\n<?xml-stylesheet type='text/xsl' href='basic.xsl' ?>\n"
                          "<node key=\"/\" type=''>\n<child>\n<node key=\"identifier\" type=''>\n<child>\n"
                          "<node key=\"A\" type='INT'><value>2</value>\n</node>\n"))
      << tree;
  EXPECT_NE(std::string::npos, tree.find("<node key=\"position\" type='STR'><value>x.cfg:3</value>\n")) << tree;
  o = runCfg(dir, {"x.cfg", "--dump-object=other.xml"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  // Both spellings have to give the same dump, byte for byte, which also means that the dump does
  // not contain its own file name.
  EXPECT_EQ(tree, read_file(dir.file("other.xml")));

  // A failed run writes no dump.
  dir.write("bad.cfg", "TCP_CRE_REP(5, {0, {0, 1}});\n");
  // A lone ID of 5 leaves 1 to 4 unused, so the run fails after parsing, when there is already a
  // tree that could be dumped.
  o = runCfg(dir, {"bad.cfg", "-obj", "bad.xml"});
  EXPECT_EQ(1, o.result.status);
  EXPECT_EQ(0u, o.files.count("bad.xml"));
}

TEST(Options, FileNamesAndNonzero) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg", "TCP_CRE_REP(R, {0, {0, 1}});\n");
  // A value may follow an equals sign or be the next word, and both forms are mixed here. The -z
  // takes no value because the next word starts with a dash.
  Outcome o = runCfg(dir, {"x.cfg", "-fuwari_id=ids.h", "-z", "-fuwari_cfg", "out.c", "-fuwari_kern_cfg=k.cfg"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  // None of the default names may appear beside the chosen ones.
  EXPECT_EQ((std::set<std::string>{"x.cfg", "ids.h", "out.c", "k.cfg"}), o.files);
  EXPECT_TEXT(idHead + "#define R\t1\n" + idFoot, read_file(dir.file("ids.h")));
  std::string c = read_file(dir.file("out.c"));
  // The table follows the head directly, so there is no macro definition between them. The head
  // must include ids.h, the name given for the ID file.
  EXPECT_EQ(0u, c.find(cfgHead("ids.h") + "\n#define TNUM_TCP_CREPID\t1\n"));
  EXPECT_EQ(std::string::npos, c.find("__EMPTY_LABEL"));
  // Reception points need no kernel objects. The line break is all that writeTcpRep puts out for
  // them.
  EXPECT_TEXT("\n", read_file(dir.file("k.cfg")));

  // The spellings the help text shows are accepted too.
  tesk_testing::ScratchDir other;
  // An empty file is enough, as only the names of the outputs matter here.
  other.write("x.cfg", "");
  o = runCfg(other, {"x.cfg", "-id", "a.h", "--fuwari_cfg=b.c", "-kern=c.cfg", "--nonzero"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  EXPECT_EQ((std::set<std::string>{"x.cfg", "a.h", "b.c", "c.cfg"}), o.files);
  EXPECT_EQ(std::string::npos, read_file(other.file("b.c")).find("#ifndef __EMPTY_LABEL"));
}

// A character device named as an output is written where it is, also
// through a link; a FIFO is refused and stays, and nothing is generated.
TEST(Options, OutputsOnDevicesAndFifos) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg", "TCP_CRE_REP(R, {0, {0, 1}});\n");
  // An empty string from make_device means that no device could be made, and the rest of the test
  // would then prove nothing.
  ASSERT_NE(tesk_testing::make_device(dir.file("node.c"), tesk_testing::Device::null), "");
  // The link target is relative, so it is resolved from the directory of the link. The ID file and
  // the C file therefore both end up on the null device.
  std::filesystem::create_symlink("node.c", dir.file("null.h"));
  Outcome o = runCfg(dir, {"x.cfg", "-id", "null.h", "-cfg", "node.c", "-kern=k.cfg"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  // Writing a new file and renaming it over the old name would replace the link, or the device
  // below, with a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("null.h")));
  struct stat st;
  EXPECT_TRUE(::stat(dir.file("node.c").c_str(), &st) == 0 && S_ISCHR(st.st_mode));
  // The third output is an ordinary file and has to be written as usual beside the two devices.
  EXPECT_TEXT("\n", read_file(dir.file("k.cfg")));

  // Opening a FIFO for writing normally waits for a reader, and there is none here, so a run that
  // tried it would hang until the time limit.
  ASSERT_EQ(0, ::mkfifo(dir.file("fifo.h").c_str(), 0600));
  // Taken after the first run, so it includes k.cfg as well as the FIFO.
  const std::set<std::string> before = filesIn(dir.path());
  // The two outputs not named in a round have their default names, which are not in the directory
  // yet. If either were written before the FIFO was refused, the sets would differ.
  for (const char *option : {"-id", "-cfg", "-kern"}) {
    SCOPED_TRACE(option);
    o = runCfg(dir, {"x.cfg", option, "fifo.h"});
    EXPECT_EQ(1, o.result.status);
    EXPECT_NE(std::string::npos, o.result.err.find("File could not open [fifo.h]")) << o.result.err;
    // This uses lstat to look at the name itself, without following a link that might have taken
    // its place.
    EXPECT_TRUE(::lstat(dir.file("fifo.h").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(before, o.files);
  }
}

TEST(Options, IgnoreUnknownApisAndPassThrough) {
  tesk_testing::ScratchDir dir;
  std::string text =
      "/* kept */ FOO(1, 2);\n"
      "TCP_CRE_REP(R, {0,\n {0, 1}});\n"
      "BAR(x);\n"
      "TCP_CRE_CEP(C, {0, b, 1, b, 1, 0}); tail\n";
  dir.write("x.cfg", text);
  // A word after an option is that option's value: the input comes first.
  Outcome o = runCfg(dir, {"x.cfg", "-iapi"});
  EXPECT_EQ(0, o.result.status);
  EXPECT_TEXT(
      "x.cfg:1: Unknown static api <IDENTIFIER:[FOO](3)> was ignored. (skipped)\n"
      "x.cfg:4: Unknown static api <IDENTIFIER:[BAR](3)> was ignored. (skipped)\n"
      "x.cfg:5: Unknown static api <IDENTIFIER:[tail](4)> was ignored. (skipped)\n",
      o.result.err);

  o = runCfg(dir, {"-t", "-s", "x.cfg"});
  EXPECT_EQ(0, o.result.status);
  // Handled calls vanish but their line breaks stay: one after FOO, one from inside the call for R
  // and one after it, three in all before BAR. The text that is passed on thus keeps its line
  // numbers, and its comments.
  EXPECT_TEXT("/* kept */ FOO(1, 2);\n\n\nBAR(x);\n tail\n", o.result.out);
}

TEST(Options, VerboseReport) {
  tesk_testing::ScratchDir dir;
  // X is used for two kinds of object. The reception point gets 1 first, and the UDP endpoint then
  // takes over that number instead of getting one of its own. B precedes A to tell arrival order
  // from name order.
  dir.write("x.cfg",
            "TCP_CRE_REP(X, {0, {0, 1}});\nTCP_CRE_CEP(B, {0, b, 1, b, 1, 0});\nTCP_CRE_CEP(A, {0, b, 1, b, 1, 0});\n"
            "UDP_CRE_CEP(X, {0, {0, 2}, 0});\n");
  Outcome o = runCfg(dir, {"x.cfg", "-v"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  EXPECT_TEXT(banner +
                  "Starting parse with file[x.cfg]\n"
                  "Object ID assignment list [tcp_create_rep]\n    1 : X\n"
                  "Object ID assignment list [tcp_create_cep]\n    1 : B\n    2 : A\n"
                  "Assigning the same ID (1) since the name (X[udp_create_cep]) is duplicated\n"
                  "Object ID assignment list [udp_create_cep]\n    1 : X\n"
                  "Parse finished\n",
              o.result.out);
  // The shared X is defined once, not once for each kind. The lines are sorted by name, though B
  // was numbered before A.
  EXPECT_TEXT(idHead + "#define A\t2\n#define B\t1\n#define X\t1\n" + idFoot, read_file(dir.file("fuwari_id.h")));
}

// The input named after a common flag is that flag's value, and the run
// fails saying so rather than writing the files of an empty configuration.
TEST(Options, InputAfterACommonFlagFailsTheRun) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg", "TCP_CRE_REP(X, {0, {0, 1}});\n");
  Outcome o = runCfg(dir, {"-v", "x.cfg"});
  EXPECT_EQ(1, o.result.status);
  // The banner is already out when the unknown value is found, so -v has taken effect by then.
  EXPECT_TEXT(banner, o.result.out);
  EXPECT_TEXT("Program failed in its process by following reason.\n  Unknown option [-v \"x.cfg\"] found.\n",
              o.result.err);
  EXPECT_EQ(std::set<std::string>{"x.cfg"}, o.files);
  // The language option also takes effect before the failure, as the message is in Japanese, but
  // it prints no banner.
  o = runCfg(dir, {"-lj", "x.cfg"});
  EXPECT_EQ(1, o.result.status);
  EXPECT_TEXT("", o.result.out);
  EXPECT_TEXT("プログラムは致命的なエラーにより中断されました.\n  不明なオプションが指定された : -lj \"x.cfg\"\n",
              o.result.err);
  EXPECT_EQ(std::set<std::string>{"x.cfg"}, o.files);
}

TEST(Options, StandardInputAndIgnoredDirectives) {
  tesk_testing::ScratchDir dir;
  // Without a value, -s reads standard input, and messages then give that as the name of the
  // source. The second line lacks its opening parenthesis, which makes the run print such a
  // message.
  Outcome o = runCfg(dir, {"-s"}, "TCP_CRE_REP(R, {0, {0, 1}});\nUDP_CRE_CEP;\n");
  EXPECT_EQ(1, o.result.status);
  EXPECT_TEXT(
      "Standard Input:2:[Error] Token [;] should be replaced by [(]\n"
      "Program failed in its process by following reason.\n"
      "  The configuration process was aborted due to occurence of parse error\n",
      o.result.err);

  // With -idir every "#" line vanishes, markers included: lines keep counting.
  dir.write("x.cfg", "# 40 \"other.cfg\"\n#include <x.h>\nFOO(1);\n");
  o = runCfg(dir, {"x.cfg", "-idir"});
  EXPECT_EQ(1, o.result.status);
  // Had the marker been obeyed, the message would name other.cfg, and the include directive would
  // have ended the run before FOO was reached.
  EXPECT_EQ(0u, o.result.err.find("x.cfg:3:[Error] Static API [FOO] is not registered"));
}

TEST(Options, DebugTraces) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg", "TCP_CRE_REP(R, {0, {0, 1}});\n");
  Outcome o = runCfg(dir, {"x.cfg", "-debug"});
  EXPECT_EQ(0, o.result.status);
  // The trace fixes the order of the run: every component reads its options before the first body
  // starts, and the parser's body finishes before the generator's begins, since the generator
  // writes what the parser has put into the tree. The exit code comes last.
  EXPECT_TEXT(
      "Component::parseOption start  - fuwari::CoreParser\n"
      "Component::parseOption finish - fuwari::CoreParser\n"
      "Component::parseOption start  - fuwari::ConfigurationFileGenerator\n"
      "Component::parseOption finish - fuwari::ConfigurationFileGenerator\n"
      "Component::body start  - fuwari::CoreParser\n"
      "  StaticAPI [TCP_CRE_REP]\n"
      "Component::body finish - fuwari::CoreParser\n"
      "Component::body start  - fuwari::ConfigurationFileGenerator\n"
      "Component::body finish - fuwari::ConfigurationFileGenerator\n"
      "shutdown event - exitcode(0)\n"
      "Exit code (0)\n",
      o.result.err);
}

TEST(Options, TablesFollowIdsNotNames) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg",
            "UDP_CRE_CEP(A, {0, {0, 1}, 0});\nUDP_CRE_CEP(1, {0, {0, 0x10}, 0});\n"
            "TCP_CRE_CEP(C, {017, b, 1, b, 1});\n");
  Outcome o = runCfg(dir, {"x.cfg"});
  EXPECT_EQ(1, o.result.status);  // without its last comma the callback cannot be left out
  dir.write("x.cfg", "UDP_CRE_CEP(A, {0, {0, 1}, 0});\nUDP_CRE_CEP(1, {0, {0, 0x10}, 0});\n");
  // The explicit ID 1 belongs to the second call, so A, though declared first, has to take 2.
  o = runCfg(dir, {"x.cfg"});
  ASSERT_EQ(0, o.result.status) << o.result.err;
  std::string c = read_file(dir.file("fuwari_cfg.c"));
  // "1" sorts before "A", and A got the ID 2.
  std::string udp = c.substr(c.find("#define TNUM_UDP_CCEPID"));
  // The row for ID 1 comes first, with its port 0x10 written as 16. The numbers at the end of the
  // kernel object names follow the rows, and this table is the last text in the file.
  EXPECT_TEXT(
      "#define TNUM_UDP_CCEPID\t2\n\nconst ID tmax_udp_ccepid = (TMIN_UDP_CCEPID + TNUM_UDP_CCEPID - 1);\n\n"
      "T_UDP_CCEP udp_ccep[TNUM_UDP_CCEPID] = {\n"
      "\t{\n\t\t0,\n\t\t{ 0, 16 },\n\t\t0,\n\t\tSEM_UDP_CEP_LOCK1,\n\t\tTA_NULL,\n\t\tTA_NULL,\n"
      "\t\tDTQ_UDP_RCVQ1,\n\t\tDTQ_UDP_CB_RCVQ1,\n\t\t},\n"
      "\t{\n\t\t0,\n\t\t{ 0, 1 },\n\t\t0,\n\t\tSEM_UDP_CEP_LOCK2,\n\t\tTA_NULL,\n\t\tTA_NULL,\n"
      "\t\tDTQ_UDP_RCVQ2,\n\t\tDTQ_UDP_CB_RCVQ2,\n\t\t},\n\t};\n\n",
      udp);
  // The failed run above had an endpoint C. Nothing of it may show up, and without TCP endpoints
  // there is no table for them.
  EXPECT_EQ(std::string::npos, c.find("tcp_ccep"));
  // The reception points differ: their table is written in its empty form.
  EXPECT_NE(std::string::npos, c.find(emptyRep));
}

TEST(Options, MissingCallbackAndNumberForms) {
  tesk_testing::ScratchDir dir;
  // Three forms in one call: an octal number, a negative one and an empty callback after the last
  // comma.
  dir.write("x.cfg", "TCP_CRE_CEP(C, {017, b, 1, b, -1, });\n");
  Outcome o = runCfg(dir, {"x.cfg"});
  ASSERT_EQ(0, o.result.status) << o.result.err;
  std::string c = read_file(dir.file("fuwari_cfg.c"));
  // The octal 017 comes out as 15 and -1 keeps its sign. The missing callback leaves its comma on
  // a line of its own, so the fields after it keep their places only in the text.
  EXPECT_NE(std::string::npos, c.find("\t{\n\t\t15,\n\t\tb,\n\t\t1,\n\t\tb,\n\t\t-1,\n\t\t,\n\t\tSEM_TCP_CEP_LOCK1,\n"));
}

TEST(Options, FileNameWithABlank) {
  tesk_testing::ScratchDir dir;
  dir.write("my config.cfg", "TCP_CRE_REP(R, {0, {0, 1}});\n");
  // Each name is a single argument with a blank in it, and neither may be split into two words on
  // the way to the file system.
  Outcome o = runCfg(dir, {"my config.cfg", "-fuwari_id=my ids.h"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  EXPECT_EQ(1u, o.files.count("my ids.h"));
  // The include line needs the full name as well, or the generated C file would not find its ID
  // file.
  EXPECT_NE(std::string::npos, read_file(dir.file("fuwari_cfg.c")).find("#include \"my ids.h\"\n"));
}

TEST(Options, IncludeKeysSortAsText) {
  tesk_testing::ScratchDir dir;
  std::string text;
  // The angle brackets are inside the quotes because INCLUDE takes the delimiters as part of the
  // name. Header number and key number are the same here, as both count from 0.
  for (int i = 0; i <= 1000; ++i) text += "INCLUDE(\"<h" + std::to_string(i) + ".h>\");\n";
  dir.write("x.cfg", text);
  Outcome o = runCfg(dir, {"x.cfg"});
  ASSERT_EQ(0, o.result.status) << o.result.err;
  std::string c = read_file(dir.file("fuwari_cfg.c"));
  // The 1001st header's key "1000" sorts between "100" and "101".
  EXPECT_NE(std::string::npos, c.find("#include <h100.h>\n#include <h1000.h>\n#include <h101.h>\n"));
  // The header declared last, h1000, is therefore not the last one written: key 999 ends the list,
  // and the blank line after it closes the includes.
  EXPECT_NE(std::string::npos, c.find("#include <h999.h>\n\n#ifndef __EMPTY_LABEL"));
}
