// Tektronix extended hex.  The whole file is read when it is recognised,
// into an image of 8 KB chunks keyed by address with a flag per byte the
// file set; sections and symbols come from its symbol lines and section
// contents are views onto the image.  Writing stores contents into the same
// kind of image and puts it out when the handle is closed.
//
// Every line's checksum is checked, and a line that is cut short, runs out
// before its fields end or gives a range that ends before it starts makes
// the file a bad one rather than ending the program.
#include "jorb/position-index.h"
#include "jorb/simple-vector.h"

#include "libtesk/hex.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

using jorb_io::TextInput;

constexpr jorb_vma CHUNK_MASK = 0x1fff;
constexpr std::size_t CHUNK_SIZE = CHUNK_MASK + 1;
constexpr std::size_t MAXLINE = 0xff;  // the length field has two hex digits
const char digs[] = "0123456789ABCDEF";

struct data_struct {
  jorb_byte chunk_data[CHUNK_SIZE];
  jorb_byte chunk_init[CHUNK_SIZE];
  jorb_vma vma;
  data_struct *next;
};

struct tekhex_symbol_struct {
  asymbol symbol;
  tekhex_symbol_struct *prev;
};
using tekhex_symbol_type = tekhex_symbol_struct;

struct tekhex_data_struct {
  tekhex_symbol_type *symbols;  // newest first
  data_struct *data;            // newest first
  unsigned int nsymbols;
  jorb_index::Index chunks;     // chunk by address, so no lookup walks the list
};

tekhex_data_struct *tdata_of(jorb *ajorb) { return static_cast<tekhex_data_struct *>(ajorb->tdata); }

struct SumTable {
  unsigned char v[256] = {};
  constexpr SumTable() {
    int val = 0;
    for (int i = '0'; i <= '9'; i++) v[i] = static_cast<unsigned char>(val++);
    for (int i = 'A'; i <= 'Z'; i++) v[i] = static_cast<unsigned char>(val++);
    v[static_cast<int>('$')] = static_cast<unsigned char>(val++);
    v[static_cast<int>('%')] = static_cast<unsigned char>(val++);
    v[static_cast<int>('.')] = static_cast<unsigned char>(val++);
    v[static_cast<int>('_')] = static_cast<unsigned char>(val++);
    for (int i = 'a'; i <= 'z'; i++) v[i] = static_cast<unsigned char>(val++);
  }
};
constexpr SumTable sum_block;

unsigned int sum_of(char c) { return sum_block.v[static_cast<unsigned char>(c)]; }

bool is_hex(char c) { return libtesk::_hex_value[static_cast<unsigned char>(c)] < 16; }
unsigned int hex_of(char c) { return libtesk::_hex_value[static_cast<unsigned char>(c)]; }

data_struct *lookup_chunk(jorb *ajorb, jorb_vma vma) {
  return static_cast<data_struct *>(jorb_index::find(tdata_of(ajorb)->chunks, vma & ~CHUNK_MASK));
}

data_struct *find_chunk(jorb *ajorb, jorb_vma vma) {
  vma &= ~CHUNK_MASK;
  if (data_struct *d = lookup_chunk(ajorb, vma)) return d;
  tekhex_data_struct *td = tdata_of(ajorb);
  auto *d = static_cast<data_struct *>(jorb_zalloc(ajorb, sizeof(data_struct)));
  if (d == nullptr) return nullptr;
  if (!jorb_index::put(ajorb, td->chunks, vma, d)) return nullptr;
  d->vma = vma;
  d->next = td->data;
  td->data = d;
  return d;
}

bool insert_byte(jorb *ajorb, jorb_byte value, jorb_vma addr) {
  data_struct *d = find_chunk(ajorb, addr);
  if (d == nullptr) return false;
  d->chunk_data[addr & CHUNK_MASK] = value;
  d->chunk_init[addr & CHUNK_MASK] = 1;
  return true;
}

