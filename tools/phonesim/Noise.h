// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>

// What the line does to a byte it spoils.
enum class NoiseKind {
    Flip,  // one bit inverted
    Loss,  // the byte never arrives
    Stall, // the line stops for 50 to 300 ms before the byte
    Twin,  // the same bit inverted in this byte and the next: the XOR check cannot see it
};

struct NoiseSettings {
    double probability = 0; // per byte, in both directions
    quint32 seed = 0;
    bool seeded = false; // false: a seed of the system's, told in the log
    QList<NoiseKind> kinds{NoiseKind::Flip, NoiseKind::Loss};
};

// "0.001", "0.001:42"; false with a reason when it is not that.
bool ParseNoise(const QString& text, NoiseSettings& settings, QString& error);
// "flip", "loss,stall": the kinds, each as likely as the other.
bool ParseNoiseKinds(const QString& text, NoiseSettings& settings, QString& error);
QString NoiseKindsText(const QList<NoiseKind>& kinds);

// A cable that spoils bytes, the same for each run of one seed: every byte that crosses it,
// either way, draws from one generator in the order the bytes cross.
class LineNoise {
public:
    explicit LineNoise(const NoiseSettings& settings);

    bool active() const { return settings.probability > 0; }
    quint32 seed() const { return settings.seed; }

    // The bytes as they arrive: pieces, each after a stall (ms) of the line before it. True
    // in spoiled when any byte was.
    struct Piece {
        QByteArray bytes;
        int stallMs = 0;
    };
    QList<Piece> cross(const QByteArray& bytes, bool& spoiled);

private:
    NoiseSettings settings;
    QRandomGenerator random;
};
