/*
 * Gathers drives, path conventions and services into one Parts value, then builds the window on
 * references into it; the start-up lock check needs no SelectorApp.
 */
#include "SelectorApp.h"

#include "Select.h"

#include "platform/PathConventions.h"
#include "platform/facts/Failure.h"
#include "platform/qt/Drives.h"
#include "platform/qt/QtServices.h"

#include <exception>

namespace ui {

SelectorApp::Start SelectorApp::startOnce(const QString &lockFile, platform::Services &services)
{
    using platform::Icon;
    using platform::okBox;
    Start start;
    try {
        start.hold = platform::tryLockProgram(lockFile);
        start.run = start.hold != nullptr;
        if (!start.run)
            services.messageBox("Path Selector is already running.\r\nUse the Path Selector window that is open.",
                                okBox(Icon::Information));
    } catch (const platform::facts::Failure &) {
        // The throw came before run was set, so it is still false here; hold stays null.
        start.run = true;
        services.messageBox(platform::facts::failureText(std::current_exception()), okBox(Icon::Information));
    }
    return start;
}

SelectorApp::Parts SelectorApp::machineParts(std::unique_ptr<platform::QtServices> services)
{
    std::vector<platform::Drive> drives = platform::systemDrives();
    // Takes the ids before the return below moves the drives out.
    auto conventions = platform::makeNativeConventions(platform::driveIds(drives));
    return {std::move(drives), std::move(conventions), std::move(services)};
}

SelectorApp::SelectorApp() : SelectorApp(machineParts(std::make_unique<platform::QtServices>())) {}

// parts_ is declared before window_, so it is built first and destroyed last, outliving the
// window's references.
SelectorApp::SelectorApp(Parts parts)
    : parts_(std::move(parts)),
      window_(std::make_unique<Select>(*parts_.services, *parts_.services, *parts_.conventions, parts_.drives))
{
    parts_.services->setWindow(window_.get());
}

// Defined here because unique_ptr needs the complete Select to delete it.
SelectorApp::~SelectorApp() = default;

} // namespace ui
