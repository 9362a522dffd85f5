// The architectures the debugger knows, the selection of the current vector
// from a request, per-architecture data slots and the swap areas that keep
// module globals per architecture.
#include <cstring>

#include "brix/arch/brixarch-record.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

struct arch_data_slot {
  int index;
  int init_p;
  arch_data_init_fn init;
  arch_data_free_fn free;
  arch_data_slot *next;
};

struct arch_swap_registration {
  void *global;
  std::size_t size;
  arch_swap_init_fn init;
  arch_swap_registration *next;
};

namespace {

struct arch_registration {
  int architecture;
  brixarch_init_fn init;
  brixarch_dump_tdep_fn dump_tdep;
  arch_list_node *arches;
  arch_registration *next;
};

arch_registration *registrations;
arch_data_slot *data_slots;
int data_slot_count;
arch_swap_registration *swap_registrations;

void assertion(bool condition, const char *function, const char *text, int line) {
  if (!condition)
    report_internal_error(__FILE_NAME__, line, "%s: Assertion `%s' failed.", function, text);
}

void swap_out(brixarch *arch) {
  for (arch_swap_entry *e = arch->swap_list; e != nullptr; e = e->next)
    std::memcpy(e->area, e->source->global, e->source->size);
}

void swap_in(brixarch *arch) {
  for (arch_swap_entry *e = arch->swap_list; e != nullptr; e = e->next)
    std::memcpy(e->source->global, e->area, e->source->size);
}

void clear_swapped_globals(brixarch *arch) {
  for (arch_swap_entry *e = arch->swap_list; e != nullptr; e = e->next)
    std::memset(e->source->global, 0, e->source->size);
}

// Runs with the new vector current and its globals zeroed, so each init
// function computes its global for the new architecture.
void init_swap_areas(brixarch *arch) {
  arch_swap_entry **tail = &arch->swap_list;
  for (arch_swap_registration *r = swap_registrations; r != nullptr; r = r->next) {
    if (r->global != nullptr) {
      auto *e = static_cast<arch_swap_entry *>(checked_calloc(1, sizeof(arch_swap_entry)));
      e->area = checked_calloc(1, r->size);
      e->source = r;
      *tail = e;
      tail = &e->next;
    }
    if (r->init != nullptr)
      r->init();
  }
}

const char *byte_order_word(int order) {
  return order == BYTE_ORDER_BIG ? "big" : order == BYTE_ORDER_LITTLE ? "little" : "default";
}

}  // namespace

void register_brixarch_init(int architecture, brixarch_init_fn init, brixarch_dump_tdep_fn dump) {
  const jorb_arch_info *info = jorb_lookup_arch(jorb_architecture(architecture), 0);
  if (info == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__,
                          "brixarch: Attempt to register unknown architecture (%d)", architecture);
  arch_registration **tail = &registrations;
  for (; *tail != nullptr; tail = &(*tail)->next)
    if ((*tail)->architecture == architecture)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "brixarch: Duplicate registraration of architecture (%s)",
                            info->printable_name);
  if (brixarch_debug_level >= 1)
    stream_print_raw(brix_stdlog, "register_brixarch_init (%s, 0x%08lx)\n", info->printable_name,
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(init)));
  auto *r = static_cast<arch_registration *>(checked_calloc(1, sizeof(arch_registration)));
  r->architecture = architecture;
  r->init = init;
  r->dump_tdep = dump;
  *tail = r;
}

void register_brixarch_init(int architecture, brixarch_init_fn init) {
  register_brixarch_init(architecture, init, nullptr);
}

const char **brixarch_architecture_names() {
  std::size_t count = 0;
  auto **names = static_cast<const char **>(checked_calloc(1, sizeof(char *)));
  for (arch_registration *r = registrations; r != nullptr; r = r->next) {
    const jorb_arch_info *info = jorb_lookup_arch(jorb_architecture(r->architecture), 0);
    if (info == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "brixarch_architecture_names: multi-arch unknown");
    for (; info != nullptr; info = info->next) {
      names = static_cast<const char **>(checked_realloc(names, (count + 2) * sizeof(char *)));
      names[count++] = info->printable_name;
      names[count] = nullptr;
    }
  }
  return names;
}

arch_list_node *arch_list_find(arch_list_node *arches, const arch_lookup_info *info) {
  for (; arches != nullptr; arches = arches->next)
    if (arches->arch->jorb_arch_info == info->jorb_arch_info &&
        arches->arch->byte_order == info->byte_order && arches->arch->osabi == info->osabi)
      return arches;
  return nullptr;
}

