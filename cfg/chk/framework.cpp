// The checker's framework: its messages and their language, verbose output,
// deferred deletion, the components' main routine and the settings snapshot.
#include "cfg/chk/framework.h"

#include "cfg/base/exception.h"
#include "cfg/base/message.h"
#include "cfg/base/temporary-file.h"
#include "libtesk/same-file.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>

namespace rinzo {

// ---------------------------------------------------------------------------
// Messages.

const unsigned long Message::codepage[2] = {0, 0x441};
// Index into codepage, 0 or 1. A message picks its language when it is constructed, so a later
// change does not alter texts that already exist.
int Message::current_codepage_index = 0;

Message::Message(const char *english, const char *japanese) {
  // The Japanese text is used only when it is selected and present; a message given one text shows
  // that text in either language. If the chosen text is null, the message is empty.
  const char *text = current_codepage_index == 1 && japanese != nullptr ? japanese : english;
  text_ = text != nullptr ? text : "";
}

Message::~Message() = default;

// An unknown key returns false and leaves the current language as it was.
bool Message::selectCodepage(unsigned long key) {
  for (int i = 0; i < 2; i++)
    if (codepage[i] == key) {
      current_codepage_index = i;
      // The settings tree reports its own errors in the same language.
      cfg::Message::selectLanguage(static_cast<unsigned>(i));
      return true;
    }
  return false;
}

std::ostream &operator<<(std::ostream &out, const Message &m) { return out << m.str(); }

// Without an English text the Japanese one is dropped too, so the fallback reads the same in both
// languages.
Exception::Exception(int code, const char *english, const char *japanese)
    : Message(english != nullptr ? english : "Unknown Exception", english != nullptr ? japanese : nullptr),
      code_(code) {}

Exception::Exception(const char *english, const char *japanese) : Exception(fatal_code, english, japanese) {}

bool VerboseMessage::verboseControl = false;
std::ostream *VerboseMessage::outputStream = nullptr;

// A temporary prints at the end of its full expression, so format() has to be called in that same
// expression. Output happens for each object destroyed, copies included.
VerboseMessage::~VerboseMessage() {
  if (verboseControl && outputStream != nullptr) *outputStream << text_ << std::flush;
}

// ---------------------------------------------------------------------------
// Deferred deletion.

std::list<Garbage *> &Garbage::garbageList() {
  // Being local to the function, the list is constructed on first use, so an object created during
  // static initialization can already register itself.
  static std::list<Garbage *> list;
  return list;
}

// New objects go to the front, and the stored iterator lets the destructor unlink the object
// without a search. List iterators stay valid while other entries come and go.
Garbage::Garbage() {
  garbageList().push_front(this);
  position_ = garbageList().begin();
}

Garbage::~Garbage() {
  // A position equal to end() marks an object that initialize() took off the list; it must not be
  // erased a second time.
  if (position_ != garbageList().end()) {
    garbageList().erase(position_);
    position_ = garbageList().end();
  }
}

// Deletes from the newest object back to, but not including, the one at `position`. The loop
// advances because ~Garbage unlinks the front entry. With end() the whole list goes. Objects still
// listed here must have come from new, and `position` must not refer to an entry already removed.
void Garbage::cleanup(Position position) {
  std::list<Garbage *> &list = garbageList();
  while (!list.empty() && list.begin() != position) delete list.front();
}

void Garbage::initialize() {
  std::list<Garbage *> &list = garbageList();
  // The positions are reset before clear(), which invalidates iterators to the elements but not
  // end(). The objects themselves stay alive and are merely no longer owned by the list.
  for (Garbage *g : list) g->position_ = list.end();
  list.clear();
}

// ---------------------------------------------------------------------------
// Components.

int Component::barrierFlag = 0;

// Ordered by ascending priority; components of equal priority keep the order in which they
// registered. The function-local static exists as soon as the first component constructor asks for
// it, even during static initialization.
std::multimap<int, Component *> &Component::componentList() {
  static std::multimap<int, Component *> list;
  return list;
}

std::list<Component *> &Component::activatedComponentList() {
  static std::list<Component *> list;
  return list;
}

std::string &Component::bootBanner() {
  static std::string banner;
  return banner;
}

Component::Component(int priority) { componentList().insert({priority, this}); }

// Looks for the pointer, since the priority is not kept in the object. Finding nothing is normal:
// a failed command line has already taken components off the list.
Component::~Component() {
  auto &list = componentList();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->second == this) {
      list.erase(it);
      break;
    }
}

