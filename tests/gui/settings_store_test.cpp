/*
 * Tests the store that keeps one setting, the module folder, where another program also looks for
 * it: a registry value on Windows, an ini file elsewhere. The two platforms have separate tests
 * and are never built together. Tests point a store at a temporary key or folder, save or read
 * through it, then check the outcome by a route that bypasses the store: registry strings, raw
 * file bytes, or QSettings as a second reader. Where a save cannot be done, the ini tests expect a
 * Failure, the old bytes still in place and no temporary file left over.
 */
#include "GuiSupport.h"

#ifndef _WIN32
#include "support/Faults.h"
#endif
#include "support/TempTree.h"

#include "platform/facts/Failure.h"
#include "platform/qt/SettingsStore.h"

#include <QSettings>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// The companion's own address for its module folder.
const platform::SettingKey kModuleSetting{"Corvantheline", "Module_Path", "ModulePAth"};

#ifdef _WIN32

// Only names are asked for here, so the user's real registry is not written. The folder is the key
// used by Visual Basic's SaveSetting and GetSetting, and a program's location is that key with the
// program's name added as a subkey.
TEST(SettingsStore, livesWhereClassicProgramsKeepTheirSettings)
{
    EXPECT_EQ(platform::SettingsStore::defaultFolder(),
              QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings"));
    EXPECT_EQ(platform::SettingsStore().location("Corvantheline"),
              QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Corvantheline"));
}

// The three parts of the setting map to subkey, subkey and value name. The store takes and returns
// narrow text while the registry holds wide text, so the É checks the conversion in both
// directions.
TEST(SettingsStore, savedValueIsAStringValueOfTheCompanionsKey)
{
    const TempKey key;
    const platform::SettingsStore store(key.folder());
    store.save(kModuleSetting, "D:\\Bible Study\\Écritures\\");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth"),
              L"D:\\Bible Study\\\u00c9critures\\");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "D:\\Bible Study\\Écritures\\");

    // An empty folder is a value in its own right: it is stored as an empty string, and reading it
    // gives that string back instead of the default.
    store.save(kModuleSetting, "");
    EXPECT_EQ(registryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth"), L"");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "");
}

// The value is set directly in the registry, so reading is shown not to depend on anything a save
// leaves there.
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

    // The same value name under a different subkey must not match, so the lookup has to use the
    // whole address and not the value name alone.
    setRegistryString(key.subkey(L"Corvantheline\\Other"), L"ModulePAth", L"not this one");
    EXPECT_EQ(store.read(kModuleSetting, "d"), "d");
}

// Covers both kinds of neighbour: a second value in the same subkey, and a value in a sibling
// subkey whose accented and Greek letters would show any rewriting through a narrower character
// set.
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

// Points a store at a folder that need not exist yet; the tests for a missing folder rely on this.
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
    // QSettings would also find the entry under an escaped spelling of the section name, so the
    // raw text is searched for the plain header.
    EXPECT_NE(readFile(temp / "Corvantheline.ini").find("[Module_Path]"), std::string::npos);

    // Saving an empty value must leave an entry that is present but empty; if the save removed the
    // entry, the read would give "default".
    store.save(kModuleSetting, "");
    EXPECT_EQ(store.read(kModuleSetting, "default"), "");
}

TEST(SettingsStore, missingEntryOrUnreadableFileReadsAsDefaultAndIsNotRewritten)
{
    TempDir temp;
    const auto store = storeIn(temp / "not-yet");
    EXPECT_EQ(store.read(kModuleSetting, "the default"), "the default");
    EXPECT_FALSE(fs::exists(temp / "not-yet")) << "reading creates nothing";

    // A well-formed file that merely lacks the section is treated like a missing file: the default
    // comes back and no failure is thrown.
    writeFile(temp / "Corvantheline.ini", "[Other]\nkey=1\n");
    EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "d"), "d");

    // The length is given because the eighth byte is NUL: built from the bare literal, the string
    // would end after seven bytes instead of holding all 16.
    const std::string damaged("\x01\xff[[[=\n\x00\x02garbage", 16);
    writeFile(temp / "Corvantheline.ini", damaged);
    EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "d"), "d");
    EXPECT_EQ(readFile(temp / "Corvantheline.ini"), damaged);
}

