// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program meets the shell that started it. On Windows the program is a console
// program (quorvel.com), so shells wait for its commands and it reads the master key from
// their console; quorvel.exe starts it without a console window for the desktop.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The command line as UTF-8, whatever the system hands the program (on Windows the UTF-16
// command line, not the code page's bytes in argv).
class ProgramArguments
{
public:
    ProgramArguments (int argc, char** argv);

    int count() const { return (int) pointers.size() - 1; }
    char** values() const { return const_cast<char**> (pointers.data()); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// For the desktop: true when it now runs in another process and this one should end (the
// program was typed in a shell whose console it shares); otherwise the console is let go
// and the desktop runs here.
bool desktopStartedElsewhere();
