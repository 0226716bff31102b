// The terminal set: runs, endpoint open and close, output, input conversions
// and the Ctrl+A escape keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/ui/aterm/aterm.h"
#include "lib/ui/aterm/user_output_endpoint.h"
#include "tests/common/output_capture.h"

namespace {

using test_common::captured;

// Endpoint whose callbacks reach this object through ep.user == this, so it must not be copied or
// moved once built. written collects output, calls records open/close order, and to_type is typed
// on the next poll.
struct test_endpoint {
  aterm_endpoint ep{};
  std::string written;
  std::vector<std::string> calls;
  int open_result = 0;
  int echo_result = 0;
  std::vector<int> echo_values;
  std::string to_type;

  explicit test_endpoint(bool with_echo = false) {
    ep.user = this;
    ep.name = "test";
    // The tests below show the meaning of each result: 0 attaches, 4 and 5 attach with input
    // disabled, and 1 refuses the terminal.
    ep.open = [](void *u) {
      auto *e = static_cast<test_endpoint *>(u);
      e->calls.push_back("open");
      return e->open_result;
    };
    ep.close = [](void *u) {
      static_cast<test_endpoint *>(u)->calls.push_back("close");
      return 0;
    };
    // Feeds pending text through aterm_input_char and then clears it, so each string is typed only
    // once.
    ep.poll = [](void *u, aterm_term *t, int) {
      auto *e = static_cast<test_endpoint *>(u);
      for (char c : e->to_type) aterm_input_char(t, static_cast<unsigned char>(c));
      e->to_type.clear();
      return 0;
    };
    // Without with_echo, set_echo stays null from the value-initialised ep{}.
    if (with_echo)
      ep.set_echo = [](void *u, int on) {
        auto *e = static_cast<test_endpoint *>(u);
        e->echo_values.push_back(on);
        return e->echo_result;
      };
    ep.write = [](void *u, int n, const char *b) {
      auto *e = static_cast<test_endpoint *>(u);
      // A negative count means a NUL-terminated string; the full count is reported as written.
      if (n < 0) n = static_cast<int>(std::strlen(b));
      e->written.append(b, static_cast<size_t>(n));
      return n;
    };
  }
};

// Device side: notices records the (attached, disabled) pair of each notify call. put_char and
// get_char stay null until accept_chars or emit installs them.
struct test_device {
  aterm_device dev{};
  std::vector<std::pair<int, int>> notices;
  int notify_result = 0;
  std::vector<int> put;
  int put_result = -1;  // -1: no put_char operation
  std::string to_emit;

  test_device() {
    dev.user = this;
    dev.name = "dev";
    dev.description = "test device";
    dev.notify = [](void *u, int attached, int disabled) {
      auto *d = static_cast<test_device *>(u);
      d->notices.emplace_back(attached, disabled);
      return d->notify_result;
    };
  }
  void accept_chars(int result) {
    put_result = result;
    dev.put_char = [](void *u, int c) {
      auto *d = static_cast<test_device *>(u);
      // A character is recorded only on success, so a refused one is not counted as taken.
      if (d->put_result == 0) d->put.push_back(c);
      return d->put_result;
    };
  }
  void emit(const std::string &s) {
    to_emit = s;
    // Hands out one byte per call and returns 1 once the text is used up.
    dev.get_char = [](void *u, int *out) {
      auto *d = static_cast<test_device *>(u);
      if (d->to_emit.empty()) return 1;
      *out = static_cast<unsigned char>(d->to_emit[0]);
      d->to_emit.erase(0, 1);
      return 0;
    };
  }
};

// Each test gets a fresh set with one terminal on dev, and captured output for the library's
// internal error lines.
class AtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_common::capture_start();
    aterm_params p{};
    set = aterm_new(&p);
    ASSERT_NE(set, nullptr);
    // term points into set and stays valid until aterm_free in TearDown.
    ASSERT_EQ(aterm_add_terminal(set, &dev.dev, &term), 0);
  }
  void TearDown() override {
    // ProgramSetAndMissingRecords frees the set itself and leaves nullptr here.
    aterm_free(set);
    test_common::capture_stop();
  }
  // One endpoint per terminal; a null entry lets the default endpoint stand in.
  void run(aterm_endpoint *e) {
    aterm_endpoint *eps[1] = {e};
    ASSERT_EQ(aterm_start(set, eps), 0);
    aterm_open_endpoints(set);
  }
  // The pending input queue, input[0] up to input_count.
  std::vector<int> buffered() const {
    return std::vector<int>(term->input, term->input + term->input_count);
  }

  aterm_set *set = nullptr;
  aterm_term *term = nullptr;
  test_device dev;
};

