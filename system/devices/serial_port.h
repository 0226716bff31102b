// Host serial ports bridged to the simulated UARTs ("-uart%d DEVICE"): the port becomes the
// default host endpoint of the UART's terminal.
#pragma once

struct aterm_set;

constexpr int SERIAL_PORT_MAX = 16;

// The host device named for UART `uart`, or null when none was given.
const char *serial_port_device(int uart);
// Records the device for UART `uart` (the start-up option); 0, or 1 for a bad index.
int serial_port_set_device(int uart, const char *device);
// Opens every named port after the system is built; 1 stops start-up.
int serial_ports_open(aterm_set *set);
// Closes the ports and forgets the device names (exit).
void serial_ports_close();
