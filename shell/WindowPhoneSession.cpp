// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPhoneSession.h"

#include "AnswerMode.h"
#include "BlockList.h"
#include "BlockListModel.h"
#include "Counted.h"
#include "FailureText.h"
#include "ListCommands.h"
#include "PhoneBackups.h"
#include "QtSerialPort.h"
#include "Requests.h"
#include "ServiceStart.h"
#include "TransferProgress.h"
#include "WritePlan.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace {

PhoneState StateOf(StartStep step) {
    switch (step) {
    case StartStep::Scanning:
        return PhoneState::Probing;
    case StartStep::SendingBoot:
        return PhoneState::SendingBoot;
    case StartStep::GettingInfo:
        return PhoneState::Identifying;
    }
    return PhoneState::Probing;
}

QString NotFoundQuestion(qint16 blockId) {
    return QStringLiteral("Block ") + NumberText(blockId) +
           QStringLiteral(" not found in phone's EEPROM. Do you want to delete it from the list?");
}

PhoneState StateOf(WritePhase phase) {
    switch (phase) {
    case WritePhase::Reading:
        return PhoneState::BackupReading;
    case WritePhase::Writing:
        return PhoneState::Writing;
    case WritePhase::Verifying:
        return PhoneState::Verifying;
    }
    return PhoneState::Writing;
}

// What the progress text counts: a full backup read goes through block numbers.
TransferKind KindOf(WritePhase phase, WriteMode mode) {
    switch (phase) {
    case WritePhase::Reading:
        return mode == WriteMode::All ? TransferKind::FullRead : TransferKind::SelectedRead;
    case WritePhase::Writing:
        return TransferKind::Write;
    case WritePhase::Verifying:
        return TransferKind::Verify;
    }
    return TransferKind::Write;
}

// The window's dialogs as the command's thread asks them: each question is shown on the
// window's thread without a loop of its own, and only the command waits for the answer.
class RelayedDialogs final : public Dialogs {
public:
    using Answered = std::function<void(int)>;
    // Shows the question on the window's thread (with the window's dialogs) and waits for the
    // answer; asClosing when the session ends first.
    using Asker = std::function<int(const std::function<void(Dialogs&, const Answered&)>& ask,
                                    int asClosing)>;

    explicit RelayedDialogs(Asker asker) : m_asker(std::move(asker)) {}

    void ShowMessage(MessageIcon icon, const QString& title, const QString& text) override {
        m_asker(
            [=](Dialogs& dialogs, const Answered& answered) {
                dialogs.ShowMessageLater(icon, title, text, [answered] { answered(0); });
            },
            0);
    }
    bool ConfirmRisk(const QString& title, const QString& text) override {
        return m_asker(
                   [=](Dialogs& dialogs, const Answered& answered) {
                       dialogs.ConfirmRiskLater(title, text,
                                                [answered](bool yes) { answered(yes ? 1 : 0); });
                   },
                   0) == 1;
    }
    int AskChoice(MessageIcon icon, const QString& title, const ChoiceQuestion& question) override {
        return m_asker(
            [=](Dialogs& dialogs, const Answered& answered) {
                dialogs.AskChoiceLater(icon, title, question, answered);
            },
            int(question.Answers.size()) - 1);
    }
    PromptAnswer AskRewrite(const QString& question) override {
        return PromptAnswer(m_asker(
            [=](Dialogs& dialogs, const Answered& answered) {
                dialogs.AskRewriteLater(question,
                                        [answered](PromptAnswer answer) { answered(int(answer)); });
            },
            int(PromptAnswer::Cancel)));
    }
    // A command asks none of these.
    QStringList AskOpenFileNames(const QString&, const QString&) override { return {}; }
    QString AskSaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    bool ConfirmYesNo(const QString&, const QString&) override { return false; }
    SaveAnswer AskSaveChanges(const QString&, const QString&) override {
        return SaveAnswer::Cancel;
    }

private:
    Asker m_asker;
};

// The write's questions as the window's dialogs; the answers come in the planner's order.
// asking: called before each question, so that the window shows that nothing is sent meanwhile.
class DialogQuestions final : public WriteQuestions {
public:
    DialogQuestions(Dialogs& dialogs, std::function<void()> asking)
        : m_dialogs(dialogs), m_asking(std::move(asking)) {}

