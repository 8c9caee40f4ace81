// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneState.h"

#include "PhoneWrite.h"
#include "ServiceStart.h"

#include <array>

namespace {

using C = PhoneControl;
using P = ProgressLook;
using S = PhoneState;

constexpr PhoneControls None;
constexpr PhoneControls Start = C::StartButton;
// The phone side's controls, usable together only in service mode.
constexpr PhoneControls PhoneSide = C::SelectAllPhonesButton | C::DeletePhonesButton |
                                    C::LoadPhonesButton | C::SavePhonesButton | C::CopyLeftButton |
                                    C::CopyRightButton | C::UseSelectedPhones | C::VerifyWrites |
                                    C::ConfirmReads;
// Right after start-up the lists can be worked on, the phone not yet.
constexpr PhoneControls ListsOnly =
    C::SelectAllPhonesButton | C::DeletePhonesButton | C::CopyLeftButton | C::CopyRightButton;
constexpr PhoneControls Load = C::LoadPhonesButton;
constexpr PhoneControls Save = C::SavePhonesButton;
constexpr PhoneControls Copies = C::CopyLeftButton | C::CopyRightButton;

const QString Ready = QStringLiteral("Ready");
const QString Stopped = QStringLiteral("Stopped.");

// One row per state, in the order of PhoneState.
constexpr std::size_t StateCount = std::size_t(S::TransferStopped) + 1;

std::array<PhoneStateLook, StateCount> MakeTable() {
    // clang-format off
    return {{
        // state             status                                   service enabled                         stopping held   progress   with blocks
        {S::StartUp,         Ready,                                   false, Start | C::PortList | ListsOnly, None,    None,  P::Empty,  None},
        {S::Idle,            Stopped,                                 false, Start | C::PortList,             None,    None,  P::Empty,  None},
        // A phone's list that survived the failure can be copied left and saved before Init.
        {S::LinkFailed,      Stopped,                                 false, Start | C::PortList,             None,    None,  P::Empty,  Copies},
        {S::Opening,         QString(),                               false, Start,                           Start,   Start, P::Empty,  None},
        {S::Probing,         StartStepText(StartStep::Scanning),      false, Start,                           Start,   Start, P::Empty,  None},
        {S::SendingBoot,     StartStepText(StartStep::SendingBoot),   false, Start,                           Start,   Start, P::Empty,  None},
        {S::Identifying,     StartStepText(StartStep::GettingInfo),   false, Start,                           Start,   Start, P::Empty,  None},
        // A Stop pressed during the queries keeps "Exit" disabled until a transfer ends.
        {S::ServiceReady,    QStringLiteral("Service mode ready."),   true,  Start | PhoneSide,               None,    Start, P::Empty,  None},
        {S::Reading,         QStringLiteral("Reading..."),            true,  Load,                            Load,    Load,  P::Follows, None},
        // Nothing goes out while the write's questions are open: no "Writing...", no "Stop".
        {S::WriteAsking,     QString(),                               true,  None,                            None,    None,  P::Empty,  None},
        {S::Writing,         PhaseText(WritePhase::Writing),          true,  Save,                            Save,    Save,  P::Follows, None},
        {S::BackupReading,   PhaseText(WritePhase::Reading),          true,  Save,                            Save,    Save,  P::Follows, None},
        {S::Verifying,       PhaseText(WritePhase::Verifying),        true,  Save,                            Save,    Save,  P::Follows, None},
        {S::TransferDone,    Ready,                                   true,  Start | PhoneSide,               None,    None,  P::Kept,   None},
        {S::TransferStopped, Stopped,                                 true,  Start | PhoneSide,               None,    None,  P::Kept,   None},
    }};
    // clang-format on
}

} // namespace

const PhoneStateLook& LookOf(PhoneState state) {
    static const std::array<PhoneStateLook, StateCount> table = MakeTable();
    const PhoneStateLook& look = table.at(std::size_t(state));
    Q_ASSERT(look.State == state);
    return look;
}

PhoneControls EnabledControls(PhoneState state, bool stopAsked, ListsHolding lists) {
    const PhoneStateLook& look = LookOf(state);
    PhoneControls enabled = stopAsked ? look.Enabled & ~look.HeldByStop : look.Enabled;
    if (look.WithBlocks.testFlag(PhoneControl::CopyLeftButton) && lists.Phone)
        enabled |= PhoneControl::CopyLeftButton;
    if (look.WithBlocks.testFlag(PhoneControl::CopyRightButton) && lists.User)
        enabled |= PhoneControl::CopyRightButton;
    return enabled;
}

QString StartCaption(PhoneState state) {
    const PhoneStateLook& look = LookOf(state);
    if (look.Stopping.testFlag(PhoneControl::StartButton))
        return QStringLiteral("Stop");
    return look.ServiceMode ? QStringLiteral("Exit") : QStringLiteral("Init");
}

QString PhoneButtonCaption(PhoneState state, PhoneControl button) {
    if (LookOf(state).Stopping.testFlag(button))
        return QStringLiteral("Stop");
    return button == PhoneControl::LoadPhonesButton ? QStringLiteral("Load")
                                                    : QStringLiteral("Save");
}

bool CommandRuns(PhoneState state) {
    // Every command can be stopped while it runs, and only then, but for the questions of a write.
    return state == PhoneState::WriteAsking || LookOf(state).Stopping != PhoneControls();
}

PhoneControls StopControls(PhoneState state, bool stopAsked) {
    return EnabledControls(state, stopAsked) & LookOf(state).Stopping;
}
