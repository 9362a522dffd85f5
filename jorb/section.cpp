// Sections: the four standard sections, making and finding sections by name,
// their sizes and contents, and the generic file-backed contents operations.
#include "jorb/libjorb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serial numbers 0 to 3 belong to the standard sections.
int section_id = 16;
thread_local bool numbers_deferred = false;

asymbol com_symbol_record = {nullptr, "*COM*", 0, SYM_SECTION_SYM, &jorb_com_section, {nullptr}};
asymbol und_symbol_record = {nullptr, "*UND*", 0, SYM_SECTION_SYM, &jorb_und_section, {nullptr}};
asymbol abs_symbol_record = {nullptr, "*ABS*", 0, SYM_SECTION_SYM, &jorb_abs_section, {nullptr}};
asymbol ind_symbol_record = {nullptr, "*IND*", 0, SYM_SECTION_SYM, &jorb_ind_section, {nullptr}};

constexpr asection standard_section(const char *name, int id, flagword flags, asection *self, asymbol *symbol) {
  asection s{};
  s.name = name;
  s.id = id;
  s.flags = flags;
  s.gc_mark = 1;
  s.output_section = self;
  s.symbol = symbol;
  return s;
}

// The current size of a section for bounds checks on its contents.
bool contents_range_ok(jorb_size_type size, file_ptr offset, jorb_size_type count) {
  if (offset < 0) return false;
  if (static_cast<std::uintmax_t>(count) > SIZE_MAX) return false;
  return jorb_range_within(static_cast<jorb_vma>(offset), count, size);
}

}  // namespace

bool jorb_section_takes_contents(const asection *section, file_ptr offset, jorb_size_type count) {
  return (section->flags & SEC_HAS_CONTENTS) != 0 && contents_range_ok(jorb_section_size(section), offset, count);
}

asymbol *jorb_com_symbol = &com_symbol_record;
asymbol *jorb_und_symbol = &und_symbol_record;
asymbol *jorb_abs_symbol = &abs_symbol_record;
asymbol *jorb_ind_symbol = &ind_symbol_record;

asection jorb_com_section = standard_section("*COM*", 0, SEC_IS_COMMON, &jorb_com_section, &com_symbol_record);
asection jorb_und_section = standard_section("*UND*", 1, 0, &jorb_und_section, &und_symbol_record);
asection jorb_abs_section = standard_section("*ABS*", 2, 0, &jorb_abs_section, &abs_symbol_record);
asection jorb_ind_section = standard_section("*IND*", 3, 0, &jorb_ind_section, &ind_symbol_record);

asection *jorb_section_from_entry(jorb_hash_entry *entry) {
  return &reinterpret_cast<section_hash_entry *>(entry)->section;
}

jorb_hash_entry *jorb_section_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                           const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(section_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry != nullptr) std::memset(jorb_section_from_entry(entry), 0, sizeof(asection));
  return entry;
}

namespace {

// A handle's table of sections by name is made when its first section is:
// tools that hold thousands of handles never read most of them.  Its
// entries, which hold the sections, come from the handle's arena, and it
// starts small and grows: most files have a handful of sections.  Names
// are unique in it, so its buckets' order is never seen.
bool make_section_table(jorb *ajorb, unsigned int buckets) {
  if (!jorb_hash_table_init_in(&ajorb->section_htab, jorb_section_hash_newfunc, buckets, jorb_arena(ajorb)))
    return false;
  // A link asks every input for sections most have not (".eh_frame",
  // ".stab", ".gnu.warning").
  ajorb->section_htab.names_word_wanted = true;
  return true;
}

jorb_hash_entry *find_section_entry(jorb *ajorb, const char *name, bool create) {
  jorb_hash_table *table = &ajorb->section_htab;
  if (table->table == nullptr) {
    if (!create) return nullptr;
    if (!make_section_table(ajorb, JORB_SECTION_TABLE_SIZE)) return nullptr;
  }
  return jorb_hash_lookup(table, name, create, false);
}

}  // namespace

