/*
 * Runs windows whose controls are known by number and moves data between those controls and the
 * window's fields. DoModal and Create go through Initialise to OnInitDialog, which loads the
 * controls. Button presses and Qt's accept and reject then pass through Dispatch to OnCommand, and
 * OnOK reads the controls back before EndDialog stores the result. Commands, timer ticks, keys and
 * wheel turns run inside RunCommand, so a database error ends in a message box and not in Qt's
 * event loop. The first dialog built also installs the callbacks that keep windows alive during
 * database and spooler waits.
 */
#include "platform/window/Dialog.h"

#include "platform/db/Database.h"
#include "platform/db/ServerDriver.h"
#include "platform/db/ServerLedger.h"
#include "platform/print/Printers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Returned by reference so that SetModalHook can replace the stored hook and DoModal can test it.
// An empty hook means the real event loop runs.
ModalHook& TheModalHook()
{
    static ModalHook hook;
    return hook;
}

// Combo boxes take their width from the window's layout, never from their items or text, so no
// stored name can widen a window past the screen; a long text scrolls inside the box.
void KeepCombosFromSizingToContent(QWidget* window)
{
    constexpr int kContentsLength = 6;
    const auto combos = window->findChildren<QComboBox*>();
    for (QComboBox* c : combos) {
        const auto policy = c->sizeAdjustPolicy();
        // Only the two policies that measure the items are replaced; a fixed policy chosen by the
        // template stays.
        if (policy == QComboBox::AdjustToContents || policy == QComboBox::AdjustToContentsOnFirstShow)
            c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Zero is Qt's default, so a length the template has set is kept.
        if (c->minimumContentsLength() == 0)
            c->setMinimumContentsLength(kContentsLength);
    }
}

// A text the program writes shows from its start, as a text field shows it when set; the caret
// stays where it is in the field the user is typing in.
void ShowFromStart(QLineEdit* edit)
{
    if (edit && !edit->hasFocus())
        edit->setCursorPosition(0);
}

// How long a button run by its Alt+letter stays drawn pressed, so the cashier sees which one ran.
constexpr int kMnemonicPressMs = 100;

// Alt+letter runs the button's command at once, as the keyboard of the till's first platform did;
// Qt's animated click would hold every command back by the length of its animation. The press is
// drawn before the command runs and kept in sight a moment after it.
bool ClickByMnemonic(QAbstractButton* button, QShortcutEvent* event)
{
    // A false return leaves the event to Qt's own shortcut handling, which for an ambiguous letter
    // moves between the buttons that share it.
    if (event->isAmbiguous() || !button->isEnabled() || !button->isVisible())
        return false;
    if (button->focusPolicy() != Qt::NoFocus)
        button->setFocus(Qt::ShortcutFocusReason);
    button->setDown(true);
    // Paints at once. The command below may hold the event loop for a while, and an ordinary
    // update() would only be drawn after it.
    button->repaint();
    // The command may close and destroy the window together with this button, so the button is
    // touched after click() only through the guard.
    QPointer<QAbstractButton> guard(button);
    button->click();
    if (!guard)
        return true;
    // click() has already released the button, so it is pressed again here for the short time it
    // stays in view. A check box shows its new state by itself and needs no such sign.
    if (!qobject_cast<QCheckBox*>(guard.data())) {
        guard->setDown(true);
        guard->update();
        QTimer::singleShot(kMnemonicPressMs, guard, [guard] {
            if (guard)
                guard->setDown(false);
        });
    }
    return true;
}

// A wait on the database server keeps the window answering: it is repainted and its clock runs,
// the keys wait until the server has answered, and after the first second a small box shows the
// time left with 取消.
constexpr qint64 kServerWaitBoxAfterMs = 1000;

