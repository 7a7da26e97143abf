/*
 * Starts a child process, blocks until it has ended and gathers its exit code and both output
 * streams in one CommandOutcome. Failures come back as data, not exceptions: run_script_macos
 * takes its operator text from std_err and goes on to the next application name.
 */
#include "bridge/macos_osascript.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace bc {

CommandOutcome ProcessCommandRunner::run(const std::string& program, const std::vector<std::string>& arguments) {
    CommandOutcome outcome;
    const QString name = QString::fromStdString(program);
    const QString resolved = name.contains('/') ? name : QStandardPaths::findExecutable(name);
    if (resolved.isEmpty()) {
        outcome.std_err = program + " was not found on this computer.";
        return outcome;
    }
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    QProcess process;
    process.setProgram(resolved);
    process.setArguments(list);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.std_err = program + " could not be started: " + process.errorString().toStdString();
        return outcome;
    }
    // The build runs inside this call; it may take as long as it needs.
    process.waitForFinished(-1);
    // Set only once the start has succeeded, so both early returns leave started false and
    // exit_code at -1.
    outcome.started = true;
    outcome.std_out = process.readAllStandardOutput().toStdString();
    outcome.std_err = process.readAllStandardError().toStdString();
    // An exit code means something only after a normal exit; a crash becomes -1, which cannot pass
    // for the 0 of success.
    outcome.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (process.exitStatus() != QProcess::NormalExit && outcome.std_err.empty())
        outcome.std_err = program + " stopped unexpectedly.";
    return outcome;
}

}  // namespace bc
