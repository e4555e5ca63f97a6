/* A serial monitor in C for the 68306: it greets, then echoes what it
   reads, upper-cased, and counts the lines. */
#define DUART ((volatile unsigned char *)0xFFFFF000)
#define SRA 1 /* status register A */
#define RBA 3 /* receive buffer A */
#define TBA 3 /* transmit buffer A */

static const char banner[] = "keldra C monitor\r\n";
int lines = 0;          /* in .data: loaded in ROM, runs in RAM */
unsigned char echo = 1; /* echo on */
char buffer[64];        /* in .bss */

static void putch(char c) {
    while ((DUART[SRA] & (0x04 | 0x08)) == 0) { }   // wait: transmitter ready | empty
    DUART[TBA] = c;
}

static void puts_(const char *s) {
    while (*s) putch(*s++);
}

static char getch(void) {
    while ((DUART[SRA] & 0x01) == 0) { }
    return DUART[RBA];
}

int main(void) {
    unsigned n = 0;
    puts_(banner);
    for (;;) {
        char c = getch();
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c == '\r' || n == sizeof buffer - 1) { buffer[n] = 0; n = 0; lines++; puts_("\r\n"); }
        else buffer[n++] = c;
        if (echo) putch(c);
    }
    return 0;
}
