// Terminals attached to the simulated UARTs.
#pragma once

struct aterm_set;

// The run loop opens the host endpoints of the attached terminals when a run
// starts and closes them when it ends.
void aterm_open_endpoints();
void aterm_close_endpoints();
// Commands that run the simulation begin and end a terminal run.
void aterm_start(aterm_set *set);
void aterm_stop(aterm_set *set);