// Reading a damaged file falls back to the default, but saving into one must be refused, because
// rewriting it could lose entries the store did not understand. The failure has to name the file
// and say that it was left alone.
TEST(SettingsStore, fileItCouldNotReadBackIsLeftAsItWasAndNamed)
{
    using namespace std::string_literals;
    // The bytes are a std::string, built from literals with the s suffix, so that content after an
    // embedded NUL is kept.
    struct Damage {
        const char *name;
        std::string bytes;
    };
    // In the last case the quote opened in note is never closed, so the section header and key
    // after it belong to that value. The file seems to hold the setting, yet there is no entry
    // that could be replaced with certainty.
    const Damage cases[] = {
        {"binary bytes", "\x01\xff[[[=\n\x00\x02garbage"s},
        {"a NUL beside the setting", "[Module_Path]\nModulePAth=/old/\n[Other]\nblob=a\x00b\n"s},
        {"text that is not UTF-8", "[Module_Path]\nModulePAth=/old/\n[Other]\nbook=Gen\xe8se\n"s},
        {"a control character", "[Module_Path]\nModulePAth=/old/\n[Other]\nbell=\x07\n"s},
        {"a quote open to the end", "[Other]\nnote=\"open\n[Module_Path]\nModulePAth=/old/\n"s},
    };
    // ADD_FAILURE records a problem without leaving the test, so the byte comparison below it
    // still runs and the remaining cases are tried.
    for (const Damage &damage : cases) {
        TempDir temp;
        const fs::path file = temp / "Corvantheline.ini";
        writeFile(file, damage.bytes);
        try {
            storeIn(temp.path()).save(kModuleSetting, "/new/");
            ADD_FAILURE() << damage.name << ": the save claimed success";
        } catch (const platform::facts::Failure &failure) {
            EXPECT_EQ(failure.path(), file.string()) << damage.name;
            EXPECT_NE(failure.reason().find("left as it was"), std::string::npos) << failure.reason();
        }
        EXPECT_EQ(readFile(file), damage.bytes) << damage.name << ": the file changed";
    }
}

TEST(SettingsStore, unreadableFileIsLeftAsItWas)
{
    // A superuser can read a file whatever its mode, which would make the test meaningless. The
    // guard has to stay in scope while the store runs, and the test is skipped when it could not
    // take effect.
    const WithoutPermissionOverride asAnOrdinaryUser;
    if (!asAnOrdinaryUser.active())
        GTEST_SKIP() << "permissions do not apply here";
    TempDir temp;
    const fs::path file = temp / "Corvantheline.ini";
    writeFile(file, "[Module_Path]\nModulePAth=/old/\n[Other]\nkept=1\n");
    fs::permissions(file, fs::perms::none);
    EXPECT_THROW(storeIn(temp.path()).save(kModuleSetting, "/new/"), platform::facts::Failure);
    // Read permission has to return before the test itself can look at the contents.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(file), "[Module_Path]\nModulePAth=/old/\n[Other]\nkept=1\n");
}

// The old file holds raw accented and Greek text, which is valid UTF-8 and so must be accepted,
// unlike the Latin-1 byte in the damaged cases. QSettings then confirms that the neighbouring
// entry still decodes to the same words.
TEST(SettingsStore, otherEntriesInAnyLanguageSurviveASave)
{
    TempDir temp;
    writeFile(temp / "Corvantheline.ini", "[Module_Path]\nModulePAth=/old/\n[Other]\nbook=Genèse – Ἐν ἀρχῇ\n");
    storeIn(temp.path()).save(kModuleSetting, "/new/Écritures/");
    EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "d"), "/new/Écritures/");
    QSettings companion(QString::fromStdString((temp / "Corvantheline.ini").string()), QSettings::IniFormat);
    EXPECT_EQ(companion.value(QStringLiteral("Other/book")).toString(), QStringLiteral("Genèse – Ἐν ἀρχῇ"));
}

