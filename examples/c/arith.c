/* The integer routines gcc calls on the 68000, which has no 32-bit multiply
   or divide: a * b, a / b and a % b of int and unsigned are calls to these.
   The m68k libgcc of Linux distributions is built for the 68020 and uses
   instructions (mulu.l, divu.l, bsr.l) that a 68306 traps on, so this
   program brings its own, built like the rest with -m68000. They use only
   shifts, adds and compares, which the 68000 has. */

unsigned long __mulsi3(unsigned long a, unsigned long b) {
    unsigned long product = 0;
    while (b != 0) {
        if (b & 1) product += a;
        a <<= 1;
        b >>= 1;
    }
    return product;
}

/* The quotient of num / den, and its remainder in *rest: shift and subtract. */
static unsigned long divide(unsigned long num, unsigned long den, unsigned long *rest) {
    unsigned long bit = 1, quotient = 0;
    if (den == 0) { *rest = num; return 0; }  /* the 68000 would trap; here: none */
    while (den < num && !(den & 0x80000000UL)) { den <<= 1; bit <<= 1; }
    while (bit != 0) {
        if (num >= den) { num -= den; quotient |= bit; }
        den >>= 1;
        bit >>= 1;
    }
    *rest = num;
    return quotient;
}

unsigned long __udivsi3(unsigned long a, unsigned long b) {
    unsigned long rest;
    return divide(a, b, &rest);
}

unsigned long __umodsi3(unsigned long a, unsigned long b) {
    unsigned long rest;
    divide(a, b, &rest);
    return rest;
}

long __divsi3(long a, long b) {
    unsigned long rest;
    int negative = (a < 0) != (b < 0);
    unsigned long q = divide(a < 0 ? 0UL - (unsigned long)a : (unsigned long)a,
                             b < 0 ? 0UL - (unsigned long)b : (unsigned long)b, &rest);
    return negative ? -(long)q : (long)q;
}

long __modsi3(long a, long b) {
    unsigned long rest;
    divide(a < 0 ? 0UL - (unsigned long)a : (unsigned long)a,
           b < 0 ? 0UL - (unsigned long)b : (unsigned long)b, &rest);
    return a < 0 ? -(long)rest : (long)rest;
}
