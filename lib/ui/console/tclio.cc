// Console channels and output redirection.
#include "lib/ui/console/tclio.h"

#include <unistd.h>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/ui/aterm/aterm.h"
#include "lib/ui/console/tclsh.h"
#include "lib/util/format.h"
#include "platform/host_files.h"
#include "platform/host_signals.h"
#include "platform/term.h"

namespace {

// The channel reads the process's own standard input, a descriptor Tcl can wait on.
bool reads_process_input(const tclio_chan *chan) {
  return chan->id == TCLIO_STDIN && chan->std.in == tclio_process_read;
}

void stop_watching(tclio_chan *chan) {
  if (chan->watch_timer) {
    Tcl_DeleteTimerHandler(chan->watch_timer);
    chan->watch_timer = nullptr;
  }
  if (chan->watching_input) {
    Tcl_DeleteFileHandler(STDIN_FILENO);
    chan->watching_input = false;
  }
  chan->watch_mask = 0;
}

int chan_close(ClientData data, Tcl_Interp *) {
  auto *chan = static_cast<tclio_chan *>(data);
  stop_watching(chan);
  chan->channel = nullptr;
  return 0;
}

int chan_input(ClientData data, char *buffer, int length, int *error_code) {
  auto *chan = static_cast<tclio_chan *>(data);
  if (!chan->std.in) {
    *error_code = EINVAL;
    return -1;
  }
  // What the channel holds goes back: nothing is read meanwhile.
  if (chan->giving_back) {
    *error_code = EAGAIN;
    return -1;
  }
  return chan->std.in(chan, buffer, length, error_code);
}

// A refusal for a record without the stream function it needs.
int chan_refuse(ClientData, const char *, int, int *error_code) {
  *error_code = EINVAL;
  return -1;
}

int chan_stdout(ClientData data, const char *bytes, int length, int *error_code) {
  auto *chan = static_cast<tclio_chan *>(data);
  tclsh *session = chan->session;
  int flags = session ? session->suppress_output : 0;
  tclio_write_fn out = chan->std.out;
  if (const output_redirect *r = chan->redirect) {
    flags = (flags & r->and_mask) | r->or_bits;
    if (r->output) out = r->output;
  }
  assert(chan->std.out && "chan->std.out");
  const bool script = session && session->eval_state.load() == TCLSH_SCRIPT;
  const bool no_log = script ? (flags & SUPPRESS_LOG_SCRIPT) : (flags & SUPPRESS_LOG_COMMAND);
  if (!no_log && length > 0 && session && session->log)
    session->log(session->log_user, session->name.c_str(), bytes, length);
  const bool hidden = script ? (flags & SUPPRESS_SHOW_SCRIPT) : (flags & SUPPRESS_SHOW_COMMAND);
  if (hidden || length <= 0) return length;  // suppressed output still counts as written
  return out(chan, bytes, length, error_code);
}

int chan_stderr(ClientData data, const char *bytes, int length, int *error_code) {
  auto *chan = static_cast<tclio_chan *>(data);
  tclsh *session = chan->session;
  if (length > 0 && session && session->log) {
    char name[9];
    std::snprintf(name, sizeof name, "%s err", session->name.c_str());
    session->log(session->log_user, name, bytes, length);
  }
  if (!chan->std.out) {
    *error_code = EINVAL;
    return -1;
  }
  return chan->std.out(chan, bytes, length, error_code);
}

void input_ready(ClientData data, int mask) {
  auto *chan = static_cast<tclio_chan *>(data);
  if (chan->channel) Tcl_NotifyChannel(chan->channel, mask);
}

void chan_notify(ClientData data) {
  auto *chan = static_cast<tclio_chan *>(data);
  chan->watch_timer = nullptr;
  if (chan->channel && chan->watch_mask) Tcl_NotifyChannel(chan->channel, chan->watch_mask);
}

// Readable and writable are always ready; the channel hears of it from the event loop
// at once rather than from inside the watch call itself.
void chan_watch(ClientData data, int mask) {
  auto *chan = static_cast<tclio_chan *>(data);
  if (reads_process_input(chan)) {
    stop_watching(chan);
    if (!(mask & TCL_READABLE)) return;
    // Input that a sharing reader holds waits in no descriptor: it is ready at once.
    if (!chan->share.holds || !chan->share.holds(chan->user)) {
      Tcl_CreateFileHandler(STDIN_FILENO, TCL_READABLE, input_ready, chan);
      chan->watching_input = true;
      return;
    }
  }
  int allowed = 0;
  if (chan->id == TCLIO_STDIN)
    allowed = TCL_READABLE;
  else
    allowed = TCL_WRITABLE;
  chan->watch_mask = mask & allowed;
  if (chan->watch_mask && !chan->watch_timer)
    chan->watch_timer = Tcl_CreateTimerHandler(0, chan_notify, chan);
  else if (!chan->watch_mask && chan->watch_timer) {
    Tcl_DeleteTimerHandler(chan->watch_timer);
    chan->watch_timer = nullptr;
  }
}

// Only the process's standard input has a descriptor: a host program that exec starts
// reads it as before.
int chan_get_handle(ClientData data, int direction, ClientData *handle) {
  auto *chan = static_cast<tclio_chan *>(data);
  if (!reads_process_input(chan) || direction != TCL_READABLE) return TCL_ERROR;
  *handle = reinterpret_cast<ClientData>(static_cast<intptr_t>(STDIN_FILENO));
  return TCL_OK;
}

int chan_block_mode(ClientData data, int mode) {
  static_cast<tclio_chan *>(data)->nonblocking = mode == TCL_MODE_NONBLOCKING;
  return 0;
}

// A channel that leaves its thread takes no timer or file handler of that thread along.
void chan_thread_action(ClientData data, int action) {
  if (action == TCL_CHANNEL_THREAD_REMOVE) stop_watching(static_cast<tclio_chan *>(data));
}

constexpr const char kTypeName[] = "tclio";

}  // namespace

