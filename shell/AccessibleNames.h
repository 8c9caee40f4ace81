// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What screen readers are told of the window's fitted labels and drop-down lists: a label's name
// is its text (an empty label's is empty, never the title of the frame around it), and a
// drop-down list's name is the one the window gave it ("Port"), its value the entry chosen.
// Qt on Linux names a drop-down list by its entry, and an empty label by its frame.
void InstallAccessibleNames();
