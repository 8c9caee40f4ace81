// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimOptions.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace {

// Turns the command line into one SimOptions value, or into a reason why it does not fit.
// ParseSimOptions registers the options through AddOptions, parses, deals with help and version,
// which end the process there, then fills the texts, faults and noise, and leaves the numbers to
// ReadNumbers, which checks each with ReadInt. The first thing that does not fit stops the work,
// and the options read before it stay filled in. The text here is what --help prints ahead of the
// option list, so it has to be kept in step with the behaviour it describes.
const char* const Description =
    R"(The virtual phone: plays a phone of the family on a pseudo-terminal.

Prints the path of the pseudo-terminal's slave as the first line of standard output; open
that path as the serial port. It starts in the boot loader (probe 0x55 -> 0xA0, then 0x68,
the 104 image bytes and 0xFE -> 0xA5, or 0x5A for any other image, or for one that stops
short), then serves the service requests until ExitQuery returns it to the boot loader (only
ExitQuery does: probes sent to it in service mode are not answered, and a LinkQuery sent to
the boot loader is not either). SIGTERM and SIGINT end it (status 0).
A request with a wrong header or frame check, a length byte that does not fit its command,
an unknown command, a sub-code of the wrong area for its block number, a request that stops
short (no byte for 80 ms), or a write out of step (data for another block or offset, OK
before all data) is a protocol violation: it is logged and not answered. A request sent
again is answered as a sound phone does: a WBlockInfoQuery for the block in progress starts
it again, a data piece sent again overwrites the same bytes, a WBlockOKQuery for the block
just stored is answered as good. Exit status: 0 ended or hung up, 1 violation under
--strict, 2 bad options or start-up failure.

Line noise (--noise P[:SEED]) spoils each byte with probability P, in both directions, as a
poor cable does: --noise-kind chooses how (default flip,loss): flip (one bit inverted), loss
(the byte does not arrive), stall (the line stops for 50 to 300 ms before it), twin (the
same bit inverted in it and the next byte, which the XOR frame check cannot see). The same
SEED spoils the same bytes of the same traffic again; without one, the seed chosen is in the
log and on standard error. What the noise spoils is no violation: it is logged as a note.

With --replay TRACE it plays the phone's side of a trace written by the program's --trace
instead: each request that comes as the trace has it is answered with the recorded reply
bytes, as long after the request as the trace shows (the boot loader's answers at once);
replies the program read in one go come in one go, and those it read after it had taken the
reply before come only once it has. The first request that differs from the trace, or one
after its end, is a violation: it is reported with the trace's line and both requests, and
nothing more is answered.

Faults (--fault KIND:REQUEST:N[:ARG], repeatable; all faults aimed at one request apply):
  REQUEST  Probe, Boot, LinkQuery, ChipsetQuery, NameQuery, SWQuery,
           LanguageGroupQuery (the NameQuery for the language group), ExitQuery,
           MaxBlockIdQuery, BlockInfoQuery, BlockDataQuery, CollectEEFULLGarbageQuery,
           EraseEEPQuery, WBlockInfoQuery, WBlockDataQuery, WBlockOKQuery
           (Probe = each 0x55 probe, Boot = the image and its acknowledgement)
  N        3 = the 3rd request of that name in this run, 3+ = the 3rd and every later one,
           * = every one (requests that were violations are not counted)
  KIND     header        byte 3 of the reply (header check) inverted
           check         last byte of the reply (frame check) inverted
           subcode[:XX]  sub-code replaced by hex XX (default: sub-code + 1)
           absent        the reply 14 02 16 32 32 (no such block) instead of the real one
           interim[:K]   K replies with sub-code 0x50 before the real one (default 1)
           silent        no reply (an unanswered probe, no boot acknowledgement, ...)
           half          only the first half of the reply's bytes
           surplus[:K]   K bytes 0xEE after the reply (default 2)
           bytewise      the reply written one byte per write
           endab         last byte of the reply set to 0xAB (a LinkQuery reply ending 0xAB)
           ack[:XX]      the boot byte (Probe: 0xA0, Boot: 0xA5) replaced by hex XX (default 5A)
           delay[:MS]    MS milliseconds more before the reply (default 1000)
           hangup        close the pseudo-terminal once the reply (if any) is out; ends it
           wrongbyte[:K] (WBlockOKQuery) the block is kept with its data byte K (default 0)
                         inverted, or with a wrong version when it has no byte K; good reply
           drop          (WBlockOKQuery) the block is not kept at all; good reply
           late[:MS]     the reply held back until the next service request has come, then
                         sent MS ms after it (default 100), ahead of that request's reply
Replies (hex; cs = XOR of the bytes from the sub-code on, N = length byte):
  LinkQuery 02 02 00 14 AA; ChipsetQuery 05 04 01 21 lo hi cs; NameQuery and language
  group 0E N hc 07|09 text 00 cs; SWQuery 0E 02 0C 03 vv (45 = version 45); block
  requests 14 N hc sub fields cs: MaxBlockIdQuery highest (16 bits), BlockInfoQuery length
  (16 bits) and version, or 14 02 16 32 32 for a block it does not hold, BlockDataQuery
  the data piece (no more than the block holds), garbage, erase and writes no fields.
  Numbers may be given as 0x.. hex everywhere.

  Examples: --fault silent:NameQuery:1  --fault interim:WBlockDataQuery:2:3
            --fault absent:BlockDataQuery:1  --fault ack:Boot:1  --fault endab:LinkQuery:*
            --fault half:BlockDataQuery:40 --fault hangup:BlockDataQuery:40
            --fault wrongbyte:WBlockOKQuery:3:17  --fault drop:WBlockOKQuery:2
            --fault late:NameQuery:1)";