void tclio_chan_type_init(tclio_chan *chan, int id) {
  Tcl_ChannelType &t = chan->type;
  chan->id = id;
  if (!t.typeName) t.typeName = kTypeName;
  t.version = TCL_CHANNEL_VERSION_5;
  if (!t.closeProc) t.closeProc = chan_close;
  if (!t.inputProc) t.inputProc = chan_input;
  if (!t.outputProc) {
    if (!chan->std.out)
      t.outputProc = chan_refuse;
    else
      t.outputProc = id == TCLIO_STDERR ? chan_stderr : chan_stdout;
  }
  if (!t.watchProc) t.watchProc = chan_watch;
  if (!t.getHandleProc) t.getHandleProc = chan_get_handle;
  if (!t.blockModeProc) t.blockModeProc = chan_block_mode;
  if (!t.threadActionProc) t.threadActionProc = chan_thread_action;
  std::snprintf(chan->name, sizeof chan->name, "%.14s%d", t.typeName, id);
}

tclio_chan *tclio_chan_of(Tcl_Channel channel) {
  if (!channel) return nullptr;
  const Tcl_ChannelType *type = Tcl_GetChannelType(channel);
  if (!type || type->closeProc != chan_close) return nullptr;
  return static_cast<tclio_chan *>(Tcl_GetChannelInstanceData(channel));
}

