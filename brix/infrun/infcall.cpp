// Calling a function of the program: the registers are saved as a dummy
// frame, a call frame is built on the inferior's stack by the
// architecture's rules, a breakpoint waits where the function returns, and
// after the return the value is taken from the registers at that stop and
// the program's state is put back as it was.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/modules.h"

// Runs a function inside the debugged program and hands its result back as a value.
// call_function_by_hand drives the work: it finds the code address, converts the arguments, lays
// out stack space, sets a temporary breakpoint at the return address, resumes the program and
// reads the result from a copy of the stop's registers. The undoing hangs on the cleanup chain, so
// the order in which cleanups are pushed, run and dropped decides whether a failed call is rolled
// back or the program stays where it stopped. A list of objects returned in memory outlives a call
// and keeps the next call's frame off them.
int coerce_float_to_double = 1;
int unwind_on_signal;

namespace {

enum { CALL_ON_STACK = 1, CALL_AT_ENTRY = 4 };

bool stack_grows_down() { return brixarch_inner_than(current_brixarch, 1, 2) != 0; }

void release_regcache(void *cache) { regcache_release(static_cast<regcache *>(cache)); }

void restore_status(void *snapshot) {
  inferior_status_restore(static_cast<inferior_status_snapshot *>(snapshot));
}

// Reads the stop chain when it runs, not when it is pushed, so it acts on the stop the call
// produced. It is on the chain only while the program runs, and so fires only if resuming it ends
// in an error.
void auto_delete_cleanup(void *) { stop_status_auto_delete(halt_status_chain); }

// The called function's name for the messages after a stop inside it.
std::string called_function_name(jorb_vma address) {
  // Debug symbols are tried first, then minimal symbols, and a bare address is the last resort, so
  // the messages can name a callee without debug information too.
  symbol *function = function_symbol_for_pc(address);
  if (function != nullptr)
    return function->ginfo.demangled_name != nullptr && demangle_enabled ? function->ginfo.demangled_name
                                                                          : function->ginfo.name;
  msymbol *m = msymbol_at_pc(address);
  if (m != nullptr)
    return m->ginfo.demangled_name != nullptr && demangle_enabled ? m->ginfo.demangled_name
                                                                   : m->ginfo.name;
  return std::string("at ") + address_hex_string_unpadded(address);
}

// Code of that compiler takes a function argument from a pointer variable
// only: a function named as the argument has no address to pass it from.
void refuse_bare_function_argument(type_node *param, value_record *arg) {
  type_node *t = type_resolve_typedef(param);
  if (type_code_of(t) != TYPE_CODE_PTR ||
      type_code_of(type_resolve_typedef(type_target_of(t))) != TYPE_CODE_FUNC ||
      arg->lvalue_kind != not_lval)
    return;
  symbol *function = function_symbol_for_pc(value_to_address(arg));
  if (function == nullptr)
    return;
  report_error(_("You cannot use function <%s> as argument. \n"
                 "You must use a pointer to function type variable. Command ignored."),
               function->ginfo.demangled_name != nullptr ? function->ginfo.demangled_name
                                                         : function->ginfo.name);
}

bool is_memory_aggregate(type_node *type) {
  int code = type_code_of(type);
  return code == TYPE_CODE_ARRAY || code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION ||
         code == TYPE_CODE_STRING || code == TYPE_CODE_BITSTRING || code == TYPE_CODE_SET ||
         (code == TYPE_CODE_FLT && type->length > 8);
}

// An object a call returned in memory.  It lies beyond the caller's stack
// pointer, where the next call's frame would go, and stays there for as
// long as a value of the command refers to it (an argument of a later call
// in the same expression, by reference or as the object of a method).
struct returned_object {
  jorb_vma address;
  jorb_vma length;
};
// Outlives a call: an entry is added after a successful return in memory and is pruned when the
// next call picks its stack position.
std::vector<returned_object> returned_objects;

bool value_refers_to(const returned_object &object) {
  // Only the place where a value starts is tested. With an object of 16 bytes at 0x7f00, a member
  // value at 0x7f08 keeps it in use and a value at 0x7f10 does not.
  for (value_record *v = value_chain_mark(); v != nullptr; v = v->chain_next)
    if (v->lvalue_kind == lval_memory && value_lval_address(v) >= object.address &&
        value_lval_address(v) < object.address + object.length)
      return true;
  return false;
}

// Where a new call's frame may begin: SP, or beyond every returned object
// still in use that lies beyond SP.
jorb_vma clear_of_returned_objects(jorb_vma sp, bool down) {
  std::erase_if(returned_objects, [&](const returned_object &o) {
    // The bounds may touch: on a stack growing down with SP 0x8000, an object of 0x20 bytes at
    // 0x7fe0 ends right at SP and still counts as beyond it. If a value refers to it, SP moves to
    // 0x7fe0.
    bool beyond = down ? o.address + o.length <= sp : o.address >= sp;
    return !beyond || !value_refers_to(o);
  });
  for (const returned_object &o : returned_objects)
    sp = down ? std::min(sp, o.address) : std::max(sp, o.address + o.length);
  return sp;
}

}  // namespace

