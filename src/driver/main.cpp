// Entry point of the vornex converter.
#include "driver/driver.h"

int main(int argc, char** argv) { return vornex::run_converter(argc, argv); }
