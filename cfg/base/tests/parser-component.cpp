// The parser component: static API calls with error recovery, unknown APIs,
// and the text passed through without the calls it processed.
#include <gtest/gtest.h>

#include "cfg/base/directory.h"
#include "cfg/base/message.h"
#include "cfg/base/parser-component.h"
#include "cfg/base/static-api.h"

using namespace cfg;

namespace {

// PC_OBJ(id, { a, b }) stores an object of kind "pc" below "object".
struct PcObject : StaticAPI {
  PcObject() : StaticAPI("PC_OBJ") {}
  // The name and "(" are already read when this is called, and the closing ")" and ";" are left to
  // the caller. The object is allocated before its parameters are read, so a later error leaves a
  // half-filled object that the recovery has to remove.
  void parse(const Token &, Directory &root, Parser &parser, const std::string &) override {
    Token id;
    parser.getToken(id);
    Directory *o = allocate(*root.findNode(true, "object"), id, "pc", true);
    parser.expectTokens(",", "{");
    parseParameters(parser, *o, "a,b");
    parser.getToken("}");
  }
};

struct Demo : ParserComponent {
  using ParserComponent::parse;
  bool parse(Parser &parser, Directory &root) override {
    Token t;
    while (parser.getToken(t) != Token::END_OF_STREAM) {
      if (t.kind != Token::IDENTIFIER) continue;
      try {
        // After an error the call throws, but the parser has been moved to a point where reading
        // can go on, so the loop counts the failure and continues with the next token.
        parseStaticAPI(parser, root, t, "");
      } catch (...) {
        ++failures;
      }
    }
    return true;
  }
  void ignoreUnknown(bool on) { ignoreUnknownAPI_ = on; }
  int failures = 0;
};

struct Result {
  std::string err;
  std::string objects;
  std::string through;
  int failures;
};

Result parseText(const std::string &text, bool ignore = false) {
  // Static because the API name can be registered only once at a time, while this function runs
  // many times in one program.
  static PcObject api;
  Demo demo;
  demo.ignoreUnknown(ignore);
  Directory root;
  Parser parser(&root);
  std::string echo;
  // The echo must be collected during the parse, because throughOutput later cuts the processed
  // calls out of this text.
  parser.setOutput(&echo);
  parser.openText(text, "p.cfg");
  testing::internal::CaptureStderr();
  demo.parse(parser, root);
  Result r;
  r.err = testing::internal::GetCapturedStderr();
  // The node is missing when no object was stored or all were taken back, and the object list then
  // stays empty.
  if (Directory *objects = root.findChild("object/pc"))
    for (auto &[key, o] : *objects) r.objects += key + "(" + o->findChild("a")->toString() + ") ";
  testing::internal::CaptureStdout();
  demo.throughOutput(echo, root);
  r.through = testing::internal::GetCapturedStdout();
  r.failures = demo.failures;
  return r;
}

}  // namespace

TEST(ParserComponent, CallsAndErrorRecovery) {
  // In B, "1 2" is a single value. With one parameter short, the reader has already used up the
  // closing brace, so the check for "}" meets ")". B is absent from the result although it had
  // been allocated.
  Result r = parseText("PC_OBJ(A, {1, 2});\nPC_OBJ(B, {1 2});\nPC_OBJ(C, {3, 4});\n");
  EXPECT_EQ("A(1) C(3) ", r.objects);
  EXPECT_EQ(1, r.failures);
  EXPECT_EQ("p.cfg:2:[Error] Token [)] should be replaced by [}]\n", r.err);

  // A missing ";" before the next call: that call is still parsed.
  r = parseText("PC_OBJ(A, {1, 2})\nPC_OBJ(B, {5, 6});");
  EXPECT_EQ("B(5) ", r.objects);
  EXPECT_EQ(
      "<The following error must be occured by lack of ';' at the end of previous line>\n"
      "p.cfg:2:[Error] Token [PC_OBJ] should be replaced by [;]\n",
      r.err);

  // An error that is not about a token (a duplicate name) skips to the ";".
  r = parseText("PC_OBJ(A, {1, 2}); PC_OBJ(A, {3, 4}); PC_OBJ(D, {7, 8});");
  EXPECT_EQ("A(1) D(7) ", r.objects);
  EXPECT_EQ(1, r.failures);

  // With no ";" left to skip to, recovery stops at the end of the input, and the unfinished A is
  // dropped.
  r = parseText("PC_OBJ(A, {1, 2");  // the end of the input inside a call
  EXPECT_EQ("", r.objects);
  EXPECT_EQ("p.cfg:1:[Error] Parse error on reading [<End of stream>]\n", r.err);
}

TEST(ParserComponent, UnknownApis) {
  Result r = parseText("FOO(1);\nPC_OBJ(A, {1, 2});");
  EXPECT_EQ(1, r.failures);
  EXPECT_EQ("p.cfg:1:[Error] Static API [FOO] is not registered in the configurator\n", r.err);

  // Ignored calls are reported but do not count as failures. BAR has no closing parenthesis, so
  // skipping it must also end at the end of the stream.
  r = parseText("FOO(1);\nPC_OBJ(A, {1, 2});\nBAR(", true);
  EXPECT_EQ(0, r.failures);
  EXPECT_EQ("A(1) ", r.objects);
  EXPECT_EQ(
      "p.cfg:1: Unknown static api <IDENTIFIER:[FOO](3)> was ignored. (skipped)\n"
      "p.cfg:3: Unknown static api <IDENTIFIER:[BAR](3)> was ignored. (skipped)\n",
      r.err);
}

TEST(ParserComponent, ThroughOutputDropsProcessedCallsOnly) {
  // Line breaks inside a removed call stay: the one within PC_OBJ(A and the one after its ";" give
  // the two leading breaks, so the remaining lines keep their numbers.
  Result r = parseText("PC_OBJ(A,\n {1, 2});\nFOO(x);\n= 5 =\nPC_OBJ(B, {3, 4});", true);
  EXPECT_EQ("\n\nFOO(x);\n= 5 =\n", r.through);
  r = parseText("PC_OBJ(A, {1, 2});FOO(1);", true);
  EXPECT_EQ("FOO(1);", r.through);
}

TEST(ParserComponent, ManyCallsKeepTheirOrderInTheThroughOutput) {
  std::string text;
  // 1100 calls go past 999, where an order based on text keys padded to three digits would break.
  for (int i = 0; i < 1100; ++i) text += "X" + std::to_string(i) + "();\n";
  Result r = parseText(text, true);
  EXPECT_EQ(text, r.through);
}
