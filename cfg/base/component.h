// Components: static objects registered under an order number, run by the
// framework's main routine in three phases (options, bodies, fatal exit).
#pragma once

#include <list>
#include <map>
#include <string>

#include "cfg/base/collection.h"
#include "cfg/base/option-parameter.h"

namespace cfg {

class Directory;

class Component : public RuntimeObject {
 public:
  explicit Component(int order);
  Component(const Component &) = delete;
  Component &operator=(const Component &) = delete;
  ~Component() override;

  // The first form hands the root directory to the second.
  virtual void parseOption(OptionParameter &store);
  virtual void parseOption(Directory &root);
  virtual void body();
  virtual void body(Directory &root);
  virtual void onFatalExit();

  static bool activateComponent(Component *component);
  static void setBanner(const std::string &banner);
  static std::string getBanner();

  // Looks the short name up, then "-" + the long name, in the option store;
  // an item with an empty key means the option was not given.
  static OptionParameter::OptionItem getOption(const char *shortName, const char *longName = nullptr,
                                               bool mark = true);
  static bool checkOption(const char *shortName, const char *longName = nullptr);
  // As checkOption, for an option that takes no value: words given to it
  // fail the run as an unknown option does.
  static bool checkFlag(const char *shortName, const char *longName = nullptr);
  static bool findOption(const char *shortName, const char *longName = nullptr, std::string *value = nullptr);

  static void executeComponents(OptionParameter &store);
  static void executeComponents(int argc, char **argv);

  static bool is_valid;

 protected:
  static void parseCommonOption(OptionParameter &store);
  static void executeParseOption(OptionParameter &store);
  static void executeBody();
  static void fire_onFatalExit();
};

struct ComponentInfo {
  std::string banner;
  std::multimap<int, Component *> components;
  std::list<Component *> activated;

  bool addComponent(Component *component, int order);
  void removeComponent(Component *component);
  void removeComponent(Component *component, int order);
};

// The framework's main routine: fills the option store, raises the start-up
// event, runs the components, raises the shutdown event (on which the
// generated files are prepared) and puts the files in place only when the
// whole run succeeded.  Returns the exit code, 0 or 1.
int runProgram(int argc, char **argv);

}  // namespace cfg
