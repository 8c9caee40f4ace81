// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Faults.h"
#include "Noise.h"
#include "PhoneModel.h"

#include <QString>
#include <QStringList>

struct SimOptions {
    SimPhoneSettings phone;
    FaultPlan faults;
    NoiseSettings noise;
    QString imageFile;
    QString saveFile;
    QString linkPath;
    QString logFile;
    QString replayFile;
    int paceBaud = 0;
    bool strict = false;
};

// Parses the command line; prints --help and exits on request. False with a reason when an
// option does not fit.
bool ParseSimOptions(const QStringList& arguments, SimOptions& options, QString& error);
