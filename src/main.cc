// keldra's entry point: the run sequence is in keldra.cc.
#include "keldra.h"

int main(int argc, char* argv[]) { return Keldra(argc, argv); }
