#include "ui/Select.h"
#include "ui/SelectorApp.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

enum class Start { Window, Done, Refused };

// --help and --version answer on standard output without a display, so the
// arguments are read before the GUI application exists. Qt's own window
// options pass through to it.
Start readArguments(int argc, char *argv[])
{
    QCoreApplication reader(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("path-selector"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PATHSEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tells Corvantheline where its module folder is, and moves the installed modules there."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const char *name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                             "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session"}) {
        QCommandLineOption passed(QString::fromLatin1(name), {}, QStringLiteral("value"));
        passed.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(passed);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption passed(QString::fromLatin1(name));
        passed.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(passed);
    }

    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "path-selector: %s\nTry 'path-selector --help'.\n", qPrintable(parser.errorText()));
        return Start::Refused;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "path-selector: unexpected argument '%s'\nTry 'path-selector --help'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return Start::Refused;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return Start::Done;
    }
    if (parser.isSet(version)) {
        std::printf("path-selector %s\n", PATHSEL_VERSION);
        return Start::Done;
    }
    return Start::Window;
}

} // namespace

int main(int argc, char *argv[])
{
    switch (readArguments(argc, argv)) {
    case Start::Done:
        return 0;
    case Start::Refused:
        return 2;
    case Start::Window:
        break;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("path-selector"));
    QApplication::setApplicationVersion(QStringLiteral(PATHSEL_VERSION));
    ui::SelectorApp program;
    program.window().show();
    return QApplication::exec();
}
