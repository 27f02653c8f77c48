/*
 * Joins a failure's message, path and reason into one text, and builds failures from system
 * errors, with the numeric form handed on to the error-code form.
 */
#include "Failure.h"

#include <system_error>

namespace platform {

std::string Failure::details() const
{
    std::string text = what();
    // With path and reason both empty, the message stands alone, without a newline.
    if (!path_.empty() || !reason_.empty()) {
        text += '\n';
        text += path_;
        if (!path_.empty() && !reason_.empty())
            text += ": ";
        text += reason_;
    }
    return text;
}

Failure systemFailure(const std::string &message, const std::string &path, int error)
{
    return systemFailure(message, path, std::error_code(error, std::generic_category()));
}

Failure systemFailure(const std::string &message, const std::string &path, const std::error_code &error)
{
    return Failure(message, path, error.message());
}

} // namespace platform
