// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyFiles.h"

#include "CopySave.h"
#include "HexCodecs.h"
#include "TextLines.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <utility>

namespace {

// Turns copy files into blocks and blocks into copy files. Reading checks the path, then the size,
// then parses the bytes, and ends in a CopyRead that holds either blocks or one failure with its
// reason. A block file takes its number and version from the additional file and its data from the
// data file. Writing runs the other way: the blocks are checked against the limits, laid out as
// pieces of content, and handed to a CopySave, which must create its files before they are written
// and committed. The writers' field order and line order must stay in step with what the parsers
// expect.
constexpr qsizetype CountsSize = 8;
constexpr qsizetype RecordHeaderSize = 12;
constexpr int AdditionalLines = 5;
const QByteArray LineEnd = QByteArrayLiteral("\r\n");

// Blocks stays empty in a failure, so the records read before a damaged one do not reach the
// caller.
CopyRead Failed(CopyReadResult result, const QString& fileName, const QString& reason) {
    return {result, {}, FileOutcome::Failure(fileName, reason)};
}

CopyRead Damaged(const QString& fileName, const QString& reason) {
    return Failed(CopyReadResult::FileDamaged, fileName, reason);
}

CopyRead ReadOneBlock(const EepromBlock& block) {
    return {CopyReadResult::ReadOk, {block}, {}};
}

// What a reader does with a file of length 0.
enum class EmptyFile { FailsAndIsDeleted, IsEmptyContent };

// The checks before a copy file is opened: it exists and is a regular file, and, when empty
// files fail, it is not empty (an empty one is deleted so that none is left behind).
std::optional<CopyRead> RefuseBeforeOpening(const QString& fileName, CopyReadResult missingResult,
                                            const QString& what, EmptyFile empty) {
    const QFileInfo info(fileName);
    // Tested first so that a missing file gets missingResult instead of the more general
    // FileUnreadable.
    if (!info.exists())
        return Failed(missingResult, fileName, what + QStringLiteral(" does not exist"));
    if (const auto reason = NotARegularFile(fileName))
        return Failed(CopyReadResult::FileUnreadable, fileName, what + QLatin1Char(' ') + *reason);
    // The size counts only after the path has passed NotARegularFile; a folder or device that
    // reports size 0 must not reach the removal. Whether the removal works changes just the
    // wording, not the result.
    if (info.size() == 0 && empty == EmptyFile::FailsAndIsDeleted) {
        const bool removed = QFile::remove(fileName);
        return Failed(missingResult, fileName,
                      what + (removed ? QStringLiteral(" is empty and has been deleted")
                                      : QStringLiteral(" is empty")));
    }
    return std::nullopt;
}

CopyRead Unreadable(const QFile& file) {
    return Failed(CopyReadResult::FileUnreadable, file.fileName(),
                  QStringLiteral("cannot be read: ") + file.errorString());
}

// Callers must test Failure before they use Bytes: empty Bytes without a Failure is the valid
// content of an empty file.
struct WholeFile {
    QByteArray Bytes;
    std::optional<CopyRead> Failure;
};

// The longest a file may be, and why a longer one is refused before it is read.
struct SizeLimit {
    qint64 Bytes = 0;
    QString Why;
};

// Reads a whole small file; one beyond limit fails before anything is read.
WholeFile ReadWholeFile(const QString& fileName, CopyReadResult missingResult, const QString& what,
                        const SizeLimit& limit, EmptyFile empty) {
    if (auto refused = RefuseBeforeOpening(fileName, missingResult, what, empty))
        return {{}, std::move(refused)};
    const qint64 size = QFileInfo(fileName).size();
    // A file of exactly limit.Bytes passes; one byte more is refused.
    if (size > limit.Bytes)
        return {
            {},
            Damaged(fileName,
                    QStringLiteral("%1 is %2 bytes long, %3").arg(what).arg(size).arg(limit.Why))};
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // readAll reports no error itself and may return only part of the file, so the file's error
    // state has to be asked before the bytes are used.
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return {{}, Unreadable(file)};
    return {std::move(bytes), std::nullopt};
}

SizeLimit TextFileLimit() {
    return {MaxTextFileSize,
            QStringLiteral("more than any text copy file needs (%1 bytes)").arg(MaxTextFileSize)};
}

// Little-endian fields of an EEPROM file, read from the device as they are needed.
class RecordReader {
public:
    // The device must be open and must outlive the reader. Its size is taken once, so a file that
    // shrinks during the reading shows up as a short read.
    explicit RecordReader(QIODevice& device) : m_device(device), m_size(device.size()) {}