int brixarch_update_p(arch_lookup_info info) {
  if (info.jorb_arch_info == nullptr && !architecture_auto)
    info.jorb_arch_info = current_brixarch->jorb_arch_info;
  if (info.jorb_arch_info == nullptr && info.ajorb != nullptr) {
    jorb_architecture a = jorb_get_arch(info.ajorb);
    if (a != jorb_arch_unknown && a != jorb_arch_obscure)
      info.jorb_arch_info = jorb_get_arch_info(info.ajorb);
  }
  if (info.jorb_arch_info == nullptr)
    info.jorb_arch_info = current_brixarch->jorb_arch_info;

  if (info.byte_order == BYTE_ORDER_UNKNOWN && !byte_order_auto)
    info.byte_order = current_brixarch->byte_order;
  if (info.byte_order == BYTE_ORDER_UNKNOWN && info.ajorb != nullptr) {
    int order = info.ajorb->xvec->byteorder;
    info.byte_order = order == JORB_ENDIAN_BIG      ? BYTE_ORDER_BIG
                      : order == JORB_ENDIAN_LITTLE ? BYTE_ORDER_LITTLE
                                                    : BYTE_ORDER_UNKNOWN;
  }
  if (info.byte_order == BYTE_ORDER_UNKNOWN)
    info.byte_order = current_brixarch->byte_order;

  if (info.osabi == -1)
    info.osabi = brixarch_lookup_osabi(info.ajorb);
  if (info.osabi == -1)
    info.osabi = current_brixarch->osabi;

  assertion(info.jorb_arch_info != nullptr, "brixarch_update_p", "info.jorb_arch_info != NULL",
            __LINE__);

  if (brixarch_debug_level >= 1) {
    stream_print_raw(brix_stdlog, "brixarch_update: info.jorb_arch_info %s\n",
                     info.jorb_arch_info->printable_name);
    stream_print_raw(brix_stdlog, "brixarch_update: info.byte_order %d (%s)\n", info.byte_order,
                     byte_order_word(info.byte_order));
    stream_print_raw(brix_stdlog, "brixarch_update: info.osabi %d (%s)\n", info.osabi,
                     osabi_name_of(info.osabi));
    stream_print_raw(brix_stdlog, "brixarch_update: info.ajorb 0x%lx\n",
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(info.ajorb)));
    stream_print_raw(brix_stdlog, "brixarch_update: info.tdep_info 0x%lx\n",
                     static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(info.tdep_info)));
  }

  arch_registration *r = registrations;
  while (r != nullptr && r->architecture != info.jorb_arch_info->arch)
    r = r->next;
  if (r == nullptr) {
    if (brixarch_debug_level >= 1)
      stream_puts_raw("brixarch_update: No matching architecture\n", brix_stdlog);
    return 0;
  }

  brixarch *old = current_brixarch;
  swap_out(old);
  clear_swapped_globals(old);
  current_brixarch = nullptr;

  brixarch *chosen = r->init(info, r->arches);
  auto printable = [](brixarch *a) { return a->jorb_arch_info->printable_name; };
  auto address = [](brixarch *a) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(a));
  };

  if (chosen == nullptr) {
    if (brixarch_debug_level >= 1)
      stream_puts_raw("brixarch_update: Target rejected architecture\n", brix_stdlog);
    swap_in(old);
    current_brixarch = old;
    return 0;
  }
  if (chosen == old) {
    if (brixarch_debug_level >= 1)
      stream_print_raw(brix_stdlog, "brixarch_update: Architecture 0x%08lx (%s) unchanged\n",
                       address(chosen), printable(chosen));
    swap_in(old);
    current_brixarch = old;
    return 1;
  }
  for (arch_list_node **p = &r->arches; *p != nullptr; p = &(*p)->next) {
    if ((*p)->arch != chosen)
      continue;
    if (brixarch_debug_level >= 1)
      stream_print_raw(brix_stdlog, "brixarch_update: Previous architecture 0x%08lx (%s) selected\n",
                       address(chosen), printable(chosen));
    arch_list_node *node = *p;
    *p = node->next;
    node->next = r->arches;
    r->arches = node;
    current_brixarch = chosen;
    swap_in(chosen);
    architecture_changed_event();
    return 1;
  }

  auto *node = static_cast<arch_list_node *>(checked_calloc(1, sizeof(arch_list_node)));
  node->arch = chosen;
  node->next = r->arches;
  r->arches = node;
  chosen->initialised = 1;
  current_brixarch = chosen;
  if (brixarch_debug_level >= 1)
    stream_print_raw(brix_stdlog, "brixarch_update: New architecture 0x%08lx (%s) selected\n",
                     address(chosen), printable(chosen));
  chosen->tdep_dump = r->dump_tdep;
  verify_brixarch(chosen);
  init_swap_areas(chosen);
  architecture_changed_event();
  if (brixarch_debug_level >= 1)
    brixarch_dump(chosen, brix_stdlog);
  return 1;
}