// Serves both the wait for an answer and the progress of a ledger run. Cancelling only sets a
// flag; the callback that owns the box reads it after processing events and passes it on as a
// false result.
class ServerWaitBox : public QDialog
{
public:
    ServerWaitBox() : QDialog(QApplication::activeWindow())
    {
        setObjectName(QStringLiteral("serverWaitBox"));
        setWindowTitle(QStringLiteral("数据库服务器"));
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        m_label = new QLabel(this);
        m_label->setMinimumWidth(260);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 100);
        m_bar->setTextVisible(false);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("serverWaitCancel"));
        // Without this, Enter would press 取消, since a dialog gives Enter to its auto-default
        // button.
        cancel->setAutoDefault(false);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        connect(cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
        // Escape and the title bar's close button end in rejected, so they count as 取消 too.
        connect(this, &QDialog::rejected, this, [this] { m_cancelled = true; });
    }
    void ShowProgress(qint64 done, qint64 total)
    {
        setWindowTitle(QStringLiteral("数据库维护"));
        m_label->setText(total > 0 ? QStringLiteral("正在处理销售记录……\n已完成 %1 / %2 行").arg(done).arg(total)
                                   : QStringLiteral("正在处理销售记录……"));
        // Done is capped at the total, so the bar stays within its range: 50 of 200 rows gives 25,
        // and 210 of 200 gives 100. An unknown total of 0 shows an empty bar and avoids a division
        // by zero.
        m_bar->setValue(total > 0 ? static_cast<int>(std::min<qint64>(done, total) * 100 / total) : 0);
        if (!isVisible())
            show();
    }
    void Show(const db::ServerWait& w)
    {
        const qint64 left = std::max<qint64>(0, w.leftMs);
        // Seconds are rounded up, so 0 appears only when no time is left: 4500 ms gives (4500 +
        // 999) / 1000 = 5.
        m_label->setText(QStringLiteral("正在等待数据库服务器回答……\n还剩 %1 秒").arg((left + 999) / 1000));
        // The bar shows the share of the whole wait already spent: 3000 ms waited with 4500 ms
        // left is 3000 * 100 / 7500 = 40.
        const qint64 whole = w.waitedMs + left;
        m_bar->setValue(whole > 0 ? static_cast<int>(w.waitedMs * 100 / whole) : 0);
        if (!isVisible())
            show();
    }
    bool Cancelled() const { return m_cancelled; }

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_cancelled = false;
};

// Called over and over during one wait, so the box lives in a static pointer between calls. The
// result turns false once the user has cancelled; the call with finished set clears up for the
// next wait.
bool OnServerWait(const db::ServerWait& w)
{
    static QPointer<ServerWaitBox> box;
    if (w.finished) {
        if (box) {
            box->hide();
            // Deleting the box empties the QPointer and drops its cancelled flag, so the next wait
            // begins without a box and not already cancelled.
            delete box.data();
        }
        return true;
    }
    if (w.waitedMs < kServerWaitBoxAfterMs && !box) {
        // Excluded input is not lost: Qt keeps it queued and delivers it when events are next
        // processed without this flag.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        return true;
    }
    if (!box)
        box = new ServerWaitBox;
    box->Show(w);
    // Input has to be let in from here on, or 取消 could not be pressed. The box is application
    // modal, which keeps clicks and keys from the other windows meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The box is tested again because the events just processed may have destroyed it along with
    // its parent window.
    return !(box && box->Cancelled());
}

// A backup or restore of a server ledger moves every row: after a moment a box shows how far it
// is, with 取消, and the window goes on answering.
constexpr qint64 kProgressBoxAfterMs = 500;

// Works as OnServerWait does, but has to measure the time itself: the first call of a run starts
// the clock, and the finished call invalidates it so that the next run gets its own half second
// without a box.
bool OnLedgerProgress(const db::LedgerProgress& p)
{
    static QPointer<ServerWaitBox> box;
    static QElapsedTimer since;
    if (p.finished) {
        if (box) {
            box->hide();
            delete box.data();
        }
        since.invalidate();
        return true;
    }
    if (!since.isValid())
        since.start();
    if (!box && since.elapsed() < kProgressBoxAfterMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        return true;
    }
    if (!box)
        box = new ServerWaitBox;
    box->ShowProgress(p.done, p.total);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !(box && box->Cancelled());
}

} // namespace

