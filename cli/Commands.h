// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringList>

// One subcommand of dravemot-cli. To add one: write its Run function in a file of its own,
// declare it below, add a row to AllCommands() in Commands.cpp and the file to CMakeLists.txt.
struct CliCommand {
    const char* Name;
    const char* Summary; // one line for the tool's --help
    // Takes the arguments after the command's name; returns the exit status.
    int (*Run)(const QStringList& arguments);
};

const QList<CliCommand>& AllCommands();

int RunListCommand(const QStringList& arguments);
int RunConvertCommand(const QStringList& arguments);
int RunInfoCommand(const QStringList& arguments);
int RunReadCommand(const QStringList& arguments);
int RunWriteCommand(const QStringList& arguments);
int RunDiffCommand(const QStringList& arguments);
int RunPortsCommand(const QStringList& arguments);
int RunTraceCommand(const QStringList& arguments);
int RunBackupsCommand(const QStringList& arguments);
int RunDoctorCommand(const QStringList& arguments);
int RunExitCommand(const QStringList& arguments);