// --- Data slots -------------------------------------------------------------------

arch_data_slot *arch_data_slot_register(arch_data_init_fn init, arch_data_free_fn free) {
  auto *slot = static_cast<arch_data_slot *>(checked_calloc(1, sizeof(arch_data_slot)));
  slot->index = data_slot_count++;
  slot->init_p = 1;
  slot->init = init;
  slot->free = free;
  arch_data_slot **tail = &data_slots;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = slot;
  return slot;
}

void alloc_brixarch_data(brixarch *arch) {
  assertion(arch->data == nullptr, "alloc_brixarch_data", "brixarch->data == NULL", __LINE__);
  arch->nr_data = data_slot_count;
  arch->data = static_cast<void **>(checked_calloc(data_slot_count + 1, sizeof(void *)));
}

void free_brixarch_data(brixarch *arch) {
  assertion(arch->data != nullptr, "free_brixarch_data", "brixarch->data != NULL", __LINE__);
  for (arch_data_slot *slot = data_slots; slot != nullptr; slot = slot->next) {
    assertion(slot->index < arch->nr_data, "free_brixarch_data", "data->index < brixarch->nr_data",
              __LINE__);
    if (slot->free != nullptr && arch->data[slot->index] != nullptr) {
      slot->free(arch, arch->data[slot->index]);
      arch->data[slot->index] = nullptr;
    }
  }
  checked_free(arch->data);
  arch->data = nullptr;
}

void *brixarch_data(brixarch *arch, arch_data_slot *slot) {
  assertion(slot->index < arch->nr_data, "brixarch_data", "data->index < brixarch->nr_data",
            __LINE__);
  if (arch->data[slot->index] == nullptr && arch->initialised) {
    assertion(slot->init_p, "brixarch_data", "data->init_p", __LINE__);
    slot->init_p = 0;
    assertion(slot->init != nullptr, "brixarch_data", "data->init != NULL", __LINE__);
    arch->data[slot->index] = slot->init(arch);
    slot->init_p = 1;
    assertion(arch->data[slot->index] != nullptr, "brixarch_data",
              "brixarch->data[data->index] != NULL", __LINE__);
  }
  return arch->data[slot->index];
}

void set_brixarch_data(brixarch *arch, arch_data_slot *slot, void *pointer) {
  assertion(slot->index < arch->nr_data, "set_brixarch_data", "data->index < brixarch->nr_data",
            __LINE__);
  if (arch->data[slot->index] != nullptr) {
    assertion(slot->free != nullptr, "set_brixarch_data", "data->free != NULL", __LINE__);
    slot->free(arch, arch->data[slot->index]);
  }
  arch->data[slot->index] = pointer;
}

// --- Swap areas --------------------------------------------------------------------

void arch_swap_area_register(void *global, std::size_t size, arch_swap_init_fn init) {
  auto *r =
      static_cast<arch_swap_registration *>(checked_calloc(1, sizeof(arch_swap_registration)));
  r->global = global;
  r->size = size;
  r->init = init;
  arch_swap_registration **tail = &swap_registrations;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = r;
}

// --- Start-up ---------------------------------------------------------------------

void brixarch_module_init() {
  static const char doc[] =
      "Set architecture debugging.\nWhen non-zero, architecture debugging is enabled.";
  register_set_and_show("arch", class_internals, var_plain_integer, &brixarch_debug_level, doc,
                        &set_debug_list, &show_debug_list);
  command_element *c =
      register_set_command("archdebug", class_internals, var_plain_integer, &brixarch_debug_level,
                           doc, &set_list);
  deprecate_cmd(c, "set debug arch");
  deprecate_cmd(add_show_from_set(c, &show_list), "show debug arch");
}
