// SPDX-License-Identifier: GPL-3.0-or-later
#include "CliSupport.h"

#include "CopyFiles.h"
#include "CopySave.h"
#include "UserCopies.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

// Gives the tool's commands their common ground: argument parsing and help, messages and JSON
// output, the choice of blocks, and the way from opened copy files to saved ones. Failures end in
// Fail() or FailUsage(), which print on the shared standard error stream and give the status to
// exit with; helpers returning an optional status use nullopt for "go on". A --blocks list becomes
// a BlockChoice in ParseBlockList(), which OpenChosenBlocks() applies through SelectBlocks() to
// the opened blocks. CreateOutput() comes before SaveOutput(), with the same CopySave, name and
// listed flag.
const QList<ExitStatusRow> ExitStatusRows = {
    {"0", "success; diff: no block differs; doctor: no problem found"},
    {"1", "the port cannot be opened (also --port auto without a USB adapter), or a phone link "
          "failure: a reply that did not come or failed its checks; write: also a block that did "
          "not read back as written; diff: some blocks differ; doctor: a problem found"},
    {"2", "bad usage, or a file that cannot be read or written (a copy file, a trace, a "
          "backup)"},
    {"3", "no phone answered: no boot loader within --wait, or no service mode (five LinkQuery "
          "tries); exit: no phone in service mode answered"},
    {"4", "diff --port: the port cannot be opened, or a phone link failure; diff keeps 1 for "
          "blocks that differ, so a script can tell the two apart"},
    {"5", "several ports (--port more than once, or --port all): not every phone succeeded; the "
          "closing table and the JSON give each port's own status"},
    {"130", "interrupted by SIGINT (Ctrl+C)"},
    {"143", "interrupted by SIGTERM"},
};

// Wraps greedily: each word goes on the current line if it still fits, otherwise on a new line
// filled with indent spaces. A line longer than indent is taken to hold a word already, which is
// how the first word of a line is told from the others.
QString RowsText(const QString& heading, const QList<std::pair<QString, QString>>& rows,
                 int indent) {
    constexpr int Width = 80;
    QString text = heading + u'\n';
    for (const auto& [name, meaning] : rows) {
        // The negative field width aligns the name to the left. With indent 7, "0" is padded to
        // five characters after the two spaces, so the meaning starts at column 7. A longer name
        // is not cut and pushes its meaning to the right.
        QString line = QStringLiteral("  %1").arg(name, -(indent - 2));
        for (const QString& word : meaning.split(u' ')) {
            // The 1 is the space before the word, so a line of exactly 80 characters is still
            // kept. A word too long for any line stays on the line it starts, because breaking
            // before it would only leave an empty line.
            if (line.size() + 1 + word.size() > Width && line.size() > indent) {
                text += line + u'\n';
                line = QString(indent, u' ');
            } else if (line.size() > indent) {
                line += u' ';
            }
            line += word;
        }
        text += line + u'\n';
    }
    return text;
}

QString ExitStatusText() {
    QList<std::pair<QString, QString>> rows;
    for (const ExitStatusRow& row : ExitStatusRows)
        rows.append({QLatin1String(row.Status), QString::fromUtf8(row.Meaning)});
    // An indent of 7 holds two spaces, a status of up to three digits such as 130, and two more
    // spaces.
    return RowsText(QStringLiteral("Exit status (every command):"), rows, 7);
}

// One buffered stream serves all callers, so their output keeps its order. It is made at the first
// call; text stays in its buffer until a flush, Qt::endl or the end of the program.
QTextStream& StandardOutput() {
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& StandardError() {
    static QTextStream stream(stderr);
    return stream;
}

int Fail(const QString& message) {
    StandardError() << ToolName << ": " << message << Qt::endl;
    return ExitFailure;
}

int FailUsage(const QString& command, const QString& message) {
    Fail(message);
    StandardError() << "Try '" << ToolName << ' ' << command << " --help'." << Qt::endl;
    return ExitFailure;
}

// Escapes only the characters of Unicode's control category, which includes U+0080 to U+009F. Tab,
// newline and carriage return get their short forms, the others two hex digits: the escape
// character 27 becomes \x1B. A backslash already in the text stays single, so the result is for
// reading, not for turning back.
QString Printable(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control)
            shown += c;
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else
            shown += QStringLiteral("\\x") +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return shown;
}

