#pragma once

// File systems users keep modules on, mounted through FUSE for one test: a USB
// stick's exFAT or FAT32, an external disk's NTFS (case-blind or not), and a
// network folder through sshfs. Everything is mounted in this process's own
// mount namespace, and every helper process dies with the test, so a test
// killed halfway leaves no mount, daemon or loop device behind.

#include "Faults.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

enum class FuseKind { ExFat, Fat32, Ntfs, NtfsIgnoreCase, Sshfs };

inline const char *fuseKindName(FuseKind kind)
{
    switch (kind) {
    case FuseKind::ExFat:
        return "exFAT";
    case FuseKind::Fat32:
        return "FAT32";
    case FuseKind::Ntfs:
        return "NTFS";
    case FuseKind::NtfsIgnoreCase:
        return "NTFS ignore_case";
    case FuseKind::Sshfs:
        return "sshfs";
    }
    return "?";
}

// Writes 2 to /proc/sys/vm/drop_caches: the kernel forgets the inodes and
// names it does not need, as it does under memory pressure, and a FUSE file
// system that makes its numbers up gives the files new ones.
inline bool dropKernelCaches()
{
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "2", 1) == 1;
    ::close(fd);
    return written;
}

// Why the kernel's caches cannot be dropped here; "" when they can.
inline std::string cachesCannotBeDropped()
{
    if (::access("/proc/sys/vm/drop_caches", W_OK) != 0)
        return "/proc/sys/vm/drop_caches cannot be written here (needs root, and /proc/sys writable)";
    return dropKernelCaches() ? std::string() : "writing /proc/sys/vm/drop_caches failed";
}

// A helper process for the life of a volume (a FUSE daemon, sshd), with its
// output in `log`, ended when the test ends, however it ends. It runs under a
// keeper process of its own, which ends it and outlives it: when the last
// process of a mount namespace exits, the kernel tears down its mounts in
// that process, and a fuseblk daemon doing so waits on itself forever (and
// every `sync` of the machine with it).
class Helper {
public:
    Helper() = default;
    Helper(const std::vector<std::string> &command, const std::filesystem::path &log) : log_(log)
    {
        std::vector<char *> argv;
        argv.reserve(command.size() + 1);
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        sigset_t heard;
        sigemptyset(&heard);
        sigaddset(&heard, SIGTERM);
        sigaddset(&heard, SIGCHLD);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::sigprocmask(SIG_BLOCK, &heard, nullptr);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
            const pid_t helper = ::fork();
            if (helper == 0) {
                ::sigprocmask(SIG_UNBLOCK, &heard, nullptr);
                if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                    ::_exit(127);
                ::execvp(argv[0], argv.data());
                ::_exit(127);
            }
            keep(helper, heard, ::getppid() != parent);
        }
    }
    Helper(Helper &&other) noexcept : pid_(other.pid_), log_(std::move(other.log_)) { other.pid_ = -1; }
    Helper &operator=(Helper &&other) noexcept
    {
        std::swap(pid_, other.pid_);
        std::swap(log_, other.log_);
        return *this;
    }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;
    ~Helper() { stop(std::chrono::milliseconds(0)); }

    bool started() const { return pid_ > 0; }
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Waits up to `grace` for it to end by itself, then ends it.
    void stop(std::chrono::milliseconds grace)
    {
        if (pid_ <= 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        const auto hard = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        while (running() && std::chrono::steady_clock::now() < hard)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // The last lines it wrote.
    std::string output() const
    {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        return all.size() > 600 ? all.substr(all.size() - 600) : all;
    }

private:
    // The keeper: ends with the helper, or, told to end (or its test gone),
    // ends the helper and waits for it to be gone before it goes.
    [[noreturn]] static void keep(pid_t helper, const sigset_t &heard, bool ending)
    {
        int status = 0;
        while (helper > 0 && !ending) {
            siginfo_t info{};
            const int signal = ::sigwaitinfo(&heard, &info);
            if (signal == SIGCHLD && ::waitpid(helper, &status, WNOHANG) == helper)
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
            ending = signal == SIGTERM;
        }
        if (helper <= 0)
            ::_exit(127);
        ::kill(helper, SIGTERM);
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        for (int tries = 0; tries < 30 && ::waitpid(helper, &status, WNOHANG) != helper; ++tries) {
            const timespec tenth{0, 100'000'000};
            ::sigtimedwait(&child, nullptr, &tenth);
        }
        ::kill(helper, SIGKILL);
        ::waitpid(helper, &status, 0);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    std::filesystem::path log_;
};

// Whether `where` is a mount point in this process's namespace.
inline bool mountedAt(const std::filesystem::path &where)
{
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == where.string())
            return true;
    }
    return false;
}