void jorb_section_table_expect(jorb *ajorb, unsigned int count) {
  // The table doubles when it holds two names a bucket.
  if (ajorb->section_htab.table != nullptr || count / 2 <= JORB_SECTION_TABLE_SIZE) return;
  (void)make_section_table(ajorb, (count / 2) | 1);
}

asection *jorb_get_section_by_name(jorb *ajorb, const char *name) {
  jorb_hash_entry *e = find_section_entry(ajorb, name, false);
  if (e == nullptr) return nullptr;
  asection *s = jorb_section_from_entry(e);
  return s->name != nullptr ? s : nullptr;
}

char *jorb_get_unique_section_name(jorb *ajorb, const char *templat, int *count) {
  std::size_t len = std::strlen(templat);
  char *sname = static_cast<char *>(jorb_malloc(len + 8));
  if (sname == nullptr) return nullptr;
  std::memcpy(sname, templat, len);
  int num = count != nullptr ? *count : 1;
  do {
    // The table only grows while names are made, so the counter is bounded.
    if (num > 999999) JORB_FAIL();
    std::snprintf(sname + len, 8, ".%d", num++);
  } while (find_section_entry(ajorb, sname, false) != nullptr);
  if (count != nullptr) *count = num;
  return sname;
}

void jorb_defer_section_numbers(bool deferred) { numbers_deferred = deferred; }

void jorb_number_sections(jorb *ajorb) {
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) s->id = section_id++;
}

asection *jorb_section_init(jorb *ajorb, asection *newsect) {
  newsect->id = numbers_deferred ? 0 : section_id;
  newsect->index = static_cast<int>(ajorb->section_count);
  newsect->owner = ajorb;
  newsect->symbol = nullptr;

  if (!ajorb->xvec->_new_section_hook(ajorb, newsect)) return nullptr;

  if (!numbers_deferred) section_id++;
  ajorb->section_count++;
  *ajorb->section_tail = newsect;
  ajorb->section_tail = &newsect->next;
  return newsect;
}

asymbol *jorb_section_symbol(asection *section) {
  // The standard and processor sections' symbols are records of their own.
  if (section->symbol != nullptr || section->owner == nullptr) return section->symbol;
  jorb *owner = section->owner;
  asymbol *symbol = owner->xvec->_jorb_make_empty_symbol(owner);
  if (symbol == nullptr) return nullptr;
  symbol->name = section->name;
  symbol->value = 0;
  symbol->section = section;
  symbol->flags = SYM_SECTION_SYM;
  section->symbol = symbol;
  return symbol;
}

jorb_section_extras *jorb_section_extras_of(asection *section) {
  if (section->extras == nullptr && section->owner != nullptr)
    section->extras = static_cast<jorb_section_extras *>(jorb_zalloc(section->owner, sizeof(jorb_section_extras)));
  return section->extras;
}

asymbol **jorb_section_symbol_ptr_ptr(asection *section) {
  // The standard sections' symbols are held by globals of their own.
  if (section == &jorb_com_section) return &jorb_com_symbol;
  if (section == &jorb_und_section) return &jorb_und_symbol;
  if (section == &jorb_abs_section) return &jorb_abs_symbol;
  if (section == &jorb_ind_section) return &jorb_ind_symbol;
  if (jorb_section_symbol(section) == nullptr) return nullptr;
  return &section->symbol;
}

namespace {

const char *const standard_names[] = {"*ABS*", "*COM*", "*UND*", "*IND*"};
asection *const standard_sections[] = {&jorb_abs_section, &jorb_com_section, &jorb_und_section,
                                       &jorb_ind_section};

asection *standard_section_named(const char *name) {
  for (int i = 0; i < 4; i++)
    if (std::strcmp(name, standard_names[i]) == 0) return standard_sections[i];
  return nullptr;
}

// Names and initialises a section taken from the table; a failure leaves the
// entry unnamed, so lookups do not find a half-made section.
asection *name_and_init(jorb *ajorb, asection *s, const char *name) {
  s->name = name;
  if (jorb_section_init(ajorb, s) == nullptr) {
    s->name = nullptr;
    return nullptr;
  }
  return s;
}

asection *make_named(jorb *ajorb, const char *name) {
  jorb_hash_entry *e = find_section_entry(ajorb, name, true);
  if (e == nullptr) return nullptr;
  asection *s = jorb_section_from_entry(e);
  if (s->name != nullptr) return s;
  return name_and_init(ajorb, s, name);
}

}  // namespace

