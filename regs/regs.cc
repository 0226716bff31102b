// Register description records, their lists and lookups.
#include "regs/regs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/output.h"

namespace {

// The path REGS_ASSERT reports for the checks in this file.
constexpr const char *kSourcePath = "regs/regs";

// Lookups hand these out instead of null; callers may scribble on them, so they
// are cleared again before every use.
register_field empty_field_storage[1];
register_desc empty_record_storage;

// Joins a and b, treating null as empty, then cuts to limit characters even when the buffer holds
// more; a 45-character description is cut to 39 in its 43-byte buffer.
void copy_cut(char *dst, size_t size, const char *a, const char *b, size_t limit) {
  std::snprintf(dst, size, "%s%s", a ? a : "", b ? b : "");
  if (std::strlen(dst) > limit) dst[limit] = '\0';
}

// The path after the device part: skip up to the first ':' and the run of ':'.
const char *path_after_device(const char *path) {
  // For "cpu:0::cpumask3" this answers "0::cpumask3"; a path without ':' yields an empty rest.
  const char *p = std::strchr(path, ':');
  if (!p) return path + std::strlen(path);
  while (*p == ':') ++p;
  return p;
}

}  // namespace

// Writes the message through the output routes and then to standard error before aborting.
void regs_assert_fail(const char *expr, const char *path, int line) {
  // The output routes may be what is broken; the standard error stream is not.
  log_printf("Assertion failed: %s, file %s, line %d\n", expr, path, line);
  log_flush();
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, path, line);
  std::abort();
}

// Only reg_field_of calls this; in constant evaluation a call to a function that is not constexpr
// stops compilation.
void regs_detail::no_such_entry() { std::abort(); }

register_desc *regs_empty_record() {
  // Reset on each call, since a caller may have written into the record handed out earlier.
  empty_record_storage = register_desc{};
  empty_field_storage[0] = register_field{};
  empty_record_storage.fields = empty_field_storage;
  return &empty_record_storage;
}

register_field *regs_empty_field() {
  empty_field_storage[0] = register_field{};
  return &empty_field_storage[0];
}

bool regs_is_listed(const register_desc *reg) {
  // Cleared headers, absent template names and the empty record all fail this test.
  return reg && reg->width != 0 && reg->name[0] != '\0';
}

size_t regs_field_count(const register_desc *reg) {
  size_t n = 0;
  if (reg && reg->fields)
    while (reg->fields[n].width != 0) ++n;
  return n;
}

register_desc *regs_copy_template(const register_template &tpl, const char *name_prefix,
                                  const char *desc_prefix, uint32_t address) {
  const register_template *orignal = &tpl;
  const char *name = name_prefix;
  const char *desc = desc_prefix;
  // The prefix plus template name must fit the name buffer, and the prefixed text must fit the 39
  // characters that listings use.
  REGS_ASSERT(strlen(orignal->name) + (name ? strlen(name) : 0) + 1 <= sizeof(orignal->name),
              kSourcePath);
  REGS_ASSERT(strlen(orignal->desc) + (desc ? strlen(desc) : 0) + 1 <= REG_DESC_USED + 1,
              kSourcePath);

  size_t n = 0;
  if (tpl.fields)
    while (tpl.fields[n].width != 0) ++n;
  // One block: the record, then its fields and the terminator.
  size_t bytes = sizeof(register_desc) + (n + 1) * sizeof(register_field);
  // Zero-filled, and record and fields share one block, so one free releases both; three fields
  // take sizeof(register_desc) plus four field records.
  void *block = std::calloc(1, bytes);
  if (!block) return nullptr;
  auto *reg = new (block) register_desc{};
  auto *fields =
      reinterpret_cast<register_field *>(static_cast<char *>(block) + sizeof(register_desc));
  for (size_t i = 0; i < n; ++i) new (&fields[i]) register_field(tpl.fields[i]);
  new (&fields[n]) register_field{};

  reg->width = tpl.width;
  reg->address_offset = tpl.address_offset;
  // An address of 0 falls back to the template's own address; base 0x80000100 with offset 0x8
  // gives 0x80000108.
  reg->address = (address ? address : tpl.address) + tpl.address_offset;
  // An empty template name stays empty: the register is absent.
  if (tpl.name[0] != '\0')
    copy_cut(reg->name, sizeof reg->name, name_prefix, tpl.name, REG_NAME_SIZE - 1);
  copy_cut(reg->desc, sizeof reg->desc, desc_prefix, tpl.desc, REG_DESC_USED);
  reg->no_write = tpl.no_write;
  reg->attr[0] = tpl.attr[0];
  reg->attr[1] = tpl.attr[1];
  reg->fields = fields;
  return reg;
}

void regs_free(register_desc *reg) { std::free(reg); }

