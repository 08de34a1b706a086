// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — program entry and console session.
#pragma once

#include "core/quorvel.h"

using desktop_start = int (*) (int argc, char** argv);

// Runs the console session when any argument is "--console" (letter case ignored) and ends
// the process; otherwise returns what start_desktop returns.
int program_entry (int argc, char** argv, desktop_start start_desktop);

int core_main (int argc, char** argv);

char* prompt_line (const char* label);
byte_buffer* read_master_key (const char* label);
void confirm_master_key (generation_request* request);

// Decimal text to integer: leading blanks, an optional sign, then digits; no digits gives 0.
// Saturates instead of overflowing.
int32_t decimal_to_int (const char* text);
