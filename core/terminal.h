// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — console platform layer: keystrokes without echo, and a terminal that is always
// given back as it was.
#pragma once

// Switches standard input to keystroke-at-a-time, no-echo mode when it is a terminal.
// Does nothing for a pipe or a file. Restored by terminal_restore, at a fatal report,
// at exit, on SIGINT/SIGTERM/SIGQUIT/SIGHUP and while the job is stopped (Ctrl-Z); a job
// that resumes in the foreground gets the no-echo mode back.
void terminal_begin_secret_input();
void terminal_restore();

// Next byte of standard input, or -1 at end of input. Read from the descriptor itself, never
// through stdio, so no buffer is left holding what was typed; every console read of standard
// input goes through here, so none of it is taken ahead into stdio's buffer either.
int terminal_read_byte();

// After a refused entry: when the input is a terminal, reads and drops the rest of the line
// (still without echo), so none of it is left for whatever reads the terminal next, a shell
// included. From a pipe or a file nothing more is read.
void terminal_discard_line();

// Takes secret input from another descriptor (the controlling terminal, or one a script
// names) instead of standard input, read byte by byte so nothing after the line is
// consumed. With editable_lines the terminal keeps its line editing and only echo goes off.
void terminal_use_input (int fd, bool editable_lines);
