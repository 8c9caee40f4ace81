// SPDX-License-Identifier: GPL-3.0-or-later
#include "Noise.h"

namespace {

// Reads the noise options and passes bytes through a line that flips, loses or delays some of
// them. The parsers fill a NoiseSettings, of which LineNoise keeps its own copy to seed a
// generator. That generator carries on from one call of cross to the next, so the outcome depends
// on the seed and on the order in which bytes cross.
struct KindName {
    const char* name;
    NoiseKind kind;
};

constexpr KindName KindNames[] = {
    {"flip", NoiseKind::Flip},
    {"loss", NoiseKind::Loss},
    {"stall", NoiseKind::Stall},
    {"twin", NoiseKind::Twin},
};

constexpr int ShortestStallMs = 50;
constexpr int LongestStallMs = 300;

} // namespace

bool ParseNoise(const QString& text, NoiseSettings& settings, QString& error) {
    const QStringList parts = text.split(QLatin1Char(':'));
    bool ok = parts.size() <= 2;
    const double probability = ok ? parts[0].toDouble(&ok) : 0;
    if (!ok || probability < 0 || probability > 1) {
        error = QStringLiteral("--noise wants a probability from 0 to 1 per byte, then :SEED if "
                               "wanted, not \"%1\"")
                    .arg(text);
        return false;
    }
    settings.probability = probability;
    if (parts.size() == 2) {
        settings.seed = parts[1].toUInt(&ok);
        settings.seeded = ok;
        if (!ok) {
            error = QStringLiteral("--noise: the seed must be a whole number, not \"%1\"")
                        .arg(parts[1]);
            return false;
        }
    }
    return true;
}

// Gathers the kinds apart, so a bad name leaves the settings alone. An empty text yields one empty
// name and is refused, so success means at least one kind, which cross needs to pick from.
bool ParseNoiseKinds(const QString& text, NoiseSettings& settings, QString& error) {
    QList<NoiseKind> kinds;
    for (const QString& name : text.split(QLatin1Char(','))) {
        const auto known =
            std::find_if(std::begin(KindNames), std::end(KindNames), [&](const KindName& entry) {
                return name.trimmed() == QLatin1String(entry.name);
            });
        if (known == std::end(KindNames)) {
            error =
                QStringLiteral("--noise-kind: \"%1\" is none of flip, loss, stall, twin").arg(name);
            return false;
        }
        // Repeats are skipped to keep the odds even: "loss,loss,stall" still gives each of the two
        // kinds one half.
        if (!kinds.contains(known->kind))
            kinds.append(known->kind);
    }
    settings.kinds = kinds;
    return true;
}

QString NoiseKindsText(const QList<NoiseKind>& kinds) {
    QStringList names;
    for (const NoiseKind kind : kinds) {
        for (const KindName& entry : KindNames) {
            if (entry.kind == kind)
                names.append(QLatin1String(entry.name));
        }
    }
    return names.join(QStringLiteral(", "));
}

LineNoise::LineNoise(const NoiseSettings& noiseSettings) : settings(noiseSettings) {
    // The drawn seed goes into the settings, so seed() can report it and the run can be repeated.
    if (!settings.seeded)
        settings.seed = QRandomGenerator::system()->generate();
    random.seed(settings.seed);
}

QList<LineNoise::Piece> LineNoise::cross(const QByteArray& bytes, bool& spoiled) {
    spoiled = false;
    // One piece exists from the start, so last() has something to append to even if no stall
    // comes.
    QList<Piece> pieces{Piece{}};
    if (!active()) {
        pieces.first().bytes = bytes;
        return pieces;
    }
    // A twin flip inverts its bit in the byte after the spoiled one too.
    int twinMask = 0;
    for (const char byte : bytes) {
        quint8 value = quint8(byte);
        // The second byte of a twin is not drawn for. With bit 0x04, bytes 10 20 arrive as 14 24,
        // and both pairs XOR to 30.
        if (twinMask != 0) {
            value ^= quint8(twinMask);
            twinMask = 0;
        } else if (random.generateDouble() < settings.probability) {
            spoiled = true;
            const int bit = 1 << random.bounded(8);
            switch (settings.kinds.at(int(random.bounded(quint32(settings.kinds.size()))))) {
            case NoiseKind::Flip:
                value ^= quint8(bit);
                break;
            // Goes on to the next byte, past the append below.
            case NoiseKind::Loss:
                continue;
            case NoiseKind::Stall:
                // Opens a new piece that begins with this byte, itself unchanged. The + 1 is there
                // because bounded leaves out its upper end.
                pieces.append(Piece{{}, int(random.bounded(ShortestStallMs, LongestStallMs + 1))});
                break;
            case NoiseKind::Twin:
                value ^= quint8(bit);
                twinMask = bit;
                break;
            }
        }
        pieces.last().bytes.append(char(value));
    }
    return pieces;
}