    qint64 Remaining() const { return m_size - m_device.pos(); }
    // True once a read gave fewer bytes than the file was seen to hold.
    bool Failed() const { return m_failed; }
    // The field starts as zeros, so a short read still gives a defined value. The caller learns of
    // it from Failed(), not from the number.
    qint32 Int32() {
        char field[4] = {};
        Take(field, sizeof field);
        return qFromLittleEndian<qint32>(field);
    }
    // count must not be negative; ReadRecord tests the length first. After a short read part of
    // the array is uninitialized, so its content may be used only once Failed() has been found
    // false.
    QByteArray Bytes(qint64 count) {
        QByteArray bytes(count, Qt::Uninitialized);
        Take(bytes.data(), count);
        return bytes;
    }

private:
    void Take(char* into, qint64 count) {
        // The flag is set and not reset, so one test of Failed() after a whole record covers its
        // three header fields and its data.
        if (count > 0 && m_device.read(into, count) != count)
            m_failed = true;
    }

    QIODevice& m_device;
    qint64 m_size = 0;
    bool m_failed = false;
};

// Checks one record's header and takes its data; returns the reason when it cannot.
std::optional<QString> ReadRecord(RecordReader& reader, EepromBlock& block) {
    // Guarantees that the three fields below lie within the size the file had at the start.
    if (reader.Remaining() < RecordHeaderSize)
        return QStringLiteral("is cut short");
    // The order number, length, version is the one EepromFileContent writes.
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
    // Comes before the data array is allocated. With 40 bytes left, a length of 40 passes and
    // leaves Remaining() at 0, while 41 is refused.
    if (length > reader.Remaining())
        return QStringLiteral("promises %1 data bytes, but only %2 remain")
            .arg(length)
            .arg(reader.Remaining());
    // The range tests above make both narrowing casts lossless.
    block = {qint16(id), reader.Bytes(length), quint8(version)};
    return std::nullopt;
}

// word must be in upper case, because only the line is converted.
bool ContainsWord(const QByteArray& line, const char* word) {
    return line.toUpper().contains(word);
}

bool IsHexDigit(char c) {
    // The cast is needed because isxdigit is undefined for negative values, which a plain char
    // above 127 can have.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The digits of one hex text line: a tab counts as a space, and spaces do not count.
QByteArray HexDigitsOf(QByteArray line) {
    return StripSpaces(line.replace('\t', ' '));
}

// Joins the bytes of all lines into one block. Each line must hold whole bytes by itself: "A1 B2"
// adds two bytes, "A1 B" fails with three digits, even if the next line starts with the missing
// one. A blank line passes both tests.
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
        // Only pairs of hex digits get this far, so HexToBytes does not have to deal with other
        // characters.
        data.append(HexToBytes(digits));
        // Tested after each line, so data outgrows the limit by at most one line before the parser
        // stops.
        if (data.size() > MaxBlockLength)
            return Damaged(
                fileName,
                QStringLiteral("the hex text holds more than %1 bytes").arg(MaxBlockLength));
    }
    // Number and version are not part of hex text; the zeros stand until ReadBlockFile fills in
    // the real values.
    return ReadOneBlock({0, data, 0});
}

// Fixes the byte order whatever the machine uses: 258 becomes the bytes 02 01 00 00.
void AppendInt32Fields(QByteArray& bytes, std::initializer_list<qint32> values) {
    for (const qint32 value : values) {
        char field[4];
        qToLittleEndian(value, field);
        bytes.append(field, sizeof field);
    }
}