void regs_list_copy(register_list *out, register_desc *const *records, size_t n) {
  // n + 1 slots for the terminating null; on allocation failure *out becomes null and no records
  // are touched.
  auto *list = static_cast<register_desc **>(std::calloc(n + 1, sizeof(register_desc *)));
  if (list) regs_list_copy_n(list, records, n);
  *out = list;
}

void regs_list_copy_n(register_desc **out, register_desc *const *records, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = records[i];
  out[n] = nullptr;
}

size_t regs_list_size(const register_list list) {
  size_t n = 0;
  if (list)
    while (list[n]) ++n;
  return n;
}

void regs_list_free(register_list list) {
  if (!list) return;
  // Each record must come from regs_copy_template, since one free releases it and its fields.
  for (size_t i = 0; list[i]; ++i) regs_free(list[i]);
  std::free(list);
}

register_desc *regs_find_by_name(const register_list list, const char *name) {
  if (list && name)
    for (size_t i = 0; list[i]; ++i)
      if (std::strcmp(list[i]->name, name) == 0) return list[i];
  // A miss answers the freshly cleared static record, not null.
  return regs_empty_record();
}

register_desc *regs_find_by_address(const register_list list, uint32_t address) {
  if (list)
    for (size_t i = 0; list[i]; ++i)
      if (list[i]->address == address) return list[i];
  return regs_empty_record();
}

int regs_set_callback(register_list list, const char *name, register_value_fn fn, void *user) {
  register_desc *reg = regs_find_by_name(list, name);
  // Found records are heap copies, so equality with the static record marks a miss.
  if (reg == &empty_record_storage) return 1;
  reg->value = fn;
  reg->user = user;
  return 0;
}

void regs_set_all_callbacks(register_list list, register_value_fn fn, void *user) {
  if (!list) return;
  for (size_t i = 0; list[i]; ++i) {
    if (!regs_is_listed(list[i])) continue;
    list[i]->value = fn;
    list[i]->user = user;
  }
}

int regs_set_value(register_list list, const char *name, uint32_t value) {
  register_desc *reg = regs_find_by_name(list, name);
  if (reg == &empty_record_storage) return 1;
  reg->address = value;
  return 0;
}

register_field *regs_field_by_name(register_desc *reg, const char *name) {
  // An empty name is refused because hidden fields have empty names and would otherwise match.
  if (!regs_is_listed(reg) || !reg->fields || !name || !*name) return regs_empty_field();
  for (register_field *f = reg->fields; f->width != 0; ++f)
    if (std::strcmp(f->name, name) == 0) return f;
  return regs_empty_field();
}

// Unlike the lookup by name, this one also finds hidden fields.
register_field *regs_field_by_shift(register_desc *reg, uint32_t shift) {
  if (reg && reg->fields)
    for (register_field *f = reg->fields; f->width != 0; ++f)
      if (f->shift == shift) return f;
  return regs_empty_field();
}

void regs_resolve_path(const register_list list, const char *path, register_desc **reg,
                       register_field **field) {
  *reg = regs_empty_record();
  *field = nullptr;
  if (!path) return;
  char buf[REG_PATH_MAX + 1];
  // Paths longer than REG_PATH_MAX are cut, and the copy is edited below so the caller's string
  // stays intact.
  std::snprintf(buf, sizeof buf, "%s", path);
  char *rest = buf + (path_after_device(buf) - buf);

  // The whole rest may be a register name that itself holds "::" (tmr0::count).
  register_desc *whole = regs_find_by_name(list, rest);
  if (regs_is_listed(whole)) {
    *reg = whole;
    return;
  }
  // Otherwise the last run of ':' separates register and field.
  char *field_name = nullptr;
  // For "dev:tmr0::count:en" the last ':' gives field "en"; stepping back over the ':' run ends
  // the register name at "tmr0::count".
  char *last = std::strrchr(rest, ':');
  if (last) {
    field_name = last + 1;
    char *run = last;
    while (run > rest && run[-1] == ':') --run;
    *run = '\0';
  }
  *reg = regs_find_by_name(list, rest);
  // A field that was asked for but is absent or hidden resolves to the empty field.
  if (field_name) *field = regs_field_by_name(*reg, field_name);
}

void regs_header_clear(register_desc *reg) {
  if (!reg) return;
  // The name stays, so lookups still find the register, but nothing lists it.
  reg->width = 0;
  // A zero first width makes the field list look empty to every walk that stops at width 0.
  if (reg->fields) reg->fields[0].width = 0;
}

void regs_hide_field_desc(register_field *field) {
  if (!field) return;
  field->name[0] = '\0';
  field->desc[0] = '\0';
}

void regs_hide_field(register_desc *reg, const char *name) {
  register_field *f = regs_field_by_name(reg, name);
  // Comparing with the shared empty field keeps a missing name from writing into the static
  // storage.
  if (f != &empty_field_storage[0]) regs_hide_field_desc(f);
}

