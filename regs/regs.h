// Register descriptions: what a device register is called, where it sits, how it
// splits into bit fields and how its current value is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t REG_NAME_SIZE = 17;
constexpr size_t REG_DESC_SIZE = 43;
constexpr size_t REG_DESC_USED = 39;  // listings use at most this many characters
constexpr size_t REG_PATH_MAX = 1023;

struct register_field {
  uint32_t width;            // 0 ends a field list
  uint32_t shift;            // lowest bit
  char name[REG_NAME_SIZE];  // empty: hidden
  char desc[REG_DESC_SIZE];
};

// Reads the register's current value; the address is the register's own.
using register_value_fn = uint32_t (*)(void *user, uint32_t address);

struct register_desc {
  uint32_t width;  // bits; 0 marks a hidden or absent register
  uint32_t address;
  uint32_t address_offset;
  char name[REG_NAME_SIZE];
  char desc[REG_DESC_SIZE];
  register_value_fn value;  // null: not listed
  void *user;
  uint32_t attr[2];
  uint32_t no_write;       // 1: not writable by name, listed without an address
  register_field *fields;  // in the same allocation, ended by a field of width 0
};

// A null-terminated heap array of register pointers, owned by the device.
using register_list = register_desc **;

// A constant register template; the fields are ended by a field of width 0.
// The core's register table holds one per register: the device model decodes
// and traces by it, the builders copy it into the listed records.
struct register_template {
  uint32_t width;
  uint32_t address;
  uint32_t address_offset;
  char name[REG_NAME_SIZE];
  char desc[REG_DESC_SIZE];
  uint32_t no_write;
  uint32_t attr[2];
  const register_field *fields;  // null: no fields
  char trace[REG_NAME_SIZE];     // the name in access traces
};

