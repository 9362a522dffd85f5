// The layout of an architecture vector and the registry's records, shared
// by the files of the architecture module.
#pragma once

#include "brix/arch/arch.h"

struct arch_swap_registration;

struct arch_swap_entry {
  void *area;
  arch_swap_registration *source;
  arch_swap_entry *next;
};

struct brixarch {
  int initialised;
  const jorb_arch_info *jorb_arch_info;
  int byte_order;
  int osabi;
  void *tdep;
  brixarch_dump_tdep_fn tdep_dump;
  int nr_data;
  void **data;
  arch_swap_entry *swap_list;

#define VALUE(name, type, ...) type name;
#define METHOD(name, ret, fparams, ...) brixarch_##name##_ftype name;
#include "brix/arch/brixarch-fields.def"
#undef VALUE
#undef METHOD
};

// The zero-filled call-dummy code every new vector points at.
extern std::int64_t default_call_dummy_words[1];