asection *jorb_make_section_old_way(jorb *ajorb, const char *name) {
  if (ajorb->output_has_begun) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  if (asection *standard = standard_section_named(name)) return standard;
  return make_named(ajorb, name);
}

asection *jorb_make_section(jorb *ajorb, const char *name) {
  if (ajorb->output_has_begun) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  if (standard_section_named(name) != nullptr) return nullptr;
  return make_named(ajorb, name);
}

asection *jorb_make_section_anyway(jorb *ajorb, const char *name) {
  if (ajorb->output_has_begun) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  jorb_hash_entry *e = find_section_entry(ajorb, name, true);
  if (e == nullptr) return nullptr;
  asection *s = jorb_section_from_entry(e);
  if (s->name != nullptr) {
    // A second section of the same name stays out of the table, so lookup
    // keeps finding the first.
    s = static_cast<asection *>(jorb_zalloc(ajorb, sizeof(asection)));
    if (s == nullptr) return nullptr;
    s->name = name;
    return jorb_section_init(ajorb, s);
  }
  return name_and_init(ajorb, s, name);
}

void jorb_section_list_clear(jorb *ajorb) {
  ajorb->sections = nullptr;
  ajorb->section_tail = &ajorb->sections;
  ajorb->section_count = 0;
  if (ajorb->section_htab.table != nullptr) jorb_hash_table_clear(&ajorb->section_htab);
}

jorb_boolean jorb_set_section_flags(jorb *, asection *section, flagword flags) {
  section->flags = flags;
  return true;
}

void jorb_map_over_sections(jorb *ajorb, void (*operation)(jorb *, asection *, void *),
                            void *user_storage) {
  unsigned int i = 0;
  for (asection *sect = ajorb->sections; sect != nullptr; i++, sect = sect->next)
    (*operation)(ajorb, sect, user_storage);
  if (i != ajorb->section_count) JORB_FAIL();
}

jorb_boolean jorb_set_section_size(jorb *ajorb, asection *section, jorb_size_type size) {
  // A file opened for update keeps its layout.
  if (ajorb->output_has_begun || ajorb->direction == both_direction) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  section->_cooked_size = size;
  section->_raw_size = size;
  return true;
}

jorb_boolean jorb_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                       file_ptr offset, jorb_size_type count) {
  if ((section->flags & SEC_HAS_CONTENTS) == 0) {
    jorb_set_error(jorb_error_no_contents);
    return false;
  }
  if (!contents_range_ok(jorb_section_size(section), offset, count)) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  switch (ajorb->direction) {
    case read_direction:
    case no_direction:
      jorb_set_error(jorb_error_invalid_operation);
      return false;
    case both_direction:
      // Only a format whose section contents lie in the file as they are
      // read can be changed in place; the others would have to be written
      // out whole.
      if (ajorb->xvec->_jorb_get_section_contents != _jorb_generic_get_section_contents || section->filepos < 0) {
        jorb_set_error(jorb_error_invalid_operation);
        return false;
      }
      ajorb->output_has_begun = true;
      break;
    case write_direction:
      break;
  }
  if (section->contents != nullptr && location != section->contents + offset)
    std::memcpy(section->contents + offset, location, static_cast<std::size_t>(count));
  // A file opened for update takes the bytes where the section's contents
  // are read from; its format's writer lays out new files.
  if (ajorb->direction == both_direction) return _jorb_generic_set_section_contents(ajorb, section, location, offset, count);
  if (ajorb->xvec->_jorb_set_section_contents(ajorb, section, location, offset, count)) {
    ajorb->output_has_begun = true;
    return true;
  }
  return false;
}

