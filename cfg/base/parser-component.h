// The component that reads the static configuration and dispatches its
// static API calls.
#pragma once

#include <string>

#include "cfg/base/component.h"
#include "cfg/base/parser.h"

namespace cfg {

class ParserComponent : public Component {
 public:
  ParserComponent();

  using Component::body;
  using Component::parseOption;
  void parseOption(Directory &root) override;
  void body(Directory &root) override;
  // Reads the tokens of one input and hands each call to parseStaticAPI.
  virtual bool parse(Parser &parser, Directory &root) = 0;

  // False when NAME is no identifier.  A failed call is reported on standard
  // error, its object erased, and "Fatal error on Static API parsing" thrown.
  bool parseStaticAPI(Parser &parser, Directory &root, Token &name, const std::string &domain);
  // Writes TEXT without the calls that were processed, keeping their line
  // breaks, to standard output.
  void throughOutput(const std::string &text, Directory &root);

  int getFailureCount() const { return failureCount_; }

 protected:
  int failureCount_ = 0;
  bool ignoreUnknownAPI_ = false;
};

}  // namespace cfg
