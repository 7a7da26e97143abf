#pragma once
// brindlecast-batch's manual: the commands (from their registrations), every
// option, exit status, files, environment and examples. `--help` prints it
// and the build makes the manual page from it.
#include <QString>
#include <QStringList>

#include "core/base/manual_page.h"

namespace bc {

ManualPage batch_manual();
// The options named in a command's usage line ("--out", "--threads", ...).
QStringList usage_options(const QString& usage);
// One command's help: its usage line, what it does and its options.
QString batch_command_help(const QString& name);

}  // namespace bc