// A numeric option: its name without the dashes and the lowest and highest value accepted, both
// inclusive. {"sw-version", 0, 99} takes 0 and 99 and refuses 100.
struct IntOption {
    const char* name;
    int min;
    int max;
};

// Reads the text given for one option and checks it against the option's range. The value is
// written only on success; on failure the caller's variable keeps what it had and the error names
// the option, the range and the text.
bool ReadInt(const QCommandLineParser& parser, const IntOption& option, int& value,
             QString& error) {
    const QString text = parser.value(QLatin1String(option.name));
    bool ok = false;
    // Only the chipset value is commonly written in hex; a leading 0 elsewhere is not octal.
    const bool hexAllowed = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    // The prefix is cut off before the base 16 read: "0x1234" becomes "1234" and gives 4660, the
    // chipset default named in the help. A bare "0x" leaves nothing to read, so ok turns false.
    const int read = hexAllowed ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    // The range alone would not catch bad text: toInt gives 0 when it fails, and 0 is a valid
    // value for several options, so "abc" would pass as --sw-version 0 without the test of ok.
    if (!ok || read < option.min || read > option.max) {
        // The user's text goes in with the last arg call, so a "%1" typed in it is shown as typed
        // and not filled by a later call.
        error = QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"")
                    .arg(QLatin1String(option.name))
                    .arg(option.min)
                    .arg(option.max)
                    .arg(text);
        return false;
    }
    value = read;
    return true;
}

// Registers each option under the name by which ParseSimOptions and ReadNumbers look it up, so a
// rename has to be made in both places. No default is handed to the parser: the defaults named in
// these texts are only help text, and a changed default needs its text changed too.
void AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QLatin1String(Description));
    // Only registers the option; parse() does not act on it, which is why ParseSimOptions tests
    // for it itself.
    parser.addHelpOption();
    // An entry with a value name at its end, such as "FILE" or "N", takes a value; one without,
    // such as strict, is a plain switch read with isSet.
    parser.addOptions({
        {{"V", "version"}, "Print the version and end."},
        {"image", "EEPROM image (.eep) to start with; default: an empty EEPROM.", "FILE"},
        {"save",
         "Write the EEPROM to FILE (.eep, safe replace) after every completed block "
         "write (WBlockOKQuery) and every EraseEEPQuery.",
         "FILE"},
        {"link", "Also make a symbolic link PATH to the slave (removed at the end).", "PATH"},
        {"log",
         "Write timestamped hex lines of requests (->), replies (<-), violations (!!) "
         "and notes (--) to FILE.",
         "FILE"},
        {"name", "Phone name for NameQuery (default VirtualPhone).", "TEXT"},
        {"language", "Language group for the language-group NameQuery (default EU-1).", "TEXT"},
        {"sw-version", "Software version, 0 to 99, sent as two hex digits (default 45).", "N"},
        {"chipset", "Chipset value for ChipsetQuery, 0 to 65535 (default 4660).", "N"},
        {"max-elite",
         "Highest block number MaxBlockIdQuery gives for EElite "
         "(default: the highest EElite block held, 0 when none).",
         "N"},
        {"max-full",
         "Highest block number MaxBlockIdQuery gives for EEfull "
         "(default: the highest EEfull block held, 0 when none).",
         "N"},
        {"answer-probe", "Answer only from the Nth probe of each boot on (default 1).", "N"},
        {"pace",
         "Send at the speed of a line of BAUD baud, 10 bits per byte (default: "
         "as fast as possible).",
         "BAUD"},
        {"latency", "Wait MS milliseconds before each service-mode reply.", "MS"},
        {"fault", "A fault on demand (see above); repeatable.", "KIND:REQUEST:N[:ARG]"},
        {"noise", "Spoil each byte with probability P, both ways (see above).", "P[:SEED]"},
        {"noise-kind", "How the noise spoils bytes: flip, loss, stall, twin (default flip,loss).",
         "KINDS"},
        {"strict", "Exit with status 1 at the first protocol violation."},
        {"replay",
         "Play the phone's side of TRACE, a trace written with --trace (see above); takes no "
         "--image, --save or --fault.",
         "TRACE"},
    });
}

