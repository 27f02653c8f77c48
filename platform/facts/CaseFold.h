#pragma once

// Names as a file system that ignores case compares them: each character
// mapped to its simple upper case, one code point to one, as the up-case
// tables of exFAT and NTFS do, with no normalisation (an accented letter
// written as one code point and as a letter with a combining accent stay
// different names).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::facts {

// The simple upper case of the code point `c`, or `c` itself.
std::uint32_t simpleUpper(std::uint32_t c);

// `name` (UTF-8) with every character mapped by simpleUpper; bytes that are
// not UTF-8 stay as they are. Two names a case-blind file system may take
// for one have equal folds.
std::string caseFolded(std::string_view name);

} // namespace platform::facts
