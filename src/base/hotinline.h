// KELDRA_HOT_INLINE: a function that pass one's loop takes for every line,
// forced inline there. The compiler stops inlining such a function of its
// own accord once it has more than one caller (pass one's runs of usual
// lines, its single lines, the ELF front end's records), and the call then
// costs each line more than the work of many of them.
#ifndef KELDRA_BASE_HOTINLINE_H_
#define KELDRA_BASE_HOTINLINE_H_

#if defined(__GNUC__)
#define KELDRA_HOT_INLINE __attribute__((always_inline)) inline
#else
#define KELDRA_HOT_INLINE inline
#endif

#endif  // KELDRA_BASE_HOTINLINE_H_
