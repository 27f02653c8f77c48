#include "SettingsStore.h"

#include "IniFile.h"

#include "platform/facts/Failure.h"

#include <QDir>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char *kNotSaved = "The module folder setting could not be saved";
// How long a save waits for another program that is writing the file through QSettings.
constexpr int kFileLockWaitMs = 5000;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

facts::Failure leftAsItWas(const std::string &file, const std::string &why)
{
    return facts::Failure(kNotSaved, file, why + "; the file was left as it was");
}

std::string reasonOf(int error)
{
    return std::strerror(error);
}

// Why `bytes` are not a settings file we may rewrite, or nothing when they are:
// text that is not UTF-8 or holds control characters is someone else's.
std::string whyNotText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    const bool control = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
               c != QLatin1Char('\r');
    });
    if (utf8.hasError() || control)
        return "the settings file is damaged (it holds bytes that are not text)";
    return {};
}

// The file a symbolic link at `location` leads to: settings kept elsewhere
// and linked in stay where they are.
std::string linkedFile(const std::string &location)
{
    fs::path file(location);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(file, error))
            break;
        const fs::path target = fs::read_symlink(file, error);
        if (error)
            break;
        file = file.parent_path() / target;
    }
    return file.string();
}

// Why an item of this mode, not a regular file, is not read.
std::string notASettingsFile(mode_t mode)
{
    const char *kind = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : nullptr;
    return kind == nullptr ? "it is not a settings file" : "it is " + std::string(kind) + ", not a settings file";
}

struct CurrentFile {
    bool exists = false;
    struct stat facts {};
    QByteArray bytes;
    int error = 0;        // why it could not be read
    std::string notAFile; // what is there instead of a file, which was not read
};

// The settings file as it is now. It is looked at before it is opened, and
// opened without waiting: open() of a named pipe waits for a writer, and a
// device or a pipe may never end a read. Only a regular file is read.
CurrentFile readCurrent(const std::string &file)
{
    CurrentFile current;
    struct stat before {};
    if (::stat(file.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        current.exists = true;
        current.notAFile = notASettingsFile(before.st_mode);
        return current;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        current.error = errno;
        current.exists = errno != ENOENT;
        if (::stat(file.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) // replaced since the look
            current.notAFile = notASettingsFile(before.st_mode);
        return current;
    }
    current.exists = true;
    int error = ::fstat(fd, &current.facts) == 0 ? 0 : errno;
    if (error == 0 && !S_ISREG(current.facts.st_mode)) {
        ::close(fd);
        current.notAFile = notASettingsFile(current.facts.st_mode);
        return current;
    }
    char buffer[65536];
    for (ssize_t got = 0; error == 0 && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR)
            error = errno;
        else if (got > 0)
            current.bytes.append(buffer, static_cast<qsizetype>(got));
    }
    ::close(fd);
    current.error = error;
    return current;
}

// The file as it is now, for a save: anything but a file that was read
// whole, or none at all, stops the save.
CurrentFile readForSave(const std::string &file)
{
    CurrentFile current = readCurrent(file);
    if (!current.notAFile.empty())
        throw leftAsItWas(file, current.notAFile);
    if (current.error == ENOENT)
        return current;
    if (current.error != 0)
        throw leftAsItWas(file, "the settings file cannot be read (" + reasonOf(current.error) + ")");
    return current;
}

// A file of its own beside `file`, created for writing, never an existing one.
int createBeside(const std::string &file, mode_t mode, std::string &name)
{
    const fs::path target(file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (target.parent_path() / ("." + target.filename().string() + "." +
                                        std::to_string(QRandomGenerator::global()->generate()) + ".new"))
                   .string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Puts `bytes` in place of `file` at once: written to a new file beside it,
// given the old file's mode and owner, flushed to disk, then renamed over it.
// On any failure the new file goes and the old one is untouched.
void replaceFile(const std::string &file, const QByteArray &bytes, const CurrentFile &current)
{
    std::string temporary;
    const int fd = createBeside(file, current.exists ? S_IRUSR | S_IWUSR : 0666, temporary);
    if (fd < 0)
        throw leftAsItWas(file, "the settings file cannot be written (" + reasonOf(errno) + ")");
    int error = 0;
    for (qsizetype written = 0; error == 0 && written < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (put < 0 && errno != EINTR)
            error = errno;
        else if (put > 0)
            written += put;
    }
    if (error == 0 && current.exists) {
        // The old owner and group where we may give the file away; otherwise it becomes ours.
        [[maybe_unused]] const bool owned = ::fchown(fd, current.facts.st_uid, current.facts.st_gid) == 0 ||
                                            ::fchown(fd, static_cast<uid_t>(-1), current.facts.st_gid) == 0;
        if (::fchmod(fd, current.facts.st_mode & 07777) != 0)
            error = errno;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw leftAsItWas(file, "the settings file cannot be written (" + reasonOf(error) + ")");
    }
    // The rename is done: a folder that cannot be flushed changes nothing now.
    const int folder = ::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace

QString SettingsStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString SettingsStore::location(const std::string &application) const
{
    return folder_ + QLatin1Char('/') + q(application) + QStringLiteral(".ini");
}

std::string SettingsStore::read(const SettingKey &setting, const std::string &defaultValue) const
{
    const std::string file = location(setting.application).toStdString();
    const CurrentFile current = readCurrent(file);
    if (!current.notAFile.empty())
        throw facts::Failure("The module folder setting could not be read", file, current.notAFile);
    if (current.error != 0)
        return defaultValue;
    const std::optional<QString> value = ini::value(current.bytes, {q(setting.section), q(setting.key)});
    return value ? value->toStdString() : defaultValue;
}

void SettingsStore::save(const SettingKey &setting, const std::string &value) const
{
    const QString where = location(setting.application);
    if (!QDir().mkpath(folder_))
        throw facts::Failure(kNotSaved, where.toStdString(), "its folder cannot be created");
    // The lock QSettings takes for this file, so that no program writing it
    // that way interleaves with us.
    QLockFile lock(where + QStringLiteral(".lock"));
    if (!lock.tryLock(kFileLockWaitMs))
        throw leftAsItWas(where.toStdString(), lock.error() == QLockFile::LockFailedError
                                                   ? "the settings file is being written by another program"
                                                   : "the settings file cannot be written");
    const std::string file = linkedFile(where.toStdString());
    const CurrentFile current = readForSave(file);
    if (const std::string why = whyNotText(current.bytes); !why.empty())
        throw leftAsItWas(file, why);
    const ini::Address address{q(setting.section), q(setting.key)};
    const QByteArray updated = ini::withValue(current.bytes, address, q(value));
    if (ini::value(updated, address) != q(value))
        throw leftAsItWas(file, "the settings file is damaged (an open quote or line continuation runs to its end)");
    replaceFile(file, updated, current);
}

} // namespace platform
