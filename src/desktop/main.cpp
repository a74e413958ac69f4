/*
 * Passes the command line to run and exits with its code.
 */
#include "desktop/run.hpp"

int main(int argc, char** argv) { return zelvoft::run(argc, argv); }
