// The program exactly as it starts, except that its start-up notice is
// answered at once and it quits as soon as the start-up steps have run. With
// --close it clicks Close instead, after writing on standard output when it
// did (steady clock, nanoseconds). Used by startup_benchmark; not installed.

#include "platform/qt/QtServices.h"
#include "ui/Select.h"
#include "ui/SelectorApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

class AnsweringServices : public platform::QtServices {
public:
    platform::Answer messageBox(const std::string &text, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        QTimer::singleShot(0, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
        return QtServices::messageBox(text, style, title, details);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("path-selector"));
    ui::SelectorApp program(ui::SelectorApp::machineParts(std::make_unique<AnsweringServices>()));
    if (argc > 1 && std::strcmp(argv[1], "--close") == 0) {
        QObject::connect(
            &program.window(), &ui::Select::activated, &application,
            [&program] {
                auto *close = program.window().findChild<QPushButton *>(QStringLiteral("cmdExit"));
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("%lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                close->click();
            },
            Qt::QueuedConnection);
    } else {
        QObject::connect(&program.window(), &ui::Select::activated, &application, &QApplication::quit,
                         Qt::QueuedConnection);
    }
    program.window().show();
    return QApplication::exec();
}