// An empty function brings back the real event loop for later DoModal calls.
void SetModalHook(ModalHook hook)
{
    TheModalHook() = std::move(hook);
}

// Only CDBException is caught; other exceptions pass through. A caller that takes a result out of
// the command must set it beforehand, since after an error the variable keeps that starting value.
void RunCommand(QWidget* owner, const std::function<void()>& command)
{
    try {
        command();
    } catch (const CDBException& e) {
        ShowMessageBox(owner, db::ExplainEngineError(e.m_strError), QString(), MB_OK | MB_ICONEXCLAMATION);
    }
}

// Tries the control types in turn and falls back to a window's title, then to a property named
// "text". A null control, or one without that property, gives an empty string, so callers can pass
// on a failed lookup.
QString GetWindowText(const QWidget* control)
{
    if (!control)
        return QString();
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(control))
        return c->currentText();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(control))
        return t->toPlainText();
    if (auto* t = qobject_cast<const QTextEdit*>(control))
        return t->toPlainText();
    if (auto* l = qobject_cast<const QLabel*>(control))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(control))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(control))
        return g->title();
    if (control->isWindow())
        return control->windowTitle();
    return control->property("text").toString();
}

void SetWindowText(QWidget* control, const QString& text)
{
    if (!control || GetWindowText(control) == text)
        return;
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        e->setText(text);
        // Has to follow setText, which puts the caret at the end.
        ShowFromStart(e);
    } else if (auto* c = qobject_cast<QComboBox*>(control)) {
        if (c->isEditable()) {
            c->setEditText(text);
            ShowFromStart(c->lineEdit());
        } else {
            // A fixed list can only show one of its items. A text it doesn't hold gives index -1,
            // which clears the selection; upper and lower case must match.
            c->setCurrentIndex(c->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        }
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(control)) {
        t->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        rich->setPlainText(text);
    } else if (auto* l = qobject_cast<QLabel*>(control)) {
        l->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        b->setText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(control)) {
        g->setTitle(text);
    } else if (control->isWindow()) {
        control->setWindowTitle(text);
    } else {
        control->setProperty("text", text);
    }
}

void SetEditReadOnly(QLineEdit* edit, bool readOnly)
{
    if (!edit)
        return;
    edit->setReadOnly(readOnly);
    QPalette p = edit->palette();
    // The colours come from the application's palette and not from the edit's own, which may
    // already hold the grey of an earlier call. That is how switching back to editable restores
    // the normal background.
    const QPalette standard = QApplication::palette(edit);
    p.setBrush(QPalette::Base, readOnly ? standard.window() : standard.base());
    edit->setPalette(p);
}

void DDX_Text(CDataExchange* pDX, int id, QString& value)
{
    QWidget* control = pDX->m_pDlgWnd->GetDlgItem(id);
    // With no such control the field keeps its value in both directions; the other exchange
    // helpers do the same, also when the control is of another type.
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        value = GetWindowText(control);
    else
        SetWindowText(control, value);
}

// Loading takes every non-zero value as checked, but saving writes 1 or 0, so a field holding 2
// comes back as 1.
void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    auto* button = qobject_cast<QAbstractButton*>(pDX->m_pDlgWnd->GetDlgItem(id));
    if (!button)
        return;
    if (pDX->m_bSaveAndValidate)
        value = button->isChecked() ? 1 : 0;
    else if (button->isChecked() != (value != 0))
        button->setChecked(value != 0);
}

// The index is zero-based, and -1 stands for no selection in both directions.
void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    auto* combo = qobject_cast<QComboBox*>(pDX->m_pDlgWnd->GetDlgItem(id));
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate)
        index = combo->currentIndex();
    else if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

void DDX_DateTime(CDataExchange* pDX, int id, QDateTime& value)
{
    auto* picker = qobject_cast<QDateTimeEdit*>(pDX->m_pDlgWnd->GetDlgItem(id));
    if (!picker)
        return;
    if (pDX->m_bSaveAndValidate)
        value = picker->dateTime();
    else if (picker->dateTime() != value)
        picker->setDateTime(value);
}

