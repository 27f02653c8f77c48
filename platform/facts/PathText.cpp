/*
 * Converts paths between UTF-8 text and std::filesystem form, and tidies and compares them as
 * text. On Windows the conversions go through char8_t strings and systemPath adds the long-path
 * prefix; elsewhere text and path convert directly and systemPath changes nothing. isWithin
 * compares characters exactly, so both its paths must already be in one spelling.
 */
#include "PathText.h"

#include <cctype>

namespace fs = std::filesystem;

namespace platform::facts {

#ifdef _WIN32
fs::path toPath(const std::string &text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toText(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path systemPath(const fs::path &path)
{
    const std::wstring &text = path.native();
    // A path that already has a prefix is left alone, as a second one would spoil it.
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\"))
        return path;
    std::error_code error;
    const fs::path full = path.is_absolute() ? path : fs::absolute(path, error);
    if (error)
        return path;
    // The prefix turns off the system's own clean-up of the text: no forward
    // slashes, no "." or ".." are taken after it.
    const std::wstring normal = full.lexically_normal().make_preferred().native();
    // A share trades its two leading backslashes for the prefix: \\server\x becomes
    // \\?\UNC\server\x.
    if (normal.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + normal.substr(2);
    if (normal.size() >= 2 && normal[1] == L':')
        return L"\\\\?\\" + normal;
    return path;
}

char foldCase(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
#else
fs::path systemPath(const fs::path &path)
{
    return path;
}

fs::path toPath(const std::string &text)
{
    return fs::path(text);
}

std::string toText(const fs::path &path)
{
    return path.string();
}

char foldCase(char c)
{
    return c;
}
#endif

std::string folderForm(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(toPath(path), error);
    if (error)
        absolute = toPath(path);
    fs::path normal = absolute.lexically_normal();
    std::string text = toText(normal.make_preferred());
    // The root's length stops the trimming: "/a/b/" becomes "/a/b", while "/" has length 1 and
    // stays.
    const std::size_t rootSize = toText(normal.root_path()).size();
    while (text.size() > rootSize && (text.back() == '/' || text.back() == fs::path::preferred_separator))
        text.pop_back();
    return text;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool isWithin(const fs::path &item, const fs::path &folder)
{
    const fs::path::string_type &inner = item.native();
    const fs::path::string_type &outer = folder.native();
    if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    // The character after the shared beginning decides: /a/b/c is within /a/b, /a/bc is not. A
    // folder that ends in a separator, such as a root, has already matched it.
    return inner.size() == outer.size() || inner[outer.size()] == fs::path::preferred_separator ||
           (!outer.empty() && outer.back() == fs::path::preferred_separator);
}

} // namespace platform::facts
