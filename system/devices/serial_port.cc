// Host serial-port bridge. Only the device names are kept so far; opening the ports comes later.
#include "system/devices/serial_port.h"

#include "system/machine.h"

#include <string>

namespace {
std::string *port_devices() { return the_machine().serial_port_devices; }
}  // namespace

const char *serial_port_device(int uart) {
  if (uart < 0 || uart >= SERIAL_PORT_MAX || port_devices()[uart].empty()) return nullptr;
  return port_devices()[uart].c_str();
}

int serial_port_set_device(int uart, const char *device) {
  if (uart < 0 || uart >= SERIAL_PORT_MAX || !device) return 1;
  port_devices()[uart] = device;
  return 0;
}

int serial_ports_open(aterm_set *) { return 0; }

void serial_ports_close() {
  for (int i = 0; i < SERIAL_PORT_MAX; ++i) port_devices()[i].clear();
}
