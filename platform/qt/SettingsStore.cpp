#include "SettingsStore.h"

namespace platform {

SettingsStore::SettingsStore(QString folder) : folder_(std::move(folder)) {}

} // namespace platform