// A section read from a file lies in the image at the address the file
// gave; its vma may have been moved since (a dumper's adjustment), the
// image has not.  Sections made for output lie at their vma.
bool remember_image_address(jorb *ajorb, asection *section, jorb_vma start) {
  auto *at = static_cast<jorb_vma *>(section->used_by_jorb);
  if (at == nullptr) at = static_cast<jorb_vma *>(jorb_alloc(ajorb, sizeof(jorb_vma)));
  if (at == nullptr) return false;
  *at = start;
  section->used_by_jorb = at;
  return true;
}

jorb_vma image_address(const asection *section) {
  const auto *at = static_cast<const jorb_vma *>(section->used_by_jorb);
  return at != nullptr ? *at : section->vma;
}

// The fields of one line's data, each bounded by the line's end.
class Fields {
 public:
  explicit Fields(std::string_view s) : s_(s) {}
  bool at_end() const { return pos_ == s_.size(); }
  char peek() const { return s_[pos_]; }
  void skip() { pos_++; }
  // A length digit (0 meaning 16) and that many hex digits.
  bool value(jorb_vma &out) {
    std::size_t len;
    if (!length(len) || len > s_.size() - pos_) return false;
    jorb_vma v = 0;
    for (std::size_t i = 0; i < len; i++) {
      char c = s_[pos_++];
      if (!is_hex(c)) return false;
      v = v << 4 | hex_of(c);
    }
    out = v;
    return true;
  }
  // A length digit (0 meaning 16) and that many characters.
  bool symbol(std::string_view &out) {
    std::size_t len;
    if (!length(len) || len > s_.size() - pos_) return false;
    out = s_.substr(pos_, len);
    pos_ += len;
    return true;
  }
  std::string_view rest() const { return s_.substr(pos_); }

 private:
  bool length(std::size_t &len) {
    if (at_end() || !is_hex(s_[pos_])) return false;
    len = hex_of(s_[pos_++]);
    if (len == 0) len = 16;
    return true;
  }
  std::string_view s_;
  std::size_t pos_ = 0;
};

void bad_line(jorb *ajorb, unsigned int lineno) {
  (*_jorb_error_handler)(JORB_TEXT("%s:%u: malformed line in Tektronix Hex file"), jorb_archive_filename(ajorb),
                         lineno);
  jorb_set_error(jorb_error_bad_value);
}

char *copy_name(jorb *ajorb, std::string_view name) {
  auto *n = static_cast<char *>(jorb_alloc(ajorb, name.size() + 1));
  if (n == nullptr) return nullptr;
  std::memcpy(n, name.data(), name.size());
  n[name.size()] = '\0';
  return n;
}

