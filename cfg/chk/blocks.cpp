// The checks of the kernel's object blocks: one pattern over the nine kinds
// of object, each with its own rules.
#include "cfg/chk/checker.h"

#include <iostream>

namespace rinzo {

namespace {

// Checks the kernel's object tables in the load module, one block after another. Each public check
// passes its Kind record to check_kind, which reads the object count, the table's address and the
// block size by name, then walks the blocks. For each block it sets the location text, tests the
// address and calls the rules through the member pointer in Kind. The rules fetch values with
// member and hand violations to report_error, which raises error_count_; check_kind compares that
// count with its value at the start to get its result.
const char *const illegal_value_en = "Illegal attribute value [0x%x]";
const char *const illegal_value_ja = "おかしな属性値 [0x%x]";
const char *const only_hlng_en = "The attribute can take only TA_HLNG";
const char *const only_hlng_ja = "TA_HNLG以外の属性は設定できません";

}  // namespace

// The two booleans are handler and then newline_in_count; exchanging them still compiles but can
// shift the object numbers. The code also tells these records apart by address, so a copy of
// task_kind would not be treated as the task kind.
const ConfigurationChecker::Kind ConfigurationChecker::task_kind = {
    "Task", "タスク", "task", "_kernel_tmax_tskid", "_kernel_tinib_table", false, true,
    &ConfigurationChecker::task_rules};
const ConfigurationChecker::Kind ConfigurationChecker::semaphore_kind = {
    "Semaphore", "セマフォ", "semaphore", "_kernel_tmax_semid", "_kernel_seminib_table", false, true,
    &ConfigurationChecker::semaphore_rules};
const ConfigurationChecker::Kind ConfigurationChecker::eventflag_kind = {
    "Event flag", "イベントフラグ", "eventflag", "_kernel_tmax_flgid", "_kernel_flginib_table", false, true,
    &ConfigurationChecker::eventflag_rules};
const ConfigurationChecker::Kind ConfigurationChecker::dataqueue_kind = {
    "Data queue", "データキュー", "dataqueue", "_kernel_tmax_dtqid", "_kernel_dtqinib_table", false, true,
    &ConfigurationChecker::dataqueue_rules};
const ConfigurationChecker::Kind ConfigurationChecker::mailbox_kind = {
    "Mailbox", "メールボックス", "mailbox", "_kernel_tmax_mbxid", "_kernel_mbxinib_table", false, true,
    &ConfigurationChecker::mailbox_rules};
const ConfigurationChecker::Kind ConfigurationChecker::mempfix_kind = {
    "Fixed size memory pool", "固定長メモリプール", "mempfix", "_kernel_tmax_mpfid", "_kernel_mpfinib_table", false,
    false, &ConfigurationChecker::mempfix_rules};
const ConfigurationChecker::Kind ConfigurationChecker::cyclic_kind = {
    "Cyclic handler", "周期ハンドラ", "cyclic", "_kernel_tmax_cycid", "_kernel_cycinib_table", false, false,
    &ConfigurationChecker::cyclic_rules};
const ConfigurationChecker::Kind ConfigurationChecker::interrupt_kind = {
    "Interrupt handler", "割込みハンドラ", "interrupt", "_kernel_tnum_inhno", "_kernel_inhinib_table", true, true,
    &ConfigurationChecker::handler_rules};
const ConfigurationChecker::Kind ConfigurationChecker::exception_kind = {
    "Exception handler", "例外ハンドラ", "exception", "_kernel_tnum_excno", "_kernel_excinib_table", true, true,
    &ConfigurationChecker::handler_rules};

std::uint32_t ConfigurationChecker::member(filecontainer *module, std::uint32_t block, const char *name) {
  // A member that cannot be read counts as 0.
  std::uint32_t value = 0;
  // This overload does not clear the buffer, so the initial 0 also supplies the upper bytes of a
  // member shorter than 4 bytes. A member without a record stays 0, which passes the attribute
  // tests, but an address in no loadable section throws.
  module->load_variable(&value, sizeof value, block, name);
  return value;
}

bool ConfigurationChecker::check_kind(Directory &container, filecontainer *module, const Kind &kind) {
  const int errors_before = error_count_;
  const Message display(kind.english, kind.japanese);

  std::uint32_t count = 0;
  // Fails, among other cases, when the structure file has no record of the name, the record is
  // larger than 4 bytes, or the module lacks the symbol.
  if (!module->load_variable(&count, sizeof count, kind.count_symbol))
    throw Exception("Internal error: Unknown symbol (Probably, Symbol table was stripped)",
                    "内部エラー: 不正なシンボル名 (実行形式がシンボルテーブルを含んでない可能性があります)");
  if (count == 0) {
    if (&kind != &task_kind) return true;
    // There is no object to locate here, so the message is printed without report_error and the
    // count is raised by hand; otherwise the final total would miss this error.
    std::cout << Message("  [Task] : No tasks created\n", "  [タスク] : タスクオブジェクトがありません\n");
    error_count_++;
    return false;
  }

  const auto [table, block_size] = module->get_variable_information(kind.table_symbol, 0);
  if (&kind == &task_kind) {
    // A name that is not a symbol of the module yields its record's first number, so a record line
    // sTMAX_TPRI,16 gives 16 here. A name without a record gives 0. Both limits must be in place
    // before task_rules runs.
    tmax_tpri_ = module->get_variable_information("TMAX_TPRI", 0).first;
    tmin_tpri_ = module->get_variable_information("TMIN_TPRI", 0).first;
  }
  VerboseMessage(kind.newline_in_count ? "%s object : %d items\n" : "%s object : %d items",
                 kind.newline_in_count ? "%sオブジェクト : %d 個\n" : "%sオブジェクト : %d 個")
      .format(display.str().c_str(), static_cast<int>(count));

  // Without a block size (no record for the table, a record of 0, or a
  // table symbol the module lacks, which reads as a constant) every object
  // would be read at one address that is not its block: the verdicts would
  // be about other bytes.
  if (block_size == 0)
    throw Exception("Size of the table %s is unknown or zero", "テーブル%sのサイズが不明または0です")
        .format(kind.table_symbol);

  // Blocks are checked one by one, so a count larger than the table shows
  // the errors of the blocks that exist before the first block outside
  // memory ends the run.
  std::uint64_t block = table;
  // With a count of 3, ordinary objects are IDs 1 to 3 and handlers are numbers 0 to 2. The table
  // has no slot for ID 0, so its first block belongs to ID 1.
  const std::uint64_t first = kind.handler ? 0 : 1;
  for (std::uint64_t i = first; i < static_cast<std::uint64_t>(count) + first; i++, block += block_size) {
    // The object's location comes first, so that with -v the object whose
    // block lies outside memory is named before the run ends.
    set_banner(container, display, kind.type, static_cast<int>(i));
    // The range test must precede the cast: from a table at 0xFFFFFFF0 with blocks of 0x20 bytes,
    // the second block is at 0x100000010, which would be cut to 0x10 and could match a section
    // there.
    if (block > 0xFFFFFFFFu || !module->is_mapped(static_cast<std::uint32_t>(block))) unmapped_address();
    (this->*kind.rules)(module, static_cast<std::uint32_t>(block), kind);
  }
  return error_count_ == errors_before;
}

void ConfigurationChecker::task_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "task_initialization_block::tskatr");
  // Bits 0 and 1 may be set: 0x3 passes, 0x4 is reported.
  if ((atr & 0xFFFFFFFCu) != 0)
    report_error(Message("Illegal task attribute (It should be ((TA_HLNG||TA_ASM)|TA_ACT))",
                         "不正なタスク属性 ((TA_HLNG||TA_ASM)|TA_ACT)以外"));
  const std::uint32_t pri = member(module, block, "task_initialization_block::ipriority");
  // The comparisons are unsigned and both limits are allowed values. With limits 1 and 16, a
  // 4-byte priority of -1 reads as 0xFFFFFFFF and is reported as too great, not too small.
  if (pri < tmin_tpri_)
    report_error(Message("Initial priority is less than minimum priority (%d).", "初期優先度が最低優先度(%d)を超えている")
                     .format(static_cast<int>(tmin_tpri_)));
  if (pri > tmax_tpri_)
    report_error(
        Message("Initial priority is greater than maximum priority (%d).", "初期優先度が最大優先度(%d)を超えている")
            .format(static_cast<int>(tmax_tpri_)));
}

