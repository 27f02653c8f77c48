// The program exactly as it starts, except that its start-up notice is
// answered at once and it quits as soon as the start-up steps have run. Used by
// startup_benchmark; not installed.

#include "platform/PathConventions.h"
#include "platform/qt/Drives.h"
#include "platform/qt/QtServices.h"
#include "ui/Select.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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
    const std::vector<platform::Drive> drives = platform::systemDrives();
    std::vector<std::string> mountPoints;
    mountPoints.reserve(drives.size());
    for (const platform::Drive &drive : drives)
        mountPoints.push_back(drive.id);
    const auto conventions = platform::makeNativeConventions([&] { return mountPoints; });
    AnsweringServices services;
    ui::Select window(services, *conventions, drives);
    services.setWindow(&window);
    QObject::connect(&window, &ui::Select::activated, &application, &QApplication::quit, Qt::QueuedConnection);
    window.show();
    return QApplication::exec();
}