// One line of the first pass: data goes into the image, symbol lines make
// sections and symbols.  Other line types are ignored.
bool first_phase(jorb *ajorb, char type, std::string_view src, unsigned int lineno) {
  Fields f(src);
  if (type == '6') {
    jorb_vma addr;
    if (!f.value(addr)) {
      bad_line(ajorb, lineno);
      return false;
    }
    std::string_view bytes = f.rest();
    if (bytes.size() % 2 != 0) {
      bad_line(ajorb, lineno);
      return false;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 2, addr++) {
      if (!is_hex(bytes[i]) || !is_hex(bytes[i + 1])) {
        bad_line(ajorb, lineno);
        return false;
      }
      if (!insert_byte(ajorb, static_cast<jorb_byte>(hex_of(bytes[i]) << 4 | hex_of(bytes[i + 1])), addr))
        return false;
    }
    return true;
  }
  if (type != '3') return true;

  std::string_view secname;
  if (!f.symbol(secname)) {
    bad_line(ajorb, lineno);
    return false;
  }
  char sym[17];
  std::memcpy(sym, secname.data(), secname.size());
  sym[secname.size()] = '\0';
  // Absolute symbols name the absolute section, which is no section of
  // the handle.
  asection *section = jorb_get_section_by_name(ajorb, sym);
  if (section == nullptr) {
    char *n = copy_name(ajorb, secname);
    if (n == nullptr) return false;
    section = jorb_make_section_old_way(ajorb, n);
    if (section == nullptr) return false;
  }
  const bool standard = section->owner != ajorb;
  tekhex_data_struct *td = tdata_of(ajorb);
  while (!f.at_end()) {
    char item = f.peek();
    f.skip();
    switch (item) {
      case '1': {  // the section's range
        jorb_vma start, end;
        if (!f.value(start) || !f.value(end) || end < start || standard) {
          bad_line(ajorb, lineno);
          return false;
        }
        section->vma = section->lma = start;
        section->_raw_size = end - start;
        if (!remember_image_address(ajorb, section, start)) return false;
        section->flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
        break;
      }
      case '0':
      case '2':
      case '3':
      case '4':
      case '6':
      case '7':
      case '8': {  // a symbol of the section
        std::string_view name;
        jorb_vma value;
        if (!f.symbol(name) || !f.value(value)) {
          bad_line(ajorb, lineno);
          return false;
        }
        auto *n = static_cast<tekhex_symbol_type *>(jorb_zalloc(ajorb, sizeof(tekhex_symbol_type)));
        if (n == nullptr) return false;
        n->symbol.the_jorb = ajorb;
        n->symbol.name = copy_name(ajorb, name);
        if (n->symbol.name == nullptr) return false;
        n->symbol.section = section;
        n->symbol.flags = item <= '4' ? SYM_GLOBAL | SYM_EXPORT : SYM_LOCAL;
        n->symbol.value = value - section->vma;
        n->prev = td->symbols;
        td->symbols = n;
        td->nsymbols++;
        ajorb->symcount++;
        ajorb->flags |= HAS_SYMS;
        break;
      }
      default:
        // An item this reader does not know: its length is unknown too, so
        // the line cannot be read on.
        bad_line(ajorb, lineno);
        return false;
    }
  }
  return true;
}