void ConfigurationChecker::semaphore_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "semaphore_initialization_block::sematr");
  if ((atr & 0xFFFFFFFEu) != 0)
    report_error(Message("Illegal attribute (It should be (TA_TFIFO||TA_TPRI)).",
                         "(TA_TFIFO||TA_TPRI)以外の属性が指定されている"));
  const std::uint32_t maxsem = member(module, block, "semaphore_initialization_block::maxsem");
  const std::uint32_t isemcnt = member(module, block, "semaphore_initialization_block::isemcnt");
  // Equal counts pass. A maxsem without a record reads as 0, so a semaphore with a positive
  // initial count is then reported.
  if (maxsem < isemcnt)
    report_error(Message("Initial count[%d] is greater than the maximum count[%d] of this semaphore",
                         "初期値[%d]が最大値[%d]を超えている")
                     .format(static_cast<int>(isemcnt), static_cast<int>(maxsem)));
}

void ConfigurationChecker::eventflag_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "eventflag_initialization_block::flgatr");
  if ((atr & 0xFFFFFFF8u) != 0) report_error(Message(illegal_value_en, illegal_value_ja).format(atr));
  // Bit 1 passes the mask above and is rejected here on its own: 0x2 gives one error, 0xA gives
  // two.
  if ((atr & 0x2u) != 0)
    report_error(Message("Attribute TA_WMUL is not supported in current version.", "TA_WMULはサポート外"));
}

