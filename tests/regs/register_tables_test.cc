// The register tables of the cores, as the builders lay them out per configuration.
#include <gtest/gtest.h>

#include <string>

#include "regs/registers/cpu_regs.h"
#include "regs/registers/kestor_regs.h"
#include "regs/registers/memctrl_regs.h"
#include "regs/registers/merul_regs.h"
#include "regs/registers/nivra_regs.h"
#include "regs/registers/orbux_regs.h"

namespace {

// Owns a built list and frees it at scope end; count keeps the builder's return value.
struct built {
  register_list list = nullptr;
  size_t count = 0;
  ~built() { regs_list_free(list); }
  // "name@offset" of every listed register, blank-separated.
  std::string layout(uint32_t base) const {
    std::string s;
    // Offsets print as address minus base in hex. Records that regs_is_listed rejects are skipped,
    // so hidden registers never appear.
    for (size_t i = 0; list && list[i]; ++i) {
      if (!regs_is_listed(list[i])) continue;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%s@%x", s.empty() ? "" : " ", list[i]->name,
                    list[i]->address - base);
      s += buf;
    }
    return s;
  }
  // Visible field names of one register.
  std::string fields(const char *reg) const {
    std::string s;
    register_desc *r = regs_find_by_name(list, reg);
    // Walks the field array up to its zero-width terminator and skips fields with an empty name,
    // which is how hidden fields show. The null check covers records without a field array.
    for (register_field *f = r->fields; f && f->width != 0; ++f)
      if (f->name[0]) s += std::string(s.empty() ? "" : " ") + f->name;
    return s;
  }
};

TEST(NivraRegs, TwoProcessors) {
  built b;
  // Eleven is five shared registers (level, pending, clear, status, bcast) plus mask, force and
  // ack banks of two each. The banks sit at 0x40, 0x80 and 0xc0, 4 bytes apart per processor.
  b.count = regs_build_nivra({0x80000200, 2, 1, 0, 3, 0, 0}, &b.list);
  EXPECT_EQ(b.count, 11u);
  EXPECT_EQ(b.layout(0x80000200),
            "level@0 pending@4 clear@c status@10 bcast@14 cpumask0@40 cpumask1@44 "
            "cpuforce0@80 cpuforce1@84 cpuack0@c0 cpuack1@c4");
  // Descriptions carry the processor index right-aligned in two columns.
  EXPECT_STREQ(regs_find_by_name(b.list, "cpumask1")->desc, "mask register  1");
  EXPECT_STREQ(regs_find_by_name(b.list, "cpuack0")->desc, "extended ack. register  0");
  EXPECT_EQ(regs_field_by_name(regs_find_by_name(b.list, "status"), "status")->width, 2u);
}

TEST(NivraRegs, OneProcessorHasForceAndNoBroadcast) {
  built b;
  // With one processor, force sits at 0x8 and bcast is left out.
  b.count = regs_build_nivra({0x80000200, 1, 1, 0, 3, 0, 0}, &b.list);
  EXPECT_EQ(b.layout(0x80000200),
            "level@0 pending@4 force@8 clear@c status@10 cpumask0@40 cpuack0@c0");
}

TEST(NivraRegs, FullFeaturedController) {
  built b;
  // Each controller's names get a 0:: or 1:: prefix, and the second controller's block starts
  // 0x1000 higher. errstat and the map registers appear only for controller 0.
  b.count = regs_build_nivra({0x80000000, 1, 2, 2, 4, 1, 1}, &b.list);
  const std::string layout = b.layout(0x80000000);
  EXPECT_NE(layout.find("0::errstat@18"), std::string::npos) << layout;
  EXPECT_NE(layout.find("0::wdog@1c 0::actrl@20 0::select1@24 0::select2@28"), std::string::npos);
  EXPECT_NE(layout.find("0::tscnt0@100 0::tsctrl0@104 0::tsasrt0@108 0::tsack0@10c"),
            std::string::npos);
  EXPECT_NE(layout.find("0::baddr0@200 0::map0@300 0::map1@304"), std::string::npos);
  EXPECT_NE(layout.find("1::level@1000"), std::string::npos);
  EXPECT_EQ(layout.find("1::errstat"), std::string::npos);
  EXPECT_EQ(layout.find("1::map0"), std::string::npos);
  EXPECT_STREQ(regs_find_by_name(b.list, "1::level")->desc, "Ctrl 01 level register");
  EXPECT_EQ(b.fields("0::select2"),
            "icsel8 icsel9 icsel10 icsel11 icsel12 icsel13 icsel14 icsel15");
  EXPECT_EQ(b.fields("0::map1"), "irqmap4 irqmap5 irqmap6 irqmap7");
  register_desc *map1 = regs_find_by_name(b.list, "0::map1");
  EXPECT_STREQ(map1->desc, "Ctrl 00 interrupt map register 1");
  EXPECT_STREQ(regs_field_by_name(map1, "irqmap7")->desc, "Interrupt map for line 7");
  EXPECT_STREQ(regs_field_by_name(regs_find_by_name(b.list, "0::select1"), "icsel3")->desc,
               "controller select for cpu 3");
}

