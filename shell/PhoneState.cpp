#include "PhoneState.h"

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
                                    C::CopyRightButton | C::UseSelectedPhones;
// Right after start-up the lists can be worked on, the phone not yet.
constexpr PhoneControls ListsOnly =
    C::SelectAllPhonesButton | C::DeletePhonesButton | C::CopyLeftButton | C::CopyRightButton;
constexpr PhoneControls Load = C::LoadPhonesButton;
constexpr PhoneControls Save = C::SavePhonesButton;

const QString Ready = QStringLiteral("Ready");
const QString Stopped = QStringLiteral("Stopped.");

// One row per state, in the order of PhoneState.
std::array<PhoneStateLook, 11> MakeTable() {
    // clang-format off
    return {{
        // state             status                                   service enabled                         stopping held   progress
        {S::StartUp,         Ready,                                   false, Start | C::PortList | ListsOnly, None,    None,  P::Empty},
        {S::Idle,            Stopped,                                 false, Start | C::PortList,             None,    None,  P::Empty},
        {S::Opening,         QString(),                               false, Start,                           Start,   Start, P::Empty},
        {S::Probing,         StartStepText(StartStep::Scanning),      false, Start,                           Start,   Start, P::Empty},
        {S::SendingBoot,     StartStepText(StartStep::SendingBoot),   false, Start,                           Start,   Start, P::Empty},
        {S::Identifying,     StartStepText(StartStep::GettingInfo),   false, Start,                           Start,   Start, P::Empty},
        // A Stop pressed during the queries keeps "Exit" disabled until a transfer ends.
        {S::ServiceReady,    QStringLiteral("Service mode ready."),   true,  Start | PhoneSide,               None,    Start, P::Empty},
        {S::Reading,         QStringLiteral("Reading..."),            true,  Load,                            Load,    Load,  P::Follows},
        {S::Writing,         QStringLiteral("Writing..."),            true,  Save,                            Save,    Save,  P::Follows},
        {S::TransferDone,    Ready,                                   true,  Start | PhoneSide,               None,    None,  P::Kept},
        {S::TransferStopped, Stopped,                                 true,  Start | PhoneSide,               None,    None,  P::Kept},
    }};
    // clang-format on
}

} // namespace

const PhoneStateLook& LookOf(PhoneState state) {
    static const std::array<PhoneStateLook, 11> table = MakeTable();
    const PhoneStateLook& look = table.at(std::size_t(state));
    Q_ASSERT(look.State == state);
    return look;
}

PhoneControls EnabledControls(PhoneState state, bool stopAsked) {
    const PhoneStateLook& look = LookOf(state);
    return stopAsked ? look.Enabled & ~look.HeldByStop : look.Enabled;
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
    // Every command can be stopped while it runs, and only then.
    return LookOf(state).Stopping != PhoneControls();
}
