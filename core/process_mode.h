// What the process is beyond any one machine: the ziro program or the simulator as a
// library inside a host program, and whether start-up has completed.
#pragma once

// 1 inside a host program: loading libziro sets it before anything else runs.
extern int library_mode;
// 0 until start-up has succeeded; 1 from then until the clean-up.
extern int simulator_started;