// A number as the additional file prints it: sign place, digits, a trailing space.
QByteArray PrintedNumber(int value) {
    // 7 becomes " 7 " and -5 becomes "-5 ". As value is an int, qAbs can also take -32768, the
    // lowest block number.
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

} // namespace

CopyFormat CopyFormatOf(const QString& fileName) {
    // No dot is required: "x.BIN" and "cabin" both count as BinaryBlock.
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
    // qMax keeps the length from going negative for a name of one character, since left() with a
    // negative length would return the whole name.
    return dataFileName.left(qMax(0, dataFileName.size() - 2)) + QStringLiteral("id");
}

bool IsBlockFormat(CopyFormat format) {
    return format == CopyFormat::BinaryBlock || format == CopyFormat::HexTextBlock;
}

CopyRead ReadEepromRecords(QIODevice& device, const QString& fileName) {
    RecordReader reader(device);
    if (reader.Remaining() < CountsSize)
        return Damaged(fileName, QStringLiteral("the file is too short for its two block counts"));
    // Held in 64 bits so that the sum of two large 32-bit counts cannot overflow before it is
    // compared with MaxRecords.
    const qint64 first = reader.Int32();
    const qint64 second = reader.Int32();
    if (first < 0 || second < 0)
        return Damaged(fileName, QStringLiteral("a block count is negative"));
    const qint64 count = first + second;
    if (count > MaxRecords)
        return Damaged(fileName, QStringLiteral("the counts promise %1 blocks, more than %2")
                                     .arg(count)
                                     .arg(MaxRecords));
    // Every record at the longest block length: the most a file with these counts holds.
    constexpr qint64 MostRecordBytes = RecordHeaderSize + MaxBlockLength;
    // Refuses an oversized file before any record is read. With both counts 0 the product is 0, so
    // such a file must end right after its 8 count bytes.
    if (reader.Remaining() > count * MostRecordBytes)
        return Damaged(fileName,
                       QStringLiteral("the EEPROM file is %1 bytes long, more than its %2 block "
                                      "records can fill")
                           .arg(device.size())
                           .arg(count));
    CopyRead read;
    // A record takes at least its 12 header bytes, so with 120 bytes left no more than 10 places
    // are reserved, whatever the counts promise.
    read.Blocks.reserve(qMin(count, reader.Remaining() / RecordHeaderSize));
    for (qint64 k = 1; k <= count; ++k) {
        EepromBlock block;
        const auto reason = ReadRecord(reader, block);
        // Has to come before the test of reason: after a short read the fields may hold zeros or
        // leftovers, and ReadRecord might then accept them or call the file damaged when it was in
        // fact the reading that failed.
        if (reader.Failed())
            return Failed(CopyReadResult::FileUnreadable, fileName,
                          QStringLiteral("cannot be read: ") + device.errorString());
        // ReadRecord's reasons start with a verb to fit this text, as in "block record 2 of 5 is
        // cut short".
        if (reason)
            return Damaged(fileName,
                           QStringLiteral("block record %1 of %2 ").arg(k).arg(count) + *reason);
        read.Blocks.append(block);
    }
    // One record with 3 data bytes makes a file of 8 + 12 + 3 = 23 bytes; a 24th byte ends up
    // here.
    if (reader.Remaining() > 0)
        return Damaged(fileName, QStringLiteral("the file goes on after its last block record "
                                                "(%1 more bytes)")
                                     .arg(reader.Remaining()));
    return read;
}

CopyRead ParseEepromFile(const QByteArray& content, const QString& fileName) {
    QBuffer buffer;
    // The data must be set before the buffer is opened, as setData does nothing on an open
    // QBuffer.
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return ReadEepromRecords(buffer, fileName);
}

