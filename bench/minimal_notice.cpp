// A second floor: one window and one message box, answered at once, as the
// program's start-up notice is.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Minimal"));
    window.show();
    QTimer::singleShot(0, &application, [&] {
        QTimer::singleShot(0, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
        });
        QMessageBox::information(&window, QStringLiteral("Minimal"), QStringLiteral("A notice"));
        QApplication::quit();
    });
    return QApplication::exec();
}
