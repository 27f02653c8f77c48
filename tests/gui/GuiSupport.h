#pragma once

#include "platform/qt/QtServices.h"
#include "support/ScriptedAnswers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

    // When set, each move is followed by this observer instead of the plain
    // progress dialog.
    std::function<std::unique_ptr<platform::CopyObserver>()> makeObserver;

    std::unique_ptr<platform::FileSystemObject> createFileSystemObject() override
    {
        if (!makeObserver)
            return platform::QtServices::createFileSystemObject();
        return std::make_unique<platform::FileSystemObject>(makeObserver());
    }

    int messageBox(const std::string &text, int style, const std::string &title,
                   const std::string &details) override
    {
        return answer({text, style, title, details, {}});
    }
};

} // namespace testing_support
