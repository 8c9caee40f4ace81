// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class LinkError;

// What the window shows of a link failure, one whole sentence a line: the link's message as the
// program has always worded it ("Error №5 (BlockInfoQuery)..."), then what was wrong in plain
// words, then what the user can do next. port: the port the command was started on, which the
// tool that checks it is pointed at. inServiceMode: the failure came after the phone had taken
// the service boot, so it is still in service mode.
QString WindowFailureText(const LinkError& error, const QString& port, bool inServiceMode = false);
// The second of those lines: what was wrong, without the names of the queries, and how often
// the request was sent when more than once.
QString PlainReasonText(const LinkError& error);
