// Placeholder until the start-up sequence lands.
#include "ui/startup.h"
#include <QApplication>
namespace bc {
int run_desktop(int argc, char** argv) {
    QApplication app(argc, argv);
    return 0;
}
}
