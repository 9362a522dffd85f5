// The parser component: its options, the reading of every input through the
// token reader, the dispatch of each static API and the text passed through.
#include "cfg/base/parser-component.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "cfg/base/directory.h"
#include "cfg/base/message.h"
#include "cfg/base/static-api.h"

namespace cfg {

ParserComponent::ParserComponent() : Component(2) {}

void ParserComponent::parseOption(Directory &) {
  if (findOption("h", "help")) {
    std::cerr << Message("Static API parser\n"
                         "  -s, --source=filename     : Specify the source file\n"
                         "  -idir ,--ignore-directive : Ignore directives\n"
                         "  -iapi ,--ignore-api       : Ignore unknown static api\n"
                         "  -t, --through             : Get unprocessed APIs through\n"
                         "  --print-api               : Show registered static api list\n",
                         "静的APIパーサ\n"
                         "  -s, --source=ファイル名   : 入力ファイル名を指定します\n"
                         "  -idir ,--ignore-directive : ディレクティブの解析を行いません\n"
                         "  -iapi, --ignore-api       : 登録されていないAPIを無視します\n"
                         "  -t, --through             : 処理しなかったAPIを通過させます\n"
                         "  --print-api               : 登録されているAPIの一覧を表示します\n")
                     .str();
    return;
  }
  if (checkFlag("-print-api")) {
    std::cerr << Message("List of Registerd Static API\n", "静的API 一覧\n").str();
    ParseUnit::printList(StaticAPI::getContainer());
    return;
  }
  checkFlag("idir", "ignore-directive");
  checkFlag("iapi", "ignore-api");
  checkFlag("t", "through");
  bool source = findOption("s", "source");
  bool plain = findOption("#default");
  if (source || plain) activateComponent(this);
}

void ParserComponent::body(Directory &root) {
  auto parser = std::make_unique<Parser>(&root);
  failureCount_ = 0;
  if (checkFlag("idir", "ignore-directive")) parser->setFlags(parser->getFlags() & ~Parser::DIRECTIVES);
  ignoreUnknownAPI_ = checkFlag("iapi", "ignore-api");
  bool through = checkFlag("t", "through");
  std::string echo;
  if (through) {
    parser->setOutput(&echo);
    ignoreUnknownAPI_ = true;
  }

  std::vector<std::string> inputs = getOption("s", "source").getValueList();
  OptionParameter::OptionItem plain = getOption("#default");
  inputs.insert(inputs.end(), plain.getValueList().begin(), plain.getValueList().end());

  auto finishInput = [&]() {
    parse(*parser, root);
    Token t;
    if (parser->getToken(t) != Token::END_OF_STREAM)
      ExceptionMessage("Buffer has remaining tokens, parsing is not yet finished", "パースが中断されました")
          << ExceptionMessage::throwException;
    if (failureCount_ != 0)
      ExceptionMessage("Total % failures found in this configuration.", "%個の障害があります")
          << failureCount_ << ExceptionMessage::throwException;
    VerboseMessage("Parse finished\n", "字句解析は正常に終了しました\n");
  };

  if (inputs.empty()) {
    parser->openStandardInput(Message("Standard Input", "標準入力").str());
    VerboseMessage("Starting parse with standard input\n", "標準入力からの字句解析を開始しました\n");
    finishInput();
  } else {
    for (const std::string &input : inputs) {
      VerboseMessage("Starting parse with file[%]\n", "ファイル[%]の字句解析を開始しました\n") << input;
      std::string display = input;
      parser->openFile(input, display);
      finishInput();
    }
  }

  if (through) throughOutput(echo, root);
  if (Directory *records = root.openChild("/parse_result")) records->erase();
}

bool ParserComponent::parseStaticAPI(Parser &parser, Directory &root, Token &name, const std::string &domain) {
  if (name.kind != Token::IDENTIFIER) return false;
  StaticAPI::lastObject = nullptr;
  // A stale token from an earlier error must not steer this call's recovery.
  Parser::lastErrorToken = Token{std::string(), Token::UNKNOWN, 0, 0};

  Directory *results = root.openChild("/parse_result");
  char key[16];
  std::snprintf(key, sizeof key, "%03zu", results->size());
  Directory *record = results->addChild(key);
  *record->addChild("api") = name.text;
  long long begin = parser.getLogicalPosition(-static_cast<long long>(name.text.size()) - 1);
  *record->addChild("begin") = static_cast<long>(begin < 0 ? 0 : begin);
  if (!domain.empty()) *record->addChild("domain") = domain;

  try {
    ParseUnitRegistry &registry = StaticAPI::getContainer();
    auto it = registry.find(name.text);
    if (it == registry.end()) {
      if (!ignoreUnknownAPI_)
        ExceptionMessage("Static API [%] is not registered in the configurator", "静的API[%]は未登録です")
            << name.text << ExceptionMessage::throwException;
      std::ostringstream printed;
      printed << name;
      std::cerr << (Message("%: Unknown static api % was ignored. (skipped)\n", "%: 非登録のAPI % は無視されます\n")
                    << parser.getStreamLocation() << printed.str())
                       .str();
      while (name.text != ";" && parser.getToken(name) != Token::END_OF_STREAM) {
      }
      *record->addChild("end") = static_cast<long>(parser.getLogicalPosition(0));
      *record = 0;
      return true;
    }
    DebugMessage("  StaticAPI [%]\n") << it->first;
    parser.getToken("(");
    it->second->parse(name, root, parser, domain);
    parser.getToken(")");
    parser.getToken(";");
    *record->addChild("end") = static_cast<long>(parser.getLogicalPosition(0));
    *record = 1;
    return true;
  } catch (const Exception &e) {
    std::string line = parser.getStreamLocation() + Message(":[Error] ", ":[エラー] ").str() + e.getDetails();
    if (StaticAPI::lastObject) {
      StaticAPI::lastObject->erase();
      StaticAPI::lastObject = nullptr;
    }
    ++failureCount_;

    std::string later;  // a reader error met while skipping to the next call
    bool requeued = false;
    name = Parser::lastErrorToken;
    try {
      const ParseUnitRegistry &registry = StaticAPI::getContainer();
      while (name.kind != Token::ERROR && name.kind != Token::END_OF_STREAM && name.text != ";") {
        if (registry.count(name.text)) {
          std::cerr << Message("<The following error must be occured by lack of ';' at the end of previous line>\n",
                               "<次のエラーは直前行の';'忘れによる可能性が高いです>\n")
                           .str();
          parser.putBack(name);
          requeued = true;
          break;
        }
        parser.getToken(name);
      }
    } catch (const Exception &e2) {
      later = parser.getStreamLocation() + Message(":[Error] ", ":[エラー] ").str() + e2.getDetails();
    }
    long long end = parser.getLogicalPosition(0);
    if (requeued) end -= static_cast<long long>(name.text.size());
    *record->addChild("end") = static_cast<long>(end < 0 ? 0 : end);
    *record = 0;
    std::cerr << line << '\n';
    if (!later.empty()) std::cerr << later << '\n';
    ExceptionMessage("Fatal error on Static API parsing", "静的APIの構文解析に失敗しました")
        << ExceptionMessage::throwException;
  }
}

void ParserComponent::throughOutput(const std::string &text, Directory &root) {
  Directory *results = root.findChild("/parse_result");
  std::string out;
  std::size_t kept = 0;
  if (results) {
    // In call order: past 999 calls the record keys no longer sort by number.
    std::multimap<long, Directory *> records;
    for (auto &[key, record] : *results) records.emplace(std::strtol(key.c_str(), nullptr, 10), record);
    for (auto &[n, record] : records) {
      Directory *b = record->findChild("begin");
      Directory *e = record->findChild("end");
      if (!b || !e) continue;
      std::size_t begin = static_cast<std::size_t>(std::max(0L, b->toInteger()));
      std::size_t end = static_cast<std::size_t>(std::max(0L, e->toInteger()));
      begin = std::min(begin, text.size());
      end = std::min(end, text.size());
      if (begin > kept) out.append(text, kept, begin - kept);
      // Text already written (the character before a call may be the end
      // of the previous one) is not written twice.
      std::size_t from = std::max(begin, kept);
      if (end > from) {
        if (record->toInteger() == 0) {
          out.append(text, from, end - from);
        } else {
          for (std::size_t i = from; i < end; ++i)
            if (text[i] == '\n') out += '\n';
        }
      }
      kept = std::max(kept, end);
    }
  }
  if (kept < text.size()) out.append(text, kept, std::string::npos);
  std::cout << out;
}

}  // namespace cfg