CopyRead ParseAdditionalFile(const QByteArray& content, const QString& fileName) {
    const QList<QByteArray> lines = SplitLines(content);
    // Line counts from 1, as the messages do; the list is indexed with Line - 1.
    const struct {
        int Line;
        const char* Word;
    } tests[] = {{1, "EEPROM"}, {2, "BLOCKID"}, {4, "BLOCKVER"}};
    for (const auto& test : tests) {
        // Lines that are absent are skipped here, so a short file with a wrong word is reported
        // for that word, and one whose present lines are right for its line count.
        if (test.Line <= lines.size() && !ContainsWord(lines.at(test.Line - 1), test.Word))
            return Failed(
                CopyReadResult::AdditionalFileBad, fileName,
                QStringLiteral("line %1 does not contain %2").arg(test.Line).arg(test.Word));
    }
    // Must precede the reads of indexes 2 and 4 below. Lines after the fifth are ignored.
    if (lines.size() < AdditionalLines)
        return Failed(CopyReadResult::AdditionalFileBad, fileName,
                      QStringLiteral("the additional file has %1 lines, %2 are needed")
                          .arg(lines.size())
                          .arg(AdditionalLines));
    const qint64 id = LenientNumber(lines.at(2));
    const qint64 version = LenientNumber(lines.at(4));
    // The values are still 64 bits wide here, so one that is out of range is refused instead of
    // being cut to fit by the casts below.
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
    // ReadBlockFile already refuses a longer raw file by its size; this test holds the same limit
    // for callers that pass bytes directly.
    if (content.size() > MaxBlockLength)
        return Damaged(
            fileName, QStringLiteral("the block data is longer than %1 bytes").arg(MaxBlockLength));
    return ReadOneBlock({0, content, 0});
}

CopyRead ReadEepromFile(const QString& fileName) {
    // A missing and an empty EEPROM file both give CopyFileEmpty; only the reason text tells them
    // apart.
    if (auto refused =
            RefuseBeforeOpening(fileName, CopyReadResult::CopyFileEmpty,
                                QStringLiteral("the EEPROM file"), EmptyFile::FailsAndIsDeleted))
        return *refused;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Unreadable(file);
    return ReadEepromRecords(file, fileName);
}

CopyRead ReadBlockFile(const QString& dataFileName) {
    const QString additionalName = AdditionalFileName(dataFileName);
    // The additional file is read and parsed first, so when it fails the data file is not even
    // looked at.
    const WholeFile additional = ReadWholeFile(
        additionalName, CopyReadResult::AdditionalFileMissing,
        QStringLiteral("the additional file"), TextFileLimit(), EmptyFile::FailsAndIsDeleted);
    if (additional.Failure)
        return *additional.Failure;
    const CopyRead info = ParseAdditionalFile(additional.Bytes, additionalName);
    if (!info.Ok())
        return info;

    // Any ending other than "txt" is read as raw bytes, including names that CopyFormatOf calls
    // Other.
    const bool hexText = CopyFormatOf(dataFileName) == CopyFormat::HexTextBlock;
    const SizeLimit limit =
        hexText
            ? TextFileLimit()
            : SizeLimit{MaxBlockLength,
                        QStringLiteral("more than a block holds (%1 bytes)").arg(MaxBlockLength)};
    const WholeFile data =
        ReadWholeFile(dataFileName, CopyReadResult::DataFileEmpty,
                      QStringLiteral("the block data file"), limit, EmptyFile::IsEmptyContent);
    if (data.Failure)
        return *data.Failure;
    CopyRead read = ParseBlockData(data.Bytes, hexText, dataFileName);
    // A successful parse holds exactly one block on both sides, which is what makes first() valid
    // here.
    if (read.Ok()) {
        read.Blocks.first().BlockId = info.Blocks.first().BlockId;
        read.Blocks.first().BlockVer = info.Blocks.first().BlockVer;
    }
    return read;
}

// Has to run before EepromFileContent, which narrows the number of blocks and each data size to 32
// bits. An empty list passes.
FileOutcome CheckBlocksFit(const QString& fileName, const QList<EepromBlock>& blocks) {
    if (blocks.size() > MaxRecords)
        return FileOutcome::Failure(fileName,
                                    QStringLiteral("more than %1 blocks").arg(MaxRecords));
    for (const EepromBlock& block : blocks) {
        if (block.Data.size() > MaxBlockLength)
            return FileOutcome::Failure(fileName, QStringLiteral("block %1 is longer than %2 bytes")
                                                      .arg(block.BlockId)
                                                      .arg(MaxBlockLength));
    }
    return FileOutcome::Success();
}