// The static initialiser runs once per process, so the three callbacks are set by the first dialog
// built and shared by all later ones.
CDialog::CDialog(QWidget* parent) : QDialog(parent)
{
    static const bool waitHookSet = [] {
        db::SetServerWaitHook(OnServerWait);
        db::SetLedgerProgressHook(OnLedgerProgress);
        // While the spooler is slow to answer the windows repaint and their timers run; clicks and
        // keys wait, so no second command starts inside the first.
        print::SetSpoolerWaitHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10); });
        return true;
    }();
    Q_UNUSED(waitHookSet);
}

CDialog::~CDialog()
{
    if (m_filterInstalled)
        qApp->removeEventFilter(this);
}

// Looks the number up in a table built from the children's "id" properties on first use. If two
// children carry the same number when the table is built, the one found last wins. An unknown
// number costs a full search each time and gives null.
QWidget* CDialog::GetDlgItem(int id) const
{
    if (!m_itemsMapped) {
        m_items.clear();
        const auto children = findChildren<QWidget*>();
        for (QWidget* w : children) {
            const QVariant v = w->property("id");
            if (v.isValid())
                m_items.insert(v.toInt(), w);
        }
        m_itemsMapped = true;
    }
    auto it = m_items.constFind(id);
    if (it != m_items.constEnd())
        return it.value();
    // A control added after the first lookup.
    const auto children = findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (w->property("id").isValid() && w->property("id").toInt() == id) {
            m_items.insert(id, w);
            return w;
        }
    }
    return nullptr;
}

QString CDialog::GetDlgItemText(int id) const
{
    return GetWindowText(GetDlgItem(id));
}

void CDialog::SetDlgItemText(int id, const QString& text)
{
    SetWindowText(GetDlgItem(id), text);
}

bool CDialog::IsDlgButtonChecked(int id) const
{
    auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    return b && b->isChecked();
}

void CDialog::CheckDlgButton(int id, bool checked)
{
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(id)))
        b->setChecked(checked);
}

// The result is always true, so it cannot refuse an entry. A window that must reject its input has
// to do so in its own OnOK.
bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    // If reading the fields throws a database error, EndDialog is not reached and the window stays
    // open with what was typed.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnClose()
{
    Dispatch(IDCANCEL);
}

// Overrides should pass numbers they don't handle on to this method, or OK and cancel stop
// working. Dispatch ignores the returned value.
bool CDialog::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::OnTimer(int) {}

bool CDialog::PreTranslateMessage(QKeyEvent*)
{
    return false;
}

bool CDialog::OnMouseWheel(QWheelEvent*)
{
    return false;
}

void CDialog::Dispatch(int id)
{
    RunCommand(this, [&] { OnCommand(id); });
}

void CDialog::accept()
{
    Dispatch(IDOK);
}

// Qt calls this for Escape. Sending IDCANCEL lets an overridden OnCancel keep the window open;
// EndDialog goes straight to QDialog::done and so doesn't come back here.
void CDialog::reject()
{
    Dispatch(IDCANCEL);
}

void CDialog::closeEvent(QCloseEvent* event)
{
    // Qt must not close the window by itself. OnClose decides, and by default it leads through
    // IDCANCEL to EndDialog, which hides the window.
    event->ignore();
    RunCommand(this, [&] { OnClose(); });
}

