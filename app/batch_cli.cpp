#include "app/batch_cli.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

namespace bc {
namespace {

std::vector<BatchCommand>& registry() {
    static std::vector<BatchCommand> commands;
    return commands;
}

void print_usage() {
    err_line("usage: brindlecast-batch COMMAND [ARGS]");
    err_line("");
    err_line("commands:");
    auto commands = registry();
    std::sort(commands.begin(), commands.end(),
              [](const BatchCommand& a, const BatchCommand& b) { return a.name < b.name; });
    for (const auto& c : commands) err_line(QString("  %1\n      %2").arg(c.usage, c.summary));
}

}  // namespace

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
    // fwrite, not fputs: the text may have held a NUL.
    const QByteArray bytes = (terminal_safe(text) + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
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
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h" || args.first() == "help") {
        print_usage();
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const auto& c : registry()) {
        if (c.name == name) return c.run(args);
    }
    err_line(QString("Unknown command \"%1\".").arg(name));
    print_usage();
    return 2;
}

}  // namespace bc