CopyFileContent EepromFileContent(const QString& fileName, const QList<EepromBlock>& blocks) {
    // Headers and small blocks are gathered into runs; larger data is shared, not copied, so
    // the content of the largest file costs little more than its blocks already do.
    constexpr qsizetype SharedDataSize = 4096;
    // The split goes by block number, not by position, and the blocks keep their order. If two of
    // three blocks have numbers up to FirstEEfullId, the counts are 2 and 1, and ReadEepromRecords
    // adds them up to 3 again.
    qint32 upToFirstEEfull = 0;
    for (const EepromBlock& block : blocks)
        upToFirstEEfull += block.BlockId <= FirstEEfullId ? 1 : 0;
    CopyFileContent file{fileName, {}};
    QByteArray run;
    AppendInt32Fields(run, {upToFirstEEfull, qint32(blocks.size()) - upToFirstEEfull});
    for (const EepromBlock& block : blocks) {
        AppendInt32Fields(run, {block.BlockId, qint32(block.Data.size()), block.BlockVer});
        if (block.Data.size() < SharedDataSize) {
            run.append(block.Data);
            continue;
        }
        // Hands over the run, which ends with this block's header, and leaves it empty for the
        // next one, so each header stays directly before its data. Blocks of 10, 5000 and 10 bytes
        // give pieces of 8 + 12 + 10 + 12 = 42, 5000 and 12 + 10 = 22 bytes.
        file.Pieces.append(std::exchange(run, {}));
        file.Pieces.append(block.Data);
    }
    // Holds whatever follows the last shared data: nothing if the last block was a large one, or
    // just the two zero counts if there are no blocks.
    file.Pieces.append(run);
    return file;
}

QList<CopyFileContent> BlockFileContents(const QString& dataFileName, const EepromBlock& block) {
    // Decided once for both files, so the title line of the additional file agrees with the form
    // of the data.
    const bool hexText = CopyFormatOf(dataFileName) == CopyFormat::HexTextBlock;
    return {{dataFileName, {BlockDataContent(block, hexText)}},
            {AdditionalFileName(dataFileName), {AdditionalFileContent(block, hexText)}}};
}

QStringList FileNamesOf(const QList<CopyFileContent>& files) {
    QStringList names;
    for (const CopyFileContent& file : files)
        names.append(file.FileName);
    return names;
}

// Each name must have been passed to Create on this save, or Write fails. A failed Write has
// already dropped the save's new files, so returning without Commit leaves the targets untouched.
FileOutcome WriteCopyFiles(CopySave& save, const QList<CopyFileContent>& files) {
    for (const CopyFileContent& file : files) {
        const FileOutcome written = save.Write(file.FileName, file.Pieces);
        if (!written.Ok())
            return written;
    }
    return save.Commit();
}

FileOutcome WriteCopyFiles(const QList<CopyFileContent>& files) {
    // Lives only for this call; its destructor removes new files that were not committed.
    CopySave save;
    const FileOutcome created = save.Create(FileNamesOf(files));
    return created.Ok() ? WriteCopyFiles(save, files) : created;
}

FileOutcome WriteEepromFile(const QString& fileName, const QList<EepromBlock>& blocks) {
    const FileOutcome fits = CheckBlocksFit(fileName, blocks);
    // The content is built only after the check has passed. Being a single file, it replaces the
    // old one with one rename in Commit.
    return fits.Ok() ? WriteCopyFiles({EepromFileContent(fileName, blocks)}) : fits;
}

FileOutcome WriteBlockFile(const QString& dataFileName, const EepromBlock& block) {
    const FileOutcome fits = CheckBlocksFit(dataFileName, {block});
    // Data file and additional file go into one save, so if the second cannot be replaced, Commit
    // tries to put the first one back and the pair does not end up mixed.
    return fits.Ok() ? WriteCopyFiles(BlockFileContents(dataFileName, block)) : fits;
}