// The filter sits on the application, so each set-up window sees the events of all the others too.
// isAncestorOf is true only within one window, which keeps an owner from handling keys or wheel
// turns meant for a dialog opened above it.
bool CDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if ((w == this || isAncestorOf(w)) && isVisible()) {
            bool swallowed = false;
            RunCommand(this, [&] { swallowed = PreTranslateMessage(static_cast<QKeyEvent*>(event)); });
            if (swallowed)
                return true;
        }
    } else if (event->type() == QEvent::Shortcut && watched->isWidgetType()) {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && isAncestorOf(button) && button->window() == this && isVisible() &&
            ClickByMnemonic(button, static_cast<QShortcutEvent*>(event)))
            return true;
    } else if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A wheel event the child ignores travels on to its parents; the window sees it once.
        const bool seen = wheel == m_lastWheel && wheel->timestamp() == m_lastWheelTime;
        if ((w == this || isAncestorOf(w)) && isVisible() && !seen) {
            // Noted before OnMouseWheel runs, so the same event reaching a parent is recognised.
            // The pointer is only compared, never followed, as the event is gone after delivery;
            // the timestamp tells it from a later event at the same address.
            m_lastWheel = wheel;
            m_lastWheelTime = wheel->timestamp();
            bool swallowed = false;
            RunCommand(this, [&] { swallowed = OnMouseWheel(wheel); });
            if (swallowed)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Check boxes and radio buttons are included, so OnCommand gets their numbers too. The signal is
// clicked, which setChecked does not send, so loading the fields runs no command. A button added
// after Initialise is found by GetDlgItem but is not connected here.
void CDialog::ConnectButtons()
{
    const auto buttons = findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        const QVariant v = b->property("id");
        if (!v.isValid())
            continue;
        const int id = v.toInt();
        connect(b, &QAbstractButton::clicked, this, [this, id] { Dispatch(id); });
    }
}

bool CDialog::Initialise()
{
    // Create on a window already set up stops here. DoModal clears the flag first, so each modal
    // run loads the controls again.
    if (m_initialised)
        return true;
    m_initialised = true;
    m_ended = false;
    // Numbers may have been given to controls since the last lookup, so the table is rebuilt.
    m_itemsMapped = false;
    ConnectButtons();
    KeepCombosFromSizingToContent(this);
    // Edits the template makes read-only look it.
    const auto edits = findChildren<QLineEdit*>();
    for (QLineEdit* e : edits) {
        // The inner edit of a combo box is left out, as the box draws its own background.
        if (e->isReadOnly() && !qobject_cast<QComboBox*>(e->parentWidget()))
            SetEditReadOnly(e, true);
    }
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    bool ok = true;
    // Comes last, so OnInitDialog finds buttons, table and filter ready. Create and DoModal don't
    // read the returned value; an OnInitDialog that wants no window must call EndDialog, and the
    // window is then not shown.
    RunCommand(this, [&] { ok = OnInitDialog(); });
    return ok;
}

void CDialog::Create()
{
    Initialise();
    if (!m_ended)
        show();
}

int CDialog::DoModal()
{
    m_initialised = false;
    m_ended = false;
    m_result = 0;
    Initialise();
    if (!m_ended) {
        if (TheModalHook()) {
            show();
            const int r = TheModalHook()(*this);
            // A result set by EndDialog goes before the hook's own; the hook's value counts only
            // if the dialog is still open.
            if (!m_ended) {
                m_ended = true;
                m_result = r;
            }
            hide();
        } else {
            // Blocks until EndDialog hides the window. The value exec returns is not used, since
            // m_result already holds it.
            QDialog::exec();
        }
    }
    // Timers are children of the dialog and would go on ticking in a hidden window. They are only
    // stopped, and SetTimer starts them again.
    for (QTimer* t : std::as_const(m_timers))
        t->stop();
    return m_result;
}

void CDialog::EndDialog(int result)
{
    // Both fields are set before done(), whose signals may run code that asks IsEnded or Result.
    m_ended = true;
    m_result = result;
    QDialog::done(result);
}

// One repeating timer per number. Calling it again restarts the same timer with the new interval:
// 500 ms followed by 2000 ms gives a single tick every 2000 ms, counted from the second call.
void CDialog::SetTimer(int id, int milliseconds)
{
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { RunCommand(this, [&] { OnTimer(id); }); });
    }
    timer->start(milliseconds);
}

void CDialog::KillTimer(int id)
{
    // value() gives null for a number never set, without adding an entry to the table.
    if (QTimer* t = m_timers.value(id))
        t->stop();
}
