#pragma once

#include "platform/Drive.h"
#include "platform/PathConventions.h"
#include "platform/qt/MoveLockFile.h"
#include "platform/qt/QtServices.h"

#include <memory>
#include <vector>

namespace ui {

class Select;

// The program put together: the window on its drives, path conventions and
// run-time services. The program, its start-up benchmark and the widget tests
// all build it here, from their own parts.
class SelectorApp {
public:
    struct Parts {
        std::vector<platform::Drive> drives;
        std::unique_ptr<platform::PathConventions> conventions;
        std::unique_ptr<platform::QtServices> services;
    };

    // Whether this start may run: a second program of the same user would
    // save its own folder while the first moves the modules. `run` is false
    // while another program holds the lock at `lockFile`; the user has then
    // been told so in one box, and this start must end having read and
    // changed nothing. Otherwise `hold` keeps the lock until it is destroyed;
    // a lock that cannot be made is told, and the program runs without it
    // (a move still takes its own turn before it begins).
    struct Start {
        bool run = false;
        std::unique_ptr<platform::ProgramLock> hold;
    };
    static Start startOnce(const QString &lockFile, platform::Services &services);

    // This machine's drives, read once so that the drive list and the path
    // conventions agree for the whole run, and this platform's conventions.
    static Parts machineParts(std::unique_ptr<platform::QtServices> services);

    // The program as it runs: the machine's parts with the real services.
    SelectorApp();
    explicit SelectorApp(Parts parts);
    ~SelectorApp();
    SelectorApp(const SelectorApp &) = delete;
    SelectorApp &operator=(const SelectorApp &) = delete;

    Select &window() { return *window_; }

private:
    Parts parts_;
    std::unique_ptr<Select> window_;
};

} // namespace ui
