#pragma once
// brindlecast-batch: each command lives in its own app/batch_<name>.cpp and
// registers itself with BC_BATCH_COMMAND; run_batch dispatches on argv[1].
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

namespace bc {

struct BatchCommand {
    QString name;
    QString usage;    // one line, e.g. "scan SOURCE"
    QString summary;  // what it does, one line
    // Receives the arguments after the command name; returns the exit status.
    std::function<int(const QStringList& args)> run;
};

bool register_batch_command(BatchCommand command);
// Every registered command, in the order they registered.
const std::vector<BatchCommand>& batch_commands();
int run_batch(int argc, char** argv);

// The text with every control character but line breaks and tabs written as
// \xNN, so a file or class name holding ESC, BEL or NUL cannot act on the
// terminal.
QString terminal_safe(const QString& text);

// Output helpers: every line goes out at once, UTF-8, made terminal_safe.
void out_line(const QString& text);
void err_line(const QString& text);

}  // namespace bc

#define BC_BATCH_CONCAT2(a, b) a##b
#define BC_BATCH_CONCAT(a, b) BC_BATCH_CONCAT2(a, b)
#define BC_BATCH_COMMAND(...) \
    static const bool BC_BATCH_CONCAT(bc_batch_registered_, __LINE__) = ::bc::register_batch_command(__VA_ARGS__)
