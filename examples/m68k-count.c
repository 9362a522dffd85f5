/* A freestanding m68k program for a first session with the debugger: it
   adds up the numbers 1 to 4 through a small function, writes the total
   and exits with it, through system calls, so qemu-m68k runs it without a
   C library. */

static long sys3(long number, long a, long b, long c)
{
    register long d0 __asm__("d0") = number;
    register long d1 __asm__("d1") = a;
    register long d2 __asm__("d2") = b;
    register long d3 __asm__("d3") = c;
    /* trap #0, written as its encoding: clang's m68k assembler has no
       operand syntax for it. */
    __asm__ volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
    return d0;
}

int total;

int add(int sum, int step)
{
    total = sum + step;
    return total;
}

void _start(void)
{
    static char line[] = "total 00\n";
    int sum = 0;
    for (int step = 1; step <= 4; step++)
        sum = add(sum, step);
    /* Two digits without a division, which would call the compiler's
       runtime library. */
    int tens = 0;
    while (sum - 10 * tens >= 10)
        tens++;
    line[6] = (char)('0' + tens);
    line[7] = (char)('0' + sum - 10 * tens);
    sys3(4, 1, (long)line, sizeof line - 1);   /* write */
    sys3(1, sum, 0, 0);                        /* exit */
    for (;;) {
    }
}
