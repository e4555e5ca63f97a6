// The whole run of keldra, callable in-process: the program's main is this
// and nothing more, and the tests and fuzz targets run it the same way.
#ifndef KELDRA_KELDRA_H_
#define KELDRA_KELDRA_H_

// Converts the listing named on the command line `argv` (argc entries, the
// program's name first), writing the messages to standard output. Returns
// the exit status: 0 converted, 1 refused or failed. Everything it opens is
// closed again and nothing stays allocated, so it may be called again.
int Keldra(int argc, char* argv[]);

#endif  // KELDRA_KELDRA_H_
