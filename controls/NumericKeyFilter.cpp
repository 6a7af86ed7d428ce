#include "controls/NumericKeyFilter.h"

#include "platform/window/Dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

const char* const kAllowedProperty = "numericKeys";

// Keys whose work is done on key-down (dialog navigation, deleting forward): never dropped.
bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

// Keeps the input method out of one numeric field: it is told the field takes no composed text
// and digits only, and whatever it sends anyway is cut down to the allowed characters.
class NumericInput : public QObject
{
public:
    NumericInput(QWidget* field, const QString& allowed) : QObject(field), m_allowed(allowed)
    {
        m_hints = Qt::ImhNoPredictiveText |
                  (allowed.contains(QLatin1Char('.')) ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    }

    void Attach(QWidget* w)
    {
        w->setAttribute(Qt::WA_InputMethodEnabled, false);
        w->setInputMethodHints(m_hints);
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::InputMethod:
            return FilterCommit(watched, static_cast<QInputMethodEvent*>(event));
        case QEvent::InputMethodQuery: {
            // Answered after the field, so that nothing it says can switch the input method on again.
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            watched->event(query);
            if (query->queries() & Qt::ImEnabled)
                query->setValue(Qt::ImEnabled, false);
            if (query->queries() & Qt::ImHints)
                query->setValue(Qt::ImHints, static_cast<int>(m_hints));
            return true;
        }
        case QEvent::FocusIn:
            // Some setters of a field (read-only, editable) switch its input method on again.
            static_cast<QWidget*>(watched)->setAttribute(Qt::WA_InputMethodEnabled, false);
            return false;
        default:
            return false;
        }
    }

private:
    bool FilterCommit(QObject* watched, QInputMethodEvent* event)
    {
        QString kept;
        for (QChar c : event->commitString()) {
            if (c != QLatin1Char('\b') && m_allowed.contains(c))
                kept += c;
        }
        if (event->preeditString().isEmpty() && kept == event->commitString())
            return false;
        // Composing is refused: the field gets only what it allows, as a plain commit.
        QInputMethodEvent clean;
        clean.setCommitString(kept, event->replacementStart(), event->replacementLength());
        QCoreApplication::sendEvent(watched, &clean);
        if (!event->preeditString().isEmpty())
            QGuiApplication::inputMethod()->reset();
        return true;
    }

    QString m_allowed;
    Qt::InputMethodHints m_hints;
};

} // namespace

void SetNumericFields(CDialog& dlg, const QList<int>& fieldIds, const QString& allowed)
{
    for (int id : fieldIds) {
        QWidget* field = dlg.GetDlgItem(id);
        if (!field || field->property(kAllowedProperty).isValid())
            continue;
        field->setProperty(kAllowedProperty, allowed);
        auto* input = new NumericInput(field, allowed);
        input->Attach(field);
        // A combo box hands what it receives to its edit, which may also be given events directly.
        if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
            input->Attach(combo->lineEdit());
    }
}

bool FilterNumericKey(CDialog& dlg, QKeyEvent* event)
{
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    const QString typed = event->text();
    if (typed.isEmpty() || IsNavigationKey(event->key()))
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !dlg.isAncestorOf(focus))
        return false;
    QString allowed;
    bool inField = false;
    for (QWidget* w = focus; w && w != &dlg; w = w->parentWidget()) {
        const QVariant v = w->property(kAllowedProperty);
        if (v.isValid()) {
            allowed = v.toString();
            inField = true;
            break;
        }
    }
    if (!inField)
        return false;
    for (QChar c : typed) {
        if (!allowed.contains(c))
            return true;
    }
    return false;
}
