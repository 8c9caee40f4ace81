// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class LinkError;

// What the window shows of a link failure: the message and, on a line of its own, what was wrong
// (as the command-line tool shows them), then what the user can do next. port: the port the
// command was started on, which the tool that checks it is pointed at. inServiceMode: the
// failure came after the phone had taken the service boot, so it is still in service mode.
QString WindowFailureText(const LinkError& error, const QString& port, bool inServiceMode = false);