void Component::parseOption(Directory &) {}
void Component::body(Directory &) {}
void Component::onFatalExit(Directory &) {}
void Component::printUsage(std::ostream &) const {}

// Queues the component for executeComponents(). An entry leaves the queue before its body runs, so
// a component may queue itself again from its own body, even with allowDuplicate false.
void Component::activateComponent(bool allowDuplicate) {
  auto &list = activatedComponentList();
  if (!allowDuplicate && std::find(list.begin(), list.end(), this) != list.end()) return;
  list.push_back(this);
}

namespace {

// The child of `node` whose key is exactly `key` (no path rules).
Directory *child_named(Directory *node, const std::string &key) {
  // Accepting null lets lookups be chained: with no "Parameter" node yet, an option simply counts
  // as absent.
  if (node == nullptr) return nullptr;
  for (auto &[k, child] : *node)
    if (k == key) return child;
  return nullptr;
}

Directory *parameters_of(Directory &root) { return child_named(&root, "Parameter"); }

// Pads to three digits: 0 gives "000", 12 gives "012", and 1000 gives the wider "1000".
std::string counter_key(std::size_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%03zu", n);
  return buf;
}

const char *const global_help_en =
    "Global option\n"
    "  -lj, --japanese         : Use Japanese as display language\n"
    "  -le, --english          : Use English as display language(default)\n"
    "  -v, --verbose           : Display verbose messages\n"
    "  -nl, --nologo           : Do not display the boot banner\n"
    "  -ext, --extension       : Enable extensions\n"
    "  -no-ext, --no-extension : Restrict use of extensions (Override -ext)\n\n";
const char *const global_help_ja =
    "全体のオプション\n"
    "  -lj, --japanese         : 日本語で表示します\n"
    "  -le, --english          : 英語で表示します\n"
    "  -v,  --verbose          : 途中経過などを表示します\n"
    "  -nl, --nologo           : 起動時のバナーを表示しません\n"
    "  -ext, --extension       : 拡張機能を有効にします\n"
    "  -no-ext, --no-extension : 拡張機能を無効にします\n\n";

// Errors of the settings tree and of the run-time library arrive as this
// framework's fatal exception.
[[noreturn]] void rethrow_as_exception() {
  // Valid only while an exception is being handled, because the bare throw rethrows that one. This
  // framework's exceptions pass with their code unchanged, so a non-fatal one stays non-fatal.
  // std::bad_alloc has to come before std::exception, its base class, or its bilingual text would
  // never be used. Types not listed here propagate as they are.
  try {
    throw;
  } catch (const Exception &) {
    throw;
  } catch (const cfg::Exception &e) {
    throw Exception(e.getDetails().c_str());
  } catch (const std::bad_alloc &) {
    throw Exception("Out of memory", "メモリが不足しています");
  } catch (const std::exception &e) {
    throw Exception(e.what());
  }
}

}  // namespace

Directory *option_node(Directory &root, const std::string &key) { return child_named(parameters_of(root), key); }

namespace {

// Adds the keys an option is stored under to KEYS.
void note_keys(std::set<std::string> &keys, const char *short_name, const char *long_name) {
  if (short_name != nullptr) keys.insert(short_name);
  // The parser strips just one leading dash, so --module is stored under "-module", while -m is
  // stored under "m".
  if (long_name != nullptr) keys.insert(std::string("-") + long_name);
}

}  // namespace

std::set<std::string> &Component::askedOptions() {
  static std::set<std::string> asked;
  return asked;
}

