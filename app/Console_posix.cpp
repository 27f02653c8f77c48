/*
 * Writes the text to the chosen standard stream and flushes it at once.
 */
#include "Console.h"

#include <cstdio>

void tell(Told where, const std::string &text)
{
    std::FILE *stream = where == Told::Error ? stderr : stdout;
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}
