#include "ui/Select.h"
#include "ui/SelectorApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("path-selector"));
    ui::SelectorApp program;
    program.window().show();
    return QApplication::exec();
}