// The keys are noted even when the option is absent, because the check at the end of command-line
// parsing accepts only noted keys. Components therefore look up their options in parseOption(),
// not first in body(). If both forms were given, the short one is returned.
Directory *Component::getOption(Directory &root, const char *short_name, const char *long_name) {
  note_keys(askedOptions(), short_name, long_name);
  if (short_name != nullptr)
    if (Directory *node = option_node(root, short_name)) return node;
  if (long_name != nullptr)
    if (Directory *node = option_node(root, std::string("-") + long_name)) return node;
  return nullptr;
}

std::set<std::string> &Component::flagOptions() {
  static std::set<std::string> flags;
  return flags;
}

// The mark as a flag lasts for the rest of the run and holds for both forms, even if other code
// reads the same option through getOption().
Directory *Component::getFlag(Directory &root, const char *short_name, const char *long_name) {
  note_keys(flagOptions(), short_name, long_name);
  return getOption(root, short_name, long_name);
}

// Moves the values stored under `key` behind those of `short_name`: if the latter has "000" and
// "001", the first one moved becomes "002". Returns null when neither option was given. No keys
// are noted here, so the caller must also look up `short_name` through getOption() or getFlag(),
// or the command line is refused.
Directory *Component::mergeOption(Directory &root, const char *short_name, const char *key) {
  Directory *params = parameters_of(root);
  Directory *from = child_named(params, key);
  Directory *to = child_named(params, short_name);
  if (from == nullptr) return to;
  // `params` cannot be null at this point, since `from` was found below it.
  if (to == nullptr) to = params->addChild(short_name);
  std::vector<std::string> values;
  for (auto &[k, child] : *from) values.push_back(child->toString());
  for (const std::string &v : values) *to->addChild(counter_key(to->size())) = v;
  from->erase();
  return to;
}

// The numbered children hold every value in order, and the node's own value is the latest one. For
// "-m a b" the node m is first made empty, then gets "000" = a and "001" = b, and itself reads b.
void addOptionItem(Directory *parameters, const std::string &key, const std::string &value) {
  Directory *node = child_named(parameters, key);
  if (!value.empty()) {
    if (node != nullptr) {
      *node->addChild(counter_key(node->size())) = value;
      *node = value;
    } else {
      node = parameters->addChild(key);
      *node = value;
      *node->addChild("000") = value;
    }
    return;
  }
  // An option without a word still gets a node, which is how flags are seen as given. Repeating an
  // option this way empties its own value but keeps the numbered children.
  if (node == nullptr) node = parameters->addChild(key);
  *node = "";
}

