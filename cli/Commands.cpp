#include "Commands.h"

const QList<CliCommand>& AllCommands() {
    static const QList<CliCommand> commands = {
        {"list", "Print the blocks of copy files, one line per block", RunListCommand},
        {"convert", "Open copy files and save their blocks to another copy file",
         RunConvertCommand},
        {"diff", "Compare two sets of copies block by block", RunDiffCommand},
    };
    return commands;
}
