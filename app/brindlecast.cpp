// The desktop program. Start-up lives in ui/startup.
#include <csignal>

#include "core/base/memory_budget.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    bc::share_allocator_arenas();
#ifdef SIGXFSZ
    // A write past a file-size limit fails with an error the program reports
    // instead of ending it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return bc::run_desktop(argc, argv);
}
