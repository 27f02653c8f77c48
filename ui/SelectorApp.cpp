#include "SelectorApp.h"

#include "Select.h"

#include "platform/PathConventions.h"
#include "platform/qt/Drives.h"
#include "platform/qt/QtServices.h"

namespace ui {

SelectorApp::Parts SelectorApp::machineParts(std::unique_ptr<platform::QtServices> services)
{
    std::vector<platform::Drive> drives = platform::systemDrives();
    auto conventions = platform::makeNativeConventions(platform::driveIds(drives));
    return {std::move(drives), std::move(conventions), std::move(services)};
}

SelectorApp::SelectorApp() : SelectorApp(machineParts(std::make_unique<platform::QtServices>())) {}

SelectorApp::SelectorApp(Parts parts)
    : parts_(std::move(parts)),
      window_(std::make_unique<Select>(*parts_.services, *parts_.services, *parts_.conventions, parts_.drives))
{
    parts_.services->setWindow(window_.get());
}

SelectorApp::~SelectorApp() = default;

} // namespace ui
