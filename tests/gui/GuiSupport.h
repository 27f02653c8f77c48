#pragma once

#include "platform/qt/QtServices.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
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

struct Shown {
    std::string text;
    int style;
    std::string title;
    std::string details;
};

// The real run-time services with message boxes that answer from a script
// instead of waiting for a click.
class ScriptedServices : public platform::QtServices {
public:
    using platform::QtServices::QtServices;

    std::deque<int> answers;
    std::vector<Shown> shown;
    std::function<void()> whileShown;

    int messageBox(const std::string &text, int style, const std::string &title,
                   const std::string &details) override
    {
        shown.push_back({text, style, title, details});
        if (whileShown)
            whileShown();
        if ((style & 0xF) != platform::box::YesNo)
            return platform::box::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return platform::box::No;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> all;
        for (const Shown &box : shown)
            all.push_back(box.title);
        return all;
    }
};

} // namespace testing_support