// Reads every line of the file and hands it to first_phase.
bool pass_over(jorb *ajorb) {
  TextInput in(ajorb);
  if (!in.start(0)) return false;
  unsigned int lineno = 1;
  char line[MAXLINE];
  for (;;) {
    int c;
    while ((c = in.get()) != TextInput::END && c != '%')
      if (c == '\n') lineno++;
    if (c == TextInput::END) break;

    // Length (two digits), type and checksum (two digits).
    char head[5];
    if (!in.read(head, sizeof head)) {
      if (in.error()) {
        jorb_set_error(jorb_error_system_call);
      } else {
        (*_jorb_error_handler)(JORB_TEXT("%s:%u: truncated line in Tektronix Hex file"),
                               jorb_archive_filename(ajorb), lineno);
        jorb_set_error(jorb_error_file_truncated);
      }
      return false;
    }
    if (!is_hex(head[0]) || !is_hex(head[1])) break;
    unsigned int length = hex_of(head[0]) << 4 | hex_of(head[1]);
    if (length < 5 || !is_hex(head[3]) || !is_hex(head[4])) {
      bad_line(ajorb, lineno);
      return false;
    }
    std::size_t chars_on_line = length - 5;
    if (!in.read(line, chars_on_line)) {
      if (in.error()) {
        jorb_set_error(jorb_error_system_call);
      } else {
        (*_jorb_error_handler)(JORB_TEXT("%s:%u: truncated line in Tektronix Hex file"),
                               jorb_archive_filename(ajorb), lineno);
        jorb_set_error(jorb_error_file_truncated);
      }
      return false;
    }
    unsigned int sum = sum_of(head[0]) + sum_of(head[1]) + sum_of(head[2]);
    for (std::size_t i = 0; i < chars_on_line; i++) sum += sum_of(line[i]);
    unsigned int found = hex_of(head[3]) << 4 | hex_of(head[4]);
    if ((sum & 0xff) != found) {
      (*_jorb_error_handler)(JORB_TEXT("%s:%u: bad checksum in Tektronix Hex file (expected %u, found %u)"),
                             jorb_archive_filename(ajorb), lineno, sum & 0xff, found);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    if (!first_phase(ajorb, head[2], std::string_view(line, chars_on_line), lineno)) return false;
  }
  if (in.error()) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  return true;
}

jorb_boolean tekhex_mkobject(jorb *ajorb) {
  auto *td = static_cast<tekhex_data_struct *>(jorb_zalloc(ajorb, sizeof(tekhex_data_struct)));
  if (td == nullptr) return false;
  ajorb->tdata = td;
  return true;
}

const jorb_target *tekhex_object_p(jorb *ajorb) {
  libtesk::hex_init();
  char b[4];
  if (jorb_bread(b, 4, ajorb) != 4) {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  if (b[0] != '%' || !is_hex(b[1]) || !is_hex(b[2]) || !is_hex(b[3])) return nullptr;

  jorb_preserve preserve;
  preserve.marker = jorb_alloc(ajorb, 1);
  if (preserve.marker == nullptr || !jorb_preserve_save(ajorb, &preserve)) return nullptr;
  unsigned int symcount = ajorb->symcount;
  ajorb->symcount = 0;
  if (!tekhex_mkobject(ajorb) || !pass_over(ajorb)) {
    jorb_error_type e = jorb_get_error();
    jorb_preserve_restore(ajorb, &preserve);
    ajorb->symcount = symcount;
    jorb_set_error(e);
    return nullptr;
  }
  jorb_preserve_finish(ajorb, &preserve);
  return ajorb->xvec;
}

// Copies between a section and the image.  Bytes the file never set read as
// zeros; a byte written is marked set when it is not zero.
bool move_section_contents(jorb *ajorb, asection *section, void *locationp, file_ptr offset,
                           jorb_size_type count, bool get) {
  auto *location = static_cast<jorb_byte *>(locationp);
  jorb_vma addr = image_address(section) + static_cast<jorb_vma>(offset);
  while (count != 0) {
    jorb_vma low = addr & CHUNK_MASK;
    jorb_size_type span = CHUNK_SIZE - low;
    if (span > count) span = count;
    if (get) {
      data_struct *d = lookup_chunk(ajorb, addr);
      for (jorb_size_type i = 0; i < span; i++)
        location[i] = d != nullptr && d->chunk_init[low + i] ? d->chunk_data[low + i] : 0;
    } else {
      data_struct *d = find_chunk(ajorb, addr);
      if (d == nullptr) return false;
      for (jorb_size_type i = 0; i < span; i++) {
        d->chunk_data[low + i] = location[i];
        d->chunk_init[low + i] = location[i] != 0;
      }
    }
    location += span;
    addr += span;
    count -= span;
  }
  return true;
}

jorb_boolean tekhex_get_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                         jorb_size_type count) {
  if ((section->flags & (SEC_LOAD | SEC_ALLOC)) == 0 || offset < 0) return false;
  return move_section_contents(ajorb, section, location, offset, count, true);
}

jorb_boolean tekhex_set_section_contents(jorb *ajorb, asection *section, const void *location,
                                         file_ptr offset, jorb_size_type count) {
  if (!ajorb->output_has_begun) {
    // Make the whole image up front, section by section, in address order.
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_LOAD) == 0) continue;
      jorb_vma end = s->vma + s->_raw_size;
      for (jorb_vma vma = s->vma & ~CHUNK_MASK; vma < end; vma += CHUNK_MASK) {
        if (find_chunk(ajorb, vma) == nullptr) return false;
        if (vma > ~jorb_vma{0} - CHUNK_MASK) break;
      }
    }
  }
  if ((section->flags & (SEC_LOAD | SEC_ALLOC)) == 0) {
    // The file is a memory image: a section that takes no memory has no
    // place in it.
    (*_jorb_error_handler)(
        JORB_TEXT("%s: section %s is neither allocated nor loaded: no place for it in a Tektronix Hex file"),
        jorb_get_filename(ajorb), section->name);
    jorb_set_error(jorb_error_nonrepresentable_section);
    return false;
  }
  if (offset < 0) return false;
  return move_section_contents(ajorb, section, const_cast<void *>(location), offset, count, false);
}

