#pragma once
#include <cstdlib>
#include <optional>

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <functional>
#include <string>

namespace testing_support {

// Takes away root's power to ignore permissions for the life of the object, so
// a file without read permission really cannot be read.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        const unsigned mask = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER);
        reduced[0].effective &= ~mask;
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (active_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

    // Whether permissions now apply (true for an ordinary user too).
    bool active() const { return active_ || ::geteuid() != 0; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// Sets an environment variable for one test, and puts it back.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const std::string &value) : name_(name)
    {
        if (const char *was = std::getenv(name))
            old_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

// Files written by this process may not grow beyond `bytes` while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};

// Gives this process a mount namespace of its own, so nothing it mounts is
// seen outside the test. Returns an empty string on success, else why not.
inline std::string privateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return "unshare(CLONE_NEWNS) refused";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "making mounts private refused";
    return {};
}

// Mounts a small tmpfs on `where`, in a mount namespace of this process's own
// so nothing outside the test sees it. Returns an empty string on success, else
// why it could not.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the benchmark lints it with the program's checks
inline std::string mountSmallVolume(const std::string &where, const std::string &size)
{
    if (std::string refused = privateMounts(); !refused.empty())
        return refused;
    const std::string options = "size=" + size;
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "mounting tmpfs refused";
    return {};
}

// A mount in this process's own namespace (see privateMounts) for the life
// of the object: a tmpfs when `source` is empty, else a bind mount of it.
class ScopedMount {
public:
    ScopedMount(const std::string &source, const std::string &where) : where_(where)
    {
        mounted_ = source.empty() ? ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=1m") == 0
                                  : ::mount(source.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~ScopedMount()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

// What a piece of a test run in a child process gave back.
struct ChildReport {
    bool finished = false; // it returned, rather than being killed (by the alarm)
    std::string text;      // what it returned
};

// Runs `work` in a child process, killed by SIGALRM after `seconds`, so work
// that may hang (or that must run as another user) cannot take the test
// binary with it. The child ends with _exit: nothing of the test runs twice.
inline ChildReport runInChild(const std::function<std::string()> &work, unsigned seconds)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {false, "no child process"};
    }
    if (child == 0) {
        ::close(channel[0]);
        ::alarm(seconds);
        std::string text;
        try {
            text = work();
        } catch (const std::exception &error) {
            text = std::string("exception: ") + error.what();
        }
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t put = ::write(channel[1], text.data() + written, text.size() - written);
            if (put <= 0)
                break;
            written += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildReport report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        report.text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    report.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return report;
}

} // namespace testing_support
