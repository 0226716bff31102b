// runimage: builds the default system, loads a SPARC ELF image into simulated
// memory, starts processor 0 at its entry point and runs until the program
// stops (or, with --max-cycles, until that many cycles have passed); UART 0
// goes to standard output, then the stop report and, with --stats, the
// performance statistics. Start-up messages go to standard error.
//
// Exit status: 0 for a normal program exit with code 0, the program's exit
// code for another one, 3 for any other stop, 124 when the cycle limit ended
// the run, 74 when output could not be written, 70 when the system could not
// be built or the image not loaded, 64 for wrong words or a file that is not
// an ELF image.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/perf.h"
#include "core/run_loop.h"
#include "core/services.h"
#include "lib/ui/aterm/aterm.h"
#include "lib/util/numparse.h"
#include "libloader/loader/image_file.h"
#include "libloader/loader/image_load.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace {

constexpr int EXIT_USAGE = 64;
constexpr int EXIT_START_FAILED = 70;
constexpr int EXIT_NOT_NORMAL = 3;
constexpr int EXIT_CYCLE_LIMIT = 124;

int usage() {
  std::fprintf(stderr, "usage: runimage [--stats] [--cpus N] [--max-cycles N] IMAGE.elf\n");
  return EXIT_USAGE;
}

// UART 0's terminal writes straight to standard output, in order with the
// simulator's own printing (both unbuffered).
int stdout_write(void *, int n, const char *bytes) {
  const size_t length = n < 0 ? std::strlen(bytes) : static_cast<size_t>(n);
  const size_t written = std::fwrite(bytes, 1, length, stdout);
  if (written < length) stdout_lost(std::strerror(errno));
  return static_cast<int>(written);
}
int stdout_open(void *) { return ATERM_OPEN_NO_INPUT; }

aterm_endpoint stdout_endpoint = {nullptr, "stdout", stdout_open, nullptr,
                                  nullptr, nullptr,  stdout_write};

// Start-up and loader messages are not the program's output: they go to the
// standard error stream until the run starts.
void stderr_write(const char *text, size_t length) { std::fwrite(text, 1, length, stderr); }
const cli_output_hooks kStartupToStderr = {stderr_write, stderr_write};

int loader_to_stderr(const char *format, va_list ap) { return std::vfprintf(stderr, format, ap); }

uint32_t load_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return image_mem_write(address, bytes, length);
}

void load_caches_flush() {
  for (int i = 0; i < cpu_count(); ++i) cpu_caches_flush(&cpu_array()[i]);
}

const image_load_host kLoadHost = {load_write, load_caches_flush, nullptr, nullptr, nullptr};

// The loader takes other formats too; this fixture runs ELF images only. The
// file is opened as the loader opens it (a named pipe never blocks). Prints
// why the file is not one and answers false.
bool check_elf(const char *path) {
  image_file file;
  if (const int err = file.open(path)) {
    std::fprintf(stderr, "runimage: cannot open %s: %s\n", path, std::strerror(err));
    return false;
  }
  unsigned char magic[4] = {0, 0, 0, 0};
  const size_t n = file.read_at(0, magic, sizeof magic);
  if (n == sizeof magic && std::memcmp(magic,
                                       "\x7f"
                                       "ELF",
                                       4) == 0)
    return true;
  std::fprintf(stderr, "runimage: %s is not an ELF image\n", path);
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  bool stats = false;
  int cpus = 2;
  uint64_t max_cycles = 0;  // 0: no limit
  const char *image = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (std::strcmp(argv[i], "--cpus") == 0) {
      uint32_t n = 0;
      if (i + 1 >= argc || parse_u32(argv[i + 1], &n) != 0 || n < 1 || n > MAX_NUM_CPUS) {
        std::fprintf(stderr, "runimage: --cpus takes a number from 1 to %d\n", MAX_NUM_CPUS);
        return EXIT_USAGE;
      }
      cpus = static_cast<int>(n);
      ++i;
    } else if (std::strcmp(argv[i], "--max-cycles") == 0) {
      if (i + 1 >= argc || parse_u64(argv[i + 1], &max_cycles) != 0 || max_cycles == 0) {
        std::fprintf(stderr, "runimage: --max-cycles takes a number of cycles above 0\n");
        return EXIT_USAGE;
      }
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "runimage: unknown option %s\n", argv[i]);
      return usage();
    } else if (image) {
      std::fprintf(stderr, "runimage: only one image\n");
      return usage();
    } else {
      image = argv[i];
    }
  }
  if (!image) return usage();
  if (!check_elf(image)) return EXIT_USAGE;
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  output_set_cli_hooks(&kStartupToStderr);
  machine_create();
  cpu_count() = cpus;
  sim_services_fill(argc, argv);

  aterm_params params{};
  aterm_set *terminals = aterm_new(&params);
  vorn3_startup_params startup;
  startup.terminals = terminals;
  startup.print_configuration = false;
  if (!terminals || vorn3_startup(startup) != 0) {
    std::fprintf(stderr, "runimage: the system could not be built\n");
    return EXIT_START_FAILED;
  }

  loader_set_print(loader_to_stderr);
  image_load_set_host(&kLoadHost);
  uint32_t entry = 0;
  if (image_load_file(image, 0, &entry) != 0) {
    machine_destroy();
    aterm_free(terminals);
    return EXIT_START_FAILED;
  }
  image_entry_known() = 1;
  image_entry_address() = entry;

  aterm_set_default_endpoint(terminals, 0, &stdout_endpoint);
  // Every terminal takes its default endpoint for this run.
  const std::vector<aterm_endpoint *> defaults(static_cast<size_t>(aterm_count(terminals)),
                                               nullptr);
  aterm_start(terminals, defaults.data());
  output_set_cli_hooks(nullptr);
  run_start_hooks();
  const run_duration duration =
      max_cycles ? run_duration{2, TU_C, max_cycles} : run_duration{0, 0, 0};
  run_and_report(nullptr, duration, 0, 0);
  aterm_stop(terminals);
  if (stats) perf_print(0);

  int status = EXIT_NOT_NORMAL;
  if (last_stop_reason() == STOP_EXIT) {
    const cpu_state &c = cpu_array()[last_stop_cpu() >= 0 ? last_stop_cpu() : 0];
    const uint32_t code = *c.cur[8];
    status = code == 0 ? 0 : (code < 256 ? static_cast<int>(code) : 1);
  } else if (max_cycles && last_stop_reason() == STOP_NONE && sim_now() >= max_cycles) {
    std::fprintf(stderr, "runimage: the program did not stop within %llu cycles\n",
                 static_cast<unsigned long long>(max_cycles));
    status = EXIT_CYCLE_LIMIT;
  }
  status = output_exit_status(status);
  loader_current_free();
  machine_destroy();
  aterm_free(terminals);
  return status;
}
