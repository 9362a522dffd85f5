/* A freestanding program for MIPS Linux, small enough to read in the
   dumper: it folds a banner text into a checksum, as the board program
   does, and writes the banner and the checksum through system calls, so
   qemu-mipsel can run it without a C library. */

static long syscall3(long number, long a, long b, long c)
{
    register long v0 __asm__("$2") = number;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3)
                     : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15",
                       "$24", "$25", "hi", "lo");
    return v0;
}

static const char banner[] = "tesk board demo";

static unsigned int checksum(const char *text)
{
    unsigned int sum = 5381;
    while (*text)
        sum = (sum << 5) + sum + (unsigned char)*text++;
    return sum;
}

void _start(void)
{
    char line[sizeof banner + 12];
    unsigned int sum = checksum(banner);
    int n = 0;
    for (const char *p = banner; *p; p++)
        line[n++] = *p;
    line[n++] = ' ';
    for (int shift = 28; shift >= 0; shift -= 4)
        line[n++] = "0123456789abcdef"[(sum >> shift) & 0xf];
    line[n++] = '\n';
    syscall3(4004, 1, (long)line, n);   /* write */
    syscall3(4001, 0, 0, 0);            /* exit */
    for (;;) {
    }
}