// A unix socket bound at `at`, as a program leaves one behind.
void makeSocket(const fs::path &at)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = at.string();
    // Strictly less, so that at least one zero byte from the cleared structure remains after the
    // name as its terminator.
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::copy(name.begin(), name.end(), address.sun_path);
    // bind is what creates the entry in the folder. Closing the descriptor afterwards does not
    // remove it, which is how the socket stays behind for the test.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
}

// Opening a pipe for reading blocks until a writer comes, and /dev/zero never reaches an end, so
// the store has to find out what kind of item it has before reading. Unlike damaged text, such an
// item makes reading fail as well, instead of giving the default.
TEST(SettingsStore, itemThatIsNotAFileIsToldAndNeverWaitedFor)
{
    struct Item {
        const char *name;
        std::function<void(const fs::path &)> make;
        const char *reason;
    };
    // The device is reached through a link, so its expected reason shows that the store judges
    // what a link leads to, not the link itself.
    const Item items[] = {
        {"a named pipe", [](const fs::path &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "it is a named pipe, not a settings file"},
        {"a socket", makeSocket, "it is a socket, not a settings file"},
        {"a link to a device", [](const fs::path &at) { fs::create_symlink("/dev/zero", at); },
         "it is a device, not a settings file"},
        {"a folder", [](const fs::path &at) { fs::create_directory(at); }, "it is a folder, not a settings file"},
    };
    for (const Item &item : items) {
        TempDir temp;
        const fs::path file = temp / "Corvantheline.ini";
        item.make(file);
        // lstat describes the link itself and not its target, so a link swapped for a plain file
        // would show up in the comparison at the end.
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0) << item.name;
        // In a child that an alarm ends: a read that waits on the item must
        // fail the test, not hold it.
        const ChildReport report = runInChild(
            [&] {
                // Both outcomes are gathered into one text that the child hands back, and the
                // parent compares it. A call that does not throw writes "no failure", so it cannot
                // pass unnoticed.
                std::string told;
                try {
                    storeIn(temp.path()).read(kModuleSetting, "default");
                    told += "read: no failure\n";
                } catch (const platform::facts::Failure &failure) {
                    told += std::string("read: ") + failure.what() + " | " + failure.path() + " | " + failure.reason() +
                            "\n";
                }
                try {
                    storeIn(temp.path()).save(kModuleSetting, "/new/");
                    told += "save: no failure\n";
                } catch (const platform::facts::Failure &failure) {
                    told += std::string("save: ") + failure.what() + " | " + failure.reason() + "\n";
                }
                return told;
            },
            10);
        ASSERT_TRUE(report.finished) << item.name << ": the store waited on it";
        // The whole text is compared: read and save give the same reason, and only save adds that
        // the file was left as it was.
        EXPECT_EQ(report.text, "read: The module folder setting could not be read | " + file.string() + " | " +
                                   item.reason + "\nsave: The module folder setting could not be saved | " +
                                   item.reason + "; the file was left as it was\n")
            << item.name;
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0) << item.name;
        // The same type, permission bits and inode mean the item was neither replaced nor
        // recreated.
        EXPECT_EQ(after.st_mode, before.st_mode) << item.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << item.name;
    }
}

TEST(SettingsStore, storeThatCannotBeWrittenIsReported)
{
    TempDir temp;
    writeFile(temp / "a-file", "not a folder");
    // A regular file stands where a parent folder is needed, so the config folder cannot be
    // created whatever the permissions are.
    const auto store = storeIn(temp / "a-file" / "config");
    try {
        store.save(kModuleSetting, "/x/");
        FAIL() << "the save claimed success";
    } catch (const platform::facts::Failure &failure) {
        EXPECT_NE(failure.path().find("Corvantheline.ini"), std::string::npos);
    }

    fs::create_directory(temp / "Corvantheline.ini"); // a folder where the file must go
    EXPECT_THROW(storeIn(temp.path()).save(kModuleSetting, "/x/"), platform::facts::Failure);
}

