// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ends the test process when one row of a test function runs longer than its limit, naming
// the row on standard error: a command that hangs fails its row at once, not when the whole
// function or ctest runs out of time. Start it in init(), stop it in cleanup(). The limit is
// DRAVEMOT_ROW_TIME_LIMIT seconds (set by dravemot_add_test), 30 without it.
namespace RowTimeLimit {
void Start();
void Stop();
} // namespace RowTimeLimit