void Component::parseOption(int argc, char **argv, Directory &root, const char *default_text) {
  auto &list = componentList();
  // Tells the handler below where parsing failed. end() means outside the component loop, either
  // before it or in the check for unknown options after it; then every component is dropped, and
  // no onFatalExit() hook runs later.
  auto running = list.end();
  try {
    Directory *params = root.addChild("Parameter");

    std::string cmdline;
    if (default_text != nullptr) cmdline = std::string(default_text) + " ";
    for (int i = 0; i < argc; i++) cmdline += std::string(argv[i]) + " ";
    if (!cmdline.empty()) cmdline.pop_back();
    *params->addChild("#cmdline") = cmdline;

    // Key that collects the plain words, those not following an option. A bare option makes itself
    // the current key, so the words after it become its values.
    std::string current = " ";
    for (int i = 1; i < argc; i++) {
      const std::string arg = argv[i];
      if (arg.empty() || arg[0] != '-') {
        addOptionItem(params, current, arg);
        continue;
      }
      const std::size_t p = arg.find('=');
      const std::size_t q = arg.find_first_not_of('-');
      // Refuses an option with no name: only dashes, as in "--", or an '=' directly after the
      // dashes, as in "-=x", where both positions are 1.
      if (q == std::string::npos || q == p) throw Exception("Wrong option [%s]", "不正なオプション [%s]").format(arg.c_str());
      if (p == std::string::npos) {
        current = arg.substr(1);
        addOptionItem(params, current, "");
      } else {
        // For "--module=x" the '=' is at 8, which gives the key "-module" and the value "x". Such
        // an option is complete, so the next plain word goes back to the " " key.
        addOptionItem(params, arg.substr(1, p - 1), arg.substr(p + 1));
        current = " ";
      }
    }
    // An empty command line is treated as a request for help.
    if (argc <= 1) params->addChild("h");

    if (getFlag(root, "debug", "debug")) {
      std::cerr << "\n[debug-info] : Parameter\n";
      params->drawTree(&std::cerr);
    }
    // The language is chosen before the help text and the components' messages are constructed.
    // English is tested second and so wins when both are given.
    if (getFlag(root, "lj", "japanese")) Message::selectCodepage(0x441);
    if (getFlag(root, "le", "english")) Message::selectCodepage(0);
    if (getFlag(root, "debug", "debug")) root.addChild("Debug");
    if (!getFlag(root, "nl", "nologo")) std::cerr << bootBanner() << '\n';
    if (getFlag(root, "h", "help")) std::cerr << '\n' << Message(global_help_en, global_help_ja);
    if (getFlag(root, "ext", "extension")) barrierFlag |= 1;
    // Tested after -ext, so the restriction wins whatever the order on the command line.
    if (getFlag(root, "no-ext", "no-extension")) barrierFlag &= ~1;
    if (getFlag(root, "v", "verbose")) VerboseMessage::verboseControl = true;

    // The snapshot's options are read at the end of the run.
    getOption(root, "D", "dump");

    for (running = list.begin(); running != list.end(); ++running) running->second->parseOption(root);

    // An option nobody asked for is a mistake, not something to ignore, and
    // so are words given to an option that takes none (they were meant as
    // inputs); a help request shows the texts anyway.
    if (!getOption(root, "h", "help"))
      for (auto &[key, node] : *params) {
        if (key == "#cmdline" || key == " ") continue;
        std::string given = "-" + key;
        if (askedOptions().count(key) != 0) {
          // An asked option passes unless it is a flag that was given words. For "-nl kernel.elf"
          // the node nl has one child, and the message names -nl "kernel.elf".
          if (flagOptions().count(key) == 0 || node->size() == 0) continue;
          for (auto &[counter, value] : *node) given += " \"" + value->toString() + "\"";
        }
        std::cerr << '\n';
        for (auto &[priority, c] : list) c->printUsage(std::cerr);
        std::cerr << '\n' << Message(global_help_en, global_help_ja);
        throw Exception("Unknown option [%s] found.", "不明なオプションが指定された : %s").format(given.c_str());
      }
  } catch (...) {
    std::string text;
    try {
      rethrow_as_exception();
    } catch (const Exception &e) {
      text = e.str();
    }
    // The failing component and those after it take no further part.
    list.erase(running == list.end() ? list.begin() : running, list.end());
    // The earlier text goes in as an argument, not as the format, so a '%' in a file name or
    // option is printed as it stands.
    throw Exception("%s\nFatal error occured during command line parsing.",
                    "%s\nコマンドラインオプションの解析中に致命的なエラーが見つかりました")
        .format(text.c_str());
  }
}

void Component::executeComponents(Directory &root) {
  auto &list = activatedComponentList();
  while (!list.empty()) {
    Component *c = list.front();
    // Removed before the body runs, so that activations made by the body are queued behind the
    // remaining entries and still run in this loop.
    list.pop_front();
    try {
      try {
        c->body(root);
      } catch (...) {
        rethrow_as_exception();
      }
    } catch (const Exception &e) {
      // Taken for every error, fatal or not, so the snapshot shows the settings as the failing
      // body left them. If the run goes on, a later one replaces it.
      dumpContainerSnapshot(root, false);
      if (e.isFatal()) throw Exception(e);
      std::cerr << e.str() << Message("(continue...)", "(続行します...)") << '\n';
    }
  }
  dumpContainerSnapshot(root, false);
}