QString PrintableMessage(const FileOutcome& outcome) {
    return FileOutcome::Failure(Printable(outcome.FileName), outcome.Reason).Message();
}

QCommandLineOption HelpOption() {
    return QCommandLineOption({"h", "help"}, "Show this help and end.");
}

QString HelpText(const QCommandLineParser& parser, const QString& command,
                 const QStringList& examples) {
    QString text = parser.helpText();
    // Qt puts the path the program was started by into the usage line.
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    const QString name = command.isEmpty() ? ToolName : ToolName + u' ' + command;
    // Everything before " [options]" is replaced, so for the command read the line begins "Usage:
    // dravemot-cli read [options]". Where Qt wrote no such marker, its text stays unchanged.
    if (options >= 0)
        text.replace(0, options, QStringLiteral("Usage: ") + name);
    if (!command.isEmpty())
        text += u'\n' + ExitStatusText();
    if (!examples.isEmpty())
        text += QStringLiteral("\nExamples:\n  ") + examples.join(QStringLiteral("\n  ")) + u'\n';
    return text;
}

// Adds the help option itself, so the caller must not add one of the same name. Parsing errors are
// looked at first: an unknown option next to --help gives bad usage, not the help. Nullopt means
// that the parser now holds the values and the command can go on.
std::optional<int> ParseCommandArguments(QCommandLineParser& parser, const QString& command,
                                         const QStringList& arguments,
                                         const QStringList& examples) {
    const QCommandLineOption help = HelpOption();
    parser.addOption(help);
    // The parser skips the first item as the program's name, so one has to be put before the real
    // arguments.
    if (!parser.parse(QStringList{ToolName + QLatin1Char(' ') + command} + arguments))
        return FailUsage(command, parser.errorText());
    if (parser.isSet(help)) {
        StandardOutput() << HelpText(parser, command, examples);
        return ExitSuccess;
    }
    return std::nullopt;
}

std::optional<int> ParseWaitSeconds(const QString& text) {
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // 2000000 seconds are 2000000000 ms, just below the int limit of 2147483647. Zero is accepted;
    // empty text fails the conversion.
    if (!ok || seconds < 0 || seconds > 2000000)
        return std::nullopt;
    return seconds;
}

namespace {
// Inside single quotes a shell takes everything literally except the quote itself, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// argument does not match the pattern and becomes '', which keeps it as a word.
QString ShellWord(const QString& argument) {
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z0-9_./:=,+@%-]+$)"));
    if (plain.match(argument).hasMatch())
        return argument;
    return u'\'' + QString(argument).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}
} // namespace

QString CommandLine(const QString& command, const QStringList& arguments,
                    const QStringList& leftOut) {
    QStringList words{ToolName, command};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // With --port in leftOut, "--port COM1" loses both words here and "--port=COM1" its single
        // word below. The names must be given with their dashes, and only options that take a
        // value belong in the list, since the next argument is dropped unseen.
        if (leftOut.contains(argument)) {
            ++i; // and its value
            continue;
        }
        if (std::any_of(leftOut.cbegin(), leftOut.cend(),
                        [&](const QString& option) { return argument.startsWith(option + u'='); }))
            continue;
        words.append(ShellWord(argument));
    }
    return Printable(words.join(u' '));
}

QCommandLineOption JsonOption() {
    return QCommandLineOption("json", "Print the result as one JSON document on standard output.");
}

namespace {
void PrintJsonDocument(const QJsonDocument& document) {
    StandardOutput() << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    StandardOutput().flush();
}
} // namespace

void PrintJson(const QJsonObject& document) {
    PrintJsonDocument(QJsonDocument(document));
}

void PrintJsonArray(const QJsonArray& document) {
    PrintJsonDocument(QJsonDocument(document));
}

