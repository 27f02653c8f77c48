#include "MoveLockFile.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// A real folder, not a link, of this user's alone.
bool isOwnPrivateFolder(QByteArray path)
{
    // "link/" would lead through the link.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat facts {};
    return ::lstat(path.constData(), &facts) == 0 && S_ISDIR(facts.st_mode) && facts.st_uid == ::geteuid() &&
           (facts.st_mode & 07777) == 0700;
}

// Makes `folder` with mode 0700 when it is missing; false when it is
// neither there nor made.
bool makePrivateFolder(const QByteArray &folder)
{
    if (::mkdir(folder.constData(), 0700) == 0)
        return ::chmod(folder.constData(), 0700) == 0; // exact, whatever the umask: it is ours and new
    return errno == EEXIST;
}

// The user's home: $HOME when it is an absolute path, else the user
// database's.
QByteArray homeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return QByteArray(found->pw_dir);
}

// The user's cache folder, as the XDG base directories have it.
QByteArray cacheFolder()
{
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.startsWith('/'))
        return cache;
    const QByteArray home = homeFolder();
    return home.isEmpty() ? QByteArray() : home + "/.cache";
}

// The program's own folder in the user's cache folder, made when missing.
QByteArray ownFolder()
{
    const QByteArray cache = cacheFolder();
    if (cache.isEmpty())
        return {};
    // A missing cache folder is made 0700, as the XDG base directories ask.
    if (!makePrivateFolder(cache))
        return {};
    const QByteArray folder = cache + "/path-selector";
    if (!makePrivateFolder(folder))
        return {};
    // A folder of ours restored from a backup, say, may have lost its mode:
    // it is ours, so it is made private again, through the folder itself.
    if (!isOwnPrivateFolder(folder)) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat facts {};
        if (fd >= 0 && ::fstat(fd, &facts) == 0 && facts.st_uid == ::geteuid())
            ::fchmod(fd, 0700);
        if (fd >= 0)
            ::close(fd);
    }
    return isOwnPrivateFolder(folder) ? folder : QByteArray();
}

} // namespace

QString userLockFolder()
{
    // Qt's run-time location takes a relative path as it is and falls back to
    // a folder of /tmp, which another user may have made first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isOwnPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    return QFile::decodeName(ownFolder());
}

} // namespace platform