void regs_hide_field_at(register_desc *reg, uint32_t shift) {
  register_field *f = regs_field_by_shift(reg, shift);
  if (f != &empty_field_storage[0]) regs_hide_field_desc(f);
}

uint32_t regs_field_mask(const register_field *field) {
  if (!field || field->width == 0 || field->name[0] == '\0') return 0;
  // Shifting 1u by 32 is undefined, so full-width fields take the whole word; width 4 at shift 3
  // gives 0x78.
  if (field->width >= 32) return 0xFFFFFFFFu;
  return ((1u << field->width) - 1u) << field->shift;
}

uint32_t regs_field_clear(const register_field *field, uint32_t value) {
  return value & ~regs_field_mask(field);
}

uint32_t regs_field_extract(const register_field *field, uint32_t value) {
  uint32_t mask = regs_field_mask(field);
  if (mask == 0) return 0;
  if (field->width >= 32) return value;
  // With mask 0x78, value 0x5A gives 0x58 >> 3 = 0xB.
  return (value & mask) >> field->shift;
}

uint32_t regs_field_insert(const register_field *field, uint32_t value, uint32_t field_value) {
  uint32_t mask = regs_field_mask(field);
  if (mask == 0) return value;
  if (field->width >= 32) return field_value;
  // Excess bits of field_value are dropped: 0x1F at width 4, shift 3 gives 0xF8 & 0x78 = 0x78.
  return (value & ~mask) | ((field_value << field->shift) & mask);
}

int regs_query(const register_list list, char op, regs_query_record *q) {
  if (!list) return REGS_QUERY_NO_LIST;
  switch (op) {
    case 'd': {
      // The index counts only listed registers, so hidden ones leave no gaps.
      int seen = 0;
      for (size_t i = 0; list[i]; ++i) {
        if (!regs_is_listed(list[i])) continue;
        if (seen++ == q->index) {
          q->name = list[i]->name;
          return REGS_QUERY_FOUND;
        }
      }
      return REGS_QUERY_END;
    }
    case 'e': {
      register_desc *reg = regs_find_by_name(list, q->reg_name);
      if (!regs_is_listed(reg)) return REGS_QUERY_NO_SUCH;
      q->width = reg->width;
      q->desc = reg->desc;
      q->attr[0] = reg->attr[0];
      q->attr[1] = reg->attr[1];
      return REGS_QUERY_FOUND;
    }
    case 'f': {
      register_desc *reg = regs_find_by_name(list, q->reg_name);
      if (!regs_is_listed(reg)) return REGS_QUERY_NO_SUCH;
      int seen = 0;
      // Hidden fields are skipped, so the index counts visible fields only.
      for (register_field *f = reg->fields; f && f->width != 0; ++f) {
        if (f->name[0] == '\0') continue;
        if (seen++ == q->index) {
          q->name = f->name;
          return REGS_QUERY_FOUND;
        }
      }
      return REGS_QUERY_END;
    }
    case 'g': {
      register_desc *reg = regs_find_by_name(list, q->reg_name);
      if (!regs_is_listed(reg)) return REGS_QUERY_NO_SUCH;
      register_field *f = regs_field_by_name(reg, q->field_name);
      // A missing or hidden field comes back as the empty field, width 0.
      if (f->width == 0) return REGS_QUERY_NO_SUCH;
      q->width = f->width;
      q->shift = f->shift;
      q->desc = f->desc;
      return REGS_QUERY_FOUND;
    }
    default: return REGS_QUERY_BAD_OP;
  }
}

regs_list_builder::~regs_list_builder() {
  // Frees only what finish has not handed over; after a successful finish count_ is 0.
  for (size_t i = 0; i < count_; ++i) regs_free(regs_[i]);
  std::free(regs_);
}

register_desc *regs_list_builder::add(const register_template &tpl, const char *name_prefix,
                                      const char *desc_prefix, uint32_t address) {
  if (count_ == capacity_) {
    // The array starts at 16 slots and doubles; a failed realloc leaves the old array and its
    // records in place.
    size_t cap = capacity_ ? capacity_ * 2 : 16;
    auto *grown = static_cast<register_desc **>(std::realloc(regs_, cap * sizeof *regs_));
    if (!grown) return nullptr;
    regs_ = grown;
    capacity_ = cap;
  }
  register_desc *reg = regs_copy_template(tpl, name_prefix, desc_prefix, address);
  if (reg) regs_[count_++] = reg;
  return reg;
}

size_t regs_list_builder::finish(register_list *out) {
  regs_list_copy(out, regs_, count_);
  size_t n = count_;
  // On success the builder lets go of the array and its records; on failure it keeps them, frees
  // them on destruction and answers 0.
  if (*out) {
    std::free(regs_);
    regs_ = nullptr;
    count_ = capacity_ = 0;
  } else {
    n = 0;  // the records go with the builder
  }
  return n;
}
