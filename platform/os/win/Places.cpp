/*
 * Lists the user's and the system's main folders, each with a phrase to name it in a message, by
 * asking the shell where they are.
 */
#include "platform/os/Places.h"

#include "platform/facts/PathText.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace platform::os {

namespace {

void addKnownFolder(std::vector<GuardedFolder> &folders, const KNOWNFOLDERID &id, const std::string &what)
{
    // KF_FLAG_DONT_VERIFY gives the path even if the folder does not exist. A folder the shell
    // cannot name is left out, and freeing a null path does nothing.
    PWSTR path = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr)
        folders.push_back({std::filesystem::path(path), what});
    ::CoTaskMemFree(path);
}

} // namespace

std::vector<GuardedFolder> userAndSystemFolders()
{
    std::vector<GuardedFolder> folders;
    addKnownFolder(folders, FOLDERID_Profile, "your user profile folder");
    addKnownFolder(folders, FOLDERID_Windows, "the Windows folder");
    addKnownFolder(folders, FOLDERID_ProgramFiles, "the Program Files folder");
    addKnownFolder(folders, FOLDERID_ProgramFilesX86, "the Program Files (x86) folder");
    addKnownFolder(folders, FOLDERID_ProgramData, "the ProgramData folder");
    return folders;
}

} // namespace platform::os