    BackupAnswer AskBackup(const WriteChoice& choice) override {
        return BackupAnswer(Ask(MessageIcon::Warning, choice));
    }
    WayAnswer AskWay(const WriteChoice& choice) override {
        return WayAnswer(Ask(MessageIcon::None, choice));
    }
    bool AskErase(const QString& question) override {
        m_asking();
        return m_dialogs.ConfirmRisk(ProgramTitle, question);
    }

private:
    int Ask(MessageIcon icon, const WriteChoice& choice) {
        m_asking();
        const int last = int(choice.Answers.size()) - 1;
        const int answer = m_dialogs.AskChoice(
            icon, ProgramTitle, {choice.Text, choice.Detail, choice.Answers, choice.DefaultAnswer});
        // Anything else is taken as the last answer, Cancel.
        return answer >= 0 && answer <= last ? answer : last;
    }

    Dialogs& m_dialogs;
    std::function<void()> m_asking;
};

// The write itself came to its end, whatever happened to the verify after it.
bool WriteEnded(const WriteOutcome& outcome) {
    switch (outcome.End) {
    case WriteEnd::Written:
    case WriteEnd::NothingChanged:
        return true;
    case WriteEnd::Stopped:
    case WriteEnd::Failed:
        return outcome.Phase == WritePhase::Verifying;
    default:
        return false;
    }
}

bool Mismatched(const WriteOutcome& outcome) {
    return outcome.Verify && !outcome.Verify->Mismatches.isEmpty();
}

// The verify's lines, and what to do when blocks differ.
QStringList VerifyMessage(const VerifyResult& verify) {
    QStringList lines = VerifyLines(verify);
    if (!verify.Mismatches.isEmpty())
        lines.append(QStringLiteral("The phone's list is as it was: press the phone side's "
                                    "\"Save\" to write it again. If the same blocks differ "
                                    "again, the phone does not keep them."));
    return lines;
}

// How the user finishes a write that left the phone half-written; closing: the window is
// about to close, so the recovery copy is the way back.
QString FinishingText(const WriteOutcome& outcome, bool closing) {
    if (PhoneLeftBy(outcome) != WriteLeft::HalfWritten)
        return {};
    if (closing && !outcome.RecoveryFile.isEmpty())
        return QStringLiteral("The phone's list is saved in %1: after the next start open it in "
                              "your list (\"Backups...\" finds it), copy its blocks to the "
                              "phone's list, then press \"Init\" and the phone side's \"Save\" "
                              "to finish.")
            .arg(outcome.RecoveryFile);
    QString text;
    if (outcome.Done.Erased)
        text =
            QStringLiteral("The phone's list still holds %1: press \"Init\", then the phone "
                           "side's \"Save\" to finish.")
                .arg(outcome.ToWrite == 1 ? QStringLiteral("the 1 block")
                                          : QStringLiteral("all %1 blocks").arg(outcome.ToWrite));
    else if (outcome.ShorterWay)
        text = QStringLiteral("Writing the phone's list again writes the rest.");
    else
        text = QStringLiteral("Writing the same blocks again finishes the job.");
    if (!outcome.RecoveryFile.isEmpty())
        text += QStringLiteral(" The phone's list is also saved in %1.").arg(outcome.RecoveryFile);
    if (!outcome.RecoveryProblem.isEmpty())
        text += QStringLiteral(" The phone's list could not be saved as a recovery copy: %1.")
                    .arg(outcome.RecoveryProblem);
    return text;
}

// After a write that stopped or failed: where it left the phone and how to finish it, or how
// far the verify came.
QStringList UnfinishedLines(const WriteOutcome& outcome, bool closing) {
    QString unfinished = UnfinishedFacts(outcome);
    if (unfinished.isEmpty())
        return outcome.Verify ? VerifyMessage(*outcome.Verify) : QStringList();
    if (const QString finishing = FinishingText(outcome, closing); !finishing.isEmpty())
        unfinished += u' ' + finishing;
    if (!outcome.BackupFile.isEmpty())
        unfinished += QStringLiteral(" A backup of the phone's earlier blocks is in %1.")
                          .arg(outcome.BackupFile);
    return {unfinished};
}

