#include "SelectorApp.h"

#include "Select.h"

#include "platform/PathConventions.h"
#include "platform/qt/Drives.h"
#include "platform/qt/QtServices.h"

namespace ui {

SelectorApp::SelectorApp()
    : drives_(platform::systemDrives()),
      conventions_(platform::makeNativeConventions([this] { return mountPoints_; })),
      services_(std::make_unique<platform::QtServices>())
{
    mountPoints_.reserve(drives_.size());
    for (const platform::Drive &drive : drives_)
        mountPoints_.push_back(drive.id);
    window_ = std::make_unique<Select>(*services_, *conventions_, drives_);
    services_->setWindow(window_.get());
}

SelectorApp::~SelectorApp() = default;

} // namespace ui
