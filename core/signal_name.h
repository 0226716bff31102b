// Names of the debugger's signal numbers, shared by the stop reports and the debugger link.
#pragma once

// "SIGTRAP" for 5 and so on; "SIGUNKNOWN" for a number without a name.
const char *signal_name(int signal);
