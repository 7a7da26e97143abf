#include "app/batch_cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "app/batch_manual.h"

namespace bc {
namespace {

// Set once a write to standard output failed (a full disk, a closed pipe,
// /dev/full): the command's results did not arrive, so the run cannot end
// with success.
bool stdout_failed = false;

void note_stdout_failure() {
    if (stdout_failed) return;
    stdout_failed = true;
    const int error = errno;
    err_line(QString("Could not write the results to standard output: %1.")
                 .arg(QString::fromLocal8Bit(std::strerror(error ? error : EIO))));
}

std::vector<BatchCommand>& registry() {
    static std::vector<BatchCommand> commands;
    return commands;
}

void print_usage() {
    err_line("usage: brindlecast-batch COMMAND [ARGS]   (brindlecast-batch --help lists the commands)");
}

void print_out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size());
    if (std::fflush(stdout) != 0 || !written) note_stdout_failure();
}

// The arguments as the commands read them: "--opt=value" as "--opt" "value",
// and after "--" every argument is a file or folder, so one that starts with
// a dash is written "./-name" (the same file) and no command takes it for an
// option.
QStringList normalised_arguments(const QStringList& args) {
    QStringList out;
    bool options = true;
    for (const QString& a : args) {
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (!options) {
            out << (a.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + a : a);
        } else if (a.startsWith(QLatin1String("--")) && a.indexOf(QLatin1Char('=')) > 2) {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            out << a.left(eq) << a.mid(eq + 1);
        } else {
            out << a;
        }
    }
    return out;
}

bool asks_for_help(const QStringList& args) {
    for (const QString& a : args) {
        if (a == QLatin1String("--")) return false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) return true;
    }
    return false;
}

}  // namespace

const std::vector<BatchCommand>& batch_commands() { return registry(); }

bool register_batch_command(BatchCommand command) {
    registry().push_back(std::move(command));
    return true;
}

QString terminal_safe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Line breaks and tabs are the messages' own; every other control
        // character (NUL, BEL, ESC and the rest, DEL, the C1 range) would act
        // on the terminal instead of showing.
        const bool control = (u < 0x20 && u != '\n' && u != '\t') || u == 0x7f || (u >= 0x80 && u <= 0x9f);
        if (!control) {
            out += c;
        } else if (u < 0x100) {
            out += QString("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

void out_line(const QString& text) {
    // The text may hold a NUL: print_out writes every byte.
    print_out(terminal_safe(text) + "\n");
}

void err_line(const QString& text) {
    const QByteArray bytes = (terminal_safe(text) + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int run_batch(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit (ulimit -f) a write then fails with an error the
    // run reports ("the disk may be full"), instead of the signal ending the
    // program in silence.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Text layout (proof PDF, captions) needs a GUI application object, but
    // never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a desktop session Qt complains on every run that it has no
    // private runtime folder; give it one of its own.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QDir::tempPath().toUtf8() + "/brindlecast-runtime-" + QByteArray::number(getuid());
        if (QDir().mkpath(QString::fromUtf8(dir))) {
            QFile::setPermissions(QString::fromUtf8(dir), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", dir);
        }
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("BRINDLECAST");
    QCoreApplication::setOrganizationName("Ostrel Works");
    QCoreApplication::setOrganizationDomain("ostrelworks");
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        print_usage();
        return 2;
    }
    const QString first = args.first();
    if (first == "--help" || first == "-h" || first == "help") {
        print_out(manual_help_text(batch_manual()));
        return stdout_failed ? 1 : 0;
    }
    if (first == "--version") {
        print_out(QStringLiteral("brindlecast-batch %1\n").arg(QStringLiteral(BRINDLECAST_VERSION)));
        return stdout_failed ? 1 : 0;
    }
    if (first == "--manual-page") {
        print_out(manual_roff(batch_manual(), QStringLiteral(BRINDLECAST_VERSION), QStringLiteral(BRINDLECAST_DATE)));
        return stdout_failed ? 1 : 0;
    }
    const QString name = args.takeFirst();
    for (const auto& c : registry()) {
        if (c.name != name) continue;
        if (asks_for_help(args)) {
            print_out(batch_command_help(name));
            return stdout_failed ? 1 : 0;
        }
        const int status = c.run(normalised_arguments(args));
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_stdout_failure();
        return stdout_failed && status == 0 ? 1 : status;
    }
    err_line(QString("Unknown command \"%1\".").arg(name));
    print_usage();
    return 2;
}

}  // namespace bc
