// The QVFPU model ("-qvfpu", "-qvfpulite"): short fixed latencies, operands
// classified before the operation, results flushed to zero on the host.
#include "core/fpu_model.h"

fp_operand_class fpu_check_single(uint32_t v) {
  if (fp_is_nan_s(v)) return fp_is_snan_s(v) ? FPC_SNAN : FPC_QNAN;
  return fp_is_denormal_s(v) ? FPC_DENORMAL : FPC_NORMAL;
}

fp_operand_class fpu_check_double(uint64_t v) {
  if (fp_is_nan_d(v)) return fp_is_snan_d(v) ? FPC_SNAN : FPC_QNAN;
  return fp_is_denormal_d(v) ? FPC_DENORMAL : FPC_NORMAL;
}

namespace {

inline fp_operand_class classify(uint64_t v, uint8_t size) {
  return size == 2 ? fpu_check_double(v) : fpu_check_single(static_cast<uint32_t>(v));
}

// A denormal operand becomes a zero of its sign.
inline uint64_t signed_zero(uint64_t v, uint8_t size) {
  return size == 2 ? (v & 0x8000000000000000ull) : (v & 0x80000000u);
}

// A quiet NaN operand as the result, in the result's precision.
uint64_t nan_result(uint64_t v, uint8_t size, fop_result result) {
  if (result == RES_DOUBLE && size == 1) {
    uint64_t w;
    fpu_host_stod(static_cast<uint32_t>(v), &w);
    return w;
  }
  if (result == RES_SINGLE && size == 2) {
    uint32_t s;
    fpu_host_dtos(0, v, &s);
    return s;
  }
  return v;
}

enum class operand_rule : uint8_t {
  none,       // bit copies and integer operands
  denormals,  // compares and integer conversions: NaNs take their own rules
  full,       // arithmetic and float conversions
};

operand_rule rule_of(fop op) {
  switch (op) {
    case fop::fmovs:
    case fop::fnegs:
    case fop::fabss:
    case fop::fitos:
    case fop::fitod: return operand_rule::none;
    case fop::fcmps:
    case fop::fcmpd:
    case fop::fcmpes:
    case fop::fcmped:
    case fop::fstoi:
    case fop::fdtoi: return operand_rule::denormals;
    default: return operand_rule::full;
  }
}

enum class check_outcome : uint8_t { compute, decided, unfinished };

// Classifies rs1 then rs2: a signalling NaN gives nv and the default NaN, a
// quiet NaN is the result, a denormal is zero with NS and unfinished without.
check_outcome check_operands(const cpu_state *cpu, fpop_data &d) {
  const operand_rule rule = rule_of(d.op);
  if (rule == operand_rule::none) return check_outcome::compute;
  const fop_info &info = fop_infos[static_cast<int>(d.op)];
  uint64_t *const operands[2] = {&d.a, &d.b};
  const uint8_t sizes[2] = {info.rs1_size, info.rs2_size};
  bool snan = false;
  int qnan = -1;
  for (int i = 0; i < 2; ++i) {
    if (!sizes[i]) continue;
    switch (classify(*operands[i], sizes[i])) {
      case FPC_SNAN: snan = true; break;
      case FPC_QNAN:
        if (qnan < 0) qnan = i;
        break;
      case FPC_DENORMAL:
        if (!(cpu->fsr & FSR_NS)) return check_outcome::unfinished;
        *operands[i] = signed_zero(*operands[i], sizes[i]);
        d.cexc |= FP_NX;
        break;
      default: break;
    }
  }
  if (rule == operand_rule::denormals) return check_outcome::compute;
  if (snan) {
    d.cexc |= FP_NV;
    d.value = info.result == RES_DOUBLE ? FP_DEFAULT_NAN_D : FP_DEFAULT_NAN_S;
    return check_outcome::decided;
  }
  if (qnan >= 0) {
    d.value = nan_result(*operands[qnan], sizes[qnan], info.result);
    return check_outcome::decided;
  }
  return check_outcome::compute;
}

uint32_t qvfpu_latency(fop op) {
  switch (op) {
    case fop::fdivs: return 18;
    case fop::fdivd: return 22;
    case fop::fsqrts: return 25;
    case fop::fsqrtd: return 27;
    case fop::fcmps:
    case fop::fcmpd:
    case fop::fcmpes:
    case fop::fcmped: return 0;
    default: return 2;
  }
}

constexpr uint32_t QVFPU_COMPARE_CHARGE = 2;

void fpop_qvfpu(cpu_state *cpu, uint32_t, uint32_t, uint32_t *) {
  if (!fpop_enter(cpu)) return;
  const uint32_t insn = cpu->insn;
  fpop_data d;
  d.op = fop_of(insn);
  if (d.op == fop::unimp) return;  // ignored: no result, no trap
  fpop_read_operands(cpu, insn, d);
  const uint32_t wait = fpop_wait(cpu, d);
  const fop_info &info = fop_infos[static_cast<int>(d.op)];
  const uint32_t latency = qvfpu_latency(d.op);
  const uint32_t charge = info.result == RES_FCC ? QVFPU_COMPARE_CHARGE : 0;
  fpop_issue(cpu, wait, latency);
  cpu->extra += wait + charge;
  switch (check_operands(cpu, d)) {
    case check_outcome::unfinished: return fpu_defer(cpu, FTT_UNFINISHED);
    case check_outcome::compute: fpop_compute(cpu->fpu_host_control, d); break;
    default: break;
  }
  fpop_complete(cpu, d);
}

}  // namespace

const fpu_model fpu_model_qvfpu = {
    fpu_sync_store,
    fpu_sync_load,
    fpu_note_load,
    fpu_sync_load,
    fpu_note_load_double,
    fpu_sync_store,
    fpu_sync_store,
    fpu_sync_load,
    fpu_sync_store,
    fpu_queue_check,
    fpu_queue_done,
    fpop_qvfpu,
    /* fpu_type */ 1,
    /* fsr_version */ 2,
    /* ns_writable */ 1,
    /* flush_to_zero */ 1,
    /* unimplemented_traps */ 0,
};
