// The command-line front over the same engine as the desktop program.
#include "app/batch_cli.h"

int main(int argc, char** argv) { return bc::run_batch(argc, argv); }
