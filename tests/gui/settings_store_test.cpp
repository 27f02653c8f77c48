#include "GuiSupport.h"

#ifndef _WIN32
#include "support/Faults.h"
#endif
#include "support/TempTree.h"

#include "platform/Failure.h"
#include "platform/qt/SettingsStore.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The companion's own address for its module folder.
const platform::SettingKey kModuleSetting{"Corvantheline", "Module_Path", "ModulePAth"};

#ifdef _WIN32

TEST(SettingsStore, livesWhereClassicProgramsKeepTheirSettings)
{
    EXPECT_EQ(platform::SettingsStore::defaultFolder(),
              QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings"));
    EXPECT_EQ(platform::SettingsStore().location("Corvantheline"),
              QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Corvantheline"));
}

TEST(SettingsStore, savedValueIsAStringValueOfTheCompanionsKey)
{
    const TempKey key;
    const platform::SettingsStore store(key.folder());
    store.save(kModuleSetting, "D:\\Bible Study\\Écritures\\");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth"),
              L"D:\\Bible Study\\\u00c9critures\\");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "D:\\Bible Study\\Écritures\\");

    store.save(kModuleSetting, "");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth"), L"");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "");
}

TEST(SettingsStore, valueWrittenByAnotherProgramIsRead)
{
    const TempKey key;
    setRegistryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth", L"E:\\Mods\\");
    EXPECT_EQ(platform::SettingsStore(key.folder()).read(kModuleSetting, "default"), "E:\\Mods\\");
}

TEST(SettingsStore, missingValueReadsAsDefaultAndCreatesNothing)
{
    const TempKey key;
    const platform::SettingsStore store(key.folder());
    EXPECT_EQ(store.read(kModuleSetting, "the default"), "the default");
    EXPECT_FALSE(keyExists(key.subkey(L"Corvantheline"))) << "reading creates nothing";

    setRegistryString(key.subkey(L"Corvantheline\\Other"), L"ModulePAth", L"not this one");
    EXPECT_EQ(store.read(kModuleSetting, "d"), "d");
}

TEST(SettingsStore, otherValuesOfTheCompanionSurviveASave)
{
    const TempKey key;
    setRegistryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth", L"C:\\old\\");
    setRegistryString(key.subkey(L"Corvantheline\\Module_Path"), L"Other", L"kept");
    setRegistryString(key.subkey(L"Corvantheline\\Options"), L"book", L"Gen\u00e8se \u1f10\u03bd");
    platform::SettingsStore(key.folder()).save(kModuleSetting, "C:\\new\\");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth"), L"C:\\new\\");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Module_Path"), L"Other"), L"kept");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Options"), L"book"), L"Gen\u00e8se \u1f10\u03bd");
}

#else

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

TEST(SettingsStore, fileItCouldNotReadBackIsLeftAsItWasAndNamed)
{
    using namespace std::string_literals;
    struct Damage {
        const char *name;
        std::string bytes;
    };
    const Damage cases[] = {
        {"binary bytes", "\x01\xff[[[=\n\x00\x02garbage"s},
        {"a NUL beside the setting", "[Module_Path]\nModulePAth=/old/\n[Other]\nblob=a\x00b\n"s},
        {"text that is not UTF-8", "[Module_Path]\nModulePAth=/old/\n[Other]\nbook=Gen\xe8se\n"s},
        {"a control character", "[Module_Path]\nModulePAth=/old/\n[Other]\nbell=\x07\n"s},
    };
    for (const Damage &damage : cases) {
        TempDir temp;
        const fs::path file = temp / "Corvantheline.ini";
        writeFile(file, damage.bytes);
        try {
            storeIn(temp.path()).save(kModuleSetting, "/new/");
            ADD_FAILURE() << damage.name << ": the save claimed success";
        } catch (const platform::Failure &failure) {
            EXPECT_EQ(failure.path(), file.string()) << damage.name;
            EXPECT_NE(failure.reason().find("left as it was"), std::string::npos) << failure.reason();
        }
        EXPECT_EQ(readFile(file), damage.bytes) << damage.name << ": the file changed";
    }
}

TEST(SettingsStore, unreadableFileIsLeftAsItWas)
{
    const WithoutPermissionOverride asAnOrdinaryUser;
    if (!asAnOrdinaryUser.active())
        GTEST_SKIP() << "permissions do not apply here";
    TempDir temp;
    const fs::path file = temp / "Corvantheline.ini";
    writeFile(file, "[Module_Path]\nModulePAth=/old/\n[Other]\nkept=1\n");
    fs::permissions(file, fs::perms::none);
    EXPECT_THROW(storeIn(temp.path()).save(kModuleSetting, "/new/"), platform::Failure);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file), "[Module_Path]\nModulePAth=/old/\n[Other]\nkept=1\n");
}

TEST(SettingsStore, otherEntriesInAnyLanguageSurviveASave)
{
    TempDir temp;
    writeFile(temp / "Corvantheline.ini", "[Module_Path]\nModulePAth=/old/\n[Other]\nbook=Genèse – Ἐν ἀρχῇ\n");
    storeIn(temp.path()).save(kModuleSetting, "/new/Écritures/");
    EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "d"), "/new/Écritures/");
    QSettings companion(QString::fromStdString((temp / "Corvantheline.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(companion.value(QStringLiteral("Other/book")).toString(), QStringLiteral("Genèse – Ἐν ἀρχῇ"));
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

#endif

} // namespace