TEST(KestorRegs, TwoTimersWithLatches) {
  built b;
  // Four shared registers sit at 0x0 to 0xc. Then comes a 0x10-byte block per timer, starting at
  // 0x10, with count, reload, ctrl and latch.
  b.count = regs_build_kestor({0x80000300, 1, 2, 0, 0, 0}, &b.list);
  EXPECT_EQ(b.layout(0x80000300),
            "scaler@0 reload@4 cfg@8 latch@c tmr0::count@10 tmr0::reload@14 tmr0::ctrl@18 "
            "tmr0::latch@1c tmr1::count@20 tmr1::reload@24 tmr1::ctrl@28 tmr1::latch@2c");
  EXPECT_STREQ(regs_find_by_name(b.list, "tmr1::ctrl")->desc, "Timer 1 Control register");
  EXPECT_EQ(b.fields("cfg"), "el df si irq timers");
}

TEST(KestorRegs, WithoutLatchesAndWithAllOptions) {
  built b;
  // Without latches, both the shared latch and the per-timer latch go away and cfg drops el. The
  // last three options bring ev, es and ee.
  b.count = regs_build_kestor({0x80000300, 0, 1, 1, 1, 1}, &b.list);
  EXPECT_EQ(b.layout(0x80000300),
            "scaler@0 reload@4 cfg@8 tmr0::count@10 tmr0::reload@14 tmr0::ctrl@18");
  EXPECT_EQ(b.fields("cfg"), "ev es ee df si irq timers");
}

TEST(OrbuxRegs, FifoVariantHidesTheLateControlBits) {
  built b;
  // Version 0 lists the FIFO register and fields but hides control bits ns, si, di and bi.
  b.count = regs_build_orbux({0x80000100, 0, 0}, &b.list);
  EXPECT_EQ(b.layout(0x80000100), "data@0 status@4 ctrl@8 scaler@c fifo@10");
  EXPECT_EQ(b.fields("ctrl"), "fa db rf tf ec lb fl pe ps ti ri te re");
  EXPECT_EQ(b.fields("status"), "rcnt tcnt rf tf rh th fe pe ov br te ts dr");
}

TEST(OrbuxRegs, VersionsBringBackControlBits) {
  built b;
  // 4158 shows ns, si, di and bi, while 4080 shows si, di and bi but not ns, so ns needs a higher
  // version than the other three.
  b.count = regs_build_orbux({0x80000100, 0, 4158}, &b.list);
  EXPECT_EQ(b.fields("ctrl"), "fa ns si di bi db rf tf ec lb fl pe ps ti ri te re");
  built c;
  regs_build_orbux({0x80000100, 0, 4080}, &c.list);
  EXPECT_EQ(c.fields("ctrl"), "fa si di bi db rf tf ec lb fl pe ps ti ri te re");
}

TEST(OrbuxRegs, HoldingRegisterVariant) {
  built b;
  // Holding variant: no fifo register. Status loses the FIFO counts and flags and te; control
  // loses fa, db, rf and tf.
  b.count = regs_build_orbux({0x80000100, 1, 0}, &b.list);
  EXPECT_EQ(b.layout(0x80000100), "data@0 status@4 ctrl@8 scaler@c");
  EXPECT_EQ(b.fields("status"), "fe pe ov br th ts dr");
  EXPECT_EQ(b.fields("ctrl"), "ec lb fl pe ps ti ri te re");
}

TEST(MemctrlRegs, SystemVariant) {
  built b;
  // Three configuration registers, with the field sets this parameter set gives.
  b.count = regs_build_memctrl({0x80000000, 0, 0, 0, 0, 4, 0x00F, 0, 1}, &b.list);
  EXPECT_EQ(b.layout(0x80000000), "mcfg1@0 mcfg2@4 mcfg3@8");
  EXPECT_EQ(b.fields("mcfg1"), "iobusw ibrdy bexcn iows ioen pwen promwidth promwws promrws");
  EXPECT_EQ(b.fields("mcfg2"),
            "sdramrf sdramtrp sdramtrfc sdramtcas sdrambanksz sdramcolsz sdramcmd d64 ms se si "
            "rambanksz rbrdy rmw ramwidth ramwws ramrws");
  EXPECT_EQ(b.fields("mcfg3"), "sdramreload");
}

