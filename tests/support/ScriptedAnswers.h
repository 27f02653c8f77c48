#pragma once

#include "platform/Services.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ShownBox {
    std::string text;
    int style = 0;
    std::string title;
    std::string details;
    std::map<std::string, std::string> settingsWhenShown;
};

// Message boxes that answer from a script instead of waiting for a click, and
// remember what they showed.
class ScriptedAnswers {
public:
    std::deque<int> answers; // for Yes/No boxes, in order
    std::vector<ShownBox> boxes;

    int answer(ShownBox box)
    {
        const bool question = (box.style & 0xF) == platform::box::YesNo;
        boxes.push_back(std::move(box));
        if (!question)
            return platform::box::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << boxes.back().text;
            return platform::box::No;
        }
        const int given = answers.front();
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
