// The program's own command ziro, which carries the older command words.
#pragma once

void register_cmd_ziro();
