/*
 * Lists the drives to choose from, each with an id and a label to show. On Windows the drive
 * letters are taken as they come; elsewhere the mounted volumes are filtered, sorted by id and
 * freed of duplicates.
 */
#include "Drives.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace platform {

namespace {

#ifndef Q_OS_WIN
bool isPseudo(const QStorageInfo &volume)
{
    // Matched by the file system type as a whole name, and only for mounts that the path tests
    // below leave undecided.
    static const QSet<QByteArray> kPseudo = {
        "proc",     "sysfs",     "cgroup",  "cgroup2",     "devpts",          "devtmpfs",   "tmpfs",
        "mqueue",   "debugfs",   "tracefs", "securityfs",  "pstore",          "bpf",        "configfs",
        "fusectl",  "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs",        "rpc_pipefs", "nsfs",
        "squashfs", "ramfs",     "overlay", "fuse.portal", "fuse.gvfsd-fuse", "nfsd",       "selinuxfs"};
    const QString root = volume.rootPath();
    // Tested before the types, since the root itself may be an overlay, as in a container.
    if (root == QLatin1String("/"))
        return false;
    for (const char *system : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi", "/var/lib"}) {
        const QString prefix = QString::fromLatin1(system);
        // The added slash keeps /running from counting as /run. Below these folders the path alone
        // decides: /run/user/1000 is left out, while /run/media/ann/stick is kept whatever its
        // type.
        if (root == prefix || root.startsWith(prefix + QLatin1Char('/')))
            return !root.startsWith(QStringLiteral("/run/media/"));
    }
    return kPseudo.contains(volume.fileSystemType());
}
#endif

} // namespace

std::vector<Drive> systemDrives()
{
    std::vector<Drive> all;
#ifdef Q_OS_WIN
    for (const QFileInfo &root : QDir::drives()) {
        const QString letter = root.absoluteFilePath().left(1).toLower();
        const QStorageInfo volume(root.absoluteFilePath());
        QString label = letter + QLatin1Char(':');
        // A named volume reads "c: [Data]"; one that is not ready or has no name stays "c:". The
        // id is the letter and colon in both cases.
        if (volume.isValid() && !volume.name().isEmpty())
            label += QStringLiteral(" [") + volume.name() + QLatin1Char(']');
        all.push_back({(letter + QLatin1Char(':')).toStdString(), label.toStdString()});
    }
#else
    bool haveRoot = false;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || isPseudo(volume))
            continue;
        const QString root = volume.rootPath();
        haveRoot = haveRoot || root == QLatin1String("/");
        const QString name = volume.name().isEmpty() ? QString() : volume.name() + QStringLiteral(" — ");
        all.push_back({root.toStdString(), (name + root).toStdString()});
    }
    // The root can be missing from the mounted volumes or be reported as not valid, and the list
    // must still offer it.
    if (!haveRoot)
        all.push_back({"/", "/"});
    std::sort(all.begin(), all.end(), [](const Drive &a, const Drive &b) { return a.id < b.id; });
    // Erases only neighbours with equal ids, so it relies on the sort just before; a folder
    // mounted over twice is then listed once.
    all.erase(std::unique(all.begin(), all.end(), [](const Drive &a, const Drive &b) { return a.id == b.id; }),
              all.end());
#endif
    return all;
}

} // namespace platform
