// Image loading and memory write words of the program's command: load,
// bload, wmem, wmemh, wmemb, vwmem and xwmem.
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/image_commands.h"
#include "libloader/loader/image_load.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/mem_access.h"
#include "tclcmd/ziro_words.h"

namespace {

// Prints the error itself, so each caller only has to return 1.
int parse_value(const char *text, uint32_t *value) {
  if (parse_u32_strict(text, value) != 0) {
    sim_printf("error: %s is not a valid integer\n", text);
    return 1;
  }
  return 0;
}

// Every value word from argv[first] on, before anything is written.
int parse_values(int argc, const char *const *argv, int first, std::vector<uint32_t> *values) {
  // A bad word stops the whole command before any memory is touched.
  for (int i = first; i < argc; ++i) {
    uint32_t v = 0;
    if (parse_value(argv[i], &v) != 0) return 1;
    values->push_back(v);
  }
  return 0;
}

// The values as big-endian units of size bytes, in one buffer.
std::vector<uint8_t> big_endian_units(const std::vector<uint32_t> &values, uint32_t size) {
  // Units go most significant byte first. Value 0x1234 with size 2 gives 0x12, 0x34. With size 1
  // only the low byte 0x34 is kept.
  std::vector<uint8_t> bytes;
  for (uint32_t v : values)
    for (uint32_t i = 0; i < size; ++i)
      bytes.push_back(static_cast<uint8_t>(v >> (8 * (size - 1 - i))));
  return bytes;
}

// A write that would run past the last address is refused rather than wrapped to 0.
int check_range(uint32_t address, uint64_t length) {
  // The limit is 2^32 - address: at 0xfffffffc, 4 bytes fit and 8 do not.
  if (mem_range_fits(address, length)) return 0;
  sim_printf("error: 0x%08x + %llu bytes runs past the end of the address space\n", address,
             static_cast<unsigned long long>(length));
  return 1;
}

// wmem, wmemh and wmemb without options: the values as units of size bytes.
int write_units(int argc, const char *const *argv, int address_index, uint32_t size) {
  uint32_t address = 0;
  if (parse_address_argument(argc, argv, address_index, &address) != 0) return 1;
  std::vector<uint32_t> values;
  if (parse_values(argc, argv, address_index + 1, &values) != 0) return 1;
  const std::vector<uint8_t> bytes = big_endian_units(values, size);
  // With no value words, bytes is empty and the check passes, since 0 bytes always fit; nothing is
  // written then.
  if (check_range(address, bytes.size()) != 0) return 1;
  if (!bytes.empty()) mem_write_phys(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return 0;
}

int asi_store_word(uint32_t asi, uint32_t address, uint32_t value) {
  auto store = the_system_ops().asi_store;
  // When there is no asi_store hook, the store is skipped, and 0 is returned either way.
  if (store) store(current_cpu(), asi, address, &value, SIZE_WORD);
  return 0;
}

}  // namespace

int ziro_word_load(Tcl_Interp *, int argc, const char *const *argv) {
  if (argc < 2) {
    sim_printf("load: no file specified\n");
    return 1;
  }
  // Files are loaded in turn. The first failure stops the rest, and the files already loaded stay
  // in memory.
  for (int i = 1; i < argc; ++i)
    if (image_load_and_set_entry(argv[i]) != 0) return 1;
  return 0;
}

int ziro_word_bload(Tcl_Interp *, int argc, const char *const *argv) {
  if (argc < 2) {
    sim_printf("usage: bload <filename> [startaddr]\n");
    return 1;
  }
  // Without a start address the image goes to the start of the main memory controller's RAM.
  uint32_t address = memctrl_main().ram_start;
  if (argc >= 3 && parse_address_or_symbol(argv, 2, &address) != 0) return 1;
  return image_load_binary(argv[1], address) == 0 ? 0 : 1;
}

int ziro_word_wmem(Tcl_Interp *, int argc, const char *const *argv) {
  if (argc < 2) {
    sim_printf("Syntax error: missing address or symbol\n");
    return 1;
  }
  // Any second word other than "-asi" is taken as the address, giving plain 32-bit writes.
  if (std::strcmp(argv[1], "-asi") != 0) return write_units(argc, argv, 1, 4);

  if (argc < 3) {
    sim_printf("error: -asi argument missing\n");
    return 1;
  }
  uint32_t asi = 0;
  if (parse_value(argv[2], &asi) != 0) return 1;
  uint32_t address = 0;
  if (parse_address_argument(argc, argv, 3, &address) != 0) return 1;
  std::vector<uint32_t> values;
  if (parse_values(argc, argv, 4, &values) != 0) return 1;
  // The range is checked at 4 bytes per value before the first store, so a run past 2^32 stores
  // nothing.
  if (check_range(address, 4 * uint64_t{values.size()}) != 0) return 1;
  for (uint32_t v : values) {
    // Values go to consecutive words, one ASI store each.
    asi_store_word(asi, address, v);
    address += 4;
  }
  return 0;
}

int ziro_word_wmemh(Tcl_Interp *, int argc, const char *const *argv) {
  if (argc < 2) {
    sim_printf("Syntax error: missing address or symbol\n");
    return 1;
  }
  // Writes units of 2 bytes. Value 0xabcd at 0x100 puts 0xab at 0x100 and 0xcd at 0x101.
  return write_units(argc, argv, 1, 2);
}

int ziro_word_wmemb(Tcl_Interp *, int argc, const char *const *argv) {
  if (argc < 2) {
    sim_printf("Syntax error: missing address or symbol\n");
    return 1;
  }
  // Writes units of 1 byte, so only the low 8 bits of each value are written.
  return write_units(argc, argv, 1, 1);
}

int ziro_word_vwmem(Tcl_Interp *, int argc, const char *const *argv) {
  uint32_t address = 0;
  if (parse_address_argument(argc, argv, 1, &address) != 0) return 1;
  std::vector<uint32_t> values;
  if (parse_values(argc, argv, 2, &values) != 0) return 1;
  const std::vector<uint8_t> bytes = big_endian_units(values, 4);
  if (check_range(address, bytes.size()) != 0) return 1;
  uint32_t untranslated = 0;
  // An empty value list succeeds without translating any address.
  if (bytes.empty()) return 0;
  const int written = mem_write_virt(current_cpu(), address, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()), &untranslated);
  // 2 means mem_write_virt was interrupted before writing, and 1 is returned with no message.
  if (written == 2) return 1;
  if (written != 0) {
    sim_printf("error: virtual address 0x%08x is not mapped, nothing written\n", untranslated);
    return 1;
  }
  return 0;
}

int ziro_word_xwmem(Tcl_Interp *, int argc, const char *const *argv) {
  // Fewer than three arguments after the word store nothing and return 0.
  if (argc < 4) return 0;
  uint32_t asi = 0, address = 0, value = 0;
  if (parse_value(argv[1], &asi) != 0 || parse_value(argv[2], &address) != 0 ||
      parse_value(argv[3], &value) != 0)
    return 1;
  return asi_store_word(asi, address, value);
}
