// Golden register listings, byte for byte.
#pragma once

namespace golden {

// Full listing of the UART fixture with fields on and hex values. Each header line shows the
// address, the description padded to a fixed column, and the value as 0x plus eight digits. Field
// lines show the bits, name, value and description, highest bit first. Bit positions with no field
// get no line: 19:11 of status and 30:12 of control. A blank line follows only registers that have
// fields, so data, scaler and fifo stand alone. Status 0x04100086 gives rcnt = bits 31:26 = 1,
// tcnt = bits 25:20 = 1, and th, te and ts set.
const char kUartHexFields[] =
    "    0x80000100  UART Data register                      0x00000041\n"
    "    0x80000104  UART Status register                    0x04100086\n"
    "    31:26  rcnt              0x1         Rx FIFO count                          \n"
    "    25:20  tcnt              0x1         Tx FIFO count                          \n"
    "    10     rf                0x0         Rx FIFO full                           \n"
    "     9     tf                0x0         Tx FIFO full                           \n"
    "     8     rh                0x0         Rx FIFO half-full                      \n"
    "     7     th                0x1         Tx FIFO half-full                      \n"
    "     6     fe                0x0         Framing error                          \n"
    "     5     pe                0x0         Parity error                           \n"
    "     4     ov                0x0         Overrun                                \n"
    "     3     br                0x0         Break received                         \n"
    "     2     te                0x1         Tx FIFO empty                          \n"
    "     1     ts                0x1         Tx shift register empty                \n"
    "     0     dr                0x0         Data ready                             \n"
    "\n"
    "    0x80000108  UART Control register                   0x80000883\n"
    "    31     fa                0x1         FIFOs available                        \n"
    "    11     db                0x1         FIFO debug mode enable                 \n"
    "    10     rf                0x0         Rx FIFO interrupt enable               \n"
    "     9     tf                0x0         Tx FIFO interrupt enable               \n"
    "     8     ec                0x0         External Clock                         \n"
    "     7     lb                0x1         Loop back                              \n"
    "     6     fl                0x0         Flow control                           \n"
    "     5     pe                0x0         Parity enable                          \n"
    "     4     ps                0x0         Parity select                          \n"
    "     3     ti                0x0         Tx interrupt enable                    \n"
    "     2     ri                0x0         Rx interrupt enable                    \n"
    "     1     te                0x1         Tx enable                              \n"
    "     0     re                0x1         Rx enable                              \n"
    "\n"
    "    0x8000010c  UART Scaler register                    0x00000027\n"
    "    0x80000110  UART FIFO debug register                0x00000000\n";

// The same status register printed with decimal on. The header value 0x04100086 becomes 68157574
// (67108864 + 1048576 + 134), right-aligned in the column the hex form used. Each field value is
// also right-aligned instead of written as 0x plus digits. The trailing blank line still follows
// because the register has fields.
const char kUartStatusDecimal[] =
    "    0x80000104  UART Status register                      68157574\n"
    "    31:26  rcnt                       1  Rx FIFO count                          \n"
    "    25:20  tcnt                       1  Tx FIFO count                          \n"
    "    10     rf                         0  Rx FIFO full                           \n"
    "     9     tf                         0  Tx FIFO full                           \n"
    "     8     rh                         0  Rx FIFO half-full                      \n"
    "     7     th                         1  Tx FIFO half-full                      \n"
    "     6     fe                         0  Framing error                          \n"
    "     5     pe                         0  Parity error                           \n"
    "     4     ov                         0  Overrun                                \n"
    "     3     br                         0  Break received                         \n"
    "     2     te                         1  Tx FIFO empty                          \n"
    "     1     ts                         1  Tx shift register empty                \n"
    "     0     dr                         0  Data ready                             \n"
    "\n";

// Listing with fields off: one header line per register in address order, and no blank lines.
const char kUartPlain[] =
    "    0x80000100  UART Data register                      0x00000041\n"
    "    0x80000104  UART Status register                    0x04100086\n"
    "    0x80000108  UART Control register                   0x80000883\n"
    "    0x8000010c  UART Scaler register                    0x00000027\n"
    "    0x80000110  UART FIFO debug register                0x00000000\n";

// A 12-bit register prints 12 / 4 = 3 hex digits. Its value starts in the usual column but is
// shorter than the eight-digit values. It has no fields, so no blank line follows even with fields
// on.
const char kNarrow[] = "    0x80000400  Narrow register                         0xabc\n";

// Processor status register of the processor fixture, with the address column left blank while
// fields print as for the UART. 0xf30010e0 gives impl = 0xf, ver = 0x3, ef = bit 12 = 1, and s, ps
// and et = bits 7..5 = 1.
const char kCpuPsr[] =
    "                Processor status register               0xf30010e0\n"
    "    31:28  impl              0xf         Implementation                         \n"
    "    27:24  ver               0x3         Version                                \n"
    "    23:20  icc               0x0         Integer condition codes                \n"
    "    13     ec                0x0         Enable coprocessor                     \n"
    "    12     ef                0x1         Enable FPU                             \n"
    "    11:8   pil               0x0         Processor interrupt level              \n"
    "     7     s                 0x1         Supervisor mode                        \n"
    "     6     ps                0x1         Previous supervisor                    \n"
    "     5     et                0x1         Enable traps                           \n"
    "     4:0   cwp               0x0         Current window pointer                 \n"
    "\n";

// Device listing of the processor with fields off. The registry record's description comes first
// as its own line. Then there is one line per register, with the address column blank because the
// record's base is DEVICE_NO_ADDRESS.
const char kCpuDevice[] =
    "Vorn3 SPARC V8 Processor 0\n"
    "                Processor status register               0xf30010e0\n"
    "                Floating-Point State Register           0x00080000\n"
    "                Vorn configuration register             0x00000707\n"
    "                Cache control register                  0x00000003\n"
    "                Inst. cache config register             0x00000000\n"
    "                Data cache config register              0x00000000\n";

}  // namespace golden
