// Named units of the configuration language, registered before main, and
// the routines with which a static API reads its arguments into the tree.
#pragma once

#include <map>
#include <string>

#include "cfg/base/parser.h"

namespace cfg {

class Directory;
class ParseUnit;

using ParseUnitRegistry = std::map<std::string, ParseUnit *>;

class ParseUnit {
 public:
  // NAMES is one name or several separated by commas (blanks are kept).
  ParseUnit(ParseUnitRegistry &registry, const char *names);
  ParseUnit(const ParseUnit &) = delete;
  ParseUnit &operator=(const ParseUnit &) = delete;
  virtual ~ParseUnit();
  virtual void parse(const Token &name, Directory &root, Parser &parser, const std::string &domain) = 0;

  // The names in key order on standard error, seven to a line.
  static void printList(const ParseUnitRegistry &registry);

 private:
  ParseUnitRegistry *registry_;
};

class StaticAPI : public ParseUnit {
 public:
  explicit StaticAPI(const char *names) : ParseUnit(getContainer(), names) {}

  static ParseUnitRegistry &getContainer();

  // Creates the object node CONTAINER/KIND/ID with its arrival number.
  Directory *allocate(Directory &container, const Token &id, const char *kind, bool numberAllowed);
  // One parameter: the tokens up to a "," ";" "{" or "}" outside brackets,
  // which is put back.  Kind ERROR for an empty parameter.
  static const Token &readParameter(Parser &parser);
  // One parameter per name of the comma-separated NAMES, stored as children.
  static int parseParameters(Parser &parser, Directory &node, const char *names);
  static int parseParameterList(Parser &parser, Directory &node, int min, int max = 0);

  static int arrivalCounter;
  static Directory *lastObject;
};

}  // namespace cfg