// Turns the value being called into a code address and stores the type the call yields. The result
// type stays int where the value carries no function type, as for an integer address or a pointer
// to something else.
jorb_vma called_function_address(value_record *function, type_node **result_type) {
  type_node *type = type_resolve_typedef(function->type);
  *result_type = builtin_type_int;
  switch (type_code_of(type)) {
    case TYPE_CODE_FUNC:
    case TYPE_CODE_METHOD:
      *result_type = type_target_of(type);
      return value_lval_address(function);
    case TYPE_CODE_PTR: {
      jorb_vma address = jorb_vma(value_to_integer(function));
      type_node *target = type_resolve_typedef(type_target_of(type));
      if (type_code_of(target) == TYPE_CODE_FUNC || type_code_of(target) == TYPE_CODE_METHOD) {
        // Only a pointer to a function or method goes through the architecture's conversion, since
        // on some platforms such a pointer holds the address of a descriptor and not that of the
        // code.
        address = brixarch_convert_from_func_ptr_addr(current_brixarch, address);
        *result_type = type_target_of(target);
      }
      return address;
    }
    case TYPE_CODE_INT:
      // A one-byte integer is too small to hold a code address, so the place where the value lies
      // is called; a wider one is called at the number it holds.
      if (type->length == 1)
        return value_lval_address(function);
      return jorb_vma(value_to_integer(function));
    default:
      report_error(_("Invalid data type for function to be called."));
  }
}

// Brings one argument to the form in which it is passed. With a null parameter type, as for an
// argument beyond the declared ones, the argument's own type is the starting point and the
// promotions below apply to that.
value_record *call_argument_coerce(value_record *arg, type_node *param_type, int prototyped) {
  type_node *type = type_resolve_typedef(param_type != nullptr ? param_type : arg->type);
  switch (type_code_of(type)) {
    case TYPE_CODE_REF: {
      // A reference argument passes the address of the object it refers
      // to, as an object argument does; a reference to a base class, that
      // of the object's base part.
      int own = type_code_of(type_resolve_typedef(arg->type));
      if (own != TYPE_CODE_PTR) {
        value_record *object = own == TYPE_CODE_REF ? value_coerce_ref(arg) : arg;
        type_node *referred = type_resolve_typedef(type_target_of(type));
        type_node *given = type_resolve_typedef(object->type);
        if (type_code_of(referred) == TYPE_CODE_STRUCT && type_code_of(given) == TYPE_CODE_STRUCT &&
            referred != given)
          object = value_convert_to_type(type_target_of(type), object);
        value_record *address = value_address_of(object);
        address->type = param_type;
        return address;
      }
      break;
    }
    case TYPE_CODE_ARRAY:
      if (current_language->arrays_decay_to_pointers && !(type_flags_of(type) & TYPE_FLAG_VECTOR))
        type = type_pointer_to(type_target_of(type));
      break;
    case TYPE_CODE_FUNC:
      type = type_pointer_to(type);
      break;
    case TYPE_CODE_INT:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_BOOL:
    case TYPE_CODE_ENUM:
      // Small integers are widened even for a prototyped parameter: a 2-byte short goes as a
      // 4-byte int, while an 8-byte long keeps its type.
      if (type->length < builtin_type_int->length)
        type = builtin_type_int;
      break;
    case TYPE_CODE_FLT:
      // Without a prototype C promotes float to double, so the callee would misread a 4-byte float
      // passed unchanged. A prototyped parameter keeps its declared size, and a type as long as
      // double is left alone.
      if (!prototyped && coerce_float_to_double) {
        if (type->length < builtin_type_double->length)
          type = builtin_type_double;
        else if (type->length > builtin_type_double->length)
          type = builtin_type_long_double;
      }
      break;
    default:
      break;
  }
  return value_convert_to_type(type, arg);
}

