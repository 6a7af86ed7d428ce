#include "controls/AutoComboBox.h"
#include "platform/text/Text.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

CAutoComboBox::CAutoComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    HookEdit();
}

void CAutoComboBox::HookEdit()
{
    QLineEdit* edit = lineEdit();
    if (edit == m_hookedEdit)
        return;
    m_hookedEdit = edit;
    if (!edit)
        return;
    // Completion is ours alone; and Enter must not add the typed text to the owner's list.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this] { OnEditUpdate(); });
}

void CAutoComboBox::keyPressEvent(QKeyEvent* event)
{
    HookEdit();
    m_autoComplete = !(event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace);
    QComboBox::keyPressEvent(event);
}

// Chinese arrives as input-method commits, not key presses: a commit types as a key does, and a
// composition in progress must not be rewritten, or the input method starts over.
void CAutoComboBox::NoteInputMethod(const QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty())
        m_autoComplete = true;
    m_composing = !event->preeditString().isEmpty();
}

void CAutoComboBox::inputMethodEvent(QInputMethodEvent* event)
{
    HookEdit();
    NoteInputMethod(event);
    QComboBox::inputMethodEvent(event);
}

bool CAutoComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_hookedEdit && event->type() == QEvent::InputMethod)
        NoteInputMethod(static_cast<QInputMethodEvent*>(event));
    return QComboBox::eventFilter(watched, event);
}

void CAutoComboBox::showEvent(QShowEvent* event)
{
    HookEdit();
    QComboBox::showEvent(event);
}

void CAutoComboBox::focusInEvent(QFocusEvent* event)
{
    HookEdit();
    QComboBox::focusInEvent(event);
}

void CAutoComboBox::OnEditUpdate()
{
    QLineEdit* edit = lineEdit();
    if (!m_autoComplete || m_composing || !edit)
        return;
    const QString typed = edit->text();
    // An emptied field stays empty rather than filling with the first entry.
    if (typed.isEmpty())
        return;
    const int n = static_cast<int>(typed.size());
    const bool hasSelection = edit->hasSelectedText();
    const int start = hasSelection ? edit->selectionStart() : edit->cursorPosition();
    const int end = hasSelection ? start + static_cast<int>(edit->selectedText().size()) : start;

    // An entry equal to the typed text wins over a longer one that begins with it: "9" stays 9
    // and does not become 9.9.
    const int exact = FindEqual(typed);
    const int found = exact >= 0 ? exact : findText(typed, Qt::MatchStartsWith);
    if (found >= 0) {
        setCurrentIndex(found);
        edit->setText(exact >= 0 ? typed : itemText(found));
    } else if (edit->text() != typed) {
        edit->setText(typed);
    }

    if (end < n) {
        edit->setCursorPosition(start);
        if (end > start)
            edit->setSelection(start, end - start);
    } else {
        const int total = static_cast<int>(edit->text().size());
        edit->setCursorPosition(total);
        if (total > n)
            edit->setSelection(n, total - n);
    }
}

int CAutoComboBox::FindEqual(const QString& typed) const
{
    const int same = findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (same >= 0 || !m_numericItems)
        return same;
    const double value = text::LeadingNumber(typed);
    for (int i = 0; i < count(); ++i) {
        if (text::LeadingNumber(itemText(i)) == value)
            return i;
    }
    return -1;
}

void RefillKeepingText(QComboBox* box, QStringList items, bool sorted)
{
    if (sorted)
        text::SortGbk(items);
    const QString typed = box->currentText();
    const int caret = box->lineEdit() ? box->lineEdit()->cursorPosition() : 0;
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(typed);
    if (box->lineEdit())
        box->lineEdit()->setCursorPosition(caret);
}
