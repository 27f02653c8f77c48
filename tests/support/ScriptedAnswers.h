#pragma once

#include "platform/Services.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace platform {

inline const char *nameOf(Icon icon)
{
    switch (icon) {
    case Icon::None:
        return "no icon";
    case Icon::Information:
        return "information";
    case Icon::Question:
        return "question";
    case Icon::Critical:
        return "critical";
    }
    return "?";
}

inline const char *nameOf(Answer answer)
{
    switch (answer) {
    case Answer::Ok:
        return "OK";
    case Answer::Yes:
        return "Yes";
    case Answer::No:
        return "No";
    }
    return "?";
}

inline void PrintTo(Answer answer, std::ostream *out)
{
    *out << nameOf(answer);
}

inline void PrintTo(const BoxStyle &style, std::ostream *out)
{
    *out << "{" << nameOf(style.icon) << ", " << (style.buttons == Buttons::YesNo ? "Yes/No" : "OK") << ", default "
         << nameOf(style.defaultButton) << "}";
}

} // namespace platform

namespace testing_support {

struct ShownBox {
    std::string text;
    platform::BoxStyle style;
    std::string title;
    std::string details;
    std::map<platform::SettingKey, std::string> settingsWhenShown;
};

// Message boxes that answer from a script instead of waiting for a click, and
// remember what they showed.
class ScriptedAnswers {
public:
    std::deque<platform::Answer> answers; // for Yes/No boxes, in order
    std::vector<ShownBox> boxes;
    // Runs while each box is up, as a person or assistive technology acting on
    // the windows behind it would.
    std::function<void(const ShownBox &)> whileShown;

    platform::Answer answer(ShownBox box)
    {
        const bool question = box.style.buttons == platform::Buttons::YesNo;
        boxes.push_back(std::move(box));
        if (whileShown)
            whileShown(ShownBox(boxes.back())); // a copy: it may show more boxes
        if (!question)
            return platform::Answer::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << boxes.back().text;
            return platform::Answer::No;
        }
        const platform::Answer given = answers.front();
        answers.pop_front();
        return given;
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> all;
        for (const ShownBox &box : boxes)
            all.push_back(box.title);
        return all;
    }
};

} // namespace testing_support
