// The checker's component: its options, the load module and structure file
// attached, the nine checks run, and the verdict.
#include "cfg/chk/checker.h"

#include <fstream>
#include <iostream>

#include "libtesk/same-file.h"

namespace rinzo {

// Collects the checker's options, runs the nine checks on the load module and turns their results
// into a verdict. parseOption stores the module and script names in the directory under /file, and
// body later reads them back, attaches both files and calls the checks. During a check set_banner
// prepares the location of the current object, and report_error prints it before that object's
// first error unless it is already out; they share banner_.
ConfigurationChecker instance_of_ConfigurationChecker;

int checker_main(int argc, char **argv) {
  // The load-module access object lives in its own file; naming it here
  // brings it into the program with this component.
  filecontainer::instance = &Instance_of_filecontainer_JORB;
  return run_program(argc, argv);
}

ConfigurationChecker::ConfigurationChecker() : Component(5) {
  bootBanner() = "--- Kaimon/Rinzo Configuration Checker (ver 2.0) ---";
}

void ConfigurationChecker::printUsage(std::ostream &out) const {
  out << Message("Configuration checker - option\n"
                 "  -m, --module=filename : Specify the load module (essential option)\n"
                 "  -cs, --script=filename  : Specify the checker script file\n",
                 "コンフィギュレーションチェッカ - オプション\n"
                 "  -m, --module=ファイル名 : ロードモジュール名を指定します (必須項目)\n"
                 "  -cs, --script=ファイル名  : チェッカスクリプトを指定します\n");
}

void ConfigurationChecker::parseOption(Directory &container) {
  if (getOption(container, "h", "help")) {
    std::cout << '\n';
    printUsage(std::cout);
    return;
  }

  std::string module;
  bool have_module = false;
  // The module option takes precedence over a plain argument.
  if (Directory *m = getOption(container, "m", "module")) {
    module = m->toString();
    have_module = true;
  } else if (Directory *plain = option_node(container, " ")) {
    module = plain->toString();
    have_module = true;
  }
  if (have_module) {
    // A source option is refused only when a module is named as well, so a run with the source
    // option alone passes here.
    if (getOption(container, "s", "source"))
      throw Exception("Configuration checker can not execute while Configurator executes",
                      "コンフィギュレータとチェッカは同時に起動できません");
    *container.findNode(true, "/file/loadmodule") = module;
    activateComponent(false);
  }

  std::string script;
  if (Directory *cs = getOption(container, "cs", "script")) {
    script = cs->toString();
  } else {
    // Only the text from the last dot on is replaced: kernel.rom.elf gives kernel.rom.chk, and
    // kernel without a dot gives kernel.chk.
    const std::size_t dot = module.rfind('.');
    script = (dot == std::string::npos ? module : module.substr(0, dot)) + ".chk";
  }
  *container.findNode(true, "/file/checkerscript") = script;

  if (Directory *obj = getOption(container, "obj", "load-object")) {
    std::string name = obj->toString();
    if (name.empty()) name = "kernel_obj.dat";
    std::ifstream in(name, std::ios::binary);
    if (!in)
      throw Exception(" Failed to open the file %s for storing object definitions",
                      " オブジェクト情報を格納するためのファイル(%s)が開けません")
          .format(name.c_str());
    same_file_note_input(name.c_str());
    // These definitions can supply the positions that set_banner adds to an object's location.
    container.findNode(true, "/object")->Load(&in);
  }
}

void ConfigurationChecker::body(Directory &container) {
  filecontainer *module = filecontainer::instance;
  module->attach_module(container.findNode(true, "/file/loadmodule")->toString().c_str());
  module->attach_infofile(container.findNode(true, "/file/checkerscript")->toString().c_str());
  std::cout << Message("  Target architecture : ", "  ターゲットアーキテクチャ : ") << module->get_architecture()
            << '\n';

  error_count_ = 0;
  bool ok = true;
  // The &= operator evaluates its right side even after a failure, so the later checks still run
  // and the total covers their errors too; && would stop at the first bad kind. An exception
  // thrown by a check still ends the run.
  ok &= check_taskblock(container, module);
  ok &= check_semaphoreblock(container, module);
  ok &= check_eventflagblock(container, module);
  ok &= check_dataqueueblock(container, module);
  ok &= check_mailboxblock(container, module);
  ok &= check_fixed_memorypoolblock(container, module);
  ok &= check_cyclic_handlerblock(container, module);
  ok &= check_interrupt_handlerblock(container, module);
  ok &= check_exception_handlerblock(container, module);
  // Writes out the error list before the verdict leaves as an exception.
  std::cout.flush();
  if (!ok)
    throw Exception("Total %d errors found in current configuration.\n", "全部で%d個のエラーが検出されました\n")
        .format(error_count_);
  std::cout << Message("No error found in current configuration\n", "構成に異常はありませんでした\n")
            << std::flush;
}

void ConfigurationChecker::set_banner(Directory &container, const Message &kind, const char *type, int id) {
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "id = %d", id);
  banner_ = "    " + kind.str() + " : ";
  // The lookup key joins type and number: type task with id 1 finds the entry task_1.
  const std::string name = filecontainer::instance->get_objectname(id, type);
  if (!name.empty())
    banner_ += name + " (" + id_text + ") ";
  else
    banner_ += id_text;
  if (Directory *object = container.findNode(false, {"object"}))
    if (Directory *position = object->findNode(false, {type, name.c_str(), "position"}))
      banner_ += " at " + position->toString();
  // In verbose mode the location is printed at once and cleared, so report_error does not repeat
  // it. Otherwise it waits for a first error, and the next object overwrites it if none comes.
  if (VerboseMessage::verboseControl && VerboseMessage::outputStream != nullptr) {
    std::cout << banner_ << '\n';
    banner_.clear();
  }
}

void ConfigurationChecker::report_error(const Message &message) {
  if (!banner_.empty()) {
    std::cout << banner_ << '\n';
    banner_.clear();
  }
  std::cout << "      " << Message("[ Error ] ", "[エラー] ");
  error_count_++;
  std::cout << message << '\n';
}

}  // namespace rinzo
