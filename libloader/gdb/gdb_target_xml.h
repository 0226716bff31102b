// GDB's standard 32-bit SPARC target description: 72 registers of 32 bits.
#pragma once
#include <string_view>

// Raw string literal: the text runs from the '<' after the opening delimiter to the newline before
// the closing one, with quotes and newlines kept as written. Register numbers run 0 to 71 across
// three features: cpu 0 to 31, fpu 32 to 63, cp0 64 to 71. append_registers in the stop reply
// skips 32 to 63, the fpu feature here, so a change of numbering must move that range with it.
inline constexpr std::string_view gdb_sparc_target_xml = R"xml(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>sparc</architecture>
  <feature name="org.gnu.gdb.sparc.cpu">
    <reg name="g0" bitsize="32" type="uint32" regnum="0"/>
    <reg name="g1" bitsize="32" type="uint32" regnum="1"/>
    <reg name="g2" bitsize="32" type="uint32" regnum="2"/>
    <reg name="g3" bitsize="32" type="uint32" regnum="3"/>
    <reg name="g4" bitsize="32" type="uint32" regnum="4"/>
    <reg name="g5" bitsize="32" type="uint32" regnum="5"/>
    <reg name="g6" bitsize="32" type="uint32" regnum="6"/>
    <reg name="g7" bitsize="32" type="uint32" regnum="7"/>
    <reg name="o0" bitsize="32" type="uint32" regnum="8"/>
    <reg name="o1" bitsize="32" type="uint32" regnum="9"/>
    <reg name="o2" bitsize="32" type="uint32" regnum="10"/>
    <reg name="o3" bitsize="32" type="uint32" regnum="11"/>
    <reg name="o4" bitsize="32" type="uint32" regnum="12"/>
    <reg name="o5" bitsize="32" type="uint32" regnum="13"/>
    <reg name="sp" bitsize="32" type="data_ptr" regnum="14"/>
    <reg name="o7" bitsize="32" type="uint32" regnum="15"/>
    <reg name="l0" bitsize="32" type="uint32" regnum="16"/>
    <reg name="l1" bitsize="32" type="uint32" regnum="17"/>
    <reg name="l2" bitsize="32" type="uint32" regnum="18"/>
    <reg name="l3" bitsize="32" type="uint32" regnum="19"/>
    <reg name="l4" bitsize="32" type="uint32" regnum="20"/>
    <reg name="l5" bitsize="32" type="uint32" regnum="21"/>
    <reg name="l6" bitsize="32" type="uint32" regnum="22"/>
    <reg name="l7" bitsize="32" type="uint32" regnum="23"/>
    <reg name="i0" bitsize="32" type="uint32" regnum="24"/>
    <reg name="i1" bitsize="32" type="uint32" regnum="25"/>
    <reg name="i2" bitsize="32" type="uint32" regnum="26"/>
    <reg name="i3" bitsize="32" type="uint32" regnum="27"/>
    <reg name="i4" bitsize="32" type="uint32" regnum="28"/>
    <reg name="i5" bitsize="32" type="uint32" regnum="29"/>
    <reg name="fp" bitsize="32" type="data_ptr" regnum="30"/>
    <reg name="i7" bitsize="32" type="uint32" regnum="31"/>
  </feature>
  <feature name="org.gnu.gdb.sparc.fpu">
    <reg name="f0" bitsize="32" type="ieee_single" regnum="32"/>
    <reg name="f1" bitsize="32" type="ieee_single" regnum="33"/>
    <reg name="f2" bitsize="32" type="ieee_single" regnum="34"/>
    <reg name="f3" bitsize="32" type="ieee_single" regnum="35"/>
    <reg name="f4" bitsize="32" type="ieee_single" regnum="36"/>
    <reg name="f5" bitsize="32" type="ieee_single" regnum="37"/>
    <reg name="f6" bitsize="32" type="ieee_single" regnum="38"/>
    <reg name="f7" bitsize="32" type="ieee_single" regnum="39"/>
    <reg name="f8" bitsize="32" type="ieee_single" regnum="40"/>
    <reg name="f9" bitsize="32" type="ieee_single" regnum="41"/>
    <reg name="f10" bitsize="32" type="ieee_single" regnum="42"/>
    <reg name="f11" bitsize="32" type="ieee_single" regnum="43"/>
    <reg name="f12" bitsize="32" type="ieee_single" regnum="44"/>
    <reg name="f13" bitsize="32" type="ieee_single" regnum="45"/>
    <reg name="f14" bitsize="32" type="ieee_single" regnum="46"/>
    <reg name="f15" bitsize="32" type="ieee_single" regnum="47"/>
    <reg name="f16" bitsize="32" type="ieee_single" regnum="48"/>
    <reg name="f17" bitsize="32" type="ieee_single" regnum="49"/>
    <reg name="f18" bitsize="32" type="ieee_single" regnum="50"/>
    <reg name="f19" bitsize="32" type="ieee_single" regnum="51"/>
    <reg name="f20" bitsize="32" type="ieee_single" regnum="52"/>
    <reg name="f21" bitsize="32" type="ieee_single" regnum="53"/>
    <reg name="f22" bitsize="32" type="ieee_single" regnum="54"/>
    <reg name="f23" bitsize="32" type="ieee_single" regnum="55"/>
    <reg name="f24" bitsize="32" type="ieee_single" regnum="56"/>
    <reg name="f25" bitsize="32" type="ieee_single" regnum="57"/>
    <reg name="f26" bitsize="32" type="ieee_single" regnum="58"/>
    <reg name="f27" bitsize="32" type="ieee_single" regnum="59"/>
    <reg name="f28" bitsize="32" type="ieee_single" regnum="60"/>
    <reg name="f29" bitsize="32" type="ieee_single" regnum="61"/>
    <reg name="f30" bitsize="32" type="ieee_single" regnum="62"/>
    <reg name="f31" bitsize="32" type="ieee_single" regnum="63"/>
  </feature>
  <feature name="org.gnu.gdb.sparc.cp0">
    <reg name="y" bitsize="32" type="uint32" regnum="64"/>
    <reg name="psr" bitsize="32" type="uint32" regnum="65"/>
    <reg name="wim" bitsize="32" type="uint32" regnum="66"/>
    <reg name="tbr" bitsize="32" type="uint32" regnum="67"/>
    <reg name="pc" bitsize="32" type="code_ptr" regnum="68"/>
    <reg name="npc" bitsize="32" type="code_ptr" regnum="69"/>
    <reg name="fsr" bitsize="32" type="uint32" regnum="70"/>
    <reg name="csr" bitsize="32" type="uint32" regnum="71"/>
  </feature>
</target>
)xml";

// Sent raw in qXfer replies, so it must hold no byte that needs escaping.
constexpr bool gdb_xml_needs_no_escape(std::string_view text) {
  // Runs at compile time: each character is compared with the bytes the packet framing treats
  // specially; gdb_receive_packet starts a payload at '$', ends its data at '#' and reads the byte
  // after '}' XOR 0x20, so any of them in the text would break the frame on the wire.
  for (char c : text)
    if (c == '$' || c == '#' || c == '}' || c == '*') return false;
  // Empty text passes, having nothing to escape.
  return true;
}
// An edit that adds, say, a '#' inside an attribute value stops the build here instead of sending
// a broken reply at run time.
static_assert(gdb_xml_needs_no_escape(gdb_sparc_target_xml));
