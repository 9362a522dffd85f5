// The TCP/IP stack configurator: its parser component, its static APIs and
// the generator of the stack's configuration C file, ID header and kernel
// configuration.
#pragma once

#include <string>

#include "cfg/base/framework.h"

namespace fuwari {

// Reads the configuration and numbers the stack's objects, in arrival order.
class CoreParser : public cfg::ParserComponent {
 public:
  CoreParser();
  using cfg::ParserComponent::parse;
  using cfg::ParserComponent::parseOption;
  void parseOption(cfg::Directory &root) override;
  bool parse(cfg::Parser &parser, cfg::Directory &root) override;
  static int assignIdentifier(cfg::Directory &root, const char *kind);
};

class StaticAPI_INCLUDE : public cfg::StaticAPI {
 public:
  StaticAPI_INCLUDE() : cfg::StaticAPI("INCLUDE") {}
  void parse(const cfg::Token &name, cfg::Directory &root, cfg::Parser &parser, const std::string &domain) override;
};

class StaticAPI_TCP_CRE_REP : public cfg::StaticAPI {
 public:
  StaticAPI_TCP_CRE_REP() : cfg::StaticAPI("TCP_CRE_REP") {}
  void parse(const cfg::Token &name, cfg::Directory &root, cfg::Parser &parser, const std::string &domain) override;
};

class StaticAPI_TCP_CRE_CEP : public cfg::StaticAPI {
 public:
  StaticAPI_TCP_CRE_CEP() : cfg::StaticAPI("TCP_CRE_CEP") {}
  void parse(const cfg::Token &name, cfg::Directory &root, cfg::Parser &parser, const std::string &domain) override;
};

class StaticAPI_UDP_CRE_CEP : public cfg::StaticAPI {
 public:
  StaticAPI_UDP_CRE_CEP() : cfg::StaticAPI("UDP_CRE_CEP") {}
  void parse(const cfg::Token &name, cfg::Directory &root, cfg::Parser &parser, const std::string &domain) override;
};

// Creates the three file objects in the option phase and fills them in its
// body, after the parser's.
class ConfigurationFileGenerator : public cfg::Component {
 public:
  ConfigurationFileGenerator();
  using cfg::Component::body;
  using cfg::Component::parseOption;
  void parseOption(cfg::Directory &root) override;
  void body(cfg::Directory &root) override;
  static std::string getFilename(const std::string &key, const std::string &dflt);
};

// The one file name VALUES must hold for the option named KEY; GIVEN is
// the option as the command line gave it, for the message when it does not.
std::string singleFilename(const std::string &key, const cfg::OptionParameter::OptionItem &values,
                           const std::string &given);

class FuwariID : public cfg::SpecialtyFile {
 public:
  static FuwariID *createInstance();
  static void writeBody(ConfigurationFileGenerator &generator, cfg::Directory &root);
};

class FuwariCfg : public cfg::SpecialtyFile {
 public:
  static FuwariCfg *createInstance();
  static void writeBody(ConfigurationFileGenerator &generator, cfg::Directory &root);
  static void writeTcpRepTable(ConfigurationFileGenerator &generator, FuwariCfg &file, cfg::Directory &node);
  static void writeTcpCepTable(ConfigurationFileGenerator &generator, FuwariCfg &file, cfg::Directory &node);
  static void writeUdpCepTable(ConfigurationFileGenerator &generator, FuwariCfg &file, cfg::Directory &node);
};

class FuwariKernCfg : public cfg::SpecialtyFile {
 public:
  static FuwariKernCfg *createInstance();
  static void writeBody(ConfigurationFileGenerator &generator, cfg::Directory &root);
  static void writeTcpRep(ConfigurationFileGenerator &generator, FuwariKernCfg &file, cfg::Directory &node);
  static void writeTcpCep(ConfigurationFileGenerator &generator, FuwariKernCfg &file, cfg::Directory &node);
  static void writeUdpCep(ConfigurationFileGenerator &generator, FuwariKernCfg &file, cfg::Directory &node);
};

}  // namespace fuwari
