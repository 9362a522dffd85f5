// The stack configurator's parser component: its banner and options, the
// parse of the configuration, ID assignment and the dump of the object tree.
#include <iostream>
#include <sstream>
#include <string>

#include "cfg/fuwari.h"

namespace fuwari {

using cfg::ExceptionMessage;
using cfg::Message;
using cfg::Token;

CoreParser::CoreParser() { setBanner("--- TCP/IP Protocol Stack Configurator ver 1.1 (for Rinzo rel 1.4) ---"); }

namespace {

// The order of automatic ID assignment (-ao) and the file the object tree
// is dumped into (-obj), as the options gave them.
int assignOrder = cfg::ASSIGN_FCFS;
std::string dumpFilename;
// Kept to the end of the program, when the shutdown event writes it.
cfg::MultipartStream *dump = nullptr;

// Replaces the dump with the tree as it stands; like the generated files it
// is written only when the whole run succeeds.
void dumpTree(cfg::Directory &root) {
  if (dumpFilename.empty()) return;
  if (dump) {
    dump->disableOutput();
    delete dump;
  }
  dump = new cfg::MultipartStream(dumpFilename);
  dump->createPart("tree");
  std::ostringstream text;
  root.StoreXML(&text);
  *dump << text.str();
}

}  // namespace

void CoreParser::parseOption(cfg::Directory &root) {
  ParserComponent::parseOption(root);
  if (findOption("h", "help")) {
    std::cout << Message("  -obj, --dump-object=filename : Dump the object tree into file specified\n"
                         "  -ao, --assign-order=order    : Specify the order of automatic ID assignment\n"
                         "    You can use three terms below as ordering rule.\n"
                         "      alphabetic (in alphabetic order)\n"
                         "      fcfs       (in arrival order [as default])\n"
                         "      reverse    (reverse the order)\n",
                         "  -obj, --dump-object=ファイル名 : 指定したファイルにオブジェクト情報を出力します\n"
                         "  -ao, --assign-order=順序       : 自動 ID 割当の割当順序を指定します\n"
                         "    aphabetic (ABC 順), fcfs (宣言順 [ディフォルト]), reverse (逆順)\n")
                     .str();
    return;
  }
  cfg::OptionParameter::OptionItem order = getOption("ao", "assign-order");
  if (!order.getKey().empty()) assignOrder = cfg::getAssignOrder(order);
  cfg::OptionParameter::OptionItem file = getOption("obj", "dump-object");
  if (!file.getKey().empty()) dumpFilename = singleFilename("obj", file, file.asGiven());
}

bool CoreParser::parse(cfg::Parser &parser, cfg::Directory &root) {
  bool failed = false;
  Token token;
  while (parser.getToken(token) != Token::END_OF_STREAM) {
    if (token.kind != Token::IDENTIFIER) continue;
    try {
      Token name = token;
      parseStaticAPI(parser, root, name, std::string());
    } catch (...) {
      failed = true;
    }
  }
  if (failed)
    ExceptionMessage(1, "The configuration process was aborted due to occurence of parse error",
                     "構文解析に失敗したため処理を中断します")
        << ExceptionMessage::throwException;
  assignIdentifier(root, "tcp_create_rep");
  assignIdentifier(root, "tcp_create_cep");
  assignIdentifier(root, "udp_create_cep");
  dumpTree(root);
  return true;
}

int CoreParser::assignIdentifier(cfg::Directory &root, const char *kind) {
  static const cfg::AssignTexts texts = {
      "Assigning the same ID (%) since the name (%[%]) is duplicated\n",
      "ID 番号 (%) を異種同名のオブジェクト (%[%]) に割り当てます。\n",
      "Object ID assignment list [%]\n",
      "オブジェクト ID 割付表 [%]\n",
      "Discontinuous % ID assignment occured",
      "不連続なオブジェクト ID (%)",
  };
  return cfg::assignObjectIdentifiers(root, kind, "object", assignOrder, texts);
}

}  // namespace fuwari
