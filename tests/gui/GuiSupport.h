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

// Processes events, deferred deletes too, until `done` holds or the time is up.
inline bool waitFor(const std::function<bool()> &done, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

// Processes every event posted so far: a queued call runs after all that was
// queued before it. What those events would have done is then done.
inline void processPostedEvents()
{
    bool reached = false;
    const auto reach = [&reached] { reached = true; };
    QMetaObject::invokeMethod(qApp, reach, Qt::QueuedConnection);
    EXPECT_TRUE(waitFor([&reached] { return reached; }));
}

// A widget test: it must leave no top-level window behind.
class WidgetTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        const bool none = waitFor([] { return QApplication::topLevelWidgets().isEmpty(); });
        QStringList left;
        for (const QWidget *widget : QApplication::topLevelWidgets())
            left << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        EXPECT_TRUE(none) << "left behind: " << left.join(QStringLiteral(", ")).toStdString();
    }
};

// The real run-time services with scripted message boxes.
class ScriptedServices : public platform::QtServices, public ScriptedAnswers {
public:
    using platform::QtServices::QtServices;

    platform::Answer messageBox(const std::string &text, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        return answer({text, style, title, details, {}});
    }

    // When set, a move reports its progress here instead of to the dialog.
    std::function<std::unique_ptr<platform::CopyObserver>()> makeObserver;

    std::unique_ptr<platform::FileSystemObject> createFileSystemObject() override
    {
        if (makeObserver)
            return std::make_unique<platform::FileSystemObject>(makeObserver());
        return platform::QtServices::createFileSystemObject();
    }
};

} // namespace testing_support
