/*
 * Starts the program in two stages. The command line is first read under a short-lived
 * QCoreApplication, which needs no display, and help, version or a refusal is told there and ends
 * the run. Otherwise main opens the real QApplication on the untouched arguments, so that Qt finds
 * its own options in them, asks startOnce whether to go on, and shows the window. One table of
 * Qt's options serves both to accept them on the command line and to list them in the help.
 */
#include "Console.h"
#include "Display.h"

#include "ui/Select.h"
#include "ui/SelectorApp.h"

#include "platform/qt/MoveLockFile.h"
#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QCommandLineParser>

#include <memory>
#include <string>
#include <vector>

namespace {

// Done ends the program with status 0 and Refused with 2; Window lets main go on to open the
// display.
enum class Start { Window, Done, Refused };

const char *const kProgram = "path-selector";

// The options QApplication reads itself; they pass through to it, and
// --help-all lists those of this platform (X11's are accepted everywhere, as
// Qt accepts them, but listed on X11 systems only).
struct QtOption {
    // Without dashes, as QCommandLineOption wants it.
    const char *name;
    const char *value; // none for a flag
    const char *description;
    bool x11 = false;
};
#ifdef Q_OS_WIN
constexpr bool kX11 = false;
constexpr const char *kPlatforms = "The platform plugin: windows, offscreen...";
#else
constexpr bool kX11 = true;
constexpr const char *kPlatforms = "The platform plugin: xcb, wayland, offscreen...";
#endif
constexpr QtOption kQtOptions[] = {
    {"platform", "name[:options]", kPlatforms},
    {"platformpluginpath", "path", "Where to look for platform plugins."},
    {"platformtheme", "theme", "The platform theme."},
    {"plugin", "plugin", "Loads an extra plugin, such as an input device's."},
    {"display", "display", "The X display to open.", true},
    {"qwindowgeometry", "geometry", "The window's place, as +X+Y (its size is fixed)."},
    {"geometry", "geometry", "The same as -qwindowgeometry, on X11.", true},
    {"qwindowtitle", "title", "The window's title."},
    {"title", "title", "The same as -qwindowtitle, on X11.", true},
    {"qwindowicon", "file", "The window's icon."},
    {"icon", "file", "The same as -qwindowicon, on X11.", true},
    {"name", "name", "The program's name for the X11 window manager.", true},
    {"session", "session", "Restores the session of that name."},
    {"style", "style", "The widget style, such as Fusion or Windows."},
    {"stylesheet", "file", "A style sheet for the window."},
    {"reverse", nullptr, "Lays the window out from right to left."},
    {"widgetcount", nullptr, "Says at the end how many widgets were left, for debugging."},
    {"nograb", nullptr, "Never grabs the mouse or the keyboard, on X11.", true},
    {"dograb", nullptr, "Grabs them even under a debugger, on X11.", true},
    {"sync", nullptr, "Talks to the X server synchronously, for debugging.", true},
};

void addOptions(QCommandLineParser &parser, bool listQtOptions)
{
    parser.setApplicationDescription(
        QStringLiteral("Tells Corvantheline where its module folder is, and moves the installed modules there."));
    // Qt takes its options with one dash, so -platform must be read as one long name, not as the
    // short options -p, -l, -a and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const QtOption &qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name), QString::fromLatin1(qt.description));
        // The value name is what makes the parser take the next argument as a value. Without it,
        // the ":1" of "-display :1" would count as positional and be refused.
        if (qt.value != nullptr)
            option.setValueName(QString::fromLatin1(qt.value));
        // Hidden options are still accepted; they are only left out of the help text.
        if (!listQtOptions || (qt.x11 && !kX11))
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// One style for every refusal: "path-selector: what was wrong", lower case,
// no full stop, the argument as it was typed.
QString refusal(const QCommandLineParser &parser, const QStringList &arguments)
{
    // Unknown options come first because Qt's own error text would name them without their dashes.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        QString typed = unknown.constFirst();
        // The parser gives the bare name, so the typed form is looked up: "--foo=3" is cut to
        // "--foo", its bare form "foo" matches, and "--foo" is shown.
        for (const QString &argument : arguments.mid(1)) {
            const QString name = argument.section(QLatin1Char('='), 0, 0);
            QString bare = name;
            while (bare.startsWith(QLatin1Char('-')))
                bare.remove(0, 1);
            // At least one dash is required, so the value in "--title foo --foo" is passed over
            // and the option itself is found.
            if (name != bare && bare == unknown.constFirst()) {
                typed = name;
                break;
            }
        }
        return QStringLiteral("unknown option '%1'").arg(typed);
    }
    // No error text means that parsing succeeded, so the caller can only have come here for a
    // positional argument, and constFirst has one to return.
    QString text = parser.errorText();
    if (text.isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    text[0] = text[0].toLower();
    return text;
}

// --help and --version answer on standard output without a display, so the
// arguments are read before the GUI application exists.
Start readArguments(int argc, char *argv[])
{
    // The usage line names the program, not the path it was started by.
    std::vector<char *> named(argv, argv + argc);
    // A writable copy, since argv holds plain char pointers. The size counts the closing null, 13
    // + 1 = 14 bytes, so the literal must stay the same as kProgram.
    std::vector<char> name(kProgram, kProgram + sizeof("path-selector"));
    named[0] = name.data();
    // QCoreApplication keeps a reference to the count, so it is declared before the reader and
    // outlives it.
    int count = argc;
    // Gone when this function returns, as it must be: Qt allows one application object at a time,
    // and main makes the next.
    QCoreApplication reader(count, named.data());
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(PATHSEL_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    QCommandLineParser parser;
    addOptions(parser, false);
    // parse only reports, where process would print and exit by itself. Refusal comes before the
    // answers below, so "--help --foo" is refused.
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        tell(Told::Error, QStringLiteral("%1: %2\nTry '%1 --help'.\n")
                              .arg(QString::fromLatin1(kProgram), refusal(parser, arguments))
                              .toStdString());
        return Start::Refused;
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Whether an option is hidden is settled when it is added, so the full list needs a parser
        // of its own.
        QCommandLineParser everything;
        addOptions(everything, true);
        tell(Told::Output, everything.helpText().toStdString());
        return Start::Done;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        tell(Told::Output, parser.helpText().toStdString());
        return Start::Done;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        tell(Told::Output, std::string(kProgram) + " " + PATHSEL_VERSION + "\n");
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
    // Declared before the program object, so it is destroyed after it: widgets must not outlive
    // their QApplication.
    const std::unique_ptr<QApplication> application = openApplication(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setApplicationVersion(QStringLiteral(PATHSEL_VERSION));
    // Lets the desktop match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(PATHSEL_APP_ID));
    auto services = std::make_unique<platform::QtServices>();
    // Must come before the services are moved into the program below. This Start is SelectorApp's
    // own type, not the enum above.
    const ui::SelectorApp::Start start = ui::SelectorApp::startOnce(platform::defaultProgramLockFile(), *services);
    if (!start.run)
        return 0;
    ui::SelectorApp program(ui::SelectorApp::machineParts(std::move(services)));
    program.window().show();
    return QApplication::exec();
}
