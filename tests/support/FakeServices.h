#pragma once

#include "platform/FileOps.h"
#include "platform/Services.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ShownBox {
    std::string text;
    int style = 0;
    std::string title;
    std::string details;
    std::map<std::string, std::string> settingsWhenShown;
};

// The run time without a screen: message boxes answer from a script and are
// logged; settings live in memory; files are real.
class FakeServices : public platform::Services {
public:
    std::deque<int> answers; // for Yes/No boxes, in order
    std::vector<ShownBox> boxes;
    std::map<std::string, std::string> settings;
    bool failSave = false;
    std::vector<std::string> sentKeys;
    std::vector<int> helpShown;
    int endCount = 0;
    std::function<void(const std::string &, const std::string &)> beforeCopyFile;
    std::function<std::unique_ptr<platform::CopyObserver>()> makeObserver;

    int messageBox(const std::string &text, int style, const std::string &title,
                   const std::string &details) override
    {
        boxes.push_back({text, style, title, details, settings});
        if ((style & 0xF) != platform::box::YesNo)
            return platform::box::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return platform::box::No;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    static std::string keyOf(const std::string &a, const std::string &s, const std::string &k)
    {
        return a + "/" + s + "/" + k;
    }
    std::string readSetting(const std::string &a, const std::string &s, const std::string &k,
                            const std::string &defaultValue) override
    {
        const auto found = settings.find(keyOf(a, s, k));
        return found == settings.end() ? defaultValue : found->second;
    }
    void saveSetting(const std::string &a, const std::string &s, const std::string &k,
                     const std::string &value) override
    {
        if (failSave)
            throw platform::Failure("The setting could not be saved", "settings", "read-only store");
        settings[keyOf(a, s, k)] = value;
    }

    void copyFile(const std::string &source, const std::string &destination) override
    {
        if (beforeCopyFile)
            beforeCopyFile(source, destination);
        platform::files::copyFile(source, destination);
    }
    void deleteFile(const std::string &path) override { platform::files::deleteFile(path); }
    void sendKeys(const std::string &keys) override { sentKeys.push_back(keys); }
    void endProgram() override { ++endCount; }
    void showHelp(int context) override { helpShown.push_back(context); }
    std::unique_ptr<platform::FileSystemObject> createFileSystemObject() override
    {
        return std::make_unique<platform::FileSystemObject>(makeObserver ? makeObserver() : nullptr);
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> all;
        for (const ShownBox &box : boxes)
            all.push_back(box.title);
        return all;
    }
};

} // namespace testing_support
