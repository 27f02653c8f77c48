#pragma once

#include <string>

// Where the answer to --help or --version, or the refusal of a command line,
// is told: standard output or standard error. A windowed Windows program
// started from cmd.exe has neither, so there it writes to the console of the
// program that started it, and with no console at all shows the text in a box.
enum class Told { Output, Error };

void tell(Told where, const std::string &text);
