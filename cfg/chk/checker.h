// The kernel configuration checker: one component that attaches the load
// module and its structure-information file, runs the nine checks of the
// kernel's object blocks and ends with a verdict.
#pragma once

#include "cfg/chk/filecontainer.h"
#include "cfg/chk/framework.h"

#include <cstdint>
#include <string>

namespace rinzo {

class ConfigurationChecker : public Component {
 public:
  ConfigurationChecker();

  void parseOption(Directory &container) override;
  void body(Directory &container) override;
  void printUsage(std::ostream &out) const override;

  bool check_taskblock(Directory &container, filecontainer *module);
  bool check_semaphoreblock(Directory &container, filecontainer *module);
  bool check_eventflagblock(Directory &container, filecontainer *module);
  bool check_dataqueueblock(Directory &container, filecontainer *module);
  bool check_mailboxblock(Directory &container, filecontainer *module);
  bool check_fixed_memorypoolblock(Directory &container, filecontainer *module);
  bool check_cyclic_handlerblock(Directory &container, filecontainer *module);
  bool check_interrupt_handlerblock(Directory &container, filecontainer *module);
  bool check_exception_handlerblock(Directory &container, filecontainer *module);

  void set_banner(Directory &container, const Message &kind, const char *type, int id);
  // Prints one error of the object being checked, after its location for
  // the first one, and counts it.
  void report_error(const Message &message);

  int error_count() const { return error_count_; }

 private:
  struct Kind;
  using Rules = void (ConfigurationChecker::*)(filecontainer *module, std::uint32_t block, const Kind &kind);
  struct Kind {
    const char *english, *japanese;  // display name
    const char *type;                // type word
    const char *count_symbol;
    const char *table_symbol;
    bool handler;            // indices from 0, not IDs from 1
    bool newline_in_count;   // the verbose count line ends with a newline
    Rules rules;
  };
  bool check_kind(Directory &container, filecontainer *module, const Kind &kind);
  std::uint32_t member(filecontainer *module, std::uint32_t block, const char *name);

  void task_rules(filecontainer *, std::uint32_t, const Kind &);
  void semaphore_rules(filecontainer *, std::uint32_t, const Kind &);
  void eventflag_rules(filecontainer *, std::uint32_t, const Kind &);
  void dataqueue_rules(filecontainer *, std::uint32_t, const Kind &);
  void mailbox_rules(filecontainer *, std::uint32_t, const Kind &);
  void mempfix_rules(filecontainer *, std::uint32_t, const Kind &);
  void cyclic_rules(filecontainer *, std::uint32_t, const Kind &);
  void handler_rules(filecontainer *, std::uint32_t, const Kind &);

  static const Kind task_kind, semaphore_kind, eventflag_kind, dataqueue_kind, mailbox_kind, mempfix_kind,
      cyclic_kind, interrupt_kind, exception_kind;

  int error_count_ = 0;
  std::string banner_;
  std::uint32_t tmax_tpri_ = 0, tmin_tpri_ = 0;
};

extern ConfigurationChecker instance_of_ConfigurationChecker;

// The program: the framework's run with this component and the load-module
// access object in it.
int checker_main(int argc, char **argv);

}  // namespace rinzo
