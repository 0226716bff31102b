// Console channels: what is shown and logged under the suppression bits, redirection,
// the standard error channel and the printing functions.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "core/output.h"
#include "lib/ui/console/tclio.h"
#include "session_fixture.h"

namespace console_test {
namespace {

using Channels = Session;

// Output of a program command (tprint) and of the script (puts) under each setting.
TEST_F(Channels, SuppressionBitsTellCommandOutputFromScriptOutput) {
  struct row {
    const char *script;
    const char *shown;
    const char *logged;
  };
  // From these rows: bit 1 hides command output and bit 2 hides script output, so 3 hides both.
  // Bit 8 keeps script output out of the log. silent hides only tprint's output, while nolog keeps
  // both outputs out of the log.
  const row rows[] = {
      {"tprint cmd; puts script", "cmd\nscript\n", "cmd\nscript\n"},
      {"silent tprint cmd; silent puts script", "script\n", "script\n"},
      {"nolog tprint cmd; nolog puts script", "cmd\nscript\n", ""},
      {"set program::settings::suppress_output 2; tprint cmd; puts script", "cmd\n",
       "cmd\nscript\n"},
      {"set program::settings::suppress_output 8; tprint cmd; puts script", "cmd\nscript\n",
       "cmd\n"},
      {"set program::settings::suppress_output 3; tprint cmd; puts script", "", "cmd\nscript\n"},
  };
  for (const row &r : rows) {
    out.shown.clear();
    out.logged.clear();
    // The bits are reset inside the same script, so one row's setting cannot leak into the next.
    ok(std::string(r.script) + "; set program::settings::suppress_output 0");
    EXPECT_EQ(out.shown, r.shown) << r.script;
    EXPECT_EQ(out.logged, r.logged) << r.script;
  }
}

TEST_F(Channels, SilentAndNologRestoreOnlyTheirOwnBits) {
  ok("set program::settings::suppress_output 2");
  // silent puts back only its own bit to its earlier state, so the 10 written inside the command
  // stays whole.
  ok("silent set program::settings::suppress_output 10");
  EXPECT_EQ(ok("set program::settings::suppress_output"), "10");
  ok("set program::settings::suppress_output 4");
  ok("nolog set x 1");
  EXPECT_EQ(ok("set program::settings::suppress_output"), "4");
  // An error inside passes through, with the bits restored first.
  EXPECT_EQ(fails("silent error oops"), "oops");
  EXPECT_EQ(ok("set program::settings::suppress_output"), "4");
  // silent hides printed output, but the command's result is still returned.
  EXPECT_EQ(ok("silent tprint a b"), "a b");
}

std::string redirected;
// Write hook for the redirect. It takes every byte and reports the full length as written.
int redirect_out(tclio_chan *, const char *data, int length, int *) {
  redirected.append(data, static_cast<size_t>(length));
  return length;
}

TEST_F(Channels, RedirectionOverridesSuppressionAndDestination) {
  // A redirect with no write function lifts suppression: even silent output reaches both the
  // display and the log.
  output_redirect all{"all", nullptr, 0, 0};
  EXPECT_EQ(tclsh_set_output_redirect(session, &all), nullptr);
  ok("silent tprint hidden-no-more");
  EXPECT_EQ(out.shown, "hidden-no-more\n");
  EXPECT_EQ(out.logged, "hidden-no-more\n");

  // This redirect has a write function, so output goes to redirect_out alone, even under silent,
  // and nothing is shown.
  output_redirect link{"gdb", redirect_out, 0, ~0};
  EXPECT_EQ(tclsh_set_output_redirect(session, &link), &all);
  redirected.clear();
  out.shown.clear();
  ok("tprint to-client; silent tprint hidden");
  EXPECT_EQ(redirected, "to-client\n");
  EXPECT_EQ(out.shown, "");
  // Setting a redirect returns the previous one, which lets a caller restore it; passing null
  // removes the redirect.
  EXPECT_EQ(tclsh_set_output_redirect(session, nullptr), &link);
}

TEST_F(Channels, ZeroLengthWritesAreNeitherShownNorLogged) {
  // The log calls are counted rather than cleared, so the check is that an empty write adds no log
  // call at all.
  const size_t log_calls = out.log_channels.size();
  ok("puts -nonewline {}; flush stdout");
  EXPECT_EQ(out.shown, "");
  EXPECT_EQ(out.log_channels.size(), log_calls);
}

TEST_F(Channels, StandardErrorIsAlwaysShownAndLoggedUnderItsOwnName) {
  // 15 sets every suppression bit, yet stderr is still shown and logged.
  ok("set program::settings::suppress_output 15; puts stderr oops; set "
     "program::settings::suppress_output 0");
  EXPECT_EQ(out.shown_err, "oops\n");
  EXPECT_EQ(out.logged, "oops\n");
  // Every log call of the channel is named after the session.
  EXPECT_NE(out.log_channels.find("cli err\n"), std::string::npos);
  EXPECT_EQ(out.log_channels.find("cli\n"), std::string::npos);
}

TEST_F(Channels, PrintingFunctionsWriteLongTextsWhole) {
  // The text is long enough that a formatter with a small fixed buffer would truncate it.
  const std::string long_text(3000, 'x');
  ok("set ::dummy 0");  // the channel exists on this thread
  console_chan_printf(TCLIO_STDOUT, "%s|%d\n", long_text.c_str(), 7);
  console_chan_puts(TCLIO_STDOUT, "tail\n");
  tclio_flush(TCLIO_STDOUT);
  EXPECT_EQ(out.shown, long_text + "|7\ntail\n");
}

TEST_F(Channels, OutputRoutesUseTheSessionOnlyWhileACommandRuns) {
  // Outside an evaluation the default route is taken, not the session's channel.
  sim_printf("outside\n");
  tclio_flush(TCLIO_STDOUT);
  // Even after the flush, the session display is still empty.
  EXPECT_EQ(out.shown, "");
  ok("tprint inside");
  EXPECT_EQ(out.shown, "inside\n");
}

TEST_F(Channels, TclChannelEndpointNamesItsCapabilities) {
  ok("set ::ch [open /dev/null r]");
  const std::string name = ok("set ::ch");
  // /dev/null opened for reading gives a read-only Tcl channel, whose endpoint reports itself as
  // input only. An unknown channel name yields no endpoint at all.
  aterm_endpoint *e =
      tclio_channel_endpoint_new(nullptr, nullptr, tclsh_interp(session), name.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(tclio_endpoint_capability(e), "Input only");
  EXPECT_EQ(tclio_channel_endpoint_new(nullptr, nullptr, tclsh_interp(session), "nosuch"), nullptr);
  tclio_endpoint_free(e);
  ok("close $::ch");
}

}  // namespace
}  // namespace console_test