namespace {

// The character of an -eofchar value (a list) for input, 0 for none.
char eof_char(const std::string &option) {
  int count = 0;
  const char **words = nullptr;
  if (Tcl_SplitList(nullptr, option.c_str(), &count, &words) != TCL_OK) return 0;
  const char c = count > 0 && std::strlen(words[0]) == 1 ? words[0][0] : 0;
  Tcl_Free(reinterpret_cast<char *>(words));
  return c;
}

// The bytes the channel holds unread as they came, without its encoding and line-end
// translation. A read that stopped at the channel's end-of-file character ended there, as
// at a Ctrl-D typed ahead: the character is the read's, and later reads go on after it.
std::string take_unread(Tcl_Channel channel) {
  const int held = Tcl_InputBuffered(channel);
  if (held <= 0) return {};
  const bool ended = Tcl_Eof(channel) != 0;
  constexpr const char *OPTIONS[] = {"-translation", "-encoding", "-eofchar"};
  constexpr size_t EOFCHAR = 2;
  std::string saved[3];
  for (size_t i = 0; i < 3; ++i) {
    Tcl_DString value;
    Tcl_DStringInit(&value);
    if (Tcl_GetChannelOption(nullptr, channel, OPTIONS[i], &value) == TCL_OK)
      saved[i] = Tcl_DStringValue(&value);
    Tcl_DStringFree(&value);
  }
  // Setting the end-of-file character also lifts the end it found, which would read nothing.
  Tcl_SetChannelOption(nullptr, channel, "-eofchar", "");
  Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
  std::string bytes(static_cast<size_t>(held), '\0');
  const int n = Tcl_Read(channel, bytes.data(), held);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  for (size_t i = 0; i < 3; ++i)
    if (!saved[i].empty()) Tcl_SetChannelOption(nullptr, channel, OPTIONS[i], saved[i].c_str());
  const char eofchar = eof_char(saved[EOFCHAR]);
  if (ended && eofchar && !bytes.empty() && bytes[0] == eofchar) bytes.erase(0, 1);
  return bytes;
}

// A transform that a script pushed takes the input for it: what it has taken is the
// script's, and it keeps what it made of it. The bytes below it that it has not taken yet
// are the input's.
std::string take_untransformed(Tcl_Channel bottom) {
  const int held = Tcl_ChannelBuffered(bottom);
  if (held <= 0) return {};
  std::string bytes(static_cast<size_t>(held), '\0');
  const int n = Tcl_ReadRaw(bottom, bytes.data(), held);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

void give_back_unread(tclio_chan *chan) {
  if (!chan->channel || !chan->share.give_back) return;
  Tcl_Channel channel = chan->channel;
  chan->giving_back = true;
  const std::string bytes =
      Tcl_GetTopChannel(channel) == channel ? take_unread(channel) : take_untransformed(channel);
  chan->giving_back = false;
  if (!bytes.empty())
    chan->share.give_back(chan->user, bytes.data(), static_cast<int>(bytes.size()));
}

// Closing the channel drops what it holds: it goes back first, so the commands after the
// script's close run from where the script stopped.
void give_back_at_close(ClientData data) { give_back_unread(static_cast<tclio_chan *>(data)); }

void create_one(tclio_chan *chan, int id, int mode, const char *buffering, const char *blocking) {
  if (!chan) return;
  tclio_chan_type_init(chan, id);
  chan->channel = Tcl_CreateChannel(&chan->type, chan->name, chan, mode);
  if (!chan->channel) return;
  Tcl_SetChannelOption(nullptr, chan->channel, "-buffering", buffering);
  Tcl_SetChannelOption(nullptr, chan->channel, "-blocking", blocking);
  // Bytes of the simulator pass unchanged; Tcl text goes out as UTF-8.
  Tcl_SetChannelOption(nullptr, chan->channel, "-encoding", "utf-8");
  Tcl_SetStdChannel(chan->channel, id);
  Tcl_RegisterChannel(nullptr, chan->channel);
}

void remove_one(tclio_chan *chan, int id) {
  if (!chan || !chan->channel) return;
  Tcl_Channel channel = chan->channel;
  if (Tcl_GetStdChannel(id) == channel) Tcl_SetStdChannel(nullptr, id);
  Tcl_UnregisterChannel(nullptr, channel);
  chan->channel = nullptr;
}

}  // namespace

void tclio_create_std_channels(tclio_chan *in, tclio_chan *out, tclio_chan *err) {
  if (in && in->std.in) {
    create_one(in, TCLIO_STDIN, TCL_READABLE, "line", "1");
    if (in->channel && in->share.give_back)
      Tcl_CreateCloseHandler(in->channel, give_back_at_close, in);
  }
  if (out && out->std.out) create_one(out, TCLIO_STDOUT, TCL_WRITABLE, "line", "0");
  if (err && err->std.out) create_one(err, TCLIO_STDERR, TCL_WRITABLE, "none", "0");
}

void tclio_remove_std_channels(tclio_chan *in, tclio_chan *out, tclio_chan *err) {
  remove_one(in, TCLIO_STDIN);
  remove_one(out, TCLIO_STDOUT);
  remove_one(err, TCLIO_STDERR);
}

int console_chan_write(int id, const char *data, size_t length) {
  Tcl_Channel chan = Tcl_GetStdChannel(id);
  if (!chan || length == 0) return static_cast<int>(length);
  Tcl_WriteChars(chan, data, static_cast<int>(length));
  return static_cast<int>(length);
}

int console_chan_puts(int id, const char *text) {
  return console_chan_write(id, text, std::strlen(text));
}

int console_chan_printf(int id, const char *format, ...) {
  char buffer[1024];
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return n;
  }
  if (static_cast<size_t>(n) < sizeof buffer) {
    va_end(again);
    return console_chan_write(id, buffer, static_cast<size_t>(n));
  }
  char *heap = nullptr;
  const int m = vformat_alloc(&heap, format, again);
  va_end(again);
  if (m < 0) return m;
  heap_text owned(heap);
  return console_chan_write(id, heap, static_cast<size_t>(m));
}

