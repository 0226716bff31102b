// Host paths: the running executable and temporary files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// A standard descriptor (0, 1, 2) that the program was started without gets a stand-in
// that refuses its direction (reads from 0, writes to 1 and 2 fail), so that no file,
// socket or channel the program opens later lands on it: a closed input still reads as
// its end and a closed output still fails.
void host_std_descriptors_hold();

// Full path of the running executable, or an empty text when it cannot be read.
std::string host_executable_path();

// Folder for temporary files: $TMPDIR when it names an existing folder, else /tmp.
// Empty when neither exists or the name is longer than max_length.
std::string host_temp_dir(size_t max_length);

// Creates a new, unique file "<dir>/<prefix>XXXXXX" readable and writable by the owner
// and opens it for binary update. Returns the stream (or null) and stores the file's name.
FILE *host_temp_file_open(const std::string &dir, const char *prefix, std::string *name);

// Removes a file; 0 or -1.
int host_file_unlink(const char *path);

// The absolute path with symbolic links and "." and ".." resolved, for a path
// that exists; empty otherwise.
std::string host_full_path(const std::string &path);
// The user's home folder: $HOME when set and not empty, else the password database's
// entry of the current user; empty when neither is known.
std::string host_home_dir();
// True when the path names something that exists (any kind of file).
bool host_path_exists(const char *path);

// Opens a regular file for reading without ever waiting in the open (a named pipe would wait
// for a writer): 0 with the file and its size, else the error number (EISDIR for a folder,
// EINVAL for anything else that is not a regular file).
int host_file_open_regular(const char *path, FILE **file, uint64_t *size);

// Opens a file for writing, created and emptied or, with append, created or appended to,
// without ever waiting in the open: a named pipe is taken only when it has a reader
// (HOST_NO_READER otherwise). Null with the reason in *why.
FILE *host_file_create(const char *path, std::string *why, bool append = false);
constexpr char HOST_NO_READER[] = "the named pipe has no reader";
// Flushes a file that is written and cuts it at size bytes, where the next write goes: 0 or
// the error number.
int host_file_truncate(FILE *file, uint64_t size);
// Flushes and closes a file that was written; the error number of the first failure,
// counting one the writer saw earlier (earlier_error), or 0 when all of it was written.
int host_file_close_written(FILE *file, int earlier_error);

// Writes a file anew without ever leaving it half written: write (which answers 0 or an
// error number) fills a new file beside it, readable and writable by the owner only, which
// takes the old one's place once all of it is written. On any failure the new file goes and
// the old one stays as it was. A symbolic link's target is the file replaced; anything but a
// regular file is refused. New files that saves killed before their end left beside it are
// removed: only files by the name a save gives ("." and the file's name, ".ziro-save-" and
// six letters or digits) that are empty or begin with start, the text write puts first.
// 0, or -1 with the reason in *why.
int host_file_replace(const char *path, const std::string &start,
                      const std::function<int(FILE *)> &write, std::string *why);

// Files that are read whole stay within this size: no real configuration file, script or
// history comes near it, and an endless device (/dev/zero) ends there.
constexpr size_t HOST_WHOLE_FILE_MAX = size_t{8} << 20;
constexpr char HOST_NOT_REGULAR[] = "Not a regular file";
constexpr char HOST_TOO_LARGE[] = "File too large (over 8 MiB)";

// Results of the checks and reads below besides 0.
constexpr int HOST_FILE_MISSING = 1;   // nothing by that name
constexpr int HOST_FILE_REFUSED = -1;  // not read: the reason or the error number says why
constexpr int HOST_FILE_READ_FAILED = -2;

// Whether the path may be read whole as a regular file (the history): 0,
// HOST_FILE_MISSING, or HOST_FILE_REFUSED ("Is a directory", HOST_NOT_REGULAR,
// HOST_TOO_LARGE or the system's error text).
int host_check_regular(const char *path, size_t max_bytes, std::string *reason);

// Asked while a read waits for data; true ends the wait.
struct host_stop_check {
  bool (*fn)(void *data) = nullptr;
  void *data = nullptr;
};
// Waits until the descriptor has data, its end or an error to read, asking stop about every
// 100 ms: 0, EINTR when stop ended the wait, or the error number of the wait.
int host_wait_readable(int fd, host_stop_check stop);
// True when a read of the descriptor would not wait: it has data, its end or an error.
bool host_readable_now(int fd);
// Reads a configuration file or a script whole: a regular file, a pipe, a FIFO or a device,
// never a folder, at most max_bytes. It never blocks in the open; anything but a regular
// file is read as its data comes (a FIFO's once its writer has come), through
// host_wait_readable. 0 with the bytes, else HOST_FILE_REFUSED (the open failed, ENOENT when
// nothing has that name; EISDIR for a folder; EFBIG beyond max_bytes) or
// HOST_FILE_READ_FAILED (EINTR when stop ended a wait), with the error number in *error.
int host_read_whole(const char *path, size_t max_bytes, host_stop_check stop, std::string *text,
                    int *error);
// The text of an error number of host_read_whole: HOST_TOO_LARGE for EFBIG, else the
// system's.
const char *host_read_error_text(int error);
// True when the path names something the process may read (nothing is opened).
bool host_path_readable(const char *path);
// 0 when the process can open one more file, else the error number (EMFILE: too many
// open files): a library that found no file it needs may have been unable to open it.
int host_open_error();