TEST_F(AtermTest, WriteWhileNoRunIsDropped) {
  test_endpoint e;
  ASSERT_EQ(aterm_set_default_endpoint(set, 0, &e.ep), 0);
  const uint8_t b[2] = {'h', 'i'};
  EXPECT_EQ(aterm_write(term, b, 2), 0);
  run(nullptr);  // the default endpoint stands in
  EXPECT_EQ(aterm_write(term, b, 2), 2);
  EXPECT_EQ(e.written, "hi");
  aterm_close_endpoints(set);
  aterm_stop(set);
  EXPECT_EQ(aterm_write(term, b, 2), 0);
  EXPECT_EQ(e.calls, (std::vector<std::string>{"open", "close"}));
  // Opening notifies (1, 0) and closing notifies (0, 0).
  EXPECT_EQ(dev.notices, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
}

TEST_F(AtermTest, OpenResultsDecideAttachment) {
  struct row {
    int open_result;
    bool attached;
    const char *text;
    std::vector<std::pair<int, int>> notices;
    std::vector<std::string> calls;
  };
  // A refused open (1) still gets a close call and two (0, 0) notices; result 4 writes a warning,
  // while 5 disables input silently.
  const row rows[] = {
      {0, true, "", {{1, 0}}, {"open"}},
      {4, true, "\r\n  Warning: terminal input disabled\r\n", {{1, 1}}, {"open"}},
      {5, true, "", {{1, 1}}, {"open"}},
      {1, false, "", {{0, 0}, {0, 0}}, {"open", "close"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.open_result);
    test_endpoint e;
    e.open_result = r.open_result;
    dev.notices.clear();
    run(&e.ep);
    EXPECT_EQ(term->active != 0, r.attached);
    EXPECT_EQ(e.written, r.text);
    EXPECT_EQ(dev.notices, r.notices);
    EXPECT_EQ(e.calls, r.calls);
    // Closes and stops so the next row's run starts from a stopped set.
    aterm_close_endpoints(set);
    aterm_stop(set);
  }
}

TEST_F(AtermTest, InputDisabledTerminalReadsNothing) {
  test_endpoint e;
  e.open_result = 4;
  e.to_type = "abc";
  run(&e.ep);
  uint8_t buf[8];
  // Typed characters never reach the read side of an input-disabled terminal.
  EXPECT_EQ(aterm_read(term, buf, 8), 0);
}

// A failing set_echo after a successful open closes the endpoint again; the second half does the
// same with a failing notify.
TEST_F(AtermTest, FailedEchoOrNotifyLeavesTerminalInactive) {
  test_endpoint e(true);
  e.echo_result = 1;
  run(&e.ep);
  EXPECT_EQ(term->active, 0u);
  EXPECT_EQ(e.calls, (std::vector<std::string>{"open", "close"}));
  aterm_stop(set);

  test_endpoint f;
  dev.notify_result = 1;
  dev.notices.clear();
  run(&f.ep);
  EXPECT_EQ(term->active, 0u);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"open", "close"}));
  EXPECT_EQ(dev.notices.size(), 1u);  // no second notice after a failed one
}

