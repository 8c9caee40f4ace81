#include "CliSupport.h"

#include "CopyFiles.h"
#include "UserCopies.h"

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

namespace {

// Qt puts the program's path into the usage line; a command shows its own name there.
QString CommandHelpText(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
    if (options >= 0)
        text.replace(0, options, QStringLiteral("Usage: %1 %2").arg(ToolName, command));
    return text;
}

} // namespace

std::optional<int> ParseCommandArguments(QCommandLineParser& parser, const QString& command,
                                         const QStringList& arguments) {
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(QStringList{ToolName + QLatin1Char(' ') + command} + arguments))
        return FailUsage(command, parser.errorText());
    if (parser.isSet(help)) {
        StandardOutput() << CommandHelpText(parser, command);
        return ExitSuccess;
    }
    return std::nullopt;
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
        if (CopyFormatOf(name) == CopyFormat::Other)
            StandardError() << ToolName << ": skipping " << name
                            << ": not a copy file name (.eep, .bin or .txt)" << Qt::endl;
    }
    const OpenOutcome opened = OpenUserCopies(fileNames, {});
    if (!opened.Outcome.Ok()) {
        Fail(opened.Outcome.Message());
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
