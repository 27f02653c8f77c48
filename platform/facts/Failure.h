#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform::facts {

// The one error type every control and service operation throws. `what()` is a
// readable sentence; `path` and `reason` carry the file concerned and the
// system's own explanation, when there is one.
class Failure : public std::runtime_error {
public:
    // The texts come in the order they are shown, and each throw names them
    // plainly; a mix-up garbles a message but loses nothing.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
    explicit Failure(const std::string &message, std::string path = {}, std::string reason = {})
        : std::runtime_error(message), path_(std::move(path)), reason_(std::move(reason))
    {
    }

    const std::string &path() const noexcept { return path_; }
    const std::string &reason() const noexcept { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

// The user stopped a long operation. Nothing after the stop was done.
class Cancelled : public Failure {
public:
    using Failure::Failure;
};

// Why a folder could not be shown or listed; the window tells which.
enum class FolderProblem { Missing, NotAFolder, Unreadable };

// A folder that is missing, is something else, or cannot be read.
class FolderFailure : public Failure {
public:
    FolderFailure(FolderProblem problem, const std::string &message, std::string path = {}, std::string reason = {})
        : Failure(message, std::move(path), std::move(reason)), problem_(problem)
    {
    }

    FolderProblem problem() const noexcept { return problem_; }

private:
    FolderProblem problem_;
};

// What went wrong, for the user: the sentence, then on a line of its own
// (CR LF, as in every message) the file concerned and the system's reason.
std::string failureText(const std::exception_ptr &error);

// Builds a Failure from errno (or a std::error_code) for `path`.
Failure systemFailure(const std::string &message, const std::string &path, int error);
Failure systemFailure(const std::string &message, const std::string &path, const std::error_code &error);

} // namespace platform::facts