// A loop device on an image file that goes away by itself once nothing holds
// it open (the FUSE daemon, and this object).
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path &image)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            refused_ = "no /dev/loop-control here (loop devices need root)";
            return;
        }
        for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const std::string device = "/dev/loop" + std::to_string(number);
            const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) {
                refused_ = "no device node " + device;
                break;
            }
            const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
            const bool attached = file >= 0 && ::ioctl(fd, LOOP_SET_FD, file) == 0;
            if (file >= 0)
                ::close(file);
            if (!attached) {
                ::close(fd);
                continue; // taken by someone else meanwhile
            }
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            ::ioctl(fd, LOOP_SET_STATUS64, &info);
            fd_ = fd;
            device_ = device;
            refused_.clear();
        }
        ::close(control);
        if (fd_ < 0 && refused_.empty())
            refused_ = "no free loop device";
    }
    ~LoopDevice()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;

    const std::string &device() const { return device_; }
    const std::string &refused() const { return refused_; }

private:
    int fd_ = -1;
    std::string device_;
    std::string refused_;
};

// One volume of `kind`, made afresh in `work` and mounted at work/volume for
// the life of the object. Where it cannot be, refused() says why.
class FuseVolume {
public:
    FuseVolume(FuseKind kind, const std::filesystem::path &work, std::uintmax_t megabytes = 64)
        : kind_(kind), work_(work), mounted_(work / "volume")
    {
        refused_ = mount(megabytes);
        if (!refused_.empty())
            refused_ = std::string(fuseKindName(kind)) + ": " + refused_;
    }
    ~FuseVolume() { unmount(); }
    FuseVolume(const FuseVolume &) = delete;
    FuseVolume &operator=(const FuseVolume &) = delete;

    // Why it could not be mounted; "" when it is.
    const std::string &refused() const { return refused_; }
    const std::filesystem::path &path() const { return mounted_; }
    FuseKind kind() const { return kind_; }

    // Unmounts it now, as a user ejecting the stick would, waiting for the
    // daemon to write everything out.
    void unmount()
    {
        if (mounted_at_) {
            if (::umount2(mounted_.c_str(), 0) != 0)
                ::umount2(mounted_.c_str(), MNT_DETACH);
            mounted_at_ = false;
        }
        daemon_.stop(std::chrono::seconds(10));
        loop_.reset();
        server_.stop(std::chrono::milliseconds(0));
    }

private:
    static bool have(const char *program)
    {
        return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
    }
    static bool quiet(const std::string &command)
    {
        return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string quoted(const std::filesystem::path &path) { return "'" + path.string() + "'"; }

    std::string mount(std::uintmax_t megabytes)
    {
        if (::geteuid() != 0)
            return "mounting needs root";
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return "no /dev/fuse here";
        std::filesystem::create_directories(mounted_);
        if (std::string refused = privateMounts(); !refused.empty())
            return refused;
        if (kind_ == FuseKind::Sshfs)
            return mountSshfs();

        struct Tools {
            const char *make;
            const char *mount;
            const char *packages;
        };
        const Tools tools = kind_ == FuseKind::ExFat ? Tools{"mkfs.exfat", "mount.exfat-fuse", "exfatprogs, exfat-fuse"}
                            : kind_ == FuseKind::Fat32 ? Tools{"mkfs.vfat", "fusefat", "dosfstools, fusefat"}
                            : kind_ == FuseKind::Ntfs  ? Tools{"mkntfs", "ntfs-3g", "ntfs-3g"}
                                                       : Tools{"mkntfs", "lowntfs-3g", "ntfs-3g"};
        if (!have(tools.make) || !have(tools.mount))
            return std::string(tools.make) + " or " + tools.mount + " is missing (" + tools.packages + ")";
        const std::filesystem::path image = work_ / "volume.img";
        const std::string format = kind_ == FuseKind::ExFat   ? "mkfs.exfat " + quoted(image)
                                   : kind_ == FuseKind::Fat32 ? "mkfs.vfat -F 32 " + quoted(image)
                                                              : "mkntfs -F -f -q " + quoted(image);
        if (!quiet("truncate -s " + std::to_string(megabytes) + "M " + quoted(image) + " && " + format))
            return std::string(tools.make) + " failed";
        // A stick is a block device: exfat-fuse takes nothing else, and the
        // others then mount as they would a real one.
        loop_ = std::make_unique<LoopDevice>(image);
        if (!loop_->refused().empty())
            return loop_->refused();
        const std::string &device = loop_->device();
        std::vector<std::string> command;
        switch (kind_) {
        case FuseKind::ExFat: // -d keeps it in the foreground (and talking, to its log)
            command = {"mount.exfat-fuse", "-d", device, mounted_.string()};
            break;
        case FuseKind::Fat32: // rw+ is its read-write mode
            command = {"fusefat", "-f", "-o", "rw+", device, mounted_.string()};
            break;
        case FuseKind::Ntfs:
            command = {"ntfs-3g", "-o", "no_detach", device, mounted_.string()};
            break;
        default:
            command = {"lowntfs-3g", "-o", "no_detach,ignore_case", device, mounted_.string()};
            break;
        }
        daemon_ = Helper(command, work_ / "daemon.log");
        return awaitMount();
    }

    std::string awaitMount()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!mountedAt(mounted_)) {
            if (!daemon_.running())
                return "the FUSE daemon ended without mounting: " + daemon_.output();
            if (std::chrono::steady_clock::now() > deadline)
                return "not mounted within 15 s: " + daemon_.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        mounted_at_ = true;
        return {};
    }