void writevalue(char *&dst, jorb_vma value) {
  // Only the low 32 bits are written.
  auto v = static_cast<std::uint32_t>(value);
  int len = 8;
  int shift = 28;
  while (len > 1 && ((v >> shift) & 0xf) == 0) {
    len--;
    shift -= 4;
  }
  *dst++ = static_cast<char>('0' + len);
  for (; shift >= 0; shift -= 4) *dst++ = digs[(v >> shift) & 0xf];
}

void writesym(char *&dst, const char *sym) {
  std::size_t len = sym ? std::strlen(sym) : 0;
  if (len >= 16) {
    *dst++ = '0';
    len = 16;
  } else if (len == 0) {
    *dst++ = '1';
    sym = "$";
    len = 1;
  } else {
    *dst++ = digs[len];
  }
  std::memcpy(dst, sym, len);
  dst += len;
}

bool out(jorb *ajorb, char type, char *start, char *end) {
  char front[6];
  auto length = static_cast<unsigned int>(end - start + 5);
  front[0] = '%';
  front[1] = digs[(length >> 4) & 0xf];
  front[2] = digs[length & 0xf];
  front[3] = type;
  unsigned int sum = sum_of(front[1]) + sum_of(front[2]) + sum_of(front[3]);
  for (char *s = start; s < end; s++) sum += sum_of(*s);
  front[4] = digs[(sum >> 4) & 0xf];
  front[5] = digs[sum & 0xf];
  *end = '\n';
  auto wrlen = static_cast<jorb_size_type>(end - start + 1);
  return jorb_bwrite(front, 6, ajorb) == 6 && jorb_bwrite(start, wrlen, ajorb) == wrlen;
}

// The symbol-line item that stands for a symbol class; 0 for a class that
// cannot be written.
char item_for_class(int symclass) {
  switch (symclass) {
    case 'A':
      return '2';
    case 'a':
      return '6';
    case 'T':
      return '3';
    case 't':
      return '7';
    case 'D':
    case 'B':
    case 'O':
      return '4';
    case 'd':
    case 'b':
    case 'o':
      return '8';
    case 'C':
    case 'U':
    case 'w':
    case 'v':
      return 0;
    default:
      // Other defined symbols keep only whether they are global.
      return symclass >= 'A' && symclass <= 'Z' ? '4' : '8';
  }
}

jorb_boolean tekhex_write_object_contents(jorb *ajorb) {
  tekhex_data_struct *td = tdata_of(ajorb);
  char buffer[100];

  // Values are written in 32 bits: a section that reaches the top of that
  // space would be written as a range that ends before it starts, which no
  // reader takes.
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    const std::uint64_t end = (static_cast<std::uint64_t>(s->vma) & 0xffffffffu) + s->_raw_size;
    if (end <= 0xffffffffu) continue;
    jorb_text_address_out_of_range(ajorb, end, JORB_TEXT("%s: address 0x%s out of range for Tektronix Hex file"));
    return false;
  }

  for (data_struct *d = td->data; d != nullptr; d = d->next) {
    constexpr std::size_t span = 32;
    for (std::size_t addr = 0; addr < CHUNK_SIZE; addr += span) {
      bool need = false;
      for (std::size_t low = 0; !need && low < span; low++) need = d->chunk_init[addr + low] != 0;
      if (!need) continue;
      char *dst = buffer;
      writevalue(dst, addr + d->vma);
      for (std::size_t low = 0; low < span; low++) {
        jorb_byte b = d->chunk_data[addr + low];
        *dst++ = digs[b >> 4];
        *dst++ = digs[b & 0xf];
      }
      if (!out(ajorb, '6', buffer, dst)) return false;
    }
  }

  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    char *dst = buffer;
    writesym(dst, s->name);
    *dst++ = '1';
    writevalue(dst, s->vma);
    writevalue(dst, s->vma + s->_raw_size);
    if (!out(ajorb, '3', buffer, dst)) return false;
  }

  if (ajorb->outsymbols != nullptr) {
    // The count bounds the walk: a caller's array need not end in a null.
    const unsigned int count = jorb_get_symcount(ajorb);
    for (unsigned int i = 0; i < count && ajorb->outsymbols[i] != nullptr; i++) {
      asymbol *sym = ajorb->outsymbols[i];
      int section_code = jorb_decode_symclass(sym);
      if (section_code == '?') continue;  // debugging symbols
      char item = item_for_class(section_code);
      if (item == 0) {
        jorb_set_error(jorb_error_wrong_format);
        return false;
      }
      char *dst = buffer;
      writesym(dst, sym->section->name);
      *dst++ = item;
      writesym(dst, sym->name);
      writevalue(dst, sym->value + sym->section->vma);
      if (!out(ajorb, '3', buffer, dst)) return false;
    }
  }
  return jorb_bwrite("%0781010\n", 9, ajorb) == 9;
}

