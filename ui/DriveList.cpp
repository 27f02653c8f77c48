/*
 * Keeps a combo box of drives in step with shown_, the row last reported, so that onChange fires
 * when the drive really changes. Picks made in the box arrive through userPicked, while setDrive
 * and setDrives block the signals and update shown_ themselves. Drives are compared by the key
 * that the path conventions derive, not by their label.
 */
#include "DriveList.h"

#include "platform/PathConventions.h"
#include "platform/facts/Failure.h"
#include "platform/qt/Pictures.h"

#include <QAbstractItemView>
#include <QSignalBlocker>
#include <QStyle>

namespace ui {

DriveList::DriveList(const platform::PathConventions &conventions, QWidget *parent)
    : QComboBox(parent), conventions_(conventions)
{
    setObjectName(QStringLiteral("Drive1"));
    setAccessibleName(tr("Drive"));
    view()->setAccessibleName(tr("Drives"));
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::userPicked);
}

void DriveList::setDrives(const std::vector<platform::Drive> &drives, const std::string &startFolder)
{
    // Clearing and filling move the current index too, and none of that may reach userPicked.
    const QSignalBlocker quiet(this);
    clear();
    const QIcon icon = platform::pictureFor(platform::Picture::Drive, style());
    for (const platform::Drive &drive : drives)
        addItem(icon, QString::fromStdString(drive.label), QString::fromStdString(drive.id));
    const std::string key = conventions_.driveKey(conventions_.drivePrefix(startFolder));
    shown_ = 0;
    for (int i = 0; i < count(); ++i)
        if (conventions_.driveKey(itemData(i).toString().toStdString()) == key)
            shown_ = i;
    setCurrentIndex(shown_);
}

std::string DriveList::drive() const
{
    return currentData().toString().toStdString();
}

void DriveList::setDrive(const std::string &text)
{
    const std::string key = conventions_.driveKey(text);
    for (int i = 0; i < count(); ++i) {
        if (key.empty() || conventions_.driveKey(itemData(i).toString().toStdString()) != key)
            continue;
        if (i == shown_)
            return;
        {
            // The block ends with this scope, so signals work again by the time onChange runs.
            const QSignalBlocker quiet(this);
            setCurrentIndex(i);
        }
        // Updated before onChange, so a handler that sets the same drive again returns early.
        shown_ = i;
        if (onChange)
            onChange();
        return;
    }
    throw platform::facts::Failure("The drive is not available", text, "no such drive");
}

void DriveList::userPicked(int index)
{
    if (index == shown_)
        return;
    shown_ = index;
    if (onChange)
        onChange();
}

} // namespace ui
