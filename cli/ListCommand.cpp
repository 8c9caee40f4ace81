// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockDescriptions.h"
#include "CliSupport.h"
#include "Commands.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString BlockLine(const EepromBlock& block, const BlockDescriptions& descriptions, bool withData) {
    QStringList columns = {QString::number(block.BlockId), AreaText(block.BlockId),
                           QString::number(block.BlockVer), QString::number(block.Data.size()),
                           Printable(descriptions.LookupDescription(block.BlockId))};
    if (withData)
        columns.append(HexText(block.Data));
    return columns.join(QLatin1Char('\t'));
}

// The data is left empty: the largest blocks' hex goes in on its own, as bytes.
QJsonObject BlockJson(const EepromBlock& block, const BlockDescriptions& descriptions) {
    return {{"block_id", block.BlockId},
            {"type", AreaText(block.BlockId)},
            {"version", block.BlockVer},
            {"length", int(block.Data.size())},
            {"description", descriptions.LookupDescription(block.BlockId)},
            {"data", QString()}};
}

// {"blocks": [...]} as PrintJson() lays it out, one block at a time and with no copy of the
// data but its hex: the whole document of the largest copy would take many times the memory
// of its blocks.
void PrintBlocksJson(const QList<EepromBlock>& blocks, const BlockDescriptions& descriptions) {
    if (blocks.isEmpty()) {
        PrintJson({{"blocks", QJsonArray()}});
        return;
    }
    QTextStream& stream = StandardOutput();
    stream.flush();
    QIODevice& out = *stream.device();
    out.write("{\n    \"blocks\": [");
    // Only a key can be followed by an unescaped quote, so this is the data's place.
    static const QByteArray emptyData = "\"data\": \"\"";
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const EepromBlock& block = blocks.at(index);
        QByteArray object =
            QJsonDocument(BlockJson(block, descriptions)).toJson(QJsonDocument::Indented).trimmed();
        // Two levels in, as an item of the array.
        object.replace('\n', "\n        ");
        object.replace(emptyData, "\"data\": \"" + UpperHex(block.Data) + '"');
        out.write("\n        ");
        out.write(object);
        if (index + 1 < blocks.size())
            out.write(",");
    }
    out.write("\n    ]\n}\n");
}

} // namespace

int RunListCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Opens copy files as the window's Load does (later files win, sorted by number)\n"
        "and prints one line per block: number, type, version, length and description,\n"
        "separated by tabs. Descriptions come from eeprom.dsc in the working directory;\n"
        "control characters in them are shown escaped (\\t, \\x1B). A name that does not\n"
        "end in .eep, .bin or .txt is an error. With --json every block comes with its data.");
    parser.addPositionalArgument("FILE", "A copy file (.eep, .bin or .txt).", "FILE...");
    const QCommandLineOption data("data", "Add a sixth column: the data as hex digits.");
    const QCommandLineOption json = JsonOption();
    parser.addOptions({data, json});
    if (const auto exitStatus = ParseCommandArguments(
            parser, "list", arguments,
            {"dravemot-cli list backup.eep", "dravemot-cli list --data backup.eep block_52.txt",
             "dravemot-cli list --json backup.eep"}))
        return *exitStatus;
    if (parser.positionalArguments().isEmpty())
        return FailUsage("list", "no copy file given");

    const auto blocks = OpenCopyFiles(parser.positionalArguments());
    if (!blocks)
        return ExitFailure;
    const BlockDescriptions descriptions = LoadBlockDescriptions();
    if (parser.isSet(json)) {
        PrintBlocksJson(*blocks, descriptions);
        return ExitSuccess;
    }
    for (const EepromBlock& block : *blocks)
        StandardOutput() << BlockLine(block, descriptions, parser.isSet(data)) << '\n';
    return ExitSuccess;
}
