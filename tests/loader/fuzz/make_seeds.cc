// Writes a few valid images per format as starting points for the fuzz targets.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/loader/image_builder.h"

namespace {

// Creates the folder first, without checking mkdir, so an existing folder is fine. Only a failed
// fopen makes the result 1.
int store(const std::string &dir, const std::string &name, const bytes &content) {
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return 1;
  }
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return 0;
}

// Builds three sections: .text and .data carry bytes, and .bss has type 8 with 32 bytes of size
// but no data. The three symbols point at sections 1 and 2, and the two segments cover those same
// sections. Class and byte order come from the arguments.
elf_spec program(uint8_t elf_class, uint8_t data, uint16_t machine) {
  elf_spec s;
  s.elf_class = elf_class;
  s.data = data;
  s.machine = machine;
  s.sections = {{".text", 1, 6, 0x40000000, {0x9d, 0xe3, 0xbf, 0xa0, 0x81, 0xc3, 0xe0, 0x08}, 0},
                {".data", 1, 3, 0x40000100, pattern(16), 0},
                {".bss", 8, 3, 0x40000110, {}, 32}};
  s.symbols = {{"main", 0x40000000, 8, 0x12, 1},
               {"leaf", 0x40000004, 4, 0x12, 1},
               {"_vxworks_default_bootline", 0x40000100, 4, 0x01, 2}};
  s.segments = {{1, 1, 0x40000000}, {1, 2, 0x40000100}};
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  mkdir(out.c_str(), 0755);
  int rc = 0;
  // Failures are ORed together, so main returns 1 if any store failed and 0 only if all succeeded.
  rc |= store(out + "/elf", "sparc32.elf", build_elf(program(1, 2, 2)));
  rc |= store(out + "/elf", "sparc64.elf", build_elf(program(2, 2, 43)));
  rc |= store(out + "/elf", "riscv64le.elf", build_elf(program(2, 1, 243)));
  rc |= store(out + "/aout", "omagic.aout", build_aout(0x40000000, pattern(40), pattern(8)));
  rc |= store(out + "/aout", "nmagic.aout", build_aout(0x40000000, pattern(64), {}, 0410));
  std::string srec = srec_line(0, 0, to_bytes("seed"));
  // Four type 3 lines of 16 bytes follow the type 0 header, at offsets 0, 16, 32 and 48. Each is
  // seeded with its own offset so the lines differ.
  for (uint32_t a = 0; a < 64; a += 16)
    srec += srec_line(3, 0x40000000 + a, pattern(16, uint8_t(a)));
  // Adds one line each of types 1, 2 and 5, which srec_line gives two-, three- and two-byte
  // addresses. This lets the seed reach the shorter address forms.
  srec +=
      srec_line(1, 0x0100, pattern(4)) + srec_line(2, 0x400200, pattern(4)) + srec_line(5, 6, {});
  // A type 7 line with a four-byte address ends the file.
  srec += srec_line(7, 0x40000000, {});
  rc |= store(out + "/srec", "image.srec", to_bytes(srec));
  rc |= store(out + "/srec", "s9.srec",
              to_bytes(srec_line(1, 0x40, pattern(8)) + srec_line(9, 0x40, {})));
  // The bin folder holds plain bytes and also copies of the other formats as starting points.
  rc |= store(out + "/bin", "data.bin", pattern(48));
  rc |= store(out + "/bin", "sparc32.elf", build_elf(program(1, 2, 2)));
  rc |= store(out + "/bin", "image.srec", to_bytes(srec));
  rc |= store(out + "/bin", "omagic.aout", build_aout(0x40000000, pattern(40), pattern(8)));
  return rc;
}
