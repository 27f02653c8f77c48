#pragma once

#include "platform/PathConventions.h"
#include "platform/facts/Failure.h"
#include "selector/Controls.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// The window's controls without a window. Like the real lists, setting a value
// raises Change inside the setter, and only when the shown value changes.
// Folders exist when listed in `folders`, and can be read unless listed in
// `unreadable`; `files` are there but are no folders. Drives are known by
// their notation ("c:" or a mount point) and are ready unless listed in
// `notReady`.
class FakeControls : public selector::Controls {
public:
    explicit FakeControls(const platform::PathConventions &conventions) : conventions_(conventions) {}

    std::set<std::string> folders;
    std::set<std::string> unreadable;
    std::set<std::string> files;
    std::vector<std::string> drives;
    std::set<std::string> notReady;

    std::function<void()> onDirectoryChange;
    std::function<void()> onDriveChange;
    std::vector<std::string> events; // "dir:<path>" and "drive:<drive>", in order

    std::string txt;
    std::string hint;
    std::string shownFolder;
    std::string shownDrive;

    std::string text() const override { return txt; }
    void setText(const std::string &value) override { txt = value; }
    std::string directoryPath() const override { return shownFolder; }
    std::string drive() const override { return shownDrive; }
    void setHint(const std::string &caption) override { hint = caption; }

    void setDirectoryPath(const std::string &path) override
    {
        std::string target;
        if (conventions_.isBareDrive(path)) {
            const std::string key = conventions_.driveKey(path);
            if (notReady.count(path) != 0)
                throw platform::facts::Failure("Drive not ready", path);
            const auto last = lastShown_.find(key);
            target = last != lastShown_.end() ? last->second : rootOf(path);
        } else {
            using platform::facts::FolderFailure;
            using platform::facts::FolderProblem;
            target = listForm(path);
            if (files.count(target) != 0)
                throw FolderFailure(FolderProblem::NotAFolder, "Not a folder", path);
            if (folders.count(target) == 0)
                throw FolderFailure(FolderProblem::Missing, "No such folder", path);
            if (unreadable.count(target) != 0)
                throw FolderFailure(FolderProblem::Unreadable, "The folder cannot be read", path);
            if (notReady.count(driveNotation(target)) != 0)
                throw platform::facts::Failure("Drive not ready", path);
        }
        if (target == shownFolder)
            return;
        shownFolder = target;
        lastShown_[conventions_.driveKey(conventions_.drivePrefix(target))] = target;
        events.push_back("dir:" + target);
        if (onDirectoryChange)
            onDirectoryChange();
    }

    void setDrive(const std::string &text) override
    {
        const std::string key = conventions_.driveKey(text);
        for (const std::string &drive : drives) {
            if (conventions_.driveKey(drive) != key)
                continue;
            if (drive == shownDrive)
                return;
            shownDrive = drive;
            events.push_back("drive:" + drive);
            if (onDriveChange)
                onDriveChange();
            return;
        }
        throw platform::facts::Failure("No such drive", text);
    }

    // What the user does: pick a drive, open a folder.
    void userPicksDrive(const std::string &drive)
    {
        if (drive == shownDrive)
            return;
        shownDrive = drive;
        events.push_back("drive:" + drive);
        if (onDriveChange)
            onDriveChange();
    }
    void userOpensFolder(const std::string &folder) { setDirectoryPath(folder); }

private:
    // The list's own spelling: no trailing separator unless a root.
    std::string listForm(const std::string &path) const
    {
        std::string form = path;
        while (form.size() > conventions_.rootLength() && conventions_.isSeparator(form.back()))
            form.pop_back();
        return form;
    }
    std::string rootOf(const std::string &drive) const
    {
        if (conventions_.separator() == '\\')
            return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])))) + ":\\";
        return drive;
    }
    std::string driveNotation(const std::string &folder) const
    {
        const std::string key = conventions_.driveKey(conventions_.drivePrefix(folder));
        for (const std::string &drive : drives)
            if (conventions_.driveKey(drive) == key)
                return drive;
        return {};
    }

    const platform::PathConventions &conventions_;
    std::map<std::string, std::string> lastShown_;
};

} // namespace testing_support
