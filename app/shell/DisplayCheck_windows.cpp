// SPDX-License-Identifier: GPL-3.0-or-later
// A Windows session always has its desktop to draw on.
#include "app/shell/DisplayCheck.h"

bool displayAvailable()
{
    return true;
}
