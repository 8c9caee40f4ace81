// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortList.h"

#include "PortChoices.h"
#include "PortWatcher.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTimer>

#include <algorithm>

namespace {

QList<PortChoice> Shown(const QComboBox& box) {
    QList<PortChoice> shown;
    for (int i = 0; i < box.count(); ++i)
        shown.append({box.itemText(i), box.itemData(i).toString()});
    return shown;
}

} // namespace

PortList::PortList(QComboBox* box, PortWatcher& watcher, const QString& extraPath)
    : QObject(box), m_box(box), m_watcher(watcher), m_extraPath(extraPath) {
    const QList<PortChoice> choices = PortChoices(watcher.Ports(), extraPath);
    int selected = 0;
    for (int i = 0; i < choices.size(); ++i) {
        box->addItem(choices.at(i).Text, choices.at(i).DevicePath);
        if (!extraPath.isEmpty() && choices.at(i).DevicePath == extraPath)
            selected = i;
    }
    box->setCurrentIndex(selected);
    FitPopup();
    connect(&watcher, &PortWatcher::PortsChanged, this, &PortList::Follow);
    // A port kept only because it was selected goes once another is chosen; after the
    // choice, so that the items never change while the box handles it.
    connect(box, &QComboBox::currentIndexChanged, this,
            [this] { QTimer::singleShot(0, this, &PortList::Follow); });
}

// Items are only removed, inserted and renamed, never moved, so the selected item stays
// selected and an open popup keeps its place.
void PortList::Follow() {
    QComboBox& box = *m_box;
    const QList<PortChoice> wanted =
        FollowSystemPorts(Shown(box), m_watcher.Ports(), m_extraPath, box.currentData().toString());
    for (int i = box.count() - 1; i >= 0; --i) {
        const QString path = box.itemData(i).toString();
        const bool stays = std::any_of(wanted.begin(), wanted.end(),
                                       [&](const PortChoice& c) { return c.DevicePath == path; });
        if (!stays)
            box.removeItem(i);
    }
    for (int i = 0; i < wanted.size(); ++i) {
        const PortChoice& choice = wanted.at(i);
        if (i < box.count() && box.itemData(i).toString() == choice.DevicePath)
            box.setItemText(i, choice.Text);
        else
            box.insertItem(i, choice.Text, choice.DevicePath);
    }
    FitPopup();
}

void PortList::FitPopup() {
    int widest = 0;
    for (int i = 0; i < m_box->count(); ++i)
        widest = std::max(widest, m_box->fontMetrics().horizontalAdvance(m_box->itemText(i)));
    m_box->view()->setMinimumWidth(widest + 3 * m_box->fontMetrics().averageCharWidth());
}