// The second panel's warning about a half-written phone.
QString HalfWrittenText(const WriteOutcome& outcome) {
    return QStringLiteral("The phone is half-written: %1 of %2. Press \"Init\", then \"Save\" "
                          "to finish.")
        .arg(outcome.Done.Written)
        .arg(BlocksText(outcome.ToWrite));
}

// What a write leaves in the second panel: what it found or checked, and where its backup and
// recovery copy are.
QString WriteEndText(const WriteOutcome& outcome) {
    QStringList parts;
    // A verify's heading counts the blocks itself.
    if (outcome.End == WriteEnd::Written && !outcome.Verify)
        parts.append(
            QStringLiteral("Wrote %1 into the phone%2.")
                .arg(BlockCount(outcome.Done.Written),
                     outcome.ShorterWay ? QStringLiteral(", without an erase") : QString()));
    if (outcome.End == WriteEnd::NothingChanged)
        parts.append(NothingChangedText(outcome));
    if (outcome.End == WriteEnd::Cancelled || outcome.End == WriteEnd::BackupFailed)
        parts.append(QStringLiteral("Nothing was written into the phone."));
    if (outcome.Verify) {
        QString heading = VerifyLines(*outcome.Verify).constFirst();
        // The heading of a list of mismatches; the list itself is in a message box.
        if (heading.endsWith(u':'))
            heading.back() = u'.';
        parts.append(heading);
    }
    if (!outcome.RecoveryFile.isEmpty())
        parts.append(
            QStringLiteral("Recovery copy of the phone's list: %1.").arg(outcome.RecoveryFile));
    if (!outcome.BackupFile.isEmpty())
        parts.append(BackupText(outcome));
    return parts.join(u' ');
}

// What the second panel says when Init has ended.
QString StartEndText(StartResult result, const QString& phoneName, const QString& port) {
    switch (result) {
    case StartResult::ServiceMode:
        return QStringLiteral("%1 is in service mode on %2")
            .arg(phoneName.isEmpty() ? QStringLiteral("The phone") : phoneName, port);
    case StartResult::Stopped:
        return QStringLiteral("Init was stopped; the port is closed");
    case StartResult::NoBootAnswer:
        return QStringLiteral("No boot loader answered: switch the phone on in its boot loader, "
                              "then press \"Init\" again.");
    case StartResult::NoLink:
        return QStringLiteral("The phone did not answer in service mode: switch it off and on in "
                              "its boot loader, then press \"Init\" again.");
    }
    return {};
}

// What a read leaves in the second panel.
QString ReadEndText(TransferEnd end, int read, int asked, int notFound, int removed) {
    if (end == TransferEnd::Stopped)
        return asked < 0 ? QStringLiteral("The read was stopped; the phone's list is empty")
                         : QStringLiteral("The read was stopped after %1 of %2")
                               .arg(CountNumber(read + notFound), BlockCount(asked));
    QString text = QStringLiteral("Read %1 from the phone").arg(BlockCount(read));
    if (notFound > 0)
        text +=
            QStringLiteral("; %1 not in the phone").arg(CountNumber(notFound)) +
            (removed == 0 ? QString()
                          : QStringLiteral(", %1 deleted from the list").arg(CountNumber(removed)));
    return text;
}

QString CloseQuestion(PhoneState state) {
    const QString question =
        QStringLiteral("Stop the running %1 after the current block and close?")
            .arg(state == PhoneState::Reading ? QStringLiteral("read") : QStringLiteral("write"));
    if (state != PhoneState::Writing)
        return question;
    return question +
           QStringLiteral(" The phone will be left half-written. The phone's list will be saved "
                          "as a recovery copy in %1, so that the write can be finished later.")
               .arg(QDir::toNativeSeparators(BackupFolder()));
}

// "Delete it from the phone's list to write the others."
QString RefusalText(const Refusal& refusal) {
    if (refusal.BelowZero.isEmpty())
        return refusal.Text;
    return refusal.Text + (refusal.BelowZero.size() == 1
                               ? QStringLiteral(" Delete it from the phone's list to write the "
                                                "others.")
                               : QStringLiteral(" Delete them from the phone's list to write the "
                                                "others."));
}

} // namespace

