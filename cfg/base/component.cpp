// The component registry and the framework's main routine: options, then the
// bodies in order, and the fatal exit that gives every component its say.
#include "cfg/base/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <typeinfo>

#include "cfg/base/directory.h"
#include "cfg/base/event.h"
#include "cfg/base/message.h"
#include "cfg/base/multipart-stream.h"
#include "cfg/base/singleton.h"

namespace cfg {

// Runs a program as a set of registered components. Constructing a Component enters it in the
// ComponentInfo singleton, sorted by order, and its destructor takes it out. runProgram parses the
// command line, raises the startup event and calls executeComponents, which lets every component
// parse options and then runs the bodies of those put on the activated list. If anything throws,
// the components left on that list get onFatalExit before the exception travels on. The shutdown
// event comes last and can still change the exit code, which decides whether staged output is
// committed.
bool Component::is_valid = true;

bool ComponentInfo::addComponent(Component *component, int order) {
  if (!component) return false;
  components.emplace(order, component);  // after the entries of equal order
  return true;
}

void ComponentInfo::removeComponent(Component *component) {
  for (auto it = components.begin(); it != components.end();)
    it = it->second == component ? components.erase(it) : std::next(it);
}

// Searches only the entries of one order, so the same component registered under another order
// stays listed.
void ComponentInfo::removeComponent(Component *component, int order) {
  auto [first, last] = components.equal_range(order);
  while (first != last) first = first->second == component ? components.erase(first) : std::next(first);
}

namespace {

std::string typeName(const Component *c) {
  const char *raw = typeid(*c).name();
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so it must be released with free rather than
  // delete. If demangling fails, the raw name is used.
  std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(raw);
}

OptionParameter &store() { return *Singleton<OptionParameter>::getInstance(); }

}  // namespace

Component::Component(int order) {
  try {
    Singleton<ComponentInfo>::getInstance()->addComponent(this, order);
  } catch (const std::bad_alloc &) {
    // Running out of memory does not leave the constructor as an exception. The flag remembers it,
    // and runProgram then refuses to start.
    is_valid = false;
  }
}

Component::~Component() {
  // existing() may yield null, in which case there is no registry to leave.
  if (ComponentInfo *info = Singleton<ComponentInfo>::existing()) info->removeComponent(this);
}

// The OptionParameter form forwards to the Directory form, so a component can override whichever
// suits it. body() is paired in the same way.
void Component::parseOption(OptionParameter &) { parseOption(*Singleton<Directory>::getInstance()); }
void Component::parseOption(Directory &) {}
void Component::body() { body(*Singleton<Directory>::getInstance()); }
void Component::body(Directory &) {}
void Component::onFatalExit() {}

bool Component::activateComponent(Component *component) {
  if (!component) return false;
  Singleton<ComponentInfo>::getInstance()->activated.push_back(component);
  return true;
}

void Component::setBanner(const std::string &banner) { Singleton<ComponentInfo>::getInstance()->banner = banner; }

std::string Component::getBanner() { return Singleton<ComponentInfo>::getInstance()->banner; }

OptionParameter::OptionItem Component::getOption(const char *shortName, const char *longName, bool mark) {
  OptionParameter::OptionItem item("#default");
  if (shortName) item = store().find(shortName, mark);
  if (longName) {
    OptionParameter::OptionItem longItem = store().find(std::string("-") + longName, mark);
    // When both spellings were given, their values are combined in one item. An empty key means
    // the option was not found.
    if (!item.getKey().empty())
      item.mergeValue(longItem);
    else
      item = longItem;
  }
  return item;
}

bool Component::checkOption(const char *shortName, const char *longName) {
  return !getOption(shortName, longName, true).getKey().empty();
}

bool Component::checkFlag(const char *shortName, const char *longName) {
  bool given = shortName && !store().findFlag(shortName).getKey().empty();
  if (longName && !store().findFlag(std::string("-") + longName).getKey().empty()) given = true;
  return given;
}

bool Component::findOption(const char *shortName, const char *longName, std::string *value) {
  OptionParameter::OptionItem item = getOption(shortName, longName, true);
  if (item.getKey().empty()) return false;
  // An option given without a value still returns true but leaves *value untouched, so callers
  // should set a default first. With several values the first one is taken.
  if (value && item.countValues() > 0) *value = item.getValueList().front();
  return true;
}

void Component::parseCommonOption(OptionParameter &options) {
  // Keys are looked up without their first dash, so -lj is "lj" and --japanese is "-japanese".
  auto given = [&](const char *key) { return !options.findFlag(key).getKey().empty(); };
  if (given("debug")) DebugMessage::enable(&std::cerr);
  // The language is chosen before the help text is printed below, so -lj together with -h gives
  // Japanese help. With both languages requested, English wins because it is set last.
  if (given("lj") || given("-japanese")) Message::selectLanguage(1);
  if (given("le") || given("-english")) Message::selectLanguage(0);
  bool v = given("v");
  bool verbose = given("-verbose");
  if (v || verbose) VerboseMessage::enable(&std::cout);
  bool h = given("h");
  bool help = given("-help");
  std::string banner = getBanner();
  // -v alone prints the banner only if one is set; the other three flags print the line even when
  // it is empty.
  if ((!banner.empty() && v) || verbose || h || help) std::cout << banner << '\n';
  if (h || help)
    std::cout << '\n'
              << Message("Global option\n"
                         " -lj, --japanese : Use Japanese as default language\n"
                         " -le, --english  : Use English as default language\n"
                         " -v,  --verbose  : Verbose Message\n",
                         "全体のオプション\n"
                         " -lj, --japanese : 日本語で表示します\n"
                         " -le, --english  : 英語で表示します\n"
                         " -v,  --verbose  : 冗長メッセージを出力します\n")
                     .str();
}

void Component::executeParseOption(OptionParameter &options) {
  ComponentInfo *info = Singleton<ComponentInfo>::getInstance();
  // A snapshot: a component may be constructed or destroyed meanwhile.
  std::multimap<int, Component *> components = info->components;
  // Lower orders come first, and equal orders keep their order of registration: components added
  // with 5, 1, 5 run as 1, first 5, second 5.
  for (auto &[order, c] : components) {
    DebugMessage("Component::parseOption start  - %\n") << typeName(c);
    c->parseOption(options);
    DebugMessage("Component::parseOption finish - %\n") << typeName(c);
  }
}

void Component::executeBody() {
  std::list<Component *> &activated = Singleton<ComponentInfo>::getInstance()->activated;
  // A body may activate further components. They are appended to this same list, whose iterators
  // stay valid, so they run in this pass too.
  for (auto it = activated.begin(); it != activated.end(); ++it) {
    Component *c = *it;
    DebugMessage("Component::body start  - %\n") << typeName(c);
    try {
      c->body();
    } catch (...) {
      // Only components whose body was started stay listed for onFatalExit. If A, B and C are
      // activated and B throws, A and B remain and C is dropped.
      activated.erase(std::next(it), activated.end());
      throw;
    }
    DebugMessage("Component::body finish - %\n") << typeName(c);
  }
  activated.clear();
}

void Component::fire_onFatalExit() {
  std::list<Component *> &activated = Singleton<ComponentInfo>::getInstance()->activated;
  while (!activated.empty()) {
    Component *c = activated.front();
    // The component is removed before its handler runs. If the handler throws, the next call goes
    // on with the following component instead of repeating this one.
    activated.pop_front();
    DebugMessage("Component::onFatalExit start  - %\n") << typeName(c);
    c->onFatalExit();
    DebugMessage("Component::onFatalExit fihish - %\n") << typeName(c);
  }
}

void Component::executeComponents(OptionParameter &options) {
  if (!is_valid) return;
  try {
    parseCommonOption(options);
    executeParseOption(options);
    // Unknown options can be told apart only after every component has looked for its own, and the
    // check comes before executeBody so that no body runs on a mistyped command line.
    if (!options.checkAllUsed())
      ExceptionMessage("Unknown option [%] found.", "不明なオプションが指定された : %")
          << options.getUnusedParameters() << ExceptionMessage::throwException;
    executeBody();
  } catch (...) {
    // A failure during option parsing leads here as well, so a component already activated then
    // gets onFatalExit although its body never ran.
    std::exception_ptr first = std::current_exception();
    for (;;) {
      try {
        fire_onFatalExit();
        break;
      } catch (const Exception &e) {
        // A handler's own Exception is printed and the loop resumes with the remaining components,
        // so the original failure is still the one rethrown.
        std::cerr << Message("[Internal error] onFatalExit threw an exception! : ", "[内部エラー] onFatalExit中の例外! : ")
                         .str()
                  << e.getDetails() << '\n';
      } catch (...) {
        // Any other kind of exception takes the place of the original and ends the loop, leaving
        // the remaining handlers uncalled.
        first = std::current_exception();
        break;
      }
    }
    std::rethrow_exception(first);
  }
}

void Component::executeComponents(int argc, char **argv) {
  OptionParameter &options = store();
  options.parseParameters(argc, argv, nullptr);
  executeComponents(options);
}

namespace {

void reportException(const Exception &e) {
  std::cerr << Message("Program failed in its process by following reason.\n",
                       "プログラムは致命的なエラーにより中断されました.\n")
                   .str()
            << "  " << e.getDetails() << '\n';
}

}  // namespace

int runProgram(int argc, char **argv) {
  // Failure is assumed until executeComponents has returned normally, so every catch branch below
  // leaves the code at 1.
  int exitcode = 1;
  OptionParameter *options = Singleton<OptionParameter>::getInstance(std::nothrow);
  if (!Component::is_valid || !options) {
    std::cerr << "Program initialization failure\n";
  } else {
    try {
      options->parseParameters(argc, argv, "-h");
      StartupEvent startup;
      Event<StartupEvent>::raise(startup);
      Component::executeComponents(*options);
      exitcode = 0;
    } catch (const Exception &e) {
      reportException(e);
    } catch (const std::bad_alloc &e) {
      std::cerr << "Program failed : bad_alloc (" << e.what() << ")\n";
    } catch (...) {
      std::cerr << "Program filed : Unknown Exception Occured\n";
    }
  }

  DebugMessage("shutdown event - exitcode(%)\n") << exitcode;
  try {
    ShutdownEvent shutdown;
    shutdown.exitcode = exitcode;
    // The event is raised after failures too. Handlers receive the exit code in the event object
    // and may change it, so it is read back before deciding about the staged output.
    Event<ShutdownEvent>::raise(shutdown);
    exitcode = shutdown.exitcode;
    if (exitcode == 0)
      MultipartStream::commitStaged();
    else
      MultipartStream::discardStaged();
  } catch (const Exception &e) {
    DebugMessage("exception was raised in the event - %\n") << e.getDetails();
    reportException(e);
    exitcode = 1;
  } catch (...) {
    DebugMessage("exception was raised in the event\n");
    exitcode = 1;
  }
  // An exception from a shutdown handler or from the commit skips the discard above, so it is done
  // here for every nonzero code.
  if (exitcode != 0) MultipartStream::discardStaged();
  DebugMessage("Exit code (%)\n") << exitcode;
  std::cout.flush();
  return exitcode;
}

}  // namespace cfg
