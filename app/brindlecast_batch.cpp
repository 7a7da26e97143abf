// The command-line front over the same engine as the desktop program.
#include "app/batch_cli.h"
#include "core/base/memory_budget.h"

int main(int argc, char** argv) {
    bc::share_allocator_arenas();
    return bc::run_batch(argc, argv);
}