TEST_F(AtermTest, RunsAndSettingsRefusedWhileRunning) {
  test_endpoint e;
  run(&e.ep);
  aterm_endpoint *other[1] = {nullptr};
  EXPECT_EQ(aterm_start(set, other), ATERM_RUNNING);
  EXPECT_EQ(term->current, &e.ep);
  EXPECT_EQ(aterm_set_default_endpoint(set, 0, &e.ep), ATERM_RUNNING);
  EXPECT_EQ(aterm_set_log_flag(set, 0, 1), ATERM_RUNNING);
  // Index 1 names no terminal in this one-terminal set, so it gets ATERM_ERROR rather than
  // ATERM_RUNNING.
  EXPECT_EQ(aterm_set_default_endpoint(set, 1, &e.ep), ATERM_ERROR);
  aterm_close_endpoints(set);
  aterm_stop(set);
  EXPECT_EQ(term->current, nullptr);
  EXPECT_EQ(aterm_set_log_flag(set, 0, 1), ATERM_OK);
}

TEST_F(AtermTest, InputConversions) {
  struct row {
    uint32_t aterm_term::*flag;
    int in;
    std::vector<int> out;
  };
  // Each row sets at most one flag through a member pointer, after all three are cleared so rows
  // don't leak into each other. Input -1 is accepted with 0 but queues nothing.
  const row rows[] = {
      {&aterm_term::cr_to_crlf, 13, {13, 10}},
      {&aterm_term::del_to_bs, 127, {8}},
      {&aterm_term::bs_to_del, 8, {127}},
      {nullptr, 13, {13}},
      {nullptr, 127, {127}},
      {nullptr, -1, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.in);
    term->input_count = 0;
    term->cr_to_crlf = term->del_to_bs = term->bs_to_del = 0;
    if (r.flag) term->*r.flag = 1;
    EXPECT_EQ(aterm_input_char(term, r.in), 0);
    EXPECT_EQ(buffered(), r.out);
  }
}

TEST_F(AtermTest, EscapeKeysPutCharacters) {
  struct row {
    int key;
    std::vector<int> out;
  };
  // Keys without a command send Ctrl+A followed by the key; 'c' and 'z' send 3 and 26; Ctrl+A or
  // -1 sends a single Ctrl+A. Uppercase 'S' passes through, unlike lowercase 's'.
  const row rows[] = {
      {'x', {1, 'x'}}, {'X', {1, 'X'}}, {1, {1}},        {-1, {1}},
      {'c', {3}},      {'z', {26}},     {'S', {1, 'S'}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.key);
    term->input_count = 0;
    EXPECT_EQ(aterm_escape_key(term, r.key), 0);
    EXPECT_EQ(buffered(), r.out);
  }
}

TEST_F(AtermTest, EscapeSettingsAndHelpTexts) {
  test_endpoint e;
  run(&e.ep);
  aterm_escape_key(term, 's');
  EXPECT_EQ(e.written,
            "\r\n"
            " Convert delete to backspace          OFF\r\n"
            " Convert backspace to delete          OFF\r\n"
            " Insert newline on carriage return    OFF\r\n"
            " Local echo                           OFF\r\n");
  e.written.clear();
  // Each of these keys flips one setting, so every line of the next listing reads ON.
  for (int k : {'b', 'd', 'n', 'e'}) aterm_escape_key(term, k);
  aterm_escape_key(term, 's');
  EXPECT_EQ(e.written,
            "\r\n"
            " Convert delete to backspace          ON\r\n"
            " Convert backspace to delete          ON\r\n"
            " Insert newline on carriage return    ON\r\n"
            " Local echo                           ON\r\n");
  e.written.clear();
  aterm_escape_key(term, 'h');
  EXPECT_EQ(e.written,
            "\r\n"
            " Ctrl+A B      - Toggle delete->backspace conversion\r\n"
            " Ctrl+A C      - Send Ctrl+C to running application\r\n"
            " Ctrl+A D      - Toggle backspace->delete conversion\r\n"
            " Ctrl+A E      - Toggle local echo on/off\r\n"
            " Ctrl+A H      - Show this help message\r\n"
            " Ctrl+A N      - Toggle insert newline on carriage return\r\n"
            " Ctrl+A S      - Show current settings\r\n"
            " Ctrl+A Z      - Send Ctrl+Z to running application\r\n"
            " Ctrl+A Ctrl+A - Send a single Ctrl+A to running application\r\n");
  // Settings and help go to the endpoint only; nothing is queued for the device.
  EXPECT_TRUE(buffered().empty());
}

