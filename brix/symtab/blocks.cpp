// Queries on lexical blocks: containment, owning function, the innermost
// block at a code address, the static and global blocks, and the C++ scope
// data kept on blocks.
#include <cstring>

#include "brix/symtab/symtab.h"

// Answers questions about lexical blocks, either by following superblock links outward or by
// searching a blockvector for a code address. The address lookups all end in
// blockvector_at_pc_in_section, which finds a symtab if none is given, then the block. Scope names
// and using lists hang off a block in a record created on first write. The outward queries accept
// a null block; the setters need a real one.
int block_within(const block *a, const block *b) {
  return a != nullptr && b != nullptr && a->start >= b->start && a->end <= b->end;
}

symbol *block_owning_function(const block *b) {
  for (; b != nullptr; b = b->superblock)
    if (b->function != nullptr)
      return b->function;
  return nullptr;
}

blockvector *blockvector_at_pc_in_section(jorb_vma pc, asection *section, int *index,
                                          symtab *table) {
  if (table == nullptr)
    table = symtab_at_pc_in_section(pc, section);
  if (table == nullptr)
    return nullptr;
  blockvector *bv = table->blockvector;
  // The answer stays in [bot, top). For starts {0x100, 0x100, 0x100, 0x140} and pc 0x120, bot goes
  // to 2, then top to 3, leaving block 2.
  int bot = 0, top = bv->count;
  while (top - bot > 1) {
    int half = (top - bot + 1) / 2;
    if (bv->blocks[bot + half]->start <= pc)
      bot += half;
    else
      top = bot + half;
  }
  // Nested blocks follow the blocks that contain them: walking back from
  // the last block that starts at or below the pc finds the innermost one
  // that still covers it.
  for (; bot >= 0; bot--)
    if (bv->blocks[bot]->end > pc) {
      if (index != nullptr)
        *index = bot;
      return bv;
    }
  return nullptr;
}

blockvector *blockvector_at_pc(jorb_vma pc, int *index) {
  return blockvector_at_pc_in_section(pc, mapped_overlay_section_at_pc(pc), index, nullptr);
}

block *block_at_pc_in_section(jorb_vma pc, asection *section) {
  // Set only when a blockvector is returned, so it must not be read before the null test.
  int index;
  blockvector *bv = blockvector_at_pc_in_section(pc, section, &index, nullptr);
  return bv != nullptr ? bv->blocks[index] : nullptr;
}

block *block_at_pc(jorb_vma pc) { return block_at_pc_in_section(pc, mapped_overlay_section_at_pc(pc)); }

const char *block_scope_name(const block *b) {
  for (; b != nullptr; b = b->superblock)
    if (b->namespace_info != nullptr && b->namespace_info->scope != nullptr)
      return b->namespace_info->scope;
  return "";
}

namespace {

// Obstack memory arrives uninitialised, so both fields are cleared before the record is attached.
block_namespace_info *namespace_info_of(block *b, libtesk::obstack *obstack) {
  if (b->namespace_info == nullptr) {
    auto *info = static_cast<block_namespace_info *>(
        libtesk::obstack_alloc(obstack, sizeof(block_namespace_info)));
    info->scope = nullptr;
    info->usings = nullptr;
    b->namespace_info = info;
  }
  return b->namespace_info;
}

}  // namespace

void block_scope_set(block *b, const char *scope, libtesk::obstack *obstack) {
  namespace_info_of(b, obstack)->scope = scope;
}

// Reads the list from the static block alone, so a list set on an inner block is not found here.
cp_using *block_using_list(const block *b) {
  const block *s = block_static_of(b);
  return s != nullptr && s->namespace_info != nullptr ? s->namespace_info->usings : nullptr;
}

void block_using_set(block *b, cp_using *usings, libtesk::obstack *obstack) {
  namespace_info_of(b, obstack)->usings = usings;
}

// The static block is the one just below the outermost. Given the outermost block itself, or null,
// the result is null.
block *block_static_of(const block *b) {
  if (b == nullptr || b->superblock == nullptr)
    return nullptr;
  while (b->superblock->superblock != nullptr)
    b = b->superblock;
  return const_cast<block *>(b);
}

block *block_global_of(const block *b) {
  if (b == nullptr)
    return nullptr;
  while (b->superblock != nullptr)
    b = b->superblock;
  return const_cast<block *>(b);
}