long tekhex_get_symtab_upper_bound(jorb *ajorb) {
  tekhex_data_struct *td = tdata_of(ajorb);
  return static_cast<long>(((td ? td->nsymbols : 0) + 1) * sizeof(asymbol *));
}

long tekhex_get_symtab(jorb *ajorb, asymbol **table) {
  tekhex_data_struct *td = tdata_of(ajorb);
  unsigned int c = td ? td->nsymbols : 0;
  table[c] = nullptr;
  for (tekhex_symbol_type *p = td ? td->symbols : nullptr; p != nullptr && c != 0; p = p->prev)
    table[--c] = &p->symbol;
  return td ? td->nsymbols : 0;
}

asymbol *tekhex_make_empty_symbol(jorb *ajorb) {
  auto *n = static_cast<tekhex_symbol_type *>(jorb_zalloc(ajorb, sizeof(tekhex_symbol_type)));
  if (n == nullptr) return nullptr;
  n->symbol.the_jorb = ajorb;
  return &n->symbol;
}

void tekhex_print_symbol(jorb *ajorb, void *stream, asymbol *symbol, jorb_print_symbol_type how) {
  switch (how) {
    case jorb_print_symbol_name:
      std::fprintf(static_cast<std::FILE *>(stream), "%s", symbol->name);
      break;
    case jorb_print_symbol_more:
      break;
    case jorb_print_symbol_all:
      jorb_simple_print_symbol_all(ajorb, stream, symbol);
      break;
  }
}

constexpr jorb_target make_tekhex_vector() {
  jorb_target t = jorb_simple_vector("tekhex", jorb_target_tekhex_flavour,
                                     HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS |
                                         WP_TEXT | D_PAGED,
                                     SEC_HAS_CONTENTS | SEC_ROM | SEC_DATA | SEC_CODE | SEC_RELOC |
                                         SEC_LOAD | SEC_ALLOC);
  t._jorb_check_format[jorb_object] = tekhex_object_p;
  t._jorb_set_format[jorb_object] = tekhex_mkobject;
  t._jorb_write_contents[jorb_object] = tekhex_write_object_contents;
  t._jorb_get_section_contents = tekhex_get_section_contents;
  t._jorb_get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  t._jorb_canonicalize_symtab = tekhex_get_symtab;
  t._jorb_make_empty_symbol = tekhex_make_empty_symbol;
  t._jorb_print_symbol = tekhex_print_symbol;
  t._jorb_get_symbol_info = jorb_simple_get_symbol_info;
  t._jorb_set_section_contents = tekhex_set_section_contents;
  return t;
}

}  // namespace

constinit const jorb_target jorb_tekhex_vec = make_tekhex_vector();
