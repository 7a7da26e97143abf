// The desktop program. Start-up lives in ui/startup.
#include "ui/startup.h"

int main(int argc, char** argv) { return bc::run_desktop(argc, argv); }
