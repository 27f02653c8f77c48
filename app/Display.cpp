#include "Display.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kProgram = "path-selector";

[[noreturn]] void cannotOpen(const QString &display)
{
    std::fprintf(stderr, "%s: cannot open the display%s\n", kProgram,
                 display.isEmpty() ? ": neither DISPLAY nor WAYLAND_DISPLAY is set"
                                   : qPrintable(QStringLiteral(" ") + display));
    std::fflush(stderr);
    std::_Exit(1);
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
// The value of the option `name` (one dash or two, "=value" or the next
// argument), or nothing.
QByteArray option(int argc, char *argv[], const char *name)
{
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        const std::size_t dashes = argument.find_first_not_of('-');
        if (dashes == 0 || dashes > 2)
            continue;
        argument.erase(0, dashes);
        if (argument == name && i + 1 < argc)
            return argv[i + 1];
        if (argument.rfind(std::string(name) + "=", 0) == 0)
            return QByteArray::fromStdString(argument.substr(std::strlen(name) + 1));
    }
    return {};
}

// A platform that draws on a display server, as Qt picks it on this system,
// and there is no display named for it at all.
bool noDisplayNamed(int argc, char *argv[])
{
    QByteArray platform = option(argc, argv, "platform");
    if (platform.isEmpty())
        platform = qgetenv("QT_QPA_PLATFORM");
    const bool server = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return server && option(argc, argv, "display").isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
#else
// Windows and macOS have their display whenever there is a session.
bool noDisplayNamed(int, char *[])
{
    return false;
}
#endif

// What Qt says while it opens the display: its platform's complaints are held
// back, and given out only if the display opens after all.
QtMessageHandler shownBefore = nullptr;
QStringList heldBack;
QString unreachable; // the display a platform could not connect to

void whileOpening(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString category = QString::fromLatin1(context.category != nullptr ? context.category : "");
    if (type == QtFatalMsg) {
        if (!unreachable.isNull())
            cannotOpen(unreachable);
        for (const QString &held : heldBack)
            std::fprintf(stderr, "%s\n", qPrintable(held));
        std::fprintf(stderr, "%s: %s\n", kProgram, qPrintable(message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (!category.startsWith(QLatin1String("qt.qpa"))) {
        shownBefore(type, context, message);
        return;
    }
    // xcb: "could not connect to display :1"; wayland: "Failed to create wl_display".
    const qsizetype at = message.indexOf(QLatin1String("connect to display"));
    if (at >= 0)
        unreachable = message.mid(at + qsizetype(std::strlen("connect to display"))).trimmed();
    else if (message.contains(QLatin1String("wl_display")))
        unreachable = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
    heldBack << category + QStringLiteral(": ") + message;
}

} // namespace

std::unique_ptr<QApplication> openApplication(int &argc, char *argv[])
{
    if (noDisplayNamed(argc, argv))
        cannotOpen({});
    shownBefore = qInstallMessageHandler(whileOpening);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(shownBefore);
    for (const QString &held : heldBack)
        qWarning("%s", qPrintable(held));
    heldBack.clear();
    return application;
}
