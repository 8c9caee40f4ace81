// SPDX-License-Identifier: GPL-3.0-or-later
#include "Commands.h"

// Ties the name typed for a command to its help line and its Run function, so that lookup and help
// can work from one table. The reference returned stays valid until the program's static objects
// are destroyed.
const QList<CliCommand>& AllCommands() {
    // Built once, on the first call, and thread-safe in that; no other static object's start-up
    // order matters to it.
    static const QList<CliCommand> commands = {
        {"list", "Print the blocks of copy files, one line per block", RunListCommand},
        {"convert", "Open copy files and save their blocks to another copy file",
         RunConvertCommand},
        {"info", "Identify the phone on a serial port", RunInfoCommand},
        {"read", "Read the phone's blocks into a copy file", RunReadCommand},
        {"write", "Write blocks from copy files into the phone", RunWriteCommand},
        {"diff", "Compare two sets of copies block by block", RunDiffCommand},
        {"ports", "List the serial ports of this computer", RunPortsCommand},
        {"trace", "Print a trace file decoded, query by query", RunTraceCommand},
        {"backups", "List the backups kept before writes, newest first", RunBackupsCommand},
        {"doctor", "Look for why a serial port does not answer", RunDoctorCommand},
        {"exit", "Let a phone left in service mode leave it", RunExitCommand},
    };
    return commands;
}