WindowPhoneSession::WindowPhoneSession(PhoneView& view, const PortMaker& makePort, QObject* parent)
    : QObject(parent), m_view(view),
      m_thread(std::make_unique<SessionThread>(
          makePort ? makePort : PortMaker([] { return new QtSerialPort; }))) {
    // Told once the command has ended: a message box must not hold up a transfer.
    WithLink([this](PhoneLink& link) {
        link.SetOnUnreliableLine([this](const LinkCounts& counts) {
            OnWindow([this, counts] { m_unreliableLine = counts; });
        });
    });
}

WindowPhoneSession::~WindowPhoneSession() {
    {
        const QMutexLocker lock(&m_answerMutex);
        m_ending = true;
        m_answerGiven.wakeAll();
    }
    m_thread->AskToStop();
    m_thread.reset();
}

void WindowPhoneSession::SetBounds(const LinkBounds& bounds) {
    WithLink([bounds](PhoneLink& link) { link.SetBounds(bounds); });
}

void WindowPhoneSession::WithLink(const std::function<void(PhoneLink& link)>& setUp) {
    m_thread->Post(setUp);
}

void WindowPhoneSession::OnWindow(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

int WindowPhoneSession::AskOnWindow(
    const std::function<void(Dialogs& dialogs, const std::function<void(int)>& answered)>& ask,
    int asClosing) {
    const auto answer = std::make_shared<std::optional<int>>();
    QMutexLocker lock(&m_answerMutex);
    if (m_ending)
        return asClosing;
    OnWindow([this, ask, answer, self = QPointer<WindowPhoneSession>(this)] {
        ask(m_view.WindowDialogs(), [this, answer, self](int given) {
            if (!self)
                return;
            const QMutexLocker answering(&m_answerMutex);
            if (!*answer)
                *answer = given;
            m_answerGiven.wakeAll();
        });
    });
    // As long as the user takes: it is the user's question, and the session's end answers it.
    while (!*answer && !m_ending)
        m_answerGiven.wait(&m_answerMutex);
    return answer->value_or(asClosing);
}

// --- The state and the buttons ---

void WindowPhoneSession::Enter(PhoneState state) {
    m_state = state;
    m_view.ShowPhoneState(state, m_stopProcess);
}

bool WindowPhoneSession::Usable(PhoneControl control) const {
    return EnabledControls(m_state, m_stopProcess).testFlag(control);
}

bool WindowPhoneSession::Stops(PhoneControl control) const {
    return LookOf(m_state).Stopping.testFlag(control);
}

void WindowPhoneSession::AskToStop() {
    // The running command sees the flag where it looks for it; the button waits disabled.
    m_stopProcess = true;
    m_thread->AskToStop();
    m_view.ShowPhoneState(m_state, m_stopProcess);
}

void WindowPhoneSession::StartButtonClicked() {
    if (!Usable(PhoneControl::StartButton))
        return;
    if (Stops(PhoneControl::StartButton))
        AskToStop();
    else if (m_commandBusy)
        return; // an Exit still ending
    else if (LookOf(m_state).ServiceMode)
        ExitAction();
    else
        Init();
}

void WindowPhoneSession::LoadPhonesClicked() {
    if (!Usable(PhoneControl::LoadPhonesButton))
        return;
    if (Stops(PhoneControl::LoadPhonesButton))
        return AskToStop();
    const bool useSelected = m_view.UsePhoneSelected();
    if (m_commandBusy || (useSelected && m_view.PhoneList().Count() == 0))
        return;
    m_stopProcess = false;
    m_thread->ClearStop();
    Enter(PhoneState::Reading);
    useSelected ? SelectedRead() : FullRead();
}

void WindowPhoneSession::SavePhonesClicked() {
    if (!Usable(PhoneControl::SavePhonesButton))
        return;
    if (Stops(PhoneControl::SavePhonesButton))
        return AskToStop();
    if (m_commandBusy)
        return;
    const BlockList& list = m_view.PhoneList();
    const bool selected = m_view.UsePhoneSelected();
    // The selection is taken now, so that the backup covers exactly what is written.
    const QList<int> positions = selected ? list.SelectedPositions() : QList<int>();
    WriteOrder order;
    order.Mode = selected ? WriteMode::Selected : WriteMode::All;
    order.Blocks = selected ? list.SelectedBlocks() : list.Store().Blocks();
    order.Verify = m_view.VerifyWrites();
    order.PhoneName = m_identity.PhoneName;
    // A half-written phone is never forgotten: its list goes to a recovery copy at once.
    order.RecoveryCopyOf = list.Store().Blocks();
    // Before anything is sent, and before the window shows a write.
    if (const Refusal refusal = WriteRefusal(order.Mode, order.Blocks); refusal.Refused())
        return Say(MessageIcon::Warning, RefusalText(refusal));
    m_stopProcess = false;
    m_thread->ClearStop();
    // "Writing..." and "Stop" once the questions are answered and the first request goes out.
    Enter(PhoneState::WriteAsking);
    Write(order, positions);
}

bool WindowPhoneSession::CloseRequested(bool confirm) {
    if (CommandRuns(m_state)) {
        // The command stops where it looks for Stop, never inside an exchange; the window
        // closes once it has ended.
        if (m_closeWhenDone)
            return false;
        // Init can always stop: nothing of the phone is at stake yet.
        if (!confirm || !LookOf(m_state).ServiceMode)
            StopToClose();
        else if (!m_closeAsked)
            AskToClose();
        return false;
    }
    if (m_commandBusy) {
        m_closeWhenDone = true; // an Exit still ending: closed again then
        return false;
    }
    if (!LookOf(m_state).ServiceMode)
        return true;
    // The phone leaves service mode first; the window is closed again once it has.
    m_closeWhenDone = true;
    ExitAction();
    return false;
}

void WindowPhoneSession::StopToClose() {
    m_closeWhenDone = true;
    AskToStop();
}

void WindowPhoneSession::AskToClose() {
    m_closeAsked = true;
    m_view.WindowDialogs().ConfirmRiskLater(ProgramTitle, CloseQuestion(m_state),
                                            [this, self = QPointer(this)](bool yes) {
                                                if (!self)
                                                    return;
                                                m_closeAsked = false;
                                                if (!yes || m_closeWhenDone)
                                                    return;
                                                // The command may have ended while the question was
                                                // open.
                                                if (CommandRuns(m_state))
                                                    StopToClose();
                                                else if (m_commandBusy)
                                                    m_closeWhenDone = true;
                                                else
                                                    m_view.CloseWindow();
                                            });
}

// --- Init and Exit ---

void WindowPhoneSession::Init() {
    m_stopProcess = false;
    m_thread->ClearStop();
    Enter(PhoneState::Opening);
    const QString port = m_view.SelectedPortName();
    Run([this, port](PhoneLink& link) -> Ending {
        m_kept.Forget(); // this may be another phone
        ServiceStartOptions start;
        start.Step = [this](StartStep step) { OnWindow([this, step] { Enter(StateOf(step)); }); };
        start.ShouldStop = [this] { return m_thread->StopAsked(); };
        PhoneIdentity identity;
        const StartResult result = StartServiceMode(link, port, identity, start);
        return [this, result, identity, port] {
            if (result != StartResult::ServiceMode) {
                Enter(PhoneState::Idle);
                return m_view.ShowTransferText(WithRepeats(StartEndText(result, QString(), port)));
            }
            m_identity = identity;
            ShowIdentification();
            Enter(PhoneState::ServiceReady);
            m_view.ShowTransferText(WithRepeats(StartEndText(result, m_identity.PhoneName, port)));
        };
    });
}

void WindowPhoneSession::ShowIdentification() {
    // Numbers of 0 are not shown: their labels keep what they showed.
    m_shown.PhoneName = m_identity.PhoneName;
    if (m_identity.SwVersion != 0)
        m_shown.SwVersion = QString::number(m_identity.SwVersion);
    m_shown.LanguageGroup = m_identity.LanguageGroup;
    if (m_identity.ChipsetId != 0)
        m_shown.ChipsetId = QString::number(m_identity.ChipsetId);
    m_view.ShowIdentification(m_shown);
}

void WindowPhoneSession::ExitAction() {
    Run([this](PhoneLink& link) -> Ending {
        ExitServiceMode(link);
        m_kept.Forget();
        return [this] {
            m_view.PhoneListHistoryEnds();
            m_shown = {};
            m_view.ShowIdentification(m_shown);
            Enter(PhoneState::Idle);
            m_view.ShowTransferText(QStringLiteral("The phone has left service mode"));
        };
    });
}

// --- The phone's Load ---

void WindowPhoneSession::FullRead() {
    // Emptied first: a read that stops or fails must never leave a partial list behind.
    m_view.PhoneList().Fill({});
    Run([this](PhoneLink& link) -> Ending {
        TransferClock clock(TransferKind::FullRead);
        const FullReadResult result = ReadAllPhoneBlocks(link, Hooks(clock));
        if (result.End == TransferEnd::Finished)
            m_kept.KeepFullRead(result.Blocks);
        else
            m_kept.Forget();
        return [this, result] {
            const int read = int(result.Blocks.size());
            m_view.PhoneList().Fill(result.Blocks);
            m_view.PhoneListHistoryEnds();
            if (result.End == TransferEnd::Finished)
                m_view.PhoneListAsInPhone();
            FinishTransfer(result.End);
            m_view.ShowTransferText(WithRepeats(ReadEndText(result.End, read, -1, 0, 0)));
        };
    });
}

void WindowPhoneSession::SelectedRead() {
    const BlockList& list = m_view.PhoneList();
    const QList<int> positions = list.SelectedPositions();
    QList<qint16> blockIds;
    for (int position : positions)
        blockIds.append(list.Store().At(position).BlockId);
    Run([this, positions, blockIds](PhoneLink& link) -> Ending {
        QList<int> removed; // entries whose rows went, ascending
        int found = 0;
        int notFound = 0;
        int counted = 0; // entries counted: a block put right is not counted again
        RelayedDialogs dialogs(
            [this](const auto& ask, int asClosing) { return AskOnWindow(ask, asClosing); });
        AnswerMode answers(dialogs);
        const auto onBlock = [&](int entry, qint16 blockId,
                                 const std::optional<EepromBlock>& read) {
            m_kept.KeepRead(blockId, read);
            // A block put right comes again at the end: only rows of earlier entries moved it.
            const int position = PositionAfterRemovals(positions, removed, entry);
            if (entry >= counted) {
                counted = entry + 1;
                ++(read ? found : notFound);
            }
            if (read) {
                OnWindow([this, position, read = *read] {
                    BlockList& shown = m_view.PhoneList();
                    EepromBlock block = shown.Store().At(position);
                    block.Data = read.Data;
                    block.BlockVer = read.BlockVer;
                    shown.Model().Overwrite(position, block);
                    m_view.PhoneRowsAsInPhone({position});
                });
                return ReadVerdict::Continue;
            }
            switch (answers.Decide(NotFoundQuestion(blockId))) {
            case AnswerMode::Action::Perform:
                OnWindow(
                    [this, position] { m_view.PhoneList().Model().RemovePositions({position}); });
                removed.append(entry);
                break;
            case AnswerMode::Action::Leave:
                break;
            case AnswerMode::Action::Stop:
                return ReadVerdict::Cancel;
            }
            return ReadVerdict::Continue;
        };
        TransferClock clock(TransferKind::SelectedRead);
        const TransferEnd end = ReadSelectedPhoneBlocks(link, blockIds, onBlock, Hooks(clock));
        const QString text =
            ReadEndText(end, found, int(blockIds.size()), notFound, int(removed.size()));
        return [this, end, text] {
            BlockList& shown = m_view.PhoneList();
            shown.Fill(shown.Store().Blocks());
            m_view.PhoneListHistoryEnds();
            FinishTransfer(end);
            m_view.ShowTransferText(WithRepeats(text));
        };
    });
}

// --- The phone's Save ---

void WindowPhoneSession::Write(const WriteOrder& order, const QList<int>& positions) {
    Run([this, order, positions](PhoneLink& link) -> Ending {
        RelayedDialogs dialogs(
            [this](const auto& ask, int asClosing) { return AskOnWindow(ask, asClosing); });
        // The window shows that nothing is sent while a question is open.
        DialogQuestions questions(dialogs,
                                  [this] { OnWindow([this] { Enter(PhoneState::WriteAsking); }); });
        PhoneWrite write(link, questions, WriteProgressHooks(order.Mode));
        const WriteOutcome& outcome = write.Run(order, m_kept);
        if (outcome.Error) {
            link.Close();
            m_kept.Forget();
        }
        return [this, outcome, positions] {
            if (!outcome.Error) {
                FollowHalfWritten(outcome);
                return ShowWriteEnd(outcome, positions);
            }
            MarkWritten(outcome, positions);
            FollowHalfWritten(outcome);
            EndAfterFailure(*outcome.Error, UnfinishedLines(outcome, m_closeWhenDone));
        };
    });
}

void WindowPhoneSession::FollowHalfWritten(const WriteOutcome& outcome) {
    switch (PhoneLeftBy(outcome)) {
    case WriteLeft::HalfWritten:
        m_halfWritten = HalfWrittenPhone{m_identity.PhoneName, outcome.Mode};
        m_view.ShowHalfWritten(HalfWrittenText(outcome));
        return;
    case WriteLeft::Whole:
        // A whole write of the list finishes any write of that phone; a selected one only a
        // selected one.
        if (m_halfWritten && m_halfWritten->PhoneName == m_identity.PhoneName &&
            (outcome.Mode == WriteMode::All || m_halfWritten->Mode == WriteMode::Selected)) {
            m_halfWritten.reset();
            m_view.ShowHalfWritten(QString());
        }
        return;
    case WriteLeft::AsBefore:
        return;
    }
}

WriteHooks WindowPhoneSession::WriteProgressHooks(WriteMode mode) {
    WriteHooks hooks;
    hooks.ShouldStop = [this] { return m_thread->StopAsked(); };
    // Each phase is a state of its own, with a progress of its own.
    struct PhaseClock {
        std::optional<WritePhase> Shown;
        TransferClock Clock{TransferKind::Write};
    };
    const auto phases = std::make_shared<PhaseClock>();
    hooks.Progress = [this, mode, phases](WritePhase phase, int value, int maximum) {
        const bool entered = phases->Shown != phase;
        if (entered) {
            phases->Shown = phase;
            phases->Clock = TransferClock(KindOf(phase, mode));
        }
        OnWindow([this, entered, phase, value, maximum, text = phases->Clock.Text(value, maximum)] {
            if (entered)
                Enter(StateOf(phase));
            m_view.ShowProgress(value, maximum, text);
        });
    };
    hooks.BlockDone = [phases](WritePhase, const EepromBlock&) { phases->Clock.BlockFound(); };
    hooks.BackupSaved = [this](const QString& fileName, int blocks) {
        OnWindow([this, text = BackupText(fileName, blocks)] { m_view.ShowTransferText(text); });
    };
    return hooks;
}

void WindowPhoneSession::ShowWriteEnd(const WriteOutcome& outcome, const QList<int>& positions) {
    MarkWritten(outcome, positions);
    Enter(outcome.End == WriteEnd::Stopped ? PhoneState::TransferStopped
                                           : PhoneState::TransferDone);
    m_view.ShowTransferText(WithRepeats(WriteEndText(outcome)));
    switch (outcome.End) {
    case WriteEnd::Refused:
    case WriteEnd::BackupFailed:
        return Say(MessageIcon::Warning, outcome.Message);
    case WriteEnd::NothingChanged:
        return Say(MessageIcon::Information, NothingChangedText(outcome));
    case WriteEnd::Stopped:
        // A verify stopped with every block as written needs no box: the panel says so.
        if (!WriteEnded(outcome) || Mismatched(outcome))
            Say(MessageIcon::Warning, UnfinishedLines(outcome, m_closeWhenDone).join(u'\n'));
        return;
    case WriteEnd::Written:
        if (Mismatched(outcome))
            Say(MessageIcon::Warning, VerifyMessage(*outcome.Verify).join(u'\n'));
        return;
    case WriteEnd::Cancelled:
    case WriteEnd::Failed:
        return;
    }
}

void WindowPhoneSession::MarkWritten(const WriteOutcome& outcome, const QList<int>& positions) {
    // Blocks that read back otherwise keep their marks; so does a write that did not finish.
    if (!WriteEnded(outcome) || Mismatched(outcome))
        return;
    if (outcome.Mode == WriteMode::All)
        m_view.PhoneListAsInPhone();
    else
        m_view.PhoneRowsAsInPhone(positions);
}

// --- Shared by the transfers ---

TransferHooks WindowPhoneSession::Hooks(TransferClock& clock) {
    TransferHooks hooks;
    hooks.Progress = [this, &clock](int value, int maximum) {
        OnWindow([this, value, maximum, text = clock.Text(value, maximum)] {
            m_view.ShowProgress(value, maximum, text);
        });
    };
    hooks.BlockDone = [&clock](const EepromBlock&) { clock.BlockFound(); };
    hooks.ShouldStop = [this] { return m_thread->StopAsked(); };
    return hooks;
}

void WindowPhoneSession::FinishTransfer(TransferEnd end) {
    Enter(end == TransferEnd::Stopped ? PhoneState::TransferStopped : PhoneState::TransferDone);
}

QString WindowPhoneSession::WithRepeats(const QString& text) const {
    QString repeated = RepeatedText(m_commandCounts);
    if (repeated.isEmpty())
        return text;
    // A clause of a text that is one, a sentence of its own after sentences.
    if (!text.isEmpty() && !text.endsWith(u'.') && !text.contains(QStringLiteral(". ")))
        return text + QStringLiteral("; ") + repeated;
    repeated[0] = repeated[0].toUpper();
    repeated += u'.';
    return text.isEmpty() ? repeated : text + u' ' + repeated;
}

void WindowPhoneSession::TellUnreliableLine() {
    if (!m_unreliableLine)
        return;
    Say(MessageIcon::Warning, UnreliableLineText(*std::exchange(m_unreliableLine, std::nullopt)));
}

void WindowPhoneSession::Say(MessageIcon icon, const QString& text,
                             const std::function<void()>& then) {
    m_said.append({Message{icon, text}, then});
    SayNext();
}

void WindowPhoneSession::AfterMessages(const std::function<void()>& then) {
    m_said.append({std::nullopt, then});
    SayNext();
}

void WindowPhoneSession::SayNext() {
    while (!m_saying && !m_said.isEmpty()) {
        const Said next = m_said.takeFirst();
        if (!next.Box) {
            next.Then();
            continue;
        }
        m_saying = true;
        m_view.WindowDialogs().ShowMessageLater(next.Box->Icon, ProgramTitle, next.Box->Text,
                                                [this, then = next.Then, self = QPointer(this)] {
                                                    if (!self)
                                                        return;
                                                    m_saying = false;
                                                    if (then)
                                                        then();
                                                    SayNext();
                                                });
    }
}

// --- Running a command, and failures ---

void WindowPhoneSession::Run(Steps steps) {
    m_commandBusy = true;
    // Each command counts its own retries and reads as the "Confirm reads" box says.
    const bool confirmReads = m_view.ConfirmReads();
    m_thread->Post([this, steps = std::move(steps), confirmReads](PhoneLink& link) {
        link.BeginCommand();
        link.SetConfirmReads(confirmReads);
        Ending ending;
        try {
            ending = steps(link);
        } catch (const LinkError& error) {
            link.Close();
            m_kept.Forget();
            ending = [this, error] { EndAfterFailure(error); };
        }
        // One call for the whole end: what it shows comes after everything the steps sent.
        OnWindow([this, ending, counts = link.CommandCounts()] {
            m_commandCounts = counts;
            ending();
            TellUnreliableLine();
            AfterMessages([this] { Ended(); });
        });
    });
}

void WindowPhoneSession::Ended() {
    m_commandBusy = false;
    emit CommandEnded();
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        m_view.CloseWindow();
    }
}

void WindowPhoneSession::EndAfterFailure(const LinkError& error, const QStringList& afterwards) {
    // Once the phone has taken the service boot it stays in service mode.
    const bool inServiceMode = LookOf(m_state).ServiceMode || m_state == PhoneState::Identifying;
    QStringList lines{WindowFailureText(error, m_view.SelectedPortName(), inServiceMode)};
    if (!afterwards.isEmpty())
        lines << QString() << afterwards;
    // Said here, in the same box, rather than in one of its own.
    if (m_unreliableLine)
        lines << QString() << UnreliableLineText(*std::exchange(m_unreliableLine, std::nullopt));
    // The port is closed and the kept blocks forgotten already, on the session's thread.
    Say(MessageIcon::Critical, lines.join(u'\n'), [this] {
        // Both lists stay as they are, so the user can copy and save them and try Init again.
        m_shown = {};
        m_view.ShowIdentification(m_shown);
        Enter(PhoneState::LinkFailed);
    });
}
