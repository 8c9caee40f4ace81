// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowMemory.h"

#include <QSettings>

namespace {
// Carries the window's remembered values to and from QSettings. Read and Write share these keys,
// so renaming one drops what users have stored under it.
const QString GeometryKey = QStringLiteral("window/geometry");
const QString FoldedKey = QStringLiteral("window/blockViewFolded");
const QString PortKey = QStringLiteral("port");
const QString FolderKey = QStringLiteral("folder");
} // namespace

WindowMemory WindowMemory::Read(const QSettings& settings) {
    WindowMemory memory;
    // A missing key gives an empty array, as on a first run.
    memory.Geometry = settings.value(GeometryKey).toByteArray();
    memory.BlockViewFolded = settings.value(FoldedKey, false).toBool();
    memory.Port = settings.value(PortKey).toString();
    memory.Folder = settings.value(FolderKey).toString();
    return memory;
}

void WindowMemory::Write(QSettings& settings) const {
    // Keys of other versions go: only these are kept.
    settings.clear();
    settings.setValue(GeometryKey, Geometry);
    settings.setValue(FoldedKey, BlockViewFolded);
    // An empty port or folder leaves no key, and Read turns a missing key back into an empty
    // string.
    if (!Port.isEmpty())
        settings.setValue(PortKey, Port);
    if (!Folder.isEmpty())
        settings.setValue(FolderKey, Folder);
    settings.sync();
}