#endif

} // namespace

// The companion's settings file, changed line by line; Windows keeps the
// setting in the registry instead.
#ifndef _WIN32

namespace {

// Gives an empty string for a missing entry as well as for an empty one, so a comparison with ""
// cannot tell the two apart.
std::string companionReads(const fs::path &file)
{
    QSettings companion(QString::fromStdString(file.string()), QSettings::IniFormat);
    return companion.value(QStringLiteral("Module_Path/ModulePAth")).toString().toStdString();
}

// What QSettings itself writes for the module folder in a file of its own:
// what earlier versions of this program left behind.
std::string writtenByQSettings(const fs::path &file, const std::string &value)
{
    {
        // QSettings writes its pending changes when it is destroyed. The inner block ends its life
        // before the file is read; without it the file could still be missing or empty.
        QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Module_Path/ModulePAth"), QString::fromStdString(value));
    }
    return readFile(file);
}

// Comparing the full set of names is how the tests notice a temporary file left beside the
// settings file. Subfolders are listed but not entered.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// An empty before means that no file is created at all, not that an empty one is.
struct FileCase {
    const char *name;
    std::string before;
    std::string after; // with the module folder saved as /new/
};

// Whole files are compared, so a change to a comment, blank line, line end or byte order mark
// fails the case even if the setting itself reads back correctly.
TEST(SettingsStore, saveChangesOnlyTheModuleFolderLine)
{
    using namespace std::string_literals;
    // A new line takes the file's own line ends, or LF if it has none. A missing key goes after
    // the section's last entry, ahead of a trailing comment: "Other=1" is followed by the new
    // line, then "; about the next one". A missing section is added at the end after a blank line.
    // A replaced value gives up its quotes and continuation lines, so "/old\" followed by "/more/"
    // becomes the single line "/new/", while the key keeps its spelling, as in Module%50Ath.
    const FileCase cases[] = {
        {"other settings, a comment and CR LF line ends",
         "; Corvantheline settings\r\n[Window]\r\nLast Bible=KJV\r\nsize=@Size(640 480)\r\n\r\n"
         "[Module_Path]\r\nModulePAth=/old/\r\n\r\n[Fonts]\r\nGreek=SBL Greek\r\n",
         "; Corvantheline settings\r\n[Window]\r\nLast Bible=KJV\r\nsize=@Size(640 480)\r\n\r\n"
         "[Module_Path]\r\nModulePAth=/new/\r\n\r\n[Fonts]\r\nGreek=SBL Greek\r\n"},
        {"byte order mark", "\xEF\xBB\xBF[Module_Path]\r\nModulePAth=/old/\r\n",
         "\xEF\xBB\xBF[Module_Path]\r\nModulePAth=/new/\r\n"},
        {"byte order mark and nothing else", "\xEF\xBB\xBF", "\xEF\xBB\xBF[Module_Path]\nModulePAth=/new/\n"},
        {"line without an equals sign", "[Module_Path]\nModulePAth=/old/\njust a note\n[Other]\nkey\n",
         "[Module_Path]\nModulePAth=/new/\njust a note\n[Other]\nkey\n"},
        {"no file yet", "", "[Module_Path]\nModulePAth=/new/\n"},
        {"no section, no final line break", "[Window]\r\nLast Bible=KJV",
         "[Window]\r\nLast Bible=KJV\r\n\r\n[Module_Path]\r\nModulePAth=/new/\r\n"},
        {"section without the key", "[Module_Path]\nOther=1\n; about the next one\n\n[Window]\nx=2\n",
         "[Module_Path]\nOther=1\nModulePAth=/new/\n; about the next one\n\n[Window]\nx=2\n"},
        {"section header last, no final line break", "a=1\r\n[Module_Path]",
         "a=1\r\n[Module_Path]\r\nModulePAth=/new/\r\n"},
        {"spaces and a comment around the value", "[Module_Path]\n  ModulePAth =  /old/  ; where the Bibles are\n",
         "[Module_Path]\n  ModulePAth =  /new/  ; where the Bibles are\n"},
        {"quoted value", "[Module_Path]\nModulePAth=\" /old, older/ \"\n", "[Module_Path]\nModulePAth=/new/\n"},
        {"value continued on the next line", "[Module_Path]\nModulePAth=/old\\\n/more/\nnext=1\n",
         "[Module_Path]\nModulePAth=/new/\nnext=1\n"},
        {"key written with an escape", "[Module_Path]\nModule%50Ath=/old/\n", "[Module_Path]\nModule%50Ath=/new/\n"},
        {"the last of two keys, as QSettings reads", "[Module_Path]\nModulePAth=/first/\nModulePAth=/old/\n",
         "[Module_Path]\nModulePAth=/first/\nModulePAth=/new/\n"},
        {"the last of two sections, as QSettings reads",
         "[Module_Path]\nModulePAth=/first/\n[Other]\na=1\n[Module_Path]\nModulePAth=/old/\n",
         "[Module_Path]\nModulePAth=/first/\n[Other]\na=1\n[Module_Path]\nModulePAth=/new/\n"},
        {"key missing in both sections: the later gets it", "[Module_Path]\na=1\n[Other]\nb=2\n[Module_Path]\nc=3\n",
         "[Module_Path]\na=1\n[Other]\nb=2\n[Module_Path]\nc=3\nModulePAth=/new/\n"},
        {"other letter case is another section and key",
         "[module_path]\nModulePAth=/lower/\n[Module_Path]\nmodulepath=/lower/\n",
         "[module_path]\nModulePAth=/lower/\n[Module_Path]\nmodulepath=/lower/\nModulePAth=/new/\n"},
    };
    for (const FileCase &file : cases) {
        TempDir temp;
        const fs::path path = temp / "Corvantheline.ini";
        if (!file.before.empty())
            writeFile(path, file.before);
        // Catching the failure here ties it to the case's name and lets the later cases run; an
        // escaping exception would end the test at the first one.
        try {
            storeIn(temp.path()).save(kModuleSetting, "/new/");
        } catch (const platform::facts::Failure &failure) {
            ADD_FAILURE() << file.name << ": " << failure.what() << ": " << failure.reason();
        }
        EXPECT_EQ(readFile(path), file.after) << file.name;
        // The exact bytes alone would not prove the entry is the one that counts. With duplicate
        // keys or sections, both readers must pick the occurrence that was changed.
        EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "default"), "/new/") << file.name;
        EXPECT_EQ(companionReads(path), "/new/") << file.name;
        EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"Corvantheline.ini"}) << file.name;
    }
}