QJsonArray NumbersJson(const QList<qint16>& numbers) {
    QJsonArray array;
    for (const qint16 number : numbers)
        array.append(number);
    return array;
}

QString HexText(const QByteArray& data) {
    return QString::fromLatin1(UpperHex(data));
}

// By a table: toHex() and toUpper() take twice as long, which tells on a gigabyte of blocks.
QByteArray UpperHex(const QByteArray& data) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    QByteArray hex(data.size() * 2, Qt::Uninitialized);
    char* out = hex.data();
    // The cast to quint8 is needed where char is signed: the byte 0xAF would otherwise be negative
    // and index before the table. It gives "AF", high half first. The loop writes two digits per
    // byte and so fills the whole uninitialized buffer.
    for (const char byte : data) {
        *out++ = Digits[quint8(byte) >> 4];
        *out++ = Digits[quint8(byte) & 0x0F];
    }
    return hex;
}

bool BlockChoice::Contains(qint16 number) const {
    if (All || NamedSet.contains(number))
        return true;
    return std::any_of(Ranges.cbegin(), Ranges.cend(), [number](const auto& range) {
        return range.first <= number && number <= range.second;
    });
}

std::optional<BlockChoice> ParseBlockList(const QString& list) {
    // A number, or two joined by a dash; a number may have its own minus sign.
    static const QRegularExpression item(QStringLiteral(R"(^(-?\d+)(?:-(-?\d+))?$)"));
    BlockChoice choice;
    for (const QString& text : list.split(QLatin1Char(','))) {
        const QString trimmed = text.trimmed();
        if (trimmed == u"all") {
            // The loop goes on after "all", so later items are still checked, and in "all,52"
            // block 52 is still a named one that must be there.
            choice.All = true;
            continue;
        }
        const QRegularExpressionMatch match = item.match(trimmed);
        bool firstOk = false;
        bool lastOk = true;
        const short first = match.captured(1).toShort(&firstOk);
        const short last = match.hasCaptured(2) ? match.captured(2).toShort(&lastOk) : first;
        // Each item must pass whole: "5-3" fails by its order, 40000 by the 16-bit range, and the
        // empty item in "52,,3" by the pattern. lastOk starts true because a single number has no
        // second part to convert.
        if (!match.hasMatch() || !firstOk || !lastOk || last < first)
            return std::nullopt;
        if (match.hasCaptured(2))
            choice.Ranges.append({first, last});
        else if (!choice.NamedSet.contains(first)) {
            // The list and the set must grow together: SelectBlocks() walks the list for missing
            // numbers, Contains() asks the set.
            choice.Named.append(first);
            choice.NamedSet.insert(first);
        }
    }
    return choice;
}

QCommandLineOption BlocksOption(const QString& what) {
    return QCommandLineOption(
        "blocks",
        what + QStringLiteral(": block numbers and ranges separated by commas (52,5120,-3 or "
                              "1-4999,5000-5100), or all. A number named alone must be there; "
                              "a range takes the blocks there are in it."),
        "LIST");
}

// Nullopt comes back both for an option not given and for a bad list, so the caller has to look at
// failure to tell them apart; it is written only for the bad list. When the option is repeated,
// the last value counts.
std::optional<BlockChoice> BlockListOption(const QCommandLineParser& parser,
                                           const QCommandLineOption& option, const QString& command,
                                           std::optional<int>& failure) {
    if (!parser.isSet(option))
        return std::nullopt;
    auto choice = ParseBlockList(parser.value(option));
    if (!choice)
        failure = FailUsage(command, "--blocks takes block numbers and ranges separated by commas "
                                     "(52,5120 or 1-4999) or all, not \"" +
                                         parser.value(option) + '"');
    return choice;
}

