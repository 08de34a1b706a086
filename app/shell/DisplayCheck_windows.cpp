// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: a desktop program always has its session's desktop to draw on.
#include "app/shell/DisplayCheck.h"

bool displayAvailable()
{
    return true;
}
