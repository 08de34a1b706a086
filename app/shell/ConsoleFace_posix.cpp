// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/ConsoleFace.h"

// POSIX hands the program its arguments as the bytes typed: UTF-8 on the systems Quorvel
// runs on.
ProgramArguments::ProgramArguments (int argc, char** argv)
{
    pointers.assign (argv, argv + argc);
    pointers.push_back (nullptr);
}

// A shell starts the desktop in the background itself when asked ("quorvel &").
bool desktopStartedElsewhere()
{
    return false;
}
