/*
 * Hands the arguments to nolt_main, which never returns here.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { nolt_main(argc, argv); }
