#pragma once

#include <QComboBox>
#include <QPointer>

class QLineEdit;

// A combo box that completes the typed text with the first list entry beginning with it
// (not case-sensitive) and selects the completed part, so the next key replaces it. Delete and
// Backspace switch completion off until the next other key. Completion follows the user's typing
// only; text set by the program is left as it is.
class CAutoComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CAutoComboBox(QWidget* parent = nullptr);

    bool IsCompletionOn() const { return m_autoComplete; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void HookEdit();
    void OnEditUpdate();

    bool m_autoComplete = true;
    QPointer<QLineEdit> m_hookedEdit;
};