    // A network of this process's own, so the test's sshd is reached by
    // nothing else; where that is refused, 127.0.0.1 of the machine.
    static void ownNetwork()
    {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(s, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
            ::ioctl(s, SIOCSIFFLAGS, &request);
        }
        ::close(s);
    }

    static int freePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(s);
        return port;
    }

    static bool accepts(int port)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(s);
        return connected;
    }

    // sshd on 127.0.0.1 with a host key and a user key made here, and sshfs
    // without use_ino, as a network folder is mounted by default. Nothing of
    // the machine's own ssh configuration is read.
    std::string mountSshfs()
    {
        const char *sshd = "/usr/sbin/sshd";
        if (::access(sshd, X_OK) != 0 || !have("sshfs") || !have("ssh-keygen"))
            return "sshd, sshfs or ssh-keygen is missing (openssh-server, sshfs)";
        ownNetwork();
        const int port = freePort();
        if (port == 0)
            return "no free port on 127.0.0.1";
        const std::filesystem::path keys = work_ / "ssh";
        const std::filesystem::path served = work_ / "served";
        std::filesystem::create_directories(keys);
        std::filesystem::create_directories(served);
        if (!quiet("ssh-keygen -q -t ed25519 -N '' -f " + quoted(keys / "host") +
                   " && ssh-keygen -q -t ed25519 -N '' -f " + quoted(keys / "user") + " && cp " +
                   quoted(keys / "user.pub") + " " + quoted(keys / "authorized_keys")))
            return "ssh-keygen failed";
        // sshd insists on its privilege separation folder.
        std::error_code ignored;
        std::filesystem::create_directories("/run/sshd", ignored);
        std::ofstream(keys / "sshd_config") << "ListenAddress 127.0.0.1\n"
                                            << "Port " << port << "\n"
                                            << "HostKey " << (keys / "host").string() << "\n"
                                            << "AuthorizedKeysFile " << (keys / "authorized_keys").string() << "\n"
                                            << "PermitRootLogin prohibit-password\n"
                                            << "PasswordAuthentication no\n"
                                            << "KbdInteractiveAuthentication no\n"
                                            << "UsePAM no\n"
                                            << "StrictModes no\n"
                                            << "PidFile none\n"
                                            << "Subsystem sftp internal-sftp\n";
        server_ = Helper({sshd, "-D", "-e", "-f", (keys / "sshd_config").string()}, work_ / "sshd.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!accepts(port)) {
            if (!server_.running())
                return "sshd ended: " + server_.output();
            if (std::chrono::steady_clock::now() > deadline)
                return "sshd did not listen within 15 s: " + server_.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        daemon_ = Helper({"sshfs", "-f", "-F", "/dev/null", "-o",
                          "IdentityFile=" + (keys / "user").string() +
                              ",IdentitiesOnly=yes,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                              "BatchMode=yes,ConnectTimeout=10,port=" +
                              std::to_string(port),
                          "root@127.0.0.1:" + served.string(), mounted_.string()},
                         work_ / "daemon.log");
        return awaitMount();
    }

    FuseKind kind_;
    std::filesystem::path work_;
    std::filesystem::path mounted_;
    std::string refused_;
    std::unique_ptr<LoopDevice> loop_;
    Helper server_; // sshd, for sshfs
    Helper daemon_; // the FUSE file system
    bool mounted_at_ = false;
};

} // namespace testing_support
