#include "QtServices.h"

#include "ProgressDialog.h"

#include "platform/Failure.h"
#include "platform/FileOps.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <ctime>

namespace platform {

QtServices::QtServices(SettingsStore settings, QStringList helpFolders)
    : settings_(std::move(settings)), help_(std::move(helpFolders))
{
}

int QtServices::messageBox(const std::string &text, int style, const std::string &title, const std::string &details)
{
    QMessageBox box(window_);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box.setWindowTitle(QString::fromStdString(title.empty() ? std::string(kApplicationTitle) : title));
    box.setWindowModality(Qt::ApplicationModal);
    if (!details.empty())
        box.setDetailedText(QString::fromStdString(details));

    switch (style & 0x70) {
    case box::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case box::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case box::Information:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if ((style & 0xF) == box::YesNo) {
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        QPushButton *no = box.addButton(QMessageBox::No);
        box.setDefaultButton((style & box::DefaultButton2) != 0 ? no : yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? box::Yes : box::No;
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    return box::Ok;
}

std::string QtServices::readSetting(const std::string &application, const std::string &section,
                                    const std::string &key, const std::string &defaultValue)
{
    return settings_.read(application, section, key, defaultValue);
}

void QtServices::saveSetting(const std::string &application, const std::string &section, const std::string &key,
                             const std::string &value)
{
    settings_.save(application, section, key, value);
}

void QtServices::copyFile(const std::string &source, const std::string &destination)
{
    files_.copyFile(source, destination);
}

void QtServices::deleteFile(const std::string &path)
{
    files_.deleteFile(path);
}

std::string QtServices::keepAside(const std::string &path, const std::string &incoming)
{
    return files::keepAside(path, incoming, std::time(nullptr));
}

void QtServices::sendKeys(const std::string &keys)
{
    if (keys != "{F1}")
        throw Failure("These keys cannot be sent", keys, "only {F1} is supported");
    QWidget *target = QApplication::focusWidget();
    if (target == nullptr)
        target = QApplication::activeWindow();
    if (target == nullptr)
        target = window_;
    if (target == nullptr)
        throw Failure("There is no window to send keys to", keys);
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier));
}

void QtServices::endProgram()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    QCoreApplication::exit(0);
}

void QtServices::showHelp(int context)
{
    help_.show(context);
}

std::unique_ptr<FileSystemObject> QtServices::createFileSystemObject()
{
    return std::make_unique<FileSystemObject>(std::make_unique<ProgressDialog>(window_));
}

} // namespace platform