int tclio_flush(int id) {
  Tcl_Channel chan = Tcl_GetStdChannel(id);
  if (!chan) return 1;
  return Tcl_Flush(chan);
}

void tcl_stdout_write_n(const char *data, size_t length) {
  Tcl_Channel chan = Tcl_GetStdChannel(TCL_STDOUT);
  if (!chan || length == 0) return;
  Tcl_Write(chan, data, static_cast<int>(length));
}

void tcl_stdout_write(const char *text) { tcl_stdout_write_n(text, std::strlen(text)); }

// --- A terminal host side over a Tcl channel ---

namespace {

constexpr auto kEscapeWait = std::chrono::milliseconds(1500);

struct channel_endpoint {
  aterm_endpoint ep{};
  std::string channel_name;
  Tcl_Interp *interp = nullptr;
  Tcl_Channel channel = nullptr;
  tclio_message_fn message = nullptr;
  void *message_user = nullptr;
  bool restore_blocking = false;
  std::string capability;
};

int endpoint_open(void *user) {
  auto *e = static_cast<channel_endpoint *>(user);
  int mode = 0;
  e->channel = Tcl_GetChannel(e->interp, e->channel_name.c_str(), &mode);
  Tcl_ResetResult(e->interp);
  if (!e->channel) {
    if (e->message)
      e->message(e->message_user, "Warning: Channel %s has been closed!\n",
                 e->channel_name.c_str());
    return 0;
  }
  Tcl_DString value;
  Tcl_DStringInit(&value);
  if (Tcl_GetChannelOption(nullptr, e->channel, "-blocking", &value) != TCL_OK) {
    Tcl_DStringFree(&value);
    return 1;
  }
  const bool blocking = std::strcmp(Tcl_DStringValue(&value), "0") != 0;
  Tcl_DStringFree(&value);
  if (blocking) {
    if (Tcl_SetChannelOption(nullptr, e->channel, "-blocking", "0") != TCL_OK) return 1;
    e->restore_blocking = true;
  }
  return 0;
}

int read_one(channel_endpoint *e, char *c) {
  const int n = Tcl_Read(e->channel, c, 1);
  return n;
}

int endpoint_poll(void *user, aterm_term *term, int) {
  auto *e = static_cast<channel_endpoint *>(user);
  if (!e->channel) return 0;
  char c = 0;
  if (read_one(e, &c) != 1) return 0;
  if (c != ATERM_CTRL_A) {
    aterm_input_char(term, static_cast<unsigned char>(c));
    return 0;
  }
  // The key after Ctrl+A, awaited for a while as on the console.
  const auto deadline = std::chrono::steady_clock::now() + kEscapeWait;
  for (;;) {
    const int n = read_one(e, &c);
    if (n == 1) {
      aterm_escape_key(term, static_cast<unsigned char>(c));
      return 0;
    }
    if (n < 0 || Tcl_Eof(e->channel) || std::chrono::steady_clock::now() >= deadline) break;
    if (!Tcl_DoOneEvent(TCL_FILE_EVENTS | TCL_DONT_WAIT)) usleep(10000);
  }
  aterm_escape_key(term, ATERM_NO_KEY);
  return 0;
}

int endpoint_write(void *user, int n, const char *bytes) {
  auto *e = static_cast<channel_endpoint *>(user);
  if (!e->channel) return 0;
  if (n < 0) n = static_cast<int>(std::strlen(bytes));
  return Tcl_Write(e->channel, bytes, n);
}

int endpoint_close(void *user) {
  auto *e = static_cast<channel_endpoint *>(user);
  if (!e->channel) return 0;
  Tcl_Flush(e->channel);
  if (e->restore_blocking) Tcl_SetChannelOption(nullptr, e->channel, "-blocking", "1");
  e->restore_blocking = false;
  e->channel = nullptr;
  return 0;
}

}  // namespace

