// Host folders: folder checks and creation, and the per-user data folder.
#pragma once
#include <string>

bool host_is_directory(const char *path);
// Creates the folder and every missing parent (owner-only permissions for new ones).
// True when the folder exists afterwards.
bool host_make_directories(const std::string &path);
// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// <home>/.local/share. No trailing separator; empty when no home folder is known.
std::string host_user_data_dir();
