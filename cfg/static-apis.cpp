// The stack's static APIs: INCLUDE, and the creation of TCP reception points,
// TCP endpoints and UDP endpoints in the settings tree.
#include <cstdio>
#include <iostream>

#include "cfg/fuwari.h"

namespace fuwari {

using cfg::Directory;
using cfg::ExceptionMessage;
using cfg::Message;
using cfg::Parser;
using cfg::Token;

void StaticAPI_INCLUDE::parse(const Token &, Directory &root, Parser &parser, const std::string &) {
  // Cleared before the first token is read, so a parse that throws leaves no object of an earlier
  // INCLUDE here.
  lastObject = nullptr;
  Token t;
  parser.getToken(t);
  if (t.kind != Token::STRINGLITERAL) {
    Parser::lastErrorToken = t;
    ExceptionMessage("Parse error on reading [%]", "字句解析のエラー [%]") << t.text << ExceptionMessage::throwException;
  }
  Parser::unescapeString(t);
  const std::string &file = t.text;
  // The delimiters belong to the name: the literal "\"echo.h\"" unescapes to echo.h with one pair
  // of quotes still on it. The size test keeps a lone quote from counting as both ends.
  bool quoted = file.size() >= 2 && file.front() == '"' && file.back() == '"';
  bool angled = file.size() >= 2 && file.front() == '<' && file.back() == '>';
  // The kind is tested again after unescaping: '<a.h>' in single quotes has the right brackets but
  // still fails, because it is not a STRING.
  if (t.kind != Token::STRING || !(quoted || angled))
    ExceptionMessage("An include filename must be enclosed with \"...\" or <...>",
                     "ファイル名は \"...\" か <...> の形でなければなりません")
        << ExceptionMessage::throwException;
  // Set before the search for duplicates, so a repeated file also leaves lastObject pointing at
  // the list.
  Directory *includes = root.findNode(true, "object/include");
  lastObject = includes;
  for (auto &[key, child] : *includes) {
    if (child->toString() == file) {
      std::cout << parser.getStreamLocation() << ' '
                << (Message("Include file % was already specified (ignored).",
                            "インクルードファイル % が複数回指定されました (無視します)")
                    << file)
                       .str()
                << '\n';
      return;
    }
  }
  // The key is the count before the insertion, so the keys run 000, 001, 002. Three digits keep
  // text order equal to arrival order up to 999.
  char key[32];
  std::snprintf(key, sizeof key, "%03zu", includes->size());
  *includes->addChild(key) = file;
}

namespace {

// The common start of the three object APIs: the id, the object node and
// its source position.
Directory *createObject(cfg::StaticAPI &api, Directory &root, Parser &parser, const char *kind) {
  Token id;
  parser.getToken(id);
  Directory *object = api.allocate(*root.findNode(true, "object"), id, kind, true);
  *object->findNode(true, "position") = parser.getStreamLocation();
  return object;
}

}  // namespace

// createObject stops after the identifier, so the first comma is still unread here. The address
// has braces of its own inside the outer pair, hence the two at the end; the closing parenthesis
// is left unread.
void StaticAPI_TCP_CRE_REP::parse(const Token &, Directory &root, Parser &parser, const std::string &) {
  Directory *object = createObject(*this, root, parser, "tcp_create_rep");
  parser.expectTokens(",", "{");
  parseParameters(parser, *object, "repatr");
  parser.expectTokens(",", "{");
  parseParameters(parser, *object, "myipaddr,myportno");
  parser.expectTokens("}", "}");
}

void StaticAPI_TCP_CRE_CEP::parse(const Token &, Directory &root, Parser &parser, const std::string &) {
  Directory *object = createObject(*this, root, parser, "tcp_create_cep");
  parser.expectTokens(",", "{");
  // The callback may be empty, but the comma before it must be there.
  parseParameters(parser, *object, "cepatr,sbuf,sbufsz,rbuf,rbufsz,callback");
  parser.getToken("}");
}

void StaticAPI_UDP_CRE_CEP::parse(const Token &, Directory &root, Parser &parser, const std::string &) {
  Directory *object = createObject(*this, root, parser, "udp_create_cep");
  parser.expectTokens(",", "{");
  parseParameters(parser, *object, "cepatr");
  parser.expectTokens(",", "{");
  parseParameters(parser, *object, "myipaddr,myportno");
  parser.expectTokens("}", ",");
  parseParameters(parser, *object, "callback");
  parser.getToken("}");
}

}  // namespace fuwari