aterm_endpoint *tclio_channel_endpoint_new(tclio_message_fn message, void *message_user,
                                           Tcl_Interp *interp, const char *channel) {
  if (!interp || !channel) return nullptr;
  int mode = 0;
  if (!Tcl_GetChannel(interp, channel, &mode)) {
    Tcl_ResetResult(interp);
    return nullptr;
  }
  auto *e = new channel_endpoint;
  e->channel_name = channel;
  e->interp = interp;
  e->message = message;
  e->message_user = message_user;
  const bool in = (mode & TCL_READABLE) != 0, out = (mode & TCL_WRITABLE) != 0;
  e->capability = in && out ? "Input and output supported" : in ? "Input only" : "Output only";
  e->ep.user = e;
  e->ep.name = e->channel_name.c_str();
  e->ep.open = endpoint_open;
  e->ep.close = endpoint_close;
  if (in) e->ep.poll = endpoint_poll;
  if (out) e->ep.write = endpoint_write;
  return &e->ep;
}

bool tclio_is_channel_endpoint(const aterm_endpoint *endpoint) {
  return endpoint && endpoint->open == endpoint_open;
}

void tclio_endpoint_free(aterm_endpoint *endpoint) {
  if (!tclio_is_channel_endpoint(endpoint)) return;
  delete static_cast<channel_endpoint *>(endpoint->user);
}

const char *tclio_endpoint_capability(const aterm_endpoint *endpoint) {
  if (!tclio_is_channel_endpoint(endpoint)) return "";
  return static_cast<const channel_endpoint *>(endpoint->user)->capability.c_str();
}

// --- The process's own standard streams ---

