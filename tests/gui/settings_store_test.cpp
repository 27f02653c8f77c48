#include "support/TempTree.h"

#include "platform/Failure.h"
#include "platform/qt/SettingsStore.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The companion's own address for its module folder.
const platform::SettingKey kModuleSetting{"Corvantheline", "Module_Path", "ModulePAth"};

platform::SettingsStore storeIn(const fs::path &folder)
{
    return platform::SettingsStore(QString::fromStdString(folder.string()));
}

TEST(SettingsStore, savedValueIsReadBackFromTheCompanionsFile)
{
    TempDir temp;
    const auto store = storeIn(temp.path());
    store.save(kModuleSetting, "D:\\Bible Study\\Mods\\");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "D:\\Bible Study\\Mods\\");

    // The file another program reads: Corvantheline.ini, [Module_Path], ModulePAth.
    QSettings companion(QString::fromStdString((temp / "Corvantheline.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(companion.value(QStringLiteral("Module_Path/ModulePAth")).toString(),
              QStringLiteral("D:\\Bible Study\\Mods\\"));
    EXPECT_NE(readFile(temp / "Corvantheline.ini").find("[Module_Path]"), std::string::npos);

    store.save(kModuleSetting, "");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "");
}

TEST(SettingsStore, missingEntryOrUnreadableFileReadsAsDefaultAndIsNotRewritten)
{
    TempDir temp;
    const auto store = storeIn(temp / "not-yet");
    EXPECT_EQ(store.read(kModuleSetting, "the default"), "the default");
    EXPECT_FALSE(fs::exists(temp / "not-yet")) << "reading creates nothing";

    writeFile(temp / "Corvantheline.ini", "[Other]\nkey=1\n");
    EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "d"), "d");

    const std::string damaged("\x01\xff[[[=\n\x00\x02garbage", 16);
    writeFile(temp / "Corvantheline.ini", damaged);
    EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "d"), "d");
    EXPECT_EQ(readFile(temp / "Corvantheline.ini"), damaged);
}

TEST(SettingsStore, storeThatCannotBeWrittenIsReported)
{
    TempDir temp;
    writeFile(temp / "a-file", "not a folder");
    const auto store = storeIn(temp / "a-file" / "config");
    try {
        store.save(kModuleSetting, "/x/");
        FAIL() << "the save claimed success";
    } catch (const platform::Failure &failure) {
        EXPECT_NE(failure.path().find("Corvantheline.ini"), std::string::npos);
    }

    fs::create_directory(temp / "Corvantheline.ini"); // a folder where the file must go
    EXPECT_THROW(storeIn(temp.path()).save(kModuleSetting, "/x/"), platform::Failure);
}

} // namespace