void ConfigurationChecker::dataqueue_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "dataqueue_initialization_block::dtqatr");
  if ((atr & 0xFFFFFFFEu) != 0) report_error(Message(illegal_value_en, illegal_value_ja).format(atr));
}

void ConfigurationChecker::mailbox_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "mailbox_initialization_block::mbxatr");
  if ((atr & 0xFFFFFFFCu) != 0) report_error(Message(illegal_value_en, illegal_value_ja).format(atr));
  const char *const maxmpri = "mailbox_initialization_block::maxmpri";
  std::uint32_t pri = member(module, block, maxmpri);
  // A 2-byte member has its sign bit moved to bit 31.
  if (module->get_variable_information(maxmpri, 0).second == 2) pri <<= 16;
  if (static_cast<std::int32_t>(pri) < 0)
    report_error(Message("Priority must not be a negative number.", "優先度が負値"));
}

void ConfigurationChecker::mempfix_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "fixed_memorypool_initialization_block::mpfatr");
  if ((atr & 0xFFFFFFFEu) != 0) report_error(Message(illegal_value_en, illegal_value_ja).format(atr));
}

void ConfigurationChecker::cyclic_rules(filecontainer *module, std::uint32_t block, const Kind &) {
  const std::uint32_t atr = member(module, block, "cyclic_handler_initialization_block::cycatr");
  if ((atr & 0xFFFFFFF8u) != 0) report_error(Message(illegal_value_en, illegal_value_ja).format(atr));
  // Bits 0 to 2 pass the mask, then bits 0 and 2 are refused, which leaves 0 and 0x2 as the
  // accepted values. 0x5 counts as one error, since both bits share this test.
  if ((atr & 0x1u) != 0 || (atr & 0x4u) != 0)
    report_error(Message("TA_ASM and TA_PHS are not supported in this kernel.", "TA_ASMとTA_PHSはサポート外"));
}

void ConfigurationChecker::handler_rules(filecontainer *module, std::uint32_t block, const Kind &kind) {
  const char *name = &kind == &interrupt_kind ? "interrupt_handler_initialization_block::inhatr"
                                              : "exception_handler_initialization_block::excatr";
  // The only accepted value is 0, which is also the result for a member without a record.
  if (member(module, block, name) != 0) report_error(Message(only_hlng_en, only_hlng_ja));
}

bool ConfigurationChecker::check_taskblock(Directory &c, filecontainer *m) { return check_kind(c, m, task_kind); }
bool ConfigurationChecker::check_semaphoreblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, semaphore_kind);
}
bool ConfigurationChecker::check_eventflagblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, eventflag_kind);
}
bool ConfigurationChecker::check_dataqueueblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, dataqueue_kind);
}
bool ConfigurationChecker::check_mailboxblock(Directory &c, filecontainer *m) { return check_kind(c, m, mailbox_kind); }
bool ConfigurationChecker::check_fixed_memorypoolblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, mempfix_kind);
}
bool ConfigurationChecker::check_cyclic_handlerblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, cyclic_kind);
}
bool ConfigurationChecker::check_interrupt_handlerblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, interrupt_kind);
}
bool ConfigurationChecker::check_exception_handlerblock(Directory &c, filecontainer *m) {
  return check_kind(c, m, exception_kind);
}

}  // namespace rinzo
