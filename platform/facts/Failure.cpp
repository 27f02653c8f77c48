/*
 * Turns a stored exception into text by rethrowing it to learn its type, and turns system error
 * codes into Failures whose reason is the code's own message, the errno form passing through the
 * error_code one.
 */
#include "Failure.h"

#include <system_error>

namespace platform::facts {

std::string failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure &failure) {
        // Failure is caught before std::exception, its base; in the other order the path and
        // reason would be lost.
        std::string text = failure.what();
        if (!failure.path().empty() || !failure.reason().empty()) {
            text += "\r\n";
            text += failure.path();
            if (!failure.path().empty() && !failure.reason().empty())
                text += ": ";
            text += failure.reason();
        }
        return text;
    } catch (const std::exception &other) {
        return other.what();
    } catch (...) {
        return "An unexpected error occurred";
    }
}

Failure systemFailure(const std::string &message, const std::string &path, int error)
{
    return systemFailure(message, path, std::error_code(error, std::generic_category()));
}

Failure systemFailure(const std::string &message, const std::string &path, const std::error_code &error)
{
    return Failure(message, path, error.message());
}

} // namespace platform::facts
