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
    if (options >= 0)
        text.replace(0, options, QStringLiteral("Usage: ") + name);
    if (!examples.isEmpty())
        text += QStringLiteral("\nExamples:\n  ") + examples.join(QStringLiteral("\n  ")) + u'\n';
    return text;
}

std::optional<int> ParseCommandArguments(QCommandLineParser& parser, const QString& command,
                                         const QStringList& arguments,
                                         const QStringList& examples) {
    const QCommandLineOption help = HelpOption();
    parser.addOption(help);
    if (!parser.parse(QStringList{ToolName + QLatin1Char(' ') + command} + arguments))
        return FailUsage(command, parser.errorText());
    if (parser.isSet(help)) {
        StandardOutput() << HelpText(parser, command, examples);
        return ExitSuccess;
    }
    return std::nullopt;
}

namespace {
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

void PrintJson(const QJsonObject& document) {
    StandardOutput() << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
    StandardOutput().flush();
}

QString HexText(const QByteArray& data) {
    return QString::fromLatin1(data.toHex().toUpper());
}

std::optional<QList<qint16>> ParseBlockList(const QString& list) {
    QList<qint16> numbers;
    for (const QString& item : list.split(QLatin1Char(','))) {
        bool ok = false;
        const short number = item.trimmed().toShort(&ok);
        if (!ok)
            return std::nullopt;
        numbers.append(number);
    }
    return numbers;
}

std::optional<QList<qint16>> BlockListOption(const QCommandLineParser& parser,
                                             const QCommandLineOption& option,
                                             const QString& command, std::optional<int>& failure) {
    if (!parser.isSet(option))
        return std::nullopt;
    auto numbers = ParseBlockList(parser.value(option));
    if (!numbers)
        failure = FailUsage(command, "--blocks takes block numbers separated by commas, not \"" +
                                         parser.value(option) + '"');
    return numbers;
}

std::optional<QList<EepromBlock>> OpenCopyFiles(const QStringList& fileNames) {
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
                                               const QList<qint16>& numbers) {
    const QSet<qint16> wanted(numbers.cbegin(), numbers.cend());
    QSet<qint16> found;
    QList<EepromBlock> chosen;
    for (const EepromBlock& block : blocks) {
        if (wanted.contains(block.BlockId)) {
            chosen.append(block);
            found.insert(block.BlockId);
        }
    }
    for (const qint16 number : numbers) {
        if (!found.contains(number)) {
            Fail(QStringLiteral("block %1 is not in the opened copies").arg(number));
            return std::nullopt;
        }
    }
    return chosen;
}

std::optional<QList<EepromBlock>> OpenChosenBlocks(const QStringList& fileNames,
                                                   const std::optional<QList<qint16>>& numbers,
                                                   const QString& what) {
    const auto opened = OpenCopyFiles(fileNames);
    if (!opened)
        return std::nullopt;
    if (opened->isEmpty()) {
        Fail(QStringLiteral("the copy files hold no blocks; nothing was ") + what);
        return std::nullopt;
    }
    return numbers ? SelectBlocks(*opened, *numbers) : opened;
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
    if (!listed || !IsBlockFormat(CopyFormatOf(outName)))
        return {outName};
    QStringList names;
    for (const EepromBlock& block : blocks)
        names.append(PerBlockFileName(outName, block.BlockId));
    return names;
}
