#include "CopyFiles.h"

#include "HexCodecs.h"
#include "TextLines.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr qsizetype CountsSize = 8;
constexpr qsizetype RecordHeaderSize = 12;
constexpr int AdditionalLines = 5;
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

CopyRead Failed(CopyReadResult result, const QString& fileName, const QString& reason) {
    return {result, {}, FileOutcome::Failure(fileName, reason)};
}

CopyRead Damaged(const QString& fileName, const QString& reason) {
    return Failed(CopyReadResult::FileDamaged, fileName, reason);
}

CopyRead ReadOneBlock(const EepromBlock& block) {
    return {CopyReadResult::ReadOk, {block}, {}};
}

struct WholeFile {
    QByteArray Bytes;
    std::optional<CopyRead> Failure;
};

// The longest a file may be, and why a longer one is refused before it is read.
struct SizeLimit {
    qint64 Bytes = 0;
    QString Why;
};

// Reads a whole file. A missing or empty one fails with emptyResult, and an empty one is
// deleted so that none is left behind; one beyond limit fails before anything is read.
WholeFile ReadWholeFile(const QString& fileName, CopyReadResult emptyResult, const QString& what,
                        const SizeLimit& limit) {
    const QFileInfo info(fileName);
    if (!info.exists())
        return {{}, Failed(emptyResult, fileName, what + QStringLiteral(" does not exist"))};
    if (info.isDir())
        return {{},
                Failed(CopyReadResult::FileUnreadable, fileName,
                       what + QStringLiteral(" is a folder"))};
    if (info.size() == 0) {
        const bool removed = QFile::remove(fileName);
        return {{},
                Failed(emptyResult, fileName,
                       what + (removed ? QStringLiteral(" is empty and has been deleted")
                                       : QStringLiteral(" is empty")))};
    }
    if (info.size() > limit.Bytes)
        return {{},
                Damaged(fileName, QStringLiteral("%1 is %2 bytes long, %3")
                                      .arg(what)
                                      .arg(info.size())
                                      .arg(limit.Why))};
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return {{},
                Failed(CopyReadResult::FileUnreadable, fileName,
                       QStringLiteral("cannot be read: ") + file.errorString())};
    return {std::move(bytes), std::nullopt};
}

SizeLimit TextFileLimit() {
    return {MaxTextFileSize,
            QStringLiteral("more than any text copy file needs (%1 bytes)").arg(MaxTextFileSize)};
}

// Every record at the longest block length: the most an EEPROM file with these counts holds.
// Counts out of range get the limit of any EEPROM file; the parser then names them.
SizeLimit EepromFileLimit(const QString& fileName) {
    constexpr qint64 MostRecordBytes = RecordHeaderSize + MaxBlockLength;
    SizeLimit any{CountsSize + MaxRecords * MostRecordBytes,
                  QStringLiteral("more than any EEPROM file can be")};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return any;
    const QByteArray counts = file.read(CountsSize);
    if (counts.size() < CountsSize)
        return any;
    const qint64 records = qint64(qFromLittleEndian<qint32>(counts.constData())) +
                           qFromLittleEndian<qint32>(counts.constData() + 4);
    if (records < 0 || records > MaxRecords)
        return any;
    return {CountsSize + records * MostRecordBytes,
            QStringLiteral("more than its %1 block records can fill").arg(records)};
}

