// unzel's entry point.
#include "unzel/driver.h"

int main(int argc, char** argv) { return runUnzel(argc, argv); }
