// SPDX-License-Identifier: GPL-3.0-or-later
#include "Faults.h"

namespace {

// Turns fault texts into Fault entries and tells which of them strike a given request.
// FaultPlan::add splits a text, looks up its kind and request name, and appends the fault once the
// parts have parsed. FaultPlan::hit keeps a running count per request name and compares it with
// where each fault starts, so a caller must call it exactly once per request that is to count. The
// kind table serves both ways, from text to kind when parsing and back in FaultName.
struct KindName {
    const char* name;
    FaultKind kind;
};

constexpr KindName KindNames[] = {
    {"header", FaultKind::HeaderCheck},
    {"check", FaultKind::FrameCheck},
    {"subcode", FaultKind::SubCode},
    {"absent", FaultKind::Absent},
    {"interim", FaultKind::Interim},
    {"silent", FaultKind::Silent},
    {"half", FaultKind::Half},
    {"surplus", FaultKind::Surplus},
    {"bytewise", FaultKind::Bytewise},
    {"endab", FaultKind::EndAB},
    {"ack", FaultKind::Ack},
    {"delay", FaultKind::Delay},
    {"hangup", FaultKind::HangUp},
    {"wrongbyte", FaultKind::WrongByte},
    {"drop", FaultKind::Drop},
    {"late", FaultKind::Late},
};

bool ArgIsHex(FaultKind kind) {
    return kind == FaultKind::SubCode || kind == FaultKind::Ack;
}

bool ParseKind(const QString& text, FaultKind& kind) {
    for (const auto& entry : KindNames) {
        if (text.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            kind = entry.kind;
            return true;
        }
    }
    return false;
}

// Takes its text by value because the plus sign is cut off it. "3" hits the third request alone,
// "3+" the third and those after it, and "*" means the same as "1+".
bool ParseCount(QString text, Fault& fault) {
    if (text == QLatin1String("*")) {
        fault.first = 1;
        fault.onward = true;
        return true;
    }
    fault.onward = text.endsWith(QLatin1Char('+'));
    if (fault.onward)
        text.chop(1);
    bool ok = false;
    fault.first = text.toInt(&ok);
    return ok && fault.first >= 1;
}

// Needs fault.kind set first, as the kind picks the number base: "10" is 16 for a sub-code and 10
// for a delay. Negative values are refused, which keeps -1 free to mean the default.
bool ParseArg(const QString& text, Fault& fault) {
    bool ok = false;
    fault.arg = text.toInt(&ok, ArgIsHex(fault.kind) ? 16 : 10);
    const int limit = ArgIsHex(fault.kind) ? 0xFF : 1000000;
    return ok && fault.arg >= 0 && fault.arg <= limit;
}

} // namespace

QString FaultName(FaultKind kind) {
    for (const auto& entry : KindNames) {
        if (entry.kind == kind)
            return QLatin1String(entry.name);
    }
    return QString();
}

QStringList RequestNames() {
    return {QStringLiteral("Probe"),
            QStringLiteral("Boot"),
            QStringLiteral("LinkQuery"),
            QStringLiteral("ChipsetQuery"),
            QStringLiteral("NameQuery"),
            QStringLiteral("SWQuery"),
            QStringLiteral("LanguageGroupQuery"),
            QStringLiteral("ExitQuery"),
            QStringLiteral("MaxBlockIdQuery"),
            QStringLiteral("BlockInfoQuery"),
            QStringLiteral("BlockDataQuery"),
            QStringLiteral("CollectEEFULLGarbageQuery"),
            QStringLiteral("EraseEEPQuery"),
            QStringLiteral("WBlockInfoQuery"),
            QStringLiteral("WBlockDataQuery"),
            QStringLiteral("WBlockOKQuery")};
}

bool FaultPlan::add(const QString& text, QString& error) {
    const QStringList parts = text.split(QLatin1Char(':'));
    Fault fault{FaultKind::Silent, QString()};
    if (parts.size() < 3 || parts.size() > 4 || !ParseKind(parts[0], fault.kind)) {
        error = QStringLiteral("fault \"%1\": expected KIND:REQUEST:N[:ARG]").arg(text);
        return false;
    }
    const int nameIndex = int(RequestNames().indexOf(parts[1], Qt::CaseInsensitive));
    if (nameIndex < 0) {
        error = QStringLiteral("fault \"%1\": unknown request name \"%2\"").arg(text, parts[1]);
        return false;
    }
    // Stores the spelling of the list, not the one typed, because hit compares targets with case.
    fault.target = RequestNames().at(nameIndex);
    if (!ParseCount(parts[2], fault)) {
        error = QStringLiteral("fault \"%1\": N must be a count from 1, N+ or *").arg(text);
        return false;
    }
    if (parts.size() == 4 && !ParseArg(parts[3], fault)) {
        error = QStringLiteral("fault \"%1\": bad argument \"%2\"").arg(text, parts[3]);
        return false;
    }
    // Reached when no check has failed, so a refused text leaves the plan as it was.
    faults.append(fault);
    return true;
}

QList<Fault> FaultPlan::hit(const QString& target) {
    // Counts even when no fault aims at this name. The operator creates a missing entry as 0, so
    // the first request gives 1.
    const int count = ++counts[target];
    QList<Fault> aimed;
    for (const Fault& fault : faults) {
        const bool counted = fault.onward ? count >= fault.first : count == fault.first;
        if (fault.target == target && counted)
            aimed.append(fault);
    }
    return aimed;
}
