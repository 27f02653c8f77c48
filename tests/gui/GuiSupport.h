#pragma once

#include "platform/qt/QtServices.h"
#include "support/ScriptedAnswers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Processes events until `done` holds or the time is up.
inline bool waitFor(const std::function<bool()> &done, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The real run-time services with scripted message boxes.
class ScriptedServices : public platform::QtServices, public ScriptedAnswers {
public:
    using platform::QtServices::QtServices;

    platform::Answer messageBox(const std::string &text, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        return answer({text, style, title, details, {}});
    }
};

} // namespace testing_support