// Values as the user may type them, and as earlier versions wrote them.
const std::pair<const char *, std::string> kValues[] = {
    {"Windows folder", "C:\\Program Files\\Corvantheline\\Modules\\"},
    {"spaces inside", "/home/ann/Bible Study/Mods/"},
    {"leading space", " /lead/"},
    {"trailing space", "/trail/ "},
    {"empty", ""},
    {"letters of other languages", "/home/ann/Écritures/Ἐν ἀρχῇ/聖書/"},
    {"outside the basic plane", "/mods/\U0001F4D6/"},
    {"quotes", "/say \"hi\"/"},
    {"semicolon", "/a;b/"},
    {"comma", "/a,b/"},
    {"equals sign", "/a=b/"},
    {"at sign first", "@home/mods/"},
    {"two at signs first", "@@x"},
    {"looks typed", "@String(x)"},
    {"tab", "/a\tb/"},
    {"line breaks", "/a\r\nb/"},
    {"control character before a hex digit", "/a\x01"
                                             "1f/"},
    {"NUL", std::string("/a\0b/", 5)},
    {"backslash last", "D:\\"},
};

// Each value needs its own treatment in an ini file: quotes, escapes, or a doubled at sign. In the
// list above, the control character's literal is split because "1f" would otherwise be taken as
// part of the hex escape, and the NUL value gives its length of 5 so that it does not end at "/a".
TEST(SettingsStore, valueIsWrittenAndReadAsQSettingsDoes)
{
    for (const auto &[name, value] : kValues) {
        TempDir ours;
        storeIn(ours.path()).save(kModuleSetting, value);
        TempDir theirs;
        // Building the expected text also leaves a file written by QSettings in the second folder,
        // which the read and the overwriting save below depend on.
        EXPECT_EQ(readFile(ours / "Corvantheline.ini"), writtenByQSettings(theirs / "Corvantheline.ini", value))
            << name;
        EXPECT_EQ(companionReads(ours / "Corvantheline.ini"), value) << name;
        EXPECT_EQ(storeIn(theirs.path()).read(kModuleSetting, "default"), value) << name;

        // Saved over a value written the earlier way, and over itself.
        storeIn(theirs.path()).save(kModuleSetting, value);
        // After the overwrite both files must match byte for byte, so a fresh save and a save over
        // an existing value give the same form.
        EXPECT_EQ(readFile(theirs / "Corvantheline.ini"), readFile(ours / "Corvantheline.ini")) << name;
    }
}