TEST(MemctrlRegs, OptionalRegistersAndOtherIdentities) {
  built b;
  // All four optional registers appear at 0xc to 0x18. mcfg1 trades iobusw, ibrdy and iows for
  // pbrdy, abrdy and prombanksz, and ms is gone from mcfg2.
  b.count = regs_build_memctrl({0x80000000, 1, 1, 1, 1, 1, 0x054, 0, 0}, &b.list);
  EXPECT_EQ(b.layout(0x80000000), "mcfg1@0 mcfg2@4 mcfg3@8 mcfg4@c mcfg5@10 mcfg6@14 mcfg7@18");
  EXPECT_EQ(b.fields("mcfg1"), "pbrdy abrdy bexcn ioen prombanksz pwen promwidth promwws promrws");
  EXPECT_EQ(b.fields("mcfg2").find(" ms "), std::string::npos);
  EXPECT_EQ(b.fields("mcfg7"), "brdyncnt brdynrld");
  built c;
  // Same as the system set except the eighth value, which alone brings prombanksz into mcfg1.
  regs_build_memctrl({0x80000000, 0, 0, 0, 0, 4, 0x00F, 1, 1}, &c.list);
  EXPECT_NE(c.fields("mcfg1").find("prombanksz"), std::string::npos);
}

TEST(MemctrlRegs, ThreeRegisterVariant) {
  built b;
  // The second value changes mcfg1 only: 2 gives three fields, and 1 adds five PROM and bus
  // fields.
  b.count = regs_build_memctrl3({0x80000000, 2}, &b.list);
  EXPECT_EQ(b.layout(0x80000000), "mcfg1@0 mcfg2@4 mcfg3@8");
  EXPECT_EQ(b.fields("mcfg1"), "ibrdy bexcn iows");
  EXPECT_EQ(b.fields("mcfg3"), "sec wb rb re tcb");
  built c;
  regs_build_memctrl3({0x80000000, 1}, &c.list);
  EXPECT_EQ(c.fields("mcfg1"), "ibrdy bexcn iows prombanksz ebsz pwen promwidth promws");
}

TEST(MerulRegs, StatusAndFailingAddress) {
  built b;
  b.count = regs_build_merul({0x80000F00}, &b.list);
  EXPECT_EQ(b.count, 2u);
  EXPECT_EQ(b.layout(0x80000F00), "status@0 failing@4");
  EXPECT_EQ(b.fields("status"), "ce ne hw hm hs");
}

TEST(CpuRegs, ConfigurationsOfTheProcessor) {
  struct {
    cpu_regs_params p;
    const char *layout;
  } cases[] = {
      {{3, 0, 0, 0, 0, 0, 1, 1, 1}, "psr@0 fsr@0 asr17@0 ccr@0 icfg@0 dcfg@0"},
      {{3, 0, 0, 0, 1, 1, 1, 1, 1},
       "psr@0 fsr@0 asr17@0 ccr@0 icfg@0 dcfg@0 asr20@0 asr22@0 asr23@0"},
      {{3, 0, 0, 0, 0, 0, 1, 1, 0}, "psr@0 fsr@0 asr17@0 ccr@0 icfg@0"},
      {{3, 0, 0, 0, 0, 0, 0, 1, 1}, "psr@0 fsr@0 asr17@0"},
      {{2, 0, 0, 0, 0, 0, 1, 1, 1}, "psr@0 fsr@0"},
      {{5, 1, 0, 1, 0, 0, 1, 1, 1}, "psr@0 fsr@0 asr17@0 pcr2@0 ccr@0 icfg@0 dcfg@0 asr20@0"},
  };
  for (const auto &c : cases) {
    built b;
    b.count = regs_build_cpu(c.p, &b.list);
    // Processor tables are built at address 0, so every entry reads @0. Generation 2 lists only
    // psr and fsr, and pcr2 appears only in the generation 5 case.
    EXPECT_EQ(b.layout(0), c.layout);
    for (size_t i = 0; i < b.count; ++i) {
      // Every processor record is marked no_write and has attr[1] set.
      EXPECT_EQ(b.list[i]->no_write, 1u);
      EXPECT_EQ(b.list[i]->attr[1], 1u);
    }
  }
}

TEST(CpuRegs, GenerationAndFlagsHideFields) {
  built v3;
  // Generation 3 psr lacks aw and paw, asr17 has no tag field, and ccr starts with rft. Generation
  // 5 adds aw and paw, and its ccr starts with ste.
  regs_build_cpu({3, 0, 1, 0, 0, 0, 1, 1, 1}, &v3.list);
  EXPECT_EQ(v3.fields("psr"), "impl ver icc ec ef pil s ps et cwp");
  EXPECT_EQ(v3.fields("asr17").find(" tag "), std::string::npos);
  EXPECT_EQ(v3.fields("ccr").substr(0, 7), "rft ps ");
  EXPECT_NE(v3.fields("icfg").find("lrsize lrstart"), std::string::npos);
  built v5;
  regs_build_cpu({5, 1, 0, 0, 0, 0, 1, 1, 1}, &v5.list);
  EXPECT_EQ(v5.fields("psr"), "impl ver icc aw paw ec ef pil s ps et cwp");
  EXPECT_EQ(v5.fields("ccr").substr(0, 7), "ste ps ");
  EXPECT_EQ(v5.fields("dcfg"), "cl repl sn ways wsize lr lsize m so");
}

}  // namespace
