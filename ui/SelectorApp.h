#pragma once

#include <memory>

namespace platform {
class DriveSource;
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
    std::unique_ptr<platform::DriveSource> drives_;
    std::unique_ptr<platform::PathConventions> conventions_;
    std::unique_ptr<platform::QtServices> services_;
    std::unique_ptr<Select> window_;
};

} // namespace ui