// No expected values are written down: QSettings reading the same file is the measure, even for
// odd escapes and invalid UTF-8. An overlooked entry cannot pass by accident, because the store
// would answer "default" and QSettings an empty string.
TEST(SettingsStore, handWrittenValueReadsAsQSettingsReadsIt)
{
    const char *const lines[] = {
        "ModulePAth=/plain/",
        "ModulePAth = /spaced/  ",
        "ModulePAth=\"/quoted/ \"",
        "ModulePAth=/a/ ; a comment",
        "ModulePAth=\"/a;b/\"",
        "ModulePAth=C:\\Program Files\\Corvantheline\\",
        "ModulePAth=/x\\x41\\101\\q\\n/",
        "ModulePAth=/x\\x41z\\x/",
        "ModulePAth=/continued\\\n/line/",
        "ModulePAth=\"/quote\nover a line/\"",
        "ModulePAth=@@at",
        "ModulePAth=@String(/typed/)",
        "ModulePAth=@ByteArray(/bytes/)",
        "Module%50Ath=/escaped key/",
        "ModulePAth=/trailing backslash\\",
        "ModulePAth=/bad utf8 \xff/",
        "\tModulePAth\t=\t/tabs/\t",
    };
    for (const char *line : lines) {
        TempDir temp;
        // Some entries contain a line break of their own and so cover two lines. The one ending in
        // a backslash makes the final line break part of a continuation that runs into the end of
        // the file.
        writeFile(temp / "Corvantheline.ini", std::string("[Module_Path]\n") + line + "\n");
        EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "default"), companionReads(temp / "Corvantheline.ini"))
            << line;
    }
}

// QSettings takes these as a list of two texts, an invalid value and a size. None is a single
// text, so the caller's default is returned and not a part of the value or its raw spelling.
TEST(SettingsStore, valueThatIsNotOneTextReadsAsTheDefault)
{
    for (const char *line : {"ModulePAth=/a/, /b/", "ModulePAth=@Invalid()", "ModulePAth=@Size(1 2)"}) {
        TempDir temp;
        writeFile(temp / "Corvantheline.ini", std::string("[Module_Path]\n") + line + "\n");
        EXPECT_EQ(storeIn(temp.path()).read(kModuleSetting, "default"), "default") << line;
    }
}