// Makes room on the stack for a breakpoint instruction only. Nothing is written here: the called
// function is started directly and returns onto the reserved spot. The result is the new, aligned
// stack pointer.
jorb_vma generic_push_dummy_code(brixarch *arch, jorb_vma sp, jorb_vma function, int, value_record **,
                                 int, type_node *, jorb_vma *start_pc, jorb_vma *breakpoint_address) {
  if (!brixarch_frame_align_p(arch))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "generic_push_dummy_code", "brixarch_frame_align_p (brixarch)");
  sp = brixarch_frame_align(arch, sp);
  int length = 0;
  if (brixarch_inner_than(arch, 1, 2)) {
    jorb_vma copy = sp;
    brixarch_breakpoint_from_pc(arch, &copy, &length);
    // With 16-byte alignment, SP 0x7ff0 and a 1-byte breakpoint, 0x7fef is aligned down to 0x7fe0,
    // which becomes both the return address and the new SP.
    sp = brixarch_frame_align(arch, sp - jorb_vma(length));
    *breakpoint_address = sp;
  } else {
    *breakpoint_address = sp;
    jorb_vma copy = sp;
    brixarch_breakpoint_from_pc(arch, &copy, &length);
    sp = brixarch_frame_align(arch, sp + jorb_vma(length));
  }
  *start_pc = function;
  return sp;
}

// Builds the architecture's call sequence in a local buffer, patches it for this call and writes
// it to the inferior's stack. Unlike in generic_push_dummy_code, execution starts inside that
// sequence and not at the function.
jorb_vma call_dummy_words_push(brixarch *arch, jorb_vma sp, jorb_vma function, int compiler_flag,
                               value_record **args, int count, type_node *result_type,
                               jorb_vma *start_pc, jorb_vma *breakpoint_address) {
  int register_bytes = brixarch_deprecated_register_size(arch);
  int words = brixarch_deprecated_sizeof_call_dummy_words(arch) / 8;
  int size = register_bytes * words;
  std::string code(std::size_t(size), '\0');
  const std::int64_t *source = brixarch_deprecated_call_dummy_words(arch);
  bool big = brixarch_byte_order(arch) == 0;
  for (int w = 0; w < words; w++)
    for (int i = 0; i < register_bytes; i++) {
      int shift = 8 * (big ? register_bytes - 1 - i : i);
      // Registers wider than 8 bytes give shifts of 64 and more, which C++ leaves undefined for a
      // 64-bit value, so those bytes are set to zero.
      code[std::size_t(w * register_bytes + i)] =
          char(shift < 64 ? std::uint64_t(source[w]) >> shift : 0);
    }
  jorb_vma start;
  if (brixarch_inner_than(arch, 1, 2)) {
    sp -= jorb_vma(size);
    start = sp;
  } else {
    start = sp;
    sp += jorb_vma(size);
  }
  if (brixarch_deprecated_fix_call_dummy_p(arch))
    brixarch_deprecated_fix_call_dummy(arch, code.data(), start, function, count, args, result_type,
                                       compiler_flag);
  *start_pc = start + brixarch_deprecated_call_dummy_start_offset(arch);
  *breakpoint_address = start + brixarch_deprecated_call_dummy_breakpoint_offset(arch);
  memory_write_or_error(start, code.data(), size);
  if (brixarch_deprecated_use_generic_dummy_frames(arch))
    dummy_frame_code_range_set(start, start + jorb_vma(size));
  return sp;
}

