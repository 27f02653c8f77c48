#pragma once

#include "platform/qt/Drives.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {
class PathConventions;
class QtServices;
} // namespace platform

namespace ui {

class Select;

// Everything the program is made of, put together: the drives, the path
// conventions of this platform, the run-time services and the window.
class SelectorApp {
public:
    SelectorApp();
    ~SelectorApp();

    Select &window() { return *window_; }

private:
    // Read once: the drive list and the drives the path conventions know must
    // agree for the whole run.
    std::vector<platform::Drive> drives_;
    std::vector<std::string> mountPoints_;
    std::unique_ptr<platform::PathConventions> conventions_;
    std::unique_ptr<platform::QtServices> services_;
    std::unique_ptr<Select> window_;
};

} // namespace ui
