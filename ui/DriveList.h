#pragma once

#include "platform/qt/Drives.h"

#include <QComboBox>

#include <functional>
#include <string>
#include <vector>

namespace platform {
class PathConventions;
}

namespace ui {

// Drive1: the drives a person can pick, each reported in the list's own
// notation. Change comes only when the drive shown changes, whoever changed it.
class DriveList : public QComboBox {
    Q_OBJECT

public:
    DriveList(const platform::PathConventions &conventions, QWidget *parent = nullptr);

    // Fills the list and shows the drive that holds `startFolder`.
    void setDrives(const std::vector<platform::Drive> &drives, const std::string &startFolder);

    std::string drive() const;
    // Shows the drive that `text` names; throws Failure when there is none.
    void setDrive(const std::string &text);

    std::function<void()> onChange;

private:
    void userPicked(int index);

    const platform::PathConventions &conventions_;
    int shown_ = -1;
};

} // namespace ui