// Two levels are missing, so the save has to create the parent as well as the folder itself.
TEST(SettingsStore, missingFolderIsCreated)
{
    TempDir temp;
    storeIn(temp / "a" / "b").save(kModuleSetting, "/new/");
    EXPECT_EQ(readFile(temp / "a" / "b" / "Corvantheline.ini"), "[Module_Path]\nModulePAth=/new/\n");
}

TEST(SettingsStore, replacedFileKeepsItsModeAndIsNeverHalfWritten)
{
    TempDir temp;
    const fs::path path = temp / "Corvantheline.ini";
    writeFile(path, "[Module_Path]\nModulePAth=/old/\n");
    // Sets mode 0640 explicitly, so that the check is on carrying over a chosen mode and not on
    // whatever a new file happens to get.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    storeIn(temp.path()).save(kModuleSetting, "/new/");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // A different inode shows that a new file took the old one's name. Until the rename both exist
    // side by side, so they cannot share a number; writing into the old file would have kept its
    // inode.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"Corvantheline.ini"});
}

TEST(SettingsStore, fileThatCannotBeReplacedIsLeftAsItWasWithNoTemporaryBehind)
{
    const WithoutPermissionOverride asAnOrdinaryUser;
    if (!asAnOrdinaryUser.active())
        GTEST_SKIP() << "permissions do not apply here";
    TempDir temp;
    const fs::path path = temp / "Corvantheline.ini";
    writeFile(path, "[Module_Path]\nModulePAth=/old/\n");
    // Without write permission on the folder no temporary can be created or renamed there, though
    // the file itself stays writable. A store that fell back to writing in place would succeed
    // here and fail the test.
    fs::permissions(temp.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(storeIn(temp.path()).save(kModuleSetting, "/new/"), platform::facts::Failure);
    // The folder gets its write permission back, without which the file in it could not be deleted
    // later.
    fs::permissions(temp.path(), fs::perms::owner_all);
    EXPECT_EQ(readFile(path), "[Module_Path]\nModulePAth=/old/\n");
    EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"Corvantheline.ini"});
}

TEST(SettingsStore, writeThatFailsHalfWayLeavesTheOldFileAndNoTemporary)
{
    TempDir temp;
    const fs::path path = temp / "Corvantheline.ini";
    writeFile(path, "[Module_Path]\nModulePAth=/old/\n");
    {
        // The limit lives only in this block, so it does not outlast the save. The value alone is
        // 302 characters, 300 and two slashes, and the complete new text is 328 bytes against 31
        // for the old file, so the write must run into the limit of 200.
        const FileSizeLimit limit(200);
        if (!limit.active())
            GTEST_SKIP() << "no file size limit here";
        EXPECT_THROW(storeIn(temp.path()).save(kModuleSetting, "/" + std::string(300, 'x') + "/"),
                     platform::facts::Failure);
    }
    EXPECT_EQ(readFile(path), "[Module_Path]\nModulePAth=/old/\n");
    EXPECT_EQ(namesIn(temp.path()), std::set<std::string>{"Corvantheline.ini"});
}

// Renaming a new file over the link would turn it into a plain file in config and leave the one in
// dotfiles unchanged. The store therefore has to find the target and replace it there, which the
// link check and the contents of the target prove together.
TEST(SettingsStore, linkedFileIsWrittenThroughTheLink)
{
    TempDir temp;
    writeFile(temp / "dotfiles" / "Corvantheline.ini", "[Window]\nx=1\n");
    fs::create_directory(temp / "config");
    fs::create_symlink(temp / "dotfiles" / "Corvantheline.ini", temp / "config" / "Corvantheline.ini");
    storeIn(temp / "config").save(kModuleSetting, "/new/");
    EXPECT_TRUE(fs::is_symlink(temp / "config" / "Corvantheline.ini"));
    EXPECT_EQ(readFile(temp / "dotfiles" / "Corvantheline.ini"), "[Window]\nx=1\n\n[Module_Path]\nModulePAth=/new/\n");
}

} // namespace

#endif
