// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h"
#include "FileOutcome.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <utility>

class CopySave;

inline const QString ToolName = QStringLiteral("dravemot-cli");

constexpr int ExitSuccess = 0;
constexpr int ExitLinkFailure = 1;     // the port could not be opened, or a reply failed its checks
constexpr int ExitDifferent = 1;       // diff: the block sets differ
constexpr int ExitFailure = 2;         // bad usage, or a copy file that cannot be read or written
constexpr int ExitNoPhone = 3;         // no boot loader answer within --wait, or no service mode
constexpr int ExitDiffLinkFailure = 4; // diff --port: a link failure, told apart from "differ"
constexpr int ExitProblemFound = 1;    // doctor: a check found a problem
constexpr int ExitSomePortsFailed = 5; // several ports: not every phone succeeded

// The exit statuses of every command, one row each, as the help, the manual page and the
// README list them.
struct ExitStatusRow {
    const char* Status;
    const char* Meaning;
};
extern const QList<ExitStatusRow> ExitStatusRows;
// "Exit status (every command):" and the rows, wrapped for a terminal.
QString ExitStatusText();
// The heading, then each row's name and its meaning wrapped at 80 columns, the meaning
// starting at column indent.
QString RowsText(const QString& heading, const QList<std::pair<QString, QString>>& rows,
                 int indent);

QTextStream& StandardOutput();
QTextStream& StandardError();

// Prints "dravemot-cli: message" on standard error and gives ExitFailure.
int Fail(const QString& message);
// The same, followed by a hint to the command's --help.
int FailUsage(const QString& command, const QString& message);

// Text from a file as a terminal should show it: control characters are written escaped
// ("\t", "\x1B"), so that none can add a column or reach the terminal as a command.
QString Printable(const QString& text);
// "FILE: reason" with the file name printable.
QString PrintableMessage(const FileOutcome& outcome);

// -h, --help: "Show this help and end."
QCommandLineOption HelpOption();
// The help of the tool or a command: the usage line with the program's own name, the
// parser's description, options and arguments, then the examples, one command line each.
QString HelpText(const QCommandLineParser& parser, const QString& command,
                 const QStringList& examples);

// Parses a command's arguments with the options the caller added (plus --help). Gives an
// exit status when the command must end at once: help shown, or bad usage reported.
std::optional<int> ParseCommandArguments(QCommandLineParser& parser, const QString& command,
                                         const QStringList& arguments, const QStringList& examples);

// --wait: whole seconds, not so many that the bound in milliseconds would not fit an int.
std::optional<int> ParseWaitSeconds(const QString& text);

// "dravemot-cli command ARGUMENT...": the command line that gives the command again, as a shell
// takes it back (a word of other than plain characters quoted, control characters escaped),
// without the options named in leftOut, each with its value.
QString CommandLine(const QString& command, const QStringList& arguments,
                    const QStringList& leftOut);

// --json: "Print the result as one JSON document on standard output."
QCommandLineOption JsonOption();
// Prints the document on standard output.
void PrintJson(const QJsonObject& document);
void PrintJsonArray(const QJsonArray& document);
// Block numbers as a JSON array.
QJsonArray NumbersJson(const QList<qint16>& numbers);
// Block data as JSON: upper-case hex digits, "0AFF".
QString HexText(const QByteArray& data);
// The same digits as bytes.
QByteArray UpperHex(const QByteArray& data);

// What --blocks names: block numbers, ranges of numbers, or all.
struct BlockChoice {
    bool All = false;
    QList<qint16> Named;   // in the order given, without repeats; each one must be there
    QSet<qint16> NamedSet; // the same, for look-ups
    QList<std::pair<qint16, qint16>> Ranges; // first <= last; only the numbers that are there
    // Ranges and all select whatever there is of them; a named number is wanted for itself.
    bool HasRanges() const { return All || !Ranges.isEmpty(); }
    bool Contains(qint16 number) const;
};

// "52,5120,-3", "1-4999,5000-5100", "-5--1", "all"; nullopt when an item is not a 16-bit
// decimal number, a range of two with the lower first, or all.
std::optional<BlockChoice> ParseBlockList(const QString& list);

// The --blocks option of a command: "Save only these blocks" and so on, then the forms it takes.
QCommandLineOption BlocksOption(const QString& what);
// The choice given with a --blocks option, or nullopt when it is not set. A list that does not
// parse is reported as bad usage, and its exit status stored in failure.
std::optional<BlockChoice> BlockListOption(const QCommandLineParser& parser,
                                           const QCommandLineOption& option, const QString& command,
                                           std::optional<int>& failure);

// Opens copy files as the window's "Load" does, except that a name of another ending is an
// error (the window's dialog offers only copy files). On failure the message is printed and
// nullopt returned.
std::optional<QList<EepromBlock>> OpenCopyFiles(const QStringList& fileNames);

// The blocks the choice selects, in store order, as if their rows were selected. A named
// number that none of the blocks has, or a choice that selects none, is reported, and nullopt
// returned.
std::optional<QList<EepromBlock>> SelectBlocks(const QList<EepromBlock>& blocks,
                                               const BlockChoice& choice);

// Opens the copy files and takes the chosen blocks, or all of them without a choice. Copies
// that hold no blocks are refused with "the copy files hold no blocks; nothing was " + what.
std::optional<QList<EepromBlock>> OpenChosenBlocks(const QStringList& fileNames,
                                                   const std::optional<BlockChoice>& choice,
                                                   const QString& what);

// Why OUT cannot take the blocks of a full read or of several opened blocks: a .bin or .txt
// file holds one block, so they must be listed; nullopt for an .eep OUT.
std::optional<QString> OneBlockOutput(const QString& outName);

// Creates the files that saving blocks of these numbers to OUT writes (when listed, a pair
// per block for a .bin or .txt OUT), so that an OUT that cannot be written fails before any
// other work. Gives the exit status of a failure, printed; nullopt when all were created.
std::optional<int> CreateOutput(CopySave& save, const QString& outName,
                                const QList<qint16>& numbers, bool listed);
// Saves blocks to OUT, into the files CreateOutput() created, as the window's Save does with
// "Use selected" checked when numbers were listed: all or nothing. Several blocks without a
// list are refused for a .bin or .txt OUT. Gives the exit status; a failure is printed.
int SaveOutput(CopySave& save, const QString& outName, const QList<EepromBlock>& blocks,
               bool listed);
// The copy files SaveOutput() writes the blocks to: OUT, or one block file each.
QStringList SavedFileNames(const QString& outName, const QList<EepromBlock>& blocks, bool listed);
