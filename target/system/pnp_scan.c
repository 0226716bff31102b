/* Finds the devices through the plug&play areas: the AHB records at the top
   of bus 0's I/O area, the APB bridge among the AHB slaves, the APB records
   behind it, then the UART and the timer unit by vendor and device, and uses
   what it found. */
#include "ziro_rt.h"

#define AHB_PNP_MASTERS 0xfffff000u
#define AHB_PNP_SLAVES 0xfffff800u
#define AHB_PNP_RECORD 32u
#define AHB_PNP_RECORDS 64u
#define APB_PNP_OFFSET 0xff000u
#define APB_PNP_RECORD 8u
#define APB_PNP_RECORDS 512u

#define VENDOR(id) ((id) >> 24)
#define DEVICE(id) (((id) >> 12) & 0xfffu)
#define IRQ(id) ((id) & 0x1fu)

#define DEV_PROCESSOR 0x003u
#define DEV_APB_BRIDGE 0x006u
#define DEV_UART 0x00cu
#define DEV_TIMER 0x011u

static unsigned uart_base, uart_irq, timer_base, timer_irq;

static void scan_apb(unsigned bridge)
{
    for (unsigned n = 0; n < APB_PNP_RECORDS; n++) {
        uint32_t a = bridge + APB_PNP_OFFSET + n * APB_PNP_RECORD;
        uint32_t id = reg_read(a);
        if (id == 0)
            continue;
        uint32_t bar = reg_read(a + 4);
        unsigned base = bridge | ((bar >> 12) & 0xfff00u);
        printf("  apb %u: vendor 0x%02x device 0x%03x at 0x%08x irq %u\n", n, (unsigned)VENDOR(id),
               (unsigned)DEVICE(id), base, (unsigned)IRQ(id));
        if (VENDOR(id) == 1 && DEVICE(id) == DEV_UART && uart_base == 0) {
            uart_base = base;
            uart_irq = IRQ(id);
        }
        if (VENDOR(id) == 1 && DEVICE(id) == DEV_TIMER && timer_base == 0) {
            timer_base = base;
            timer_irq = IRQ(id);
        }
    }
}

int main(void)
{
    unsigned processors = 0;
    for (unsigned n = 0; n < AHB_PNP_RECORDS; n++) {
        uint32_t id = reg_read(AHB_PNP_MASTERS + n * AHB_PNP_RECORD);
        if (id != 0 && VENDOR(id) == 1 && DEVICE(id) == DEV_PROCESSOR)
            processors++;
    }
    printf("ahb masters: %u processors\n", processors);

    for (unsigned n = 0; n < AHB_PNP_RECORDS; n++) {
        uint32_t a = AHB_PNP_SLAVES + n * AHB_PNP_RECORD;
        uint32_t id = reg_read(a);
        if (id == 0)
            continue;
        printf("ahb slave %u: vendor 0x%02x device 0x%03x bar0 0x%08x\n", n, (unsigned)VENDOR(id),
               (unsigned)DEVICE(id), (unsigned)reg_read(a + 16));
        if (VENDOR(id) == 1 && DEVICE(id) == DEV_APB_BRIDGE) {
            unsigned bridge = reg_read(a + 16) & 0xfff00000u;
            printf(" apb bridge at 0x%08x\n", bridge);
            scan_apb(bridge);
        }
    }

    printf("uart found at 0x%08x, irq %u\n", uart_base, uart_irq);
    printf("timer unit found at 0x%08x, irq %u\n", timer_base, timer_irq);
    if (uart_base == 0 || timer_base == 0)
        return 1;

    /* Use them: write through the UART found, read the timer unit's configuration. */
    const char *text = "written to the uart found\n";
    while (*text != '\0')
        uart_putc_at(uart_base, *text++);
    unsigned config = reg_read(timer_base + 0x08u);
    printf("timer unit: %u timers, first interrupt %u\n", config & 7u, (config >> 3) & 0x1fu);
    return 0;
}
