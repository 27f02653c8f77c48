/*
 * Matches a name against a pattern without recursion, going back only to the latest star.
 */
#include "Wildcard.h"

#include "PathText.h"

namespace platform::facts {

bool wildcardMatch(const std::string &pattern, const std::string &name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            // On a mismatch the star takes in one more character: "*ab" on "aab" fails at the
            // second a, resumes at index 1 and matches.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left at the end may stand for nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace platform::facts
