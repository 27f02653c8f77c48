#pragma once

#include <QApplication>

#include <memory>

// The application, on the display it opened. When there is no display to
// open, or it cannot be reached, ends the program with status 1, having said
// so in one line on standard error: Qt itself would abort, and advise
// reinstalling the program.
std::unique_ptr<QApplication> openApplication(int &argc, char *argv[]);