// Little-endian fields of an EEPROM file, read only after their bytes are known to be there.
class FieldReader {
public:
    explicit FieldReader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype Remaining() const { return m_bytes.size() - m_pos; }
    qint32 Int32() {
        const auto value = qFromLittleEndian<qint32>(m_bytes.data() + m_pos);
        m_pos += 4;
        return value;
    }
    QByteArray Bytes(qsizetype count) {
        QByteArray taken = m_bytes.sliced(m_pos, count).toByteArray();
        m_pos += count;
        return taken;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

// Checks one record's header and takes its data; returns the reason when it cannot.
std::optional<QString> ReadRecord(FieldReader& reader, EepromBlock& block) {
    if (reader.Remaining() < RecordHeaderSize)
        return QStringLiteral("is cut short");
    const qint32 id = reader.Int32();
    const qint32 length = reader.Int32();
    const qint32 version = reader.Int32();
    if (!FitsInt16(id))
        return QStringLiteral("has the block number %1, outside -32768 to 32767").arg(id);
    if (version < 0 || version > 255)
        return QStringLiteral("has the version %1, outside 0 to 255").arg(version);
    if (length < 0)
        return QStringLiteral("has a negative length");
    if (length > MaxBlockLength)
        return QStringLiteral("is longer than %1 bytes").arg(MaxBlockLength);
    if (length > reader.Remaining())
        return QStringLiteral("promises %1 data bytes, but only %2 remain")
            .arg(length)
            .arg(reader.Remaining());
    block = {qint16(id), reader.Bytes(length), quint8(version)};
    return std::nullopt;
}

bool ContainsWord(const QByteArray& line, const char* word) {
    return line.toUpper().contains(word);
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The digits of one hex text line: a tab counts as a space, and spaces do not count.
QByteArray HexDigitsOf(QByteArray line) {
    return StripSpaces(line.replace('\t', ' '));
}

CopyRead ParseHexText(const QByteArray& content, const QString& fileName) {
    const QList<QByteArray> lines = SplitLines(content);
    QByteArray data;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray digits = HexDigitsOf(lines.at(i));
        if (!std::all_of(digits.cbegin(), digits.cend(), IsHexDigit))
            return Damaged(fileName, QStringLiteral("line %1 holds a character that is not a hex "
                                                    "digit, a space or a tab")
                                         .arg(i + 1));
        if (digits.size() % 2 != 0)
            return Damaged(fileName,
                           QStringLiteral("line %1 holds an odd number of hex digits").arg(i + 1));
        data.append(HexToBytes(digits));
        if (data.size() > MaxBlockLength)
            return Damaged(
                fileName,
                QStringLiteral("the hex text holds more than %1 bytes").arg(MaxBlockLength));
    }
    return ReadOneBlock({0, data, 0});
}

void AppendInt32(QByteArray& bytes, qint32 value) {
    char field[4];
    qToLittleEndian(value, field);
    bytes.append(field, sizeof field);
}

QByteArray EepromFileContent(const QList<EepromBlock>& blocks) {
    qint32 upToFirstEEfull = 0;
    for (const EepromBlock& block : blocks)
        upToFirstEEfull += block.BlockId <= FirstEEfullId ? 1 : 0;
    QByteArray bytes;
    AppendInt32(bytes, upToFirstEEfull);
    AppendInt32(bytes, qint32(blocks.size()) - upToFirstEEfull);
    for (const EepromBlock& block : blocks) {
        AppendInt32(bytes, block.BlockId);
        AppendInt32(bytes, qint32(block.Data.size()));
        AppendInt32(bytes, block.BlockVer);
        bytes.append(block.Data);
    }
    return bytes;
}

// A number as the additional file prints it: sign place, digits, a trailing space.
QByteArray PrintedNumber(int value) {
    return (value < 0 ? "-" : " ") + QByteArray::number(qAbs(value)) + ' ';
}

QByteArray AdditionalFileContent(const EepromBlock& block, bool hexText) {
    const QList<QByteArray> lines = {hexText ? "HEX text EEPROM block additional file."
                                             : "Binary EEPROM block additional file.",
                                     "EEPROM BlockId:", PrintedNumber(block.BlockId),
                                     "EEPROM BlockVer:", PrintedNumber(block.BlockVer)};
    return lines.join(LineEnd) + LineEnd;
}

QByteArray BlockDataContent(const EepromBlock& block, bool hexText) {
    if (!hexText)
        return block.Data;
    QByteArray text;
    for (const QByteArray& line : BytesToHexLines(block.Data))
        text.append(line).append(LineEnd);
    return text;
}

FileOutcome WriteFailure(const QSaveFile& file) {
    return FileOutcome::Failure(file.fileName(),
                                QStringLiteral("cannot be written: ") + file.errorString());
}

// Writes the new content beside the file; it replaces the file only on commit().
FileOutcome PrepareSave(QSaveFile& file, const QByteArray& content) {
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return WriteFailure(file);
    return FileOutcome::Success();
}

FileOutcome CommitSave(QSaveFile& file) {
    return file.commit() ? FileOutcome::Success() : WriteFailure(file);
}

// Replaces a file whole: on any failure the old file stays as it was.
FileOutcome SaveWholeFile(const QString& fileName, const QByteArray& content) {
    QSaveFile file(fileName);
    const FileOutcome prepared = PrepareSave(file, content);
    return prepared.Ok() ? CommitSave(file) : prepared;
}

std::optional<QString> BlockTooLong(const EepromBlock& block) {
    if (block.Data.size() > MaxBlockLength)
        return QStringLiteral("block %1 is longer than %2 bytes")
            .arg(block.BlockId)
            .arg(MaxBlockLength);
    return std::nullopt;
}

} // namespace

CopyFormat CopyFormatOf(const QString& fileName) {
    const QString ending = fileName.right(3).toLower();
    if (ending == QLatin1String("eep"))
        return CopyFormat::Eeprom;
    if (ending == QLatin1String("bin"))
        return CopyFormat::BinaryBlock;
    if (ending == QLatin1String("txt"))
        return CopyFormat::HexTextBlock;
    return CopyFormat::Other;
}

QString AdditionalFileName(const QString& dataFileName) {
    return dataFileName.left(qMax(0, dataFileName.size() - 2)) + QStringLiteral("id");
}

CopyRead ParseEepromFile(const QByteArray& content, const QString& fileName) {
    FieldReader reader(content);
    if (reader.Remaining() < CountsSize)
        return Damaged(fileName, QStringLiteral("the file is too short for its two block counts"));
    const qint64 first = reader.Int32();
    const qint64 second = reader.Int32();
    if (first < 0 || second < 0)
        return Damaged(fileName, QStringLiteral("a block count is negative"));
    if (first + second > MaxRecords)
        return Damaged(fileName, QStringLiteral("the counts promise %1 blocks, more than %2")
                                     .arg(first + second)
                                     .arg(MaxRecords));
    const qint64 count = first + second;
    CopyRead read;
    read.Blocks.reserve(qMin(count, reader.Remaining() / RecordHeaderSize));
    for (qint64 k = 1; k <= count; ++k) {
        EepromBlock block;
        if (const auto reason = ReadRecord(reader, block))
            return Damaged(fileName,
                           QStringLiteral("block record %1 of %2 ").arg(k).arg(count) + *reason);
        read.Blocks.append(block);
    }
    if (reader.Remaining() > 0)
        return Damaged(fileName, QStringLiteral("the file goes on after its last block record "
                                                "(%1 more bytes)")
                                     .arg(reader.Remaining()));
    return read;
}

CopyRead ParseAdditionalFile(const QByteArray& content, const QString& fileName) {
    const QList<QByteArray> lines = SplitLines(content);
    const struct {
        int Line;
        const char* Word;
    } tests[] = {{1, "EEPROM"}, {2, "BLOCKID"}, {4, "BLOCKVER"}};
    for (const auto& test : tests) {
        if (test.Line <= lines.size() && !ContainsWord(lines.at(test.Line - 1), test.Word))
            return Failed(
                CopyReadResult::AdditionalFileBad, fileName,
                QStringLiteral("line %1 does not contain %2").arg(test.Line).arg(test.Word));
    }
    if (lines.size() < AdditionalLines)
        return Failed(CopyReadResult::AdditionalFileBad, fileName,
                      QStringLiteral("the additional file has %1 lines, %2 are needed")
                          .arg(lines.size())
                          .arg(AdditionalLines));
    const qint64 id = LenientNumber(lines.at(2));
    const qint64 version = LenientNumber(lines.at(4));
    if (!FitsInt16(id))
        return Damaged(
            fileName,
            QStringLiteral("line 3 holds the block number %1, outside -32768 to 32767").arg(id));
    if (version < 0 || version > 255)
        return Damaged(
            fileName, QStringLiteral("line 5 holds the version %1, outside 0 to 255").arg(version));
    return ReadOneBlock({qint16(id), {}, quint8(version)});
}

CopyRead ParseBlockData(const QByteArray& content, bool hexText, const QString& fileName) {
    if (hexText)
        return ParseHexText(content, fileName);
    if (content.size() > MaxBlockLength)
        return Damaged(
            fileName, QStringLiteral("the block data is longer than %1 bytes").arg(MaxBlockLength));
    return ReadOneBlock({0, content, 0});
}

CopyRead ReadEepromFile(const QString& fileName) {
    const WholeFile file =
        ReadWholeFile(fileName, CopyReadResult::CopyFileEmpty, QStringLiteral("the EEPROM file"),
                      EepromFileLimit(fileName));
    return file.Failure ? *file.Failure : ParseEepromFile(file.Bytes, fileName);
}

CopyRead ReadBlockFile(const QString& dataFileName) {
    const QString additionalName = AdditionalFileName(dataFileName);
    const WholeFile additional =
        ReadWholeFile(additionalName, CopyReadResult::AdditionalFileMissing,
                      QStringLiteral("the additional file"), TextFileLimit());
    if (additional.Failure)
        return *additional.Failure;
    const CopyRead info = ParseAdditionalFile(additional.Bytes, additionalName);
    if (!info.Ok())
        return info;

    const bool hexText = CopyFormatOf(dataFileName) == CopyFormat::HexTextBlock;
    const SizeLimit limit =
        hexText
            ? TextFileLimit()
            : SizeLimit{MaxBlockLength,
                        QStringLiteral("more than a block holds (%1 bytes)").arg(MaxBlockLength)};
    const WholeFile data = ReadWholeFile(dataFileName, CopyReadResult::DataFileEmpty,
                                         QStringLiteral("the block data file"), limit);
    if (data.Failure)
        return *data.Failure;
    CopyRead read = ParseBlockData(data.Bytes, hexText, dataFileName);
    if (read.Ok()) {
        read.Blocks.first().BlockId = info.Blocks.first().BlockId;
        read.Blocks.first().BlockVer = info.Blocks.first().BlockVer;
    }
    return read;
}

FileOutcome WriteEepromFile(const QString& fileName, const QList<EepromBlock>& blocks) {
    if (blocks.size() > MaxRecords)
        return FileOutcome::Failure(fileName,
                                    QStringLiteral("more than %1 blocks").arg(MaxRecords));
    for (const EepromBlock& block : blocks) {
        if (const auto reason = BlockTooLong(block))
            return FileOutcome::Failure(fileName, *reason);
    }
    return SaveWholeFile(fileName, EepromFileContent(blocks));
}

FileOutcome WriteBlockFile(const QString& dataFileName, const EepromBlock& block) {
    if (const auto reason = BlockTooLong(block))
        return FileOutcome::Failure(dataFileName, *reason);
    const bool hexText = CopyFormatOf(dataFileName) == CopyFormat::HexTextBlock;
    // Both files are written before either replaces its old one, so a save that cannot write
    // the additional file leaves the old data file as well.
    QSaveFile data(dataFileName);
    QSaveFile additional(AdditionalFileName(dataFileName));
    FileOutcome step = PrepareSave(data, BlockDataContent(block, hexText));
    if (step.Ok())
        step = PrepareSave(additional, AdditionalFileContent(block, hexText));
    if (!step.Ok())
        return step;
    const FileOutcome committed = CommitSave(data);
    return committed.Ok() ? CommitSave(additional) : committed;
}