namespace regs_detail {
template <size_t N>
constexpr void copy_text(char (&dst)[N], const char *src) {
  size_t i = 0;
  for (; src[i] != '\0' && i + 1 < N; ++i) dst[i] = src[i];
  for (; i < N; ++i) dst[i] = '\0';
}
template <size_t N>
constexpr void copy_upper(char (&dst)[N], const char *src) {
  copy_text(dst, src);
  for (char &c : dst)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
// Not constexpr: a table lookup that finds nothing stops the compilation.
[[noreturn]] void no_such_entry();
}  // namespace regs_detail

// A field of bits hi..lo, checked at compile time against the record's text sizes.
template <size_t N, size_t D>
constexpr register_field reg_bits(uint32_t hi, uint32_t lo, const char (&name)[N],
                                  const char (&desc)[D]) {
  static_assert(N <= REG_NAME_SIZE, "field name too long");
  static_assert(D <= REG_DESC_SIZE, "field description too long");
  register_field f{hi - lo + 1, lo, {}, {}};
  regs_detail::copy_text(f.name, name);
  regs_detail::copy_text(f.desc, desc);
  return f;
}
template <size_t N, size_t D>
constexpr register_field reg_bit(uint32_t bit, const char (&name)[N], const char (&desc)[D]) {
  return reg_bits(bit, bit, name, desc);
}
constexpr register_field reg_fields_end() { return register_field{0, 0, {}, {}}; }

// A 32-bit register template at an offset, checked at compile time. Traces
// name the register in capitals unless it is given a trace name of its own.
template <size_t N, size_t D>
constexpr register_template reg_template(uint32_t offset, const char (&name)[N],
                                         const char (&desc)[D],
                                         const register_field *fields = nullptr) {
  static_assert(N <= REG_NAME_SIZE, "register name too long");
  static_assert(D <= REG_DESC_USED + 1, "register description too long");
  register_template t{32, 0, offset, {}, {}, 0, {0, 0}, fields, {}};
  regs_detail::copy_text(t.name, name);
  regs_detail::copy_text(t.desc, desc);
  regs_detail::copy_upper(t.trace, name);
  return t;
}
template <size_t N, size_t D, size_t T>
constexpr register_template reg_template(uint32_t offset, const char (&name)[N],
                                         const char (&desc)[D], const register_field *fields,
                                         const char (&trace)[T]) {
  static_assert(T <= REG_NAME_SIZE, "trace name too long");
  register_template t = reg_template(offset, name, desc, fields);
  regs_detail::copy_text(t.trace, trace);
  return t;
}

// The bits of one field, for a device model's own decoding of its registers.
struct reg_bitfield {
  uint32_t shift;
  uint32_t width;
  constexpr uint32_t mask() const {
    return (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << shift;
  }
  constexpr uint32_t get(uint32_t v) const { return (v & mask()) >> shift; }
  constexpr uint32_t put(uint32_t v, uint32_t x) const {
    return (v & ~mask()) | ((x << shift) & mask());
  }
};

// The field of a register table by name; a name the table lacks does not compile.
template <size_t N>
constexpr reg_bitfield reg_field_of(const register_field (&fields)[N], std::string_view name) {
  for (const register_field &f : fields)
    if (f.width != 0 && name == f.name) return reg_bitfield{f.shift, f.width};
  regs_detail::no_such_entry();
}
template <size_t N>
constexpr uint32_t reg_field_mask(const register_field (&fields)[N], std::string_view name) {
  return reg_field_of(fields, name).mask();
}

// The register of a group (a table's registers in listing order) at an offset;
// null when the group has none there.
template <size_t N>
constexpr const register_template *regs_template_at(const register_template *const (&group)[N],
                                                    uint32_t offset) {
  for (const register_template *t : group)
    if (t->address_offset == offset) return t;
  return nullptr;
}

// Copies a template with its fields into a new record: name := prefix + name,
// description := prefix + description (cut to 39 characters), address := (address,
// or the template's own when 0) + the template's offset. Null when out of memory.
register_desc *regs_copy_template(const register_template &tpl, const char *name_prefix,
                                  const char *desc_prefix, uint32_t address);
size_t regs_field_count(const register_desc *reg);  // fields before the terminator
void regs_free(register_desc *reg);

// Lists: n + 1 pointers, null-terminated.
void regs_list_copy(register_list *out, register_desc *const *records, size_t n);
void regs_list_copy_n(register_desc **out, register_desc *const *records, size_t n);
size_t regs_list_size(const register_list list);
void regs_list_free(register_list list);  // records and array

// Lookups never fail: they answer the static empty record or field.
register_desc *regs_find_by_name(const register_list list, const char *name);
register_desc *regs_find_by_address(const register_list list, uint32_t address);
register_desc *regs_empty_record();
register_field *regs_empty_field();
bool regs_is_listed(const register_desc *reg);  // width and name

int regs_set_callback(register_list list, const char *name, register_value_fn fn, void *user);
int regs_set_value(register_list list, const char *name, uint32_t value);
// The same callback for every listed register of a list (devices whose registers
// all read over the bus).
void regs_set_all_callbacks(register_list list, register_value_fn fn, void *user);

// device:register:field paths ("::" runs count as one separator). *field is null
// when the path names the register alone.
void regs_resolve_path(const register_list list, const char *path, register_desc **reg,
                       register_field **field);

register_field *regs_field_by_name(register_desc *reg, const char *name);
register_field *regs_field_by_shift(register_desc *reg, uint32_t shift);
void regs_header_clear(register_desc *reg);
void regs_hide_field(register_desc *reg, const char *name);
void regs_hide_field_at(register_desc *reg, uint32_t shift);
void regs_hide_field_desc(register_field *field);

// Field value operations; a hidden field changes nothing.
uint32_t regs_field_mask(const register_field *field);
uint32_t regs_field_clear(const register_field *field, uint32_t value);
uint32_t regs_field_extract(const register_field *field, uint32_t value);
uint32_t regs_field_insert(const register_field *field, uint32_t value, uint32_t field_value);

// Query interface by operation letter.
enum : int {
  REGS_QUERY_FOUND = 0,
  REGS_QUERY_END = 100,
  REGS_QUERY_NO_SUCH = 101,
  REGS_QUERY_BAD_OP = -2,
  REGS_QUERY_NO_LIST = -3,
};
struct regs_query_record {
  int index;               // 'd', 'f': position among the visible entries
  const char *reg_name;    // 'e', 'f', 'g'
  const char *field_name;  // 'g'
  const char *name;        // out: 'd', 'f'
  uint32_t width;          // out: 'e', 'g'
  uint32_t shift;          // out: 'g'
  const char *desc;        // out: 'e', 'g'
  uint32_t attr[2];        // out: 'e'
};
int regs_query(const register_list list, char op, regs_query_record *q);

// Fatal inconsistencies of the static register tables.
[[noreturn]] void regs_assert_fail(const char *expr, const char *path, int line);
#define REGS_ASSERT(expr, path) ((expr) ? (void)0 : regs_assert_fail(#expr, path, __LINE__))

// Collects the records of one device's list while a builder copies its templates.
class regs_list_builder {
 public:
  regs_list_builder() = default;
  regs_list_builder(const regs_list_builder &) = delete;
  regs_list_builder &operator=(const regs_list_builder &) = delete;
  ~regs_list_builder();
  // Copies a template (see regs_copy_template); null when out of memory, and
  // then the register is skipped.
  register_desc *add(const register_template &tpl, const char *name_prefix, const char *desc_prefix,
                     uint32_t address);
  // Hands the list over (null-terminated); answers the number of registers.
  size_t finish(register_list *out);

 private:
  register_desc **regs_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};
