// The stack configurator's input: preprocessed configuration text read by
// the configurators' token reader (with its line-marker and pragma
// directives) and the stack's static APIs, into a fresh settings tree, with
// the calls that were not processed written back as the configurator does.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "cfg/base/directory.h"
#include "cfg/base/parser.h"
#include "cfg/fuwari.h"
#include "fuzz/run-result.h"

namespace {

// As in fuwari_cfg, constructed before the first input: each registers
// itself by its name.
fuwari::CoreParser core_parser;
fuwari::StaticAPI_INCLUDE include_api;
fuwari::StaticAPI_TCP_CRE_REP tcp_cre_rep;
fuwari::StaticAPI_TCP_CRE_CEP tcp_cre_cep;
fuwari::StaticAPI_UDP_CRE_CEP udp_cre_cep;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  // The parser reports on standard error and writes the rest of the text
  // to standard output: neither is what is tested.
  std::ostringstream sink;
  std::streambuf *saved_err = std::cerr.rdbuf(sink.rdbuf());
  std::streambuf *saved_out = std::cout.rdbuf(sink.rdbuf());
  {
    cfg::Directory root;
    cfg::Parser parser(&root);
    std::string echo;
    parser.setOutput(&echo);
    parser.openText(text, "fuzz.cfg");
    try {
      core_parser.parse(parser, root);
      core_parser.throughOutput(echo, root);
    } catch (...) {
      // A refused configuration ends in the framework's exception.
      fuzz::keep("refused", "");
    }
    fuzz::keep("passed through", echo);
  }
  std::cerr.rdbuf(saved_err);
  std::cout.rdbuf(saved_out);
  fuzz::keep("messages", sink.str());
  return 0;
}
