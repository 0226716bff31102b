// The device models' user commands (debug-flag commands and listings) as console commands.
#pragma once

// From now on every registered user command, earlier ones first, becomes a command
// descriptor of the console.
void console_user_commands_attach();
