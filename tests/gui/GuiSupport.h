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

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <random>
#endif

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
    std::function<std::unique_ptr<platform::progress::MoveObserver>()> makeObserver;

    std::unique_ptr<platform::progress::MoveObserver> watchMove() override
    {
        if (makeObserver)
            return makeObserver();
        return platform::QtServices::watchMove();
    }
};

#ifdef _WIN32

// A registry key of the current user's for one test, deleted with everything
// in it at the end.
class TempKey {
public:
    TempKey() : path_(L"Software\\path-selector-test-" + std::to_wstring(std::random_device()())) {}
    ~TempKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
    TempKey(const TempKey &) = delete;
    TempKey &operator=(const TempKey &) = delete;

    // As SettingsStore names its folder.
    QString folder() const { return QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromStdWString(path_); }
    std::wstring subkey(const std::wstring &name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// A string value read with the Win32 API, as the companion reads it; nothing
// when it is missing or not a string.
inline std::optional<std::wstring> registryString(const std::wstring &key, const wchar_t *name)
{
    wchar_t buffer[512];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, buffer, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::wstring(buffer);
}

inline void setRegistryString(const std::wstring &key, const wchar_t *name, const std::wstring &value)
{
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

inline bool keyExists(const std::wstring &key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(opened);
    return true;
}

#endif

} // namespace testing_support
