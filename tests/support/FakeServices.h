#pragma once

#include "platform/Services.h"
#include "platform/facts/Failure.h"
#include "platform/os/Writing.h"

#include "ScriptedAnswers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The run time without a screen: message boxes answer from a script and are
// logged; settings live in memory; files are real; a move is followed by the
// observer the test makes, or by none.
class FakeServices : public platform::Services, public platform::MoveSupport, public ScriptedAnswers {
public:
    std::map<platform::SettingKey, std::string> settings;
    bool failRead = false;
    bool failSave = false;
    std::function<void(const std::string &, const std::string &)> beforeCopyFile;
    std::function<void(const std::string &, const std::string &)> afterCopyFile;
    std::function<std::unique_ptr<platform::progress::MoveObserver>()> makeObserver;
    bool anotherMoveRunning = false;                     // lockMove() finds the turn taken
    bool lockFails = false;                              // lockMove() cannot make its lock
    bool moveLocked = false;                             // the logic holds the turn now
    int moveLocks = 0;                                   // how often it took it
    std::vector<platform::os::GuardedFolder> ownFolders; // the program's settings and lock folders

    platform::Answer messageBox(const std::string &text, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        return answer({text, style, title, details, settings});
    }

    std::string readSetting(const platform::SettingKey &setting, const std::string &defaultValue) override
    {
        if (failRead)
            throw platform::facts::Failure("The setting could not be read", "settings", "not a settings file");
        const auto found = settings.find(setting);
        return found == settings.end() ? defaultValue : found->second;
    }
    void saveSetting(const platform::SettingKey &setting, const std::string &value) override
    {
        if (failSave)
            throw platform::facts::Failure("The setting could not be saved", "settings", "read-only store");
        settings[setting] = value;
    }

    void copyFile(const std::string &source, const std::string &destination) override
    {
        if (beforeCopyFile)
            beforeCopyFile(source, destination);
        platform::os::copyFile(source, destination);
        if (afterCopyFile)
            afterCopyFile(source, destination);
    }
    void deleteFile(const std::string &path) override { platform::os::deleteFile(path); }
    // The window's own commands; the logic never uses them.
    void sendKeys(const std::string &keys) override { ADD_FAILURE() << "the logic sent keys: " << keys; }
    void endProgram() override { ADD_FAILURE() << "the logic ended the program"; }
    void showHelp(int context) override { ADD_FAILURE() << "the logic opened help " << context; }
    std::unique_ptr<platform::progress::MoveObserver> watchMove() override
    {
        return makeObserver ? makeObserver() : nullptr;
    }
    std::unique_ptr<platform::MoveLock> lockMove() override
    {
        if (anotherMoveRunning)
            return nullptr;
        if (lockFails)
            throw platform::facts::Failure("The move could not be kept apart from other moves", "lock",
                                           "there is no lock folder");
        EXPECT_FALSE(moveLocked) << "the move lock was taken twice";
        ++moveLocks;
        return std::make_unique<HeldTurn>(moveLocked);
    }

    std::vector<platform::os::GuardedFolder> programFolders() override { return ownFolders; }

private:
    class HeldTurn : public platform::MoveLock {
    public:
        explicit HeldTurn(bool &held) : held_(held) { held_ = true; }
        ~HeldTurn() override { held_ = false; }
        HeldTurn(const HeldTurn &) = delete;
        HeldTurn &operator=(const HeldTurn &) = delete;

    private:
        bool &held_;
    };
};

} // namespace testing_support
