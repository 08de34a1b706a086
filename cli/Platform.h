// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the operating-system calls it needs beyond the core's terminal layer.
#pragma once

/** The controlling terminal, where prompts go so that they never mix with standard
    output or with input a script pipes in. Both descriptors are -1 when the process
    has none (a cron job, a detached session).
*/
struct TerminalChannel
{
    int input = -1;
    int output = -1;

    bool isOpen() const noexcept { return input >= 0 && output >= 0; }
};

TerminalChannel openControllingTerminal();
void closeTerminal (TerminalChannel& terminal);

/** Writes the whole text; false when the descriptor refused it. */
bool writeText (int fd, const char* text);

bool isTerminal (int fd);

/** True when the descriptor is open in this process (it may still refuse reading). */
bool isOpenDescriptor (int fd);

int standardErrorDescriptor();
