/* A serial monitor in C for the 68306: it greets, then echoes what it
   reads, upper-cased, counts the lines and, after each, tells the average
   length of a line. Its multiply and divide are calls to arith.c. */
#define DUART ((volatile unsigned char *)0xFFFFF000)
#define SRA 1 /* status register A */
#define RBA 3 /* receive buffer A */
#define TBA 3 /* transmit buffer A */

static const char banner[] = "keldra C monitor\r\n";
int lines = 0;          /* in .bss: zero, so no bytes in the ROM */
unsigned char echo = 1; /* in .data: loaded in ROM, runs in RAM */
char buffer[64];        /* in .bss */
unsigned long total;    /* the characters of every line, in .bss */

static void putch(char c) {
    while ((DUART[SRA] & (0x04 | 0x08)) == 0) { }   // wait: transmitter ready | empty
    DUART[TBA] = c;
}

static void puts_(const char *s) {
    while (*s) putch(*s++);
}

/* `v` in decimal: a divide and a remainder by 10 (calls to arith.c). */
__attribute__((noinline)) static void putnum(unsigned long v) {
    char digits[10];
    int n = 0;
    do { digits[n++] = '0' + v % 10; v /= 10; } while (v != 0);
    while (n > 0) putch(digits[--n]);
}

/* Ends the line of `n` characters and tells the average line so far, to
   a tenth. A function of its own, never inlined: each C function is a
   segment, and one longer than 255 bytes would not fit its length byte. */
__attribute__((noinline)) static void endline(unsigned n) {
    buffer[n] = 0;
    total += n;
    lines++;
    puts_("\r\n");
    unsigned long tenths = total * 10 / lines;
    putnum(tenths / 10);
    putch('.');
    putch('0' + tenths % 10);
    puts_("\r\n");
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
        if (c == '\r' || n == sizeof buffer - 1) { endline(n); n = 0; }
        else buffer[n++] = c;
        if (echo) putch(c);
    }
    return 0;
}