jorb_boolean jorb_get_section_contents(jorb *ajorb, asection *section, void *location,
                                       file_ptr offset, jorb_size_type count) {
  if (section->flags & SEC_CONSTRUCTOR) {
    std::memset(location, 0, static_cast<std::size_t>(count));
    return true;
  }
  if (!contents_range_ok(section->_raw_size, offset, count)) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (count == 0) return true;
  if ((section->flags & SEC_HAS_CONTENTS) == 0) {
    std::memset(location, 0, static_cast<std::size_t>(count));
    return true;
  }
  if ((section->flags & SEC_IN_MEMORY) != 0 && section->contents != nullptr) {
    std::memcpy(location, section->contents + offset, static_cast<std::size_t>(count));
    return true;
  }
  return ajorb->xvec->_jorb_get_section_contents(ajorb, section, location, offset, count);
}

void _jorb_strip_section_from_output(jorb_link_info *info, asection *s) {
  s->flags |= SEC_EXCLUDE;
  asection *os = s->output_section;
  if (os == nullptr || os->owner == nullptr) return;
  for (jorb *ijorb = info->input_jorbs; ijorb != nullptr; ijorb = ijorb->link_next)
    for (asection *is = ijorb->sections; is != nullptr; is = is->next)
      if (is != s && is->output_section == os && (is->flags & SEC_EXCLUDE) == 0) return;
  os->flags |= SEC_EXCLUDE;
}

jorb_boolean jorb_generic_discard_group(jorb *, asection *) { return true; }

jorb_boolean _jorb_generic_get_section_contents(jorb *ajorb, asection *section, void *location,
                                                file_ptr offset, jorb_size_type count) {
  if (count == 0) return true;
  if (!contents_range_ok(section->_raw_size, offset, count)) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  auto position = jorb_checked_add<file_ptr>(section->filepos, offset);
  if (!position || jorb_seek(ajorb, *position, SEEK_SET) != 0) return false;
  return jorb_bread(location, count, ajorb) == count;
}

namespace {

bool contents_lie_in_mapping(jorb *ajorb, const asection *section) {
  return jorb_mapping_of(ajorb) != nullptr && section->_raw_size != 0 &&
         (section->flags & (SEC_CONSTRUCTOR | SEC_HAS_CONTENTS | SEC_IN_MEMORY)) == SEC_HAS_CONTENTS &&
         ajorb->xvec->_jorb_get_section_contents == _jorb_generic_get_section_contents && section->filepos >= 0 &&
         _jorb_region_in_file(ajorb, section->filepos, section->_raw_size);
}

}  // namespace

const jorb_byte *_jorb_section_contents_in_place(jorb *ajorb, asection *section) {
  if (!contents_lie_in_mapping(ajorb, section)) return nullptr;
  return _jorb_view_region(ajorb, section->filepos, section->_raw_size);
}

jorb_boolean _jorb_get_section_piece(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                     jorb_size_type count) {
  if (!contents_lie_in_mapping(ajorb, section))
    return jorb_get_section_contents(ajorb, section, location, offset, count);
  if (!contents_range_ok(section->_raw_size, offset, count)) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  return _jorb_read_unmapped(ajorb, section->filepos + offset, count, location);
}

const jorb_byte *_jorb_section_contents_peek(jorb *ajorb, asection *section) {
  if (!contents_lie_in_mapping(ajorb, section)) return nullptr;
  return _jorb_peek_region(ajorb, section->filepos, section->_raw_size);
}

jorb_boolean _jorb_generic_get_section_contents_in_window(jorb *, asection *, jorb_window *,
                                                          file_ptr, jorb_size_type) {
  JORB_FAIL();
}

jorb_boolean _jorb_generic_set_section_contents(jorb *ajorb, asection *section,
                                                const void *location, file_ptr offset,
                                                jorb_size_type count) {
  if (count == 0) return true;
  auto position = jorb_checked_add<file_ptr>(section->filepos, offset);
  if (!position || jorb_seek(ajorb, *position, SEEK_SET) != 0) return false;
  return jorb_bwrite(location, count, ajorb) == count;
}