TEST_F(AtermTest, LocalEchoTogglesFromAnyStartingValue) {
  test_endpoint e(true);
  run(&e.ep);
  term->local_echo = 1;  // a default flag of 1 must switch off, not stay on
  aterm_escape_key(term, 'e');
  aterm_escape_key(term, 'e');
  // The 0 comes from open while local_echo was still 0; the toggles then read the field as set,
  // giving 0 and then 1.
  EXPECT_EQ(e.echo_values, (std::vector<int>{0, 0, 1}));  // open, then the two toggles
  EXPECT_EQ(term->local_echo, 1u);
}

TEST_F(AtermTest, FullInputBufferRefuses) {
  // Fills the queue exactly, so the next character is refused with ATERM_EAGAIN.
  for (uint32_t i = 0; i < ATERM_INPUT_SIZE; ++i) ASSERT_EQ(aterm_input_char(term, 'a'), 0);
  EXPECT_EQ(aterm_input_char(term, 'b'), ATERM_EAGAIN);
  term->input_count = ATERM_INPUT_SIZE - 1;
  // An escaped 'x' needs two slots, Ctrl+A and 'x'; with one free, the pair is refused whole and
  // the count is unchanged.
  EXPECT_EQ(aterm_escape_key(term, 'x'), ATERM_EAGAIN);
  EXPECT_EQ(term->input_count, ATERM_INPUT_SIZE - 1);
}

TEST_F(AtermTest, DeviceTakesCharactersDirectlyUnlessBusy) {
  test_endpoint e;
  run(&e.ep);
  dev.accept_chars(0);
  EXPECT_EQ(aterm_input_char(term, 'a'), 0);
  EXPECT_EQ(dev.put, std::vector<int>{'a'});
  EXPECT_EQ(term->input_count, 0u);
  dev.put_result = ATERM_EAGAIN;
  // ATERM_EAGAIN from the device queues the character and still reports success.
  EXPECT_EQ(aterm_input_char(term, 'b'), 0);
  EXPECT_EQ(buffered(), std::vector<int>{'b'});
  dev.put_result = 7;  // an error reaches the caller only when nothing is queued
  term->input_count = 0;
  EXPECT_EQ(aterm_input_char(term, 'c'), 7);
  // aterm_poll hands the queue on once the device takes characters again.
  term->input_count = 0;
  dev.put_result = ATERM_EAGAIN;
  aterm_input_char(term, 'd');
  aterm_input_char(term, 'e');
  dev.put_result = 0;
  dev.put.clear();
  aterm_poll(set);
  EXPECT_EQ(dev.put, (std::vector<int>{'d', 'e'}));
  EXPECT_EQ(term->input_count, 0u);
}

// Reads drain the queue in order: 3 bytes, then the remaining 2, then 0; a zero-length read
// returns 0.
TEST_F(AtermTest, ReadTakesBufferedInputInOrder) {
  test_endpoint e;
  e.to_type = "hello";
  run(&e.ep);
  uint8_t buf[3];
  EXPECT_EQ(aterm_read(term, buf, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "hel");
  EXPECT_EQ(aterm_read(term, buf, 3), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 2), "lo");
  EXPECT_EQ(aterm_read(term, buf, 3), 0);
  EXPECT_EQ(aterm_read(term, buf, 0), 0);
}