std::optional<QList<EepromBlock>> OpenCopyFiles(const QStringList& fileNames) {
    // All names are checked before any file is opened, so one wrong ending ends the command
    // without reading the others.
    for (const QString& name : fileNames) {
        if (CopyFormatOf(name) == CopyFormat::Other) {
            Fail(PrintableMessage(FileOutcome::Failure(
                name, QStringLiteral("not a copy file name (.eep, .bin or .txt)"))));
            return std::nullopt;
        }
    }
    const OpenOutcome opened = OpenUserCopies(fileNames, {});
    if (!opened.Outcome.Ok()) {
        Fail(PrintableMessage(opened.Outcome));
        return std::nullopt;
    }
    return opened.Blocks;
}

std::optional<QList<EepromBlock>> SelectBlocks(const QList<EepromBlock>& blocks,
                                               const BlockChoice& choice) {
    QSet<qint16> found;
    QList<EepromBlock> chosen;
    for (const EepromBlock& block : blocks) {
        if (choice.Contains(block.BlockId)) {
            chosen.append(block);
            found.insert(block.BlockId);
        }
    }
    // Only named numbers are held to be present. With "1-10,52" and blocks 3 and 60, block 3 is
    // chosen, yet the call fails because 52 is missing. The first missing number in the order
    // given is the one reported.
    for (const qint16 number : choice.Named) {
        if (!found.contains(number)) {
            Fail(QStringLiteral("block %1 is not in the opened copies").arg(number));
            return std::nullopt;
        }
    }
    // Reached only when no number was named, by ranges or "all" that matched nothing.
    if (chosen.isEmpty()) {
        Fail(QStringLiteral("none of the blocks of --blocks is in the opened copies"));
        return std::nullopt;
    }
    return chosen;
}

std::optional<QList<EepromBlock>> OpenChosenBlocks(const QStringList& fileNames,
                                                   const std::optional<BlockChoice>& choice,
                                                   const QString& what) {
    const auto opened = OpenCopyFiles(fileNames);
    if (!opened)
        return std::nullopt;
    // Checked before the choice is applied, so that empty copies get this message and not one
    // about a missing block.
    if (opened->isEmpty()) {
        Fail(QStringLiteral("the copy files hold no blocks; nothing was ") + what);
        return std::nullopt;
    }
    return choice ? SelectBlocks(*opened, *choice) : opened;
}

std::optional<QString> OneBlockOutput(const QString& outName) {
    if (!IsBlockFormat(CopyFormatOf(outName)))
        return std::nullopt;
    return QStringLiteral(
               "a .bin or .txt file holds one block: list the blocks with --blocks "
               "(each is saved to a file of its own, such as %1), or save them all to an "
               ".eep file")
        .arg(Printable(PerBlockFileName(QFileInfo(outName).fileName(), 52)));
}

std::optional<int> CreateOutput(CopySave& save, const QString& outName,
                                const QList<qint16>& numbers, bool listed) {
    const FileOutcome created = save.Create(SaveFileNames(outName, numbers, listed));
    if (created.Ok())
        return std::nullopt;
    return Fail(PrintableMessage(created));
}

int SaveOutput(CopySave& save, const QString& outName, const QList<EepromBlock>& blocks,
               bool listed) {
    // A single block fits a .bin or .txt file even without a list, and listed blocks get a file
    // each, so only several unlisted ones can be refused.
    if (!listed && blocks.size() > 1) {
        if (const auto why = OneBlockOutput(outName))
            return Fail(QStringLiteral("%1: %2 blocks to save, but %3")
                            .arg(Printable(outName))
                            .arg(blocks.size())
                            .arg(*why));
    }
    const FileOutcome saved = SaveUserCopies(save, outName, blocks, listed);
    return saved.Ok() ? ExitSuccess : Fail(PrintableMessage(saved));
}

QStringList SavedFileNames(const QString& outName, const QList<EepromBlock>& blocks, bool listed) {
    // The listed flag decides, not the number of blocks: a single listed block saved to a .bin
    // name also goes to its per-block name, not to OUT itself.
    if (!listed || !IsBlockFormat(CopyFormatOf(outName)))
        return {outName};
    QStringList names;
    for (const EepromBlock& block : blocks)
        names.append(PerBlockFileName(outName, block.BlockId));
    return names;
}
