// An engine over a mock target, with helpers that play the client's part.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "libloader/gdb/gdb_engine.h"
#include "tests/gdb/mock_target.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mock.registers[gdb_sparc_pc] = 0x40000000;
    mock.registers[gdb_sparc_pc + 1] = 0x40000004;
    make_engine(gdb_target_sparc_config);
  }

  void make_engine(const gdb_target_config &config) {
    ops = mock_ops(&mock);
    gdb.reset(gdb_engine_new(&ops, &config));
    ASSERT_NE(gdb, nullptr);
  }

  // The client sends bytes once it has read the engine's next packet (an acknowledgement).
  void after_next_packet(const std::string &bytes) {
    mock.holds.push_back(mock.input.size());
    mock.input += bytes;
  }

  // One packet, acknowledged reply included; returns all the engine wrote.
  std::string exchange(const std::string &payload, int expected_rc = 0) {
    mock.output.clear();
    mock.input += gdb_frame(payload);
    if (!gdb->no_ack) after_next_packet("+");
    EXPECT_EQ(gdb_engine_process_packet(gdb.get()), expected_rc) << payload;
    return mock.output;
  }

  // The reply payload alone, after checking its frame and checksum.
  std::string reply(const std::string &payload) {
    std::string ack = gdb->no_ack ? "" : "+";
    std::string out = exchange(payload);
    EXPECT_EQ(out.substr(0, ack.size() + 1), ack + "$") << payload;
    if (out.size() < ack.size() + 4) return "<short:" + out + ">";
    std::string body = out.substr(ack.size() + 1, out.size() - ack.size() - 4);
    EXPECT_EQ(ack + gdb_frame(body), out) << payload;
    return body;
  }

  // A stop reply: the prefix, then the registers as they stand after the run.
  void expect_stop(const std::string &packet, const std::string &prefix) {
    std::string got = reply(packet);
    EXPECT_EQ(got, prefix + register_list()) << packet;
  }

  // The stop reply's register list for the mock's current registers.
  std::string register_list() {
    std::string text;
    char field[32];
    for (int n = 0; n < gdb_sparc_registers; ++n) {
      if (n >= 32 && n < 64) continue;
      snprintf(field, sizeof field, "%02x:%08x;", n, static_cast<unsigned>(mock.registers[n]));
      text += field;
    }
    return text;
  }

  static std::string hex(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }

  mock_target mock;
  gdb_target_ops ops{};
  gdb_engine_ptr gdb;
};
