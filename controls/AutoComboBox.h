#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class QLineEdit;

// Gives a combo box new entries (sorted in the shop's order when asked) and keeps the text and
// the caret the user has in its field; no change notice fires for the refill.
void RefillKeepingText(QComboBox* box, QStringList items, bool sorted);

// A combo box that completes the typed text with the first list entry beginning with it
// (not case-sensitive) and selects the completed part, so the next key replaces it. Delete and
// Backspace switch completion off until the next other key or input-method commit. Completion
// follows the user's typing only; text set by the program is left as it is, and nothing is
// completed while the input method is composing in the edit.
class CAutoComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CAutoComboBox(QWidget* parent = nullptr);

    bool IsCompletionOn() const { return m_autoComplete; }
    // The entries are numbers: typed text equal in value to an entry ("9" and "9.0") is that entry.
    void SetNumericItems(bool numeric) { m_numericItems = numeric; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The entry equal to the typed text, or -1: it wins over longer entries that begin with it.
    int FindEqual(const QString& typed) const;

    void HookEdit();
    void OnEditUpdate();
    void NoteInputMethod(const QInputMethodEvent* event);

    bool m_autoComplete = true;
    bool m_composing = false;
    QPointer<QLineEdit> m_hookedEdit;
    bool m_numericItems = false;
};