void Component::fire_onFatalExit(Directory &root) {
  // Taken before the hooks, so changes they make to the tree do not show in the snapshot.
  dumpContainerSnapshot(root, false);
  for (auto &[priority, c] : componentList()) {
    try {
      try {
        c->onFatalExit(root);
      } catch (...) {
        rethrow_as_exception();
      }
    } catch (const Exception &e) {
      // An exception from one hook is only reported, even a fatal one, so the remaining components
      // still get their turn.
      std::cerr << Message("[Internal error] : A function derived from Component::onFatalExit reports occurence of "
                           "exception",
                           "[内部エラー] : コンポーネントのonFatalExitメソッドが例外を起こしました")
                << "\n  " << e.str() << Message("(continue...)", "(続行します...)") << '\n';
    }
  }
}

namespace {

// The latest snapshot of this run; it is written when the run ends, with a
// header that tells how the run ended.
struct PendingSnapshot {
  // The tree is kept as finished text because run_program() may erase the settings before the file
  // is written.
  std::string target, tree;
  bool taken = false;
};

PendingSnapshot &pending_snapshot() {
  static PendingSnapshot pending;
  return pending;
}

// Through a temporary beside the file, renamed over it: a link at the name
// is replaced, never written through, and a device written in place.  A
// file that cannot be made is skipped silently; one the run has read is
// left as it is and fails the run (false).
bool write_snapshot(bool failed) {
  PendingSnapshot &p = pending_snapshot();
  // No snapshot requested is not a failure. Clearing the mark below makes a second call do
  // nothing.
  if (!p.taken) return true;
  p.taken = false;
  const char *header = failed ? "Last configuration failed\n\n" : "Last configuration was finished successfully\n\n";
  cfg::StagedOutput staged;
  switch (cfg::stageOutput(p.target, header + p.tree, staged)) {
    case cfg::StageResult::staged: cfg::commitOutput(staged); break;
    case cfg::StageResult::overInput:
      std::cerr << output_is_input_message(p.target.c_str(), staged.input.c_str()) << '\n';
      return false;
    default: break;
  }
  return true;
}

}  // namespace

// Without `force`, a snapshot is taken only if -D or -debug was given. -D supplies the name; -D
// without a value, -debug alone and `force` all lead to container.txt.
void Component::dumpContainerSnapshot(Directory &root, bool force) {
  std::string name;
  if (!force) {
    if (Directory *d = getOption(root, "D", "dump"))
      name = d->toString();
    else if (getOption(root, "debug", "debug") == nullptr)
      return;
  }
  if (name.empty()) name = "container.txt";
  std::ostringstream tree;
  root.drawTree(&tree);
  // A later snapshot of the same run takes the place of an earlier one.
  pending_snapshot() = {name, tree.str(), true};
}

int run_program(int argc, char **argv) {
  Directory root;
  // Takes objects registered before the run, such as those with static storage, off the list, so
  // that the final clean-up does not delete them.
  Garbage::initialize();
  Message::selectCodepage(0);
  VerboseMessage::outputStream = &std::cerr;
  // A root without parent erases its children.
  auto clear_root = [&root] { root.erase(); };
  try {
    // The inner try converts foreign exceptions, so the outer one needs a single handler for all
    // the kinds that are converted.
    try {
      Component::parseOption(argc, argv, root, nullptr);
      Component::executeComponents(root);
    } catch (...) {
      rethrow_as_exception();
    }
  } catch (const Exception &e) {
    // Results already printed come out before the error messages when both streams go to the same
    // place.
    std::cout.flush();
    // The hooks run first, while the settings tree and the deferred objects still exist. The
    // result of write_snapshot() is not needed here, as the status is 1 in any case.
    Component::fire_onFatalExit(root);
    Garbage::finalCleanup();
    clear_root();
    write_snapshot(true);
    std::cerr << Message("Program failed in its process by following reason.",
                         "プログラムは致命的なエラーにより中断されました.")
              << "\n  " << e.str() << '\n';
    return 1;
  }
  // A snapshot refused because it would overwrite an input turns an otherwise good run into status
  // 1; the clean-up still takes place.
  const bool written = write_snapshot(false);
  Garbage::finalCleanup();
  clear_root();
  return written ? 0 : 1;
}

}  // namespace rinzo