// Fills the numeric settings. An option that was not given leaves its field alone, so the default
// already held in options stands.
bool ReadNumbers(const QCommandLineParser& parser, SimOptions& options, QString& error) {
    SimPhoneSettings& phone = options.phone;
    int value = 0;
    // Handles one option: true when it is absent or was stored, false when its text was refused.
    // Counting an absent option as true lets the chain below go on to the next one. The store
    // function puts the number in its field, converted to the field's type.
    const auto take = [&](const IntOption& option, auto store) {
        if (!parser.isSet(QLatin1String(option.name)))
            return true;
        // The number lands in the shared variable first and reaches the setting only after the
        // check, so a refused one never gets into options.
        if (!ReadInt(parser, option, value, error))
            return false;
        store(value);
        return true;
    };
    // The chain stops at the first refused option, so error describes that one. The limits also
    // keep the casts exact: 65535 is the largest quint16, and -32768 to 32767 is the whole range
    // of qint16. Widening a limit means widening the field as well.
    return take({"sw-version", 0, 99}, [&](int v) { phone.swVersion = v; }) &&
           take({"chipset", 0, 65535}, [&](int v) { phone.chipset = quint16(v); }) &&
           take({"max-elite", -32768, 32767}, [&](int v) { phone.maxEliteId = qint16(v); }) &&
           take({"max-full", -32768, 32767}, [&](int v) { phone.maxFullId = qint16(v); }) &&
           take({"answer-probe", 1, 1000000}, [&](int v) { phone.answerProbe = v; }) &&
           take({"pace", 1, 100000000}, [&](int v) { options.paceBaud = v; }) &&
           take({"latency", 0, 600000}, [&](int v) { phone.latencyMs = v; });
}

} // namespace

// The arguments must begin with the program's name, as app.arguments() gives them, because the
// parser skips the first entry. On false, options may be partly filled and should not be used.
bool ParseSimOptions(const QStringList& arguments, SimOptions& options, QString& error) {
    QCommandLineParser parser;
    AddOptions(parser);
    // parse() reports an unknown option or a missing value by returning false, where process()
    // would end the program itself. That lets main print the reason in its own form and choose the
    // exit status.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // showHelp does not return. Standing before the other checks, help is printed even when a
    // stray argument or a bad number is given too, though not when parse() has already failed.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("dravemot-phonesim %s\n", DRAVEMOT_VERSION);
        std::exit(0);
    }
    // The program takes options only, so a file name typed without --image or --replay is refused
    // here and not ignored.
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]);
        return false;
    }
    // An option left out gives an empty text, and main takes an empty file or link name as "not
    // wanted".
    options.imageFile = parser.value(QStringLiteral("image"));
    options.saveFile = parser.value(QStringLiteral("save"));
    options.linkPath = parser.value(QStringLiteral("link"));
    options.logFile = parser.value(QStringLiteral("log"));
    options.strict = parser.isSet(QStringLiteral("strict"));
    options.replayFile = parser.value(QStringLiteral("replay"));
    // These options are tested with isSet, so giving one at all is refused, even with an empty
    // value. Pace and noise stay allowed, since they act on the line and not on the phone's
    // answers.
    if (!options.replayFile.isEmpty() &&
        (parser.isSet(QStringLiteral("image")) || parser.isSet(QStringLiteral("save")) ||
         parser.isSet(QStringLiteral("fault")))) {
        error = QStringLiteral("--replay answers as the trace does: it takes no --image, --save "
                               "or --fault");
        return false;
    }
    // Without the isSet test an absent option would overwrite the default name with an empty one.
    // The same holds for the language group.
    if (parser.isSet(QStringLiteral("name")))
        options.phone.name = parser.value(QStringLiteral("name")).toLatin1();
    if (parser.isSet(QStringLiteral("language")))
        options.phone.languageGroup = parser.value(QStringLiteral("language")).toLatin1();
    // Each --fault given is added to the same plan, in the order of the command line; the first
    // one refused ends the parse with its reason.
    for (const QString& fault : parser.values(QStringLiteral("fault"))) {
        if (!options.faults.add(fault, error))
            return false;
    }
    // The probability with its seed and the kinds are separate options but go into the same
    // NoiseSettings. Each is parsed only when given, so the defaults of the other stay in force.
    if (parser.isSet(QStringLiteral("noise")) &&
        !ParseNoise(parser.value(QStringLiteral("noise")), options.noise, error))
        return false;
    if (parser.isSet(QStringLiteral("noise-kind")) &&
        !ParseNoiseKinds(parser.value(QStringLiteral("noise-kind")), options.noise, error))
        return false;
    // Numbers come last, so with both a bad fault and a bad number on the command line, the fault
    // is the one reported.
    return ReadNumbers(parser, options, error);
}