jorb_vma call_dummy_code_push(brixarch *arch, jorb_vma sp, jorb_vma function, int compiler_flag,
                              value_record **args, int count, type_node *result_type,
                              jorb_vma *start_pc, jorb_vma *breakpoint_address) {
  if (brixarch_push_dummy_code_p(arch))
    return brixarch_push_dummy_code(arch, sp, function, compiler_flag, args, count, result_type,
                                    start_pc, breakpoint_address);
  if (brixarch_deprecated_fix_call_dummy_p(arch))
    return call_dummy_words_push(arch, sp, function, compiler_flag, args, count, result_type,
                                 start_pc, breakpoint_address);
  return generic_push_dummy_code(arch, sp, function, compiler_flag, args, count, result_type,
                                 start_pc, breakpoint_address);
}

// Returns the call's value or leaves through report_error. The args array is the caller's and is
// overwritten with the converted arguments. The cleanups from restore on undo the call, while the
// one at mark only frees the register copy, which is why the two marks are kept apart.
value_record *call_function_by_hand(value_record *function, int count, value_record **args) {
  brixarch *arch = current_brixarch;
  if (!target_has_execution())
    target_no_process_error();
  regcache *results = regcache_xmalloc(arch);
  cleanup_entry *mark = push_cleanup(release_regcache, results);
  inferior_status_snapshot *snapshot = inferior_status_save(1);
  cleanup_entry *restore = push_cleanup(restore_status, snapshot);

  // A call that returns to the entry point needs one to plant its
  // breakpoint at; address 0 is no place to return to.
  if (brixarch_call_dummy_location(arch) == CALL_AT_ENTRY && brixarch_call_dummy_address(arch) == 0)
    report_error(_("Cannot call a function of the program without its entry point to return to.\n"
                   "Use the \"file\" command to load the program's symbols."));

  if (brixarch_deprecated_push_dummy_frame_p(arch)) {
    brixarch_deprecated_push_dummy_frame(arch);
  } else {
    // The record goes again when the call fails or is unwound; it stays
    // only while the program is left inside the called function.
    dummy_frame_push();
    push_cleanup([](void *record) { dummy_frame_discard(static_cast<dummy_frame_record *>(record)); },
                 dummy_frame_stack);
  }

  jorb_vma old_sp = read_sp();
  bool down = stack_grows_down();
  jorb_vma sp = clear_of_returned_objects(old_sp, down);
  if (brixarch_frame_align_p(arch)) {
    sp = brixarch_frame_align(arch, sp);
    // The red zone is stack beyond SP that the interrupted function may be using without having
    // moved SP, so the new frame skips it.
    sp = down ? sp - brixarch_frame_red_zone_size(arch) : sp + brixarch_frame_red_zone_size(arch);
    brix_assert(sp == brixarch_frame_align(current_brixarch, sp));
    // The dummy frame needs a stack address of its own. If aligning changed nothing, as with SP
    // 0x7ff0, 16-byte alignment and no red zone, aligning 0x7fef moves it one step to 0x7fe0.
    if (sp == old_sp)
      sp = brixarch_frame_align(arch, down ? old_sp - 1 : old_sp + 1);
    brix_assert((down && sp <= old_sp) || (!down && sp >= old_sp));
  }

  type_node *result_type = nullptr;
  jorb_vma address = called_function_address(function, &result_type);
  result_type = type_resolve_typedef(result_type);
  block *b = block_at_pc(address);
  // A callee without a debug block gets 2, which keeps it out of the function-argument check
  // below, made only for 0.
  int compiler_flag = b != nullptr ? b->compiled_flag : 2;
  int struct_return = returns_struct_in_memory(function, address, result_type, compiler_flag);

  jorb_vma start_pc = 0, breakpoint_address = 0;
  switch (brixarch_call_dummy_location(arch)) {
    case CALL_ON_STACK:
      sp = call_dummy_code_push(arch, sp, address, compiler_flag, args, count, result_type, &start_pc,
                                &breakpoint_address);
      break;
    case CALL_AT_ENTRY:
      if (brixarch_deprecated_fix_call_dummy_p(arch))
        brixarch_deprecated_fix_call_dummy(arch, nullptr, sp, address, count, args, result_type,
                                           compiler_flag);
      start_pc = address;
      breakpoint_address = brixarch_call_dummy_address(arch);
      break;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  }
  if (brixarch_deprecated_use_generic_dummy_frames(arch))
    dummy_frame_code_range_set(breakpoint_address, breakpoint_address + 1);

  type_node *ftype = type_resolve_typedef(function->type);
  bool is_method = type_code_of(ftype) == TYPE_CODE_METHOD;
  bool is_function = type_code_of(ftype) == TYPE_CODE_FUNC || is_method;
  // A call through a pointer or an integer address counts as having no declared parameters: its
  // arguments start from their own types and are treated as unprototyped. Too few arguments are
  // refused, extra ones accepted.
  int params = is_function ? ftype->core->nfields : 0;
  if (count < params)
    report_error(_("too few arguments in function call"));
  for (int i = count - 1; i >= 0; i--) {
    type_node *param = i < params ? ftype->core->fields[i].type : nullptr;
    int prototyped = is_method ? 1 : i < params ? (type_flags_of(ftype) & TYPE_FLAG_PROTOTYPED) != 0 : 0;
    args[i] = call_argument_coerce(args[i], param, prototyped);
    if (compiler_flag == 0 && !is_method && param != nullptr)
      refuse_bare_function_argument(param, args[i]);
  }
  // Some architectures take certain aggregates by address. Such an argument is copied to the stack
  // and replaced by a pointer to the copy, so the pushing step below handles it like any other
  // pointer.
  if (brixarch_reg_struct_has_addr_p(arch)) {
    for (int i = count - 1; i >= 0; i--) {
      type_node *t = type_resolve_typedef(args[i]->type);
      if (!is_memory_aggregate(t) || !brixarch_reg_struct_has_addr(arch, compiler_flag, t))
        continue;
      jorb_vma length = t->length;
      if (brixarch_stack_align_p(arch))
        length = brixarch_stack_align(arch, length);
      jorb_vma at;
      if (down) {
        sp -= length;
        at = sp;
      } else {
        at = sp;
        sp += length;
      }
      // A lazy value has not read its bytes yet, and the write below takes them straight from its
      // buffer.
      if (args[i]->lazy)
        value_fetch_contents(args[i]);
      memory_write_or_error(at, args[i]->contents + args[i]->inner_offset, int(t->length));
      args[i] = value_from_address(type_pointer_to(t), at);
    }
  }
  jorb_vma struct_address = 0;
  if (struct_return) {
    jorb_vma length = result_type->length;
    if (brixarch_stack_align_p(arch))
      length = brixarch_stack_align(arch, length);
    // Growing down, alignment follows the subtraction so that the object itself starts aligned: 20
    // bytes below 0x7fe0 give 0x7fcc, and 16-byte alignment then 0x7fc0. Growing up, SP is aligned
    // before the object is placed and again after it.
    if (down) {
      sp -= length;
      if (brixarch_frame_align_p(arch))
        sp = brixarch_frame_align(arch, sp);
      struct_address = sp;
    } else {
      if (brixarch_frame_align_p(arch))
        sp = brixarch_frame_align(arch, sp);
      struct_address = sp;
      sp += length;
      if (brixarch_frame_align_p(arch))
        sp = brixarch_frame_align(arch, sp);
    }
  }
  // Pads ahead of the arguments so that SP is aligned once they are pushed: 20 bytes of arguments
  // with 16-byte alignment need 32 - 20 = 12 bytes of padding. This has to follow the loop that
  // replaces aggregates, since the pointers are what is pushed and counted.
  if (brixarch_deprecated_extra_stack_alignment_needed(arch) && brixarch_stack_align_p(arch) && down) {
    jorb_vma total = 0;
    for (int i = 0; i < count; i++)
      total += type_resolve_typedef(args[i]->type)->length;
    if (brixarch_deprecated_call_dummy_stack_adjust_p(arch))
      total += jorb_vma(brixarch_deprecated_call_dummy_stack_adjust(arch));
    sp -= brixarch_stack_align(arch, total) - total;
  }
  bool pushed_by_method = brixarch_push_dummy_call_p(arch);
  if (pushed_by_method)
    sp = brixarch_push_dummy_call(arch, address, current_regcache, breakpoint_address, count, args, sp,
                                  struct_return, struct_address);
  else if (brixarch_deprecated_push_arguments_p(arch))
    sp = brixarch_deprecated_push_arguments(arch, count, args, sp, struct_return, struct_address);
  else
    sp = stack_push_arguments(count, args, sp);
  if (brixarch_deprecated_push_return_address_p(arch))
    sp = brixarch_deprecated_push_return_address(arch, breakpoint_address, sp);
  if (!pushed_by_method && brixarch_stack_align_p(arch) && !down) {
    if (brixarch_deprecated_call_dummy_stack_adjust_p(arch))
      sp += jorb_vma(brixarch_deprecated_call_dummy_stack_adjust(arch));
    sp = brixarch_stack_align(arch, sp);
  }
  if (brixarch_deprecated_call_dummy_stack_adjust_p(arch) && down)
    sp -= jorb_vma(brixarch_deprecated_call_dummy_stack_adjust(arch));
  if (struct_return && brixarch_deprecated_store_struct_return_p(arch))
    brixarch_deprecated_store_struct_return(arch, struct_address, sp);
  if (brixarch_deprecated_dummy_write_sp_p(arch))
    brixarch_deprecated_dummy_write_sp(arch, sp);
  if (brixarch_unwind_dummy_id_p(arch)) {
    brix_assert(brixarch_deprecated_use_generic_dummy_frames(arch));
    dummy_frame_top_set(sp);
  } else if (brixarch_deprecated_save_dummy_frame_tos_p(arch)) {
    brixarch_deprecated_save_dummy_frame_tos(arch, sp);
  }

  proceed_status_clear();
  // The breakpoint's frame has to be identified the way the architecture identifies the dummy
  // frame: by the final SP, or by the frame pointer where one of the older hooks supplies it.
  jorb_vma frame_stack = sp;
  if (brixarch_unwind_dummy_id_p(arch)) {
    brix_assert(brixarch_deprecated_use_generic_dummy_frames(arch));
  } else if (brixarch_deprecated_target_read_fp_p(arch)) {
    frame_stack = brixarch_deprecated_target_read_fp(arch);
  } else if (brixarch_deprecated_fp_regnum(arch) >= 0) {
    frame_stack = jorb_vma(register_read_as_integer(brixarch_deprecated_fp_regnum(arch)));
  }
  source_location where{};
  where.pc = breakpoint_address;
  // The frame ties the breakpoint to this call. When functions return to the entry point, nested
  // calls share one breakpoint address and differ only in their stack address.
  breakpoint_entry *dummy_bp =
      momentary_breakpoint_new(where, frame_id_make(frame_stack, breakpoint_address), bp_call_dummy);
  dummy_bp->after_hit = disp_del;

  // An empty marker, so that after the run the auto-delete cleanup can be dropped without touching
  // the restore cleanups pushed earlier.
  cleanup_entry *running = push_cleanup(null_cleanup, nullptr);
  push_cleanup(auto_delete_cleanup, nullptr);
  watchpoints_suspend_for_call();
  finish_pending = 1;
  // The stop flags are read straight after inferior_proceed, so it must not return before the
  // program has stopped; asynchronous mode is off for this one resume.
  int saved_async = target_async_allow_set(0);
  inferior_proceed(start_pc, 0, 0);
  target_async_allow_set(saved_async);
  watchpoints_resume_after_call();
  drop_cleanups_to(running);

  if (halt_by_random_signal || !halt_in_call_dummy) {
    std::string name = called_function_name(address);
    if (halt_by_random_signal && unwind_on_signal) {
      // The pop puts the registers back; the error then runs the pending cleanups, which restore
      // the saved status and discard the dummy record.
      frame_pop_to_caller(frame_current_innermost());
      report_error(_("The program being debugged was signaled while in a function called from BRIX.\n"
                     "BRIX has restored the context to what it was before the call.\n"
                     "To change this behavior use \"set unwindonsignal off\"\n"
                     "Evaluation of the expression containing the function (%s) will be abandoned."),
                   name.c_str());
    }
    // The program stays inside the function, so the restore cleanups must not run: the dummy
    // record is still needed when the function returns. Dropping them leaves the snapshot without
    // an owner, so it is discarded by hand, while the register copy keeps its own cleanup.
    drop_cleanups_to(restore);
    inferior_status_discard(snapshot);
    if (halt_by_random_signal)
      report_error(_("The program being debugged was signaled while in a function called from BRIX.\n"
                     "BRIX remains in the frame where the signal was received.\n"
                     "To change this behavior use \"set unwindonsignal on\"\n"
                     "Evaluation of the expression containing the function (%s) will be abandoned."),
                   name.c_str());
    report_error(_("The program being debugged stopped while in a function called from BRIX.\n"
                   "When the function (%s) is done executing, BRIX will silently\n"
                   "stop (instead of continuing to evaluate the expression containing\n"
                   "the function call)."),
                 name.c_str());
  }
  // The stop's registers are copied before the cleanups put the old state back.
  regcache_cpy_no_passthrough(results, halt_registers);
  run_cleanups_to(restore);
  value_record *value;
  // With frame alignment the object lies at the address chosen above and can be read directly;
  // otherwise the result is worked out from the copied registers.
  if (struct_return && brixarch_frame_align_p(arch))
    value = value_read_at(result_type, struct_address, nullptr);
  else
    value = value_of_return(result_type, results, struct_return);
  // Recorded only after a successful call, so that the next call in the same expression keeps its
  // frame clear of this object.
  if (struct_return)
    returned_objects.push_back({struct_address, jorb_vma(result_type->length)});
  run_cleanups_to(mark);
  return value;
}

void infcall_register_commands() {
  register_set_and_show("coerce-float-to-double", class_obscure, var_on_off, &coerce_float_to_double,
                        "Set coercion of floats to doubles when calling functions\n"
                        "Variables of type float should generally be converted to doubles before\n"
                        "calling an unprototyped function, and left alone when calling a prototyped\n"
                        "function.  However, some older debug info formats do not provide enough\n"
                        "information to determine that a function is prototyped.  If this flag is\n"
                        "set, BRIX will perform the conversion for a function it considers\n"
                        "unprototyped.\n"
                        "The default is to perform the conversion.\n",
                        &set_list, &show_list);
  register_set_and_show("unwindonsignal", no_class, var_on_off, &unwind_on_signal,
                        "Set unwinding of stack if a signal is received while in a call dummy.\n"
                        "The unwindonsignal lets the user determine what brix should do if a signal\n"
                        "is received while in a function called from brix (call dummy).  If set, brix\n"
                        "unwinds the stack and restore the context to what as it was before the call.\n"
                        "The default is to stop in the frame where the signal was received.",
                        &set_list, &show_list);
}
