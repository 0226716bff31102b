// The Tcl command bp: breakpoints and watchpoints at the prompt.
#pragma once

void register_cmd_bp();
