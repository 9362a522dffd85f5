/* A small program for a MIPS board: it reads a switch port, folds a banner
   text into a checksum seeded by the switches, and shows the checksum bit by
   bit on an LED port with a busy-wait between the bits. */

#define LED_PORT ((volatile unsigned int *)0xbf800000)
#define SWITCH_PORT ((volatile unsigned int *)0xbf800004)

static const char banner[] = "tesk board demo";
unsigned int ticks;

__attribute__((noinline)) static unsigned int checksum(const char *text, unsigned int seed)
{
    unsigned int sum = seed;
    while (*text)
        sum = (sum << 5) + sum + (unsigned char)*text++;
    return sum;
}

__attribute__((noinline)) static void delay(unsigned int count)
{
    while (count--)
        ticks++;
}

int main(void)
{
    unsigned int sum = checksum(banner, *SWITCH_PORT);
    for (int bit = 0; bit < 8; bit++) {
        *LED_PORT = (sum >> bit) & 1;
        delay(1000 + bit);
    }
    return (int)(sum & 0xff);
}
