#pragma once

#include <string>

namespace platform::facts {

// Whether `name` matches the wildcard `pattern` (* and ?); "*.*" matches
// every name, with or without a dot.
bool wildcardMatch(const std::string &pattern, const std::string &name);

} // namespace platform::facts