TEST_F(AtermTest, LogHookSeesTerminalOutput) {
  // Static because the hook is a captureless lambda.
  static std::string log;
  log.clear();
  aterm_params p{};
  p.log = [](void *, const char *name, const char *data, int n) {
    log += std::string(name) + ":" + std::string(data, static_cast<size_t>(n));
    return n;
  };
  p.log_default = 1;
  aterm_set *s = aterm_new(&p);
  aterm_term *t = nullptr;
  aterm_add_terminal(s, nullptr, &t);
  aterm_add_terminal(s, nullptr, &t);
  test_endpoint e;
  // The first terminal gets no endpoint and no default, so it stays inactive and only one is
  // active; t holds the second, logged as "term1".
  aterm_endpoint *eps[2] = {nullptr, &e.ep};
  aterm_start(s, eps);
  aterm_open_endpoints(s);
  const uint8_t b[2] = {'o', 'k'};
  EXPECT_EQ(aterm_write(t, b, 2), 2);
  EXPECT_EQ(log, "term1:ok");
  EXPECT_EQ(aterm_active_count(s), 1);
  aterm_close_endpoints(s);
  aterm_free(s);
}

TEST_F(AtermTest, DrainCollectsDeviceLines) {
  test_endpoint e;
  run(&e.ep);
  dev.emit("ab\ncd");
  // Everything the device emits, newline included, reaches the endpoint and the call returns 1; a
  // device without get_char gives ATERM_EAGAIN.
  EXPECT_EQ(aterm_drain_device(term, -1), 1);
  EXPECT_EQ(e.written, "ab\ncd");
  test_device quiet;
  aterm_term *t2 = nullptr;
  aterm_add_terminal(set, &quiet.dev, &t2);
  EXPECT_EQ(aterm_drain_device(t2, -1), ATERM_EAGAIN);
}

TEST_F(AtermTest, ProgramSetAndMissingRecords) {
  test_endpoint e;
  aterm_set_program_set(set);
  aterm_endpoint *eps[1] = {&e.ep};
  aterm_start(set, eps);
  // Without a set argument, open and close act on the program set registered above.
  aterm_open_endpoints();
  EXPECT_EQ(term->active, 1u);
  aterm_close_endpoints();
  EXPECT_EQ(term->active, 0u);
  aterm_stop(set);
  // Null term or params each print one internal error line and fail.
  EXPECT_EQ(aterm_output_text(nullptr, -1, "x"), 0);
  EXPECT_EQ(aterm_new(nullptr), nullptr);
  EXPECT_EQ(captured(),
            "Internal error: lib/ui/aterm/aterm: missing term\n"
            "Internal error: lib/ui/aterm/aterm: missing params\n");
  aterm_set_stop(set, 1);
  EXPECT_EQ(set->stop.load(), 1u);
  aterm_clear_stop(set);
  EXPECT_EQ(set->stop.load(), 0u);
  aterm_free(set);
  set = nullptr;
  // Freeing the registered set clears the program set.
  EXPECT_EQ(aterm_program_set(), nullptr);
}

TEST_F(AtermTest, UserOutputEndpointForwardsToTheCallback) {
  static std::string got;
  got.clear();
  // The callback is global, so it is saved and restored around the test.
  user_output_fn saved = user_output_callback;
  user_output_callback = [](void *, const char *text, int n) {
    got.append(text, static_cast<size_t>(n));
    return n;
  };
  EXPECT_STREQ(user_output_endpoint.name, "User output redirection");
  run(&user_output_endpoint);
  EXPECT_EQ(term->input_disabled, 1u);
  const uint8_t b[3] = {'a', 'b', 'c'};
  EXPECT_EQ(aterm_write(term, b, 3), 3);
  // Opening this endpoint disables input, and its warning goes through the callback ahead of the
  // written bytes.
  EXPECT_EQ(got, "\r\n  Warning: terminal input disabled\r\nabc");
  user_output_callback = saved;
  aterm_close_endpoints(set);
}

}  // namespace
