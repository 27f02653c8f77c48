#include "SelectorApp.h"

#include "Select.h"

#include "platform/PathConventions.h"
#include "platform/qt/Drives.h"
#include "platform/qt/QtServices.h"

namespace ui {

SelectorApp::SelectorApp()
    : drives_(std::make_unique<platform::SystemDrives>()),
      conventions_(platform::makeNativeConventions([this] { return drives_->ids(); })),
      services_(std::make_unique<platform::QtServices>())
{
    window_ = std::make_unique<Select>(*services_, *conventions_, drives_->drives());
    services_->setWindow(window_.get());
}

SelectorApp::~SelectorApp() = default;

} // namespace ui
