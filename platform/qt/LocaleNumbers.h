#pragma once

namespace platform {

// From now on every number the program writes takes its digits and separators
// from Qt's default locale, as it is when the number is written.
void useLocaleNumbers();

} // namespace platform
