#pragma once

#include <QList>
#include <QString>

class CDialog;
class QEvent;
class QKeyEvent;
class QObject;

// Characters the numeric fields accept: decimals (quantities, prices, amounts) and whole numbers
// (query amounts, margins, offsets). Backspace is listed as "\b".
inline const QString kDecimalKeys = QStringLiteral("\b-.0123456789");
inline const QString kWholeNumberKeys = QStringLiteral("\b-0123456789");

// Called from a dialog's key hook, e.g. FilterNumericKey(*this, event, {1005, 1006}, kDecimalKeys). When the focus is
// in one of the fields (or inside one, as in a combo box's edit) and the key types a character that is not allowed,
// returns true so the key is dropped. Keys that type nothing, and Enter, Tab and Esc, always pass.
bool FilterNumericKey(CDialog& dlg, QKeyEvent* event, const QList<int>& fieldIds, const QString& allowed);

// The same rule for text an input method commits into one of the fields (watched is the widget the
// commit goes to): true when the commit holds a character that is not allowed, so it is dropped whole.
bool FilterNumericCommit(CDialog& dlg, QObject* watched, QEvent* event, const QList<int>& fieldIds,
                         const QString& allowed);