namespace {

// A read that a Ctrl-C or a stop request ends. When the script is cancelled, the read
// reports the cancel, as every other wait in Tcl does; else the interrupted call.
int read_interrupted(tclio_chan *chan, int *error_code) {
  *error_code = EINTR;
  Tcl_Interp *interp = tclsh_interp(chan->session);
  if (!interp || !chan->channel) return -1;
  // The cancel lands through Tcl's asynchronous handler.
  if (Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
  if (Tcl_Canceled(interp, TCL_LEAVE_ERR_MSG) != TCL_OK)
    Tcl_SetChannelError(chan->channel, Tcl_DuplicateObj(Tcl_GetObjResult(interp)));
  return -1;
}

// Asked right before the read: a Ctrl-C or a stop request came, answered by now.
bool interrupted(void *session) {
  host_signals_settle();
  return tclsh_interrupt_check(session);
}

// Waits for input beside the session's interrupt, then reads what is there. A Ctrl-C that
// came before the line now waiting ends the read, and the line is the prompt's. What the
// wait found may be gone by the read (a Ctrl-C flushes a terminal's input): the read never
// waits for more.
int read_process_input(tclio_chan *chan, const term_reader *reader, char *buffer, int length,
                       int *error_code) {
  term_key_state state;
  for (;;) {
    // Input a read kept waits in no descriptor.
    const bool kept = term_input_kept(STDIN_FILENO);
    if (!kept && !chan->nonblocking) {
      const int waited = host_wait_readable(STDIN_FILENO, {tclsh_interrupt_check, chan->session});
      if (waited == EINTR) return read_interrupted(chan, error_code);
      if (waited != 0) {
        *error_code = waited;
        return -1;
      }
    } else if (!kept && !host_readable_now(STDIN_FILENO)) {
      // The descriptor itself blocks (a terminal until Enter, a pipe until its writer
      // writes); a channel that must not wait hears that nothing is there yet.
      *error_code = EAGAIN;
      return -1;
    }
    const int n = term_read_input(reader, &state, buffer, static_cast<size_t>(length), interrupted,
                                  chan->session);
    if (n >= 0) return n;
    if (errno == EINTR) return read_interrupted(chan, error_code);
    if (errno != EAGAIN || chan->nonblocking) {
      *error_code = errno;
      return -1;
    }
  }
}

}  // namespace

int tclio_process_read(tclio_chan *chan, char *buffer, int length, int *error_code) {
  const tclio_input_share &share = chan->share;
  if (share.take) {
    const int held = share.take(chan->user, buffer, length);
    if (held >= 0) return held;
  }
  term_reader reader;
  term_reader_open(&reader, STDIN_FILENO);
  int n = read_process_input(chan, &reader, buffer, length, error_code);
  term_reader_close(&reader);
  if (n > 0 && share.take && share.give_back) {
    share.give_back(chan->user, buffer, n);
    n = share.take(chan->user, buffer, length);
  }
  return n;
}

void tclio_give_back_input() {
  if (tclio_chan *chan = tclio_chan_of(Tcl_GetStdChannel(TCL_STDIN))) give_back_unread(chan);
}

int tclio_process_write(tclio_chan *, const char *data, int length, int *) {
  const size_t n = std::fwrite(data, 1, static_cast<size_t>(length), stdout);
  std::fflush(stdout);
  return static_cast<int>(n);
}

int tclio_process_write_err(tclio_chan *, const char *data, int length, int *) {
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), stderr));
}

int tclio_ask_boolean(Tcl_Interp *interp, int *flag, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *question = nullptr;
  const int n = vformat_alloc(&question, format, ap);
  va_end(ap);
  heap_text owned(question);
  Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
  Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
  if (out && n > 0) Tcl_WriteChars(out, question, n);
  Tcl_Obj *line = Tcl_NewObj();
  Tcl_IncrRefCount(line);
  int result = 1;
  for (;;) {
    if (out) {
      Tcl_WriteChars(out, "> ", 2);
      Tcl_Flush(out);
    }
    Tcl_SetObjLength(line, 0);
    if (!in || Tcl_GetsObj(in, line) < 0) {
      Tcl_SetObjResult(interp,
                       Tcl_NewStringObj(Tcl_ErrnoMsg(Tcl_GetErrno() ? Tcl_GetErrno() : EIO), -1));
      break;
    }
    if (Tcl_GetBooleanFromObj(nullptr, line, flag) == TCL_OK) {
      result = 0;
      break;
    }
  }
  Tcl_DecrRefCount(line);
  return result;
}
