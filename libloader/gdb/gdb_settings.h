// Settings of the debugger link that the start-up options set and the server reads.
// The flat register-window mode ("-mflat", also "-nwin 2") is vorn3_config.gdb_flat_windows.
#pragma once
#include <cstdint>

constexpr uint32_t GDB_DEFAULT_PORT = 1234;
// The server listens on the loopback address unless told otherwise: a client
// can run any command of the prompt (monitor commands), so only a deliberate
// choice exposes the server to other hosts.
constexpr const char GDB_DEFAULT_ADDRESS[] = "127.0.0.1";
constexpr int GDB_ADDRESS_MAX = 16;  // dotted IPv4 text and its terminator

struct gdb_link_settings {
  uint32_t port = 0;     // "-port": the server's port, 0 for GDB_DEFAULT_PORT
  int swbp = 0;          // "-swbp": the debugger plants its own breakpoints
  int gdbexit = 0;       // "-gdbexit": the program ends with the debugger session
  int uart_forward = 0;  // "-gdbuartfwd": the "-u" UART's output goes to the debugger
  int eclipse = 0;       // "-eclipse"
  int aout = 0;          // "-aout": low debugger writes land at RAM start
  int no_init = 0;       // "-ni": no boot-loader set-up by the server
  char address[GDB_ADDRESS_MAX] = "127.0.0.1";  // "-gdbaddr": the IPv4 address to listen on
};
extern gdb_link_settings gdb_link_config;
