// The program's entry.
#include "frontend/program.h"

int main(int argc, char **argv) { return main_body(argc, argv); }
