#pragma once

#include <QList>
#include <QString>

class CDialog;
class QKeyEvent;

// Characters the numeric fields accept: decimals (quantities, prices, amounts) and whole numbers
// (query amounts, margins, offsets). Backspace is listed as "\b".
inline const QString kDecimalKeys = QStringLiteral("\b-.0123456789");
inline const QString kWholeNumberKeys = QStringLiteral("\b-0123456789");

// Makes fields of a dialog numeric, once, when the dialog is built, e.g.
// SetNumericFields(*this, {1005, 1006}, kDecimalKeys). The input method is switched off for them and told they take
// digits only, so keys arrive as key presses for FilterNumericKey to see. Input-method text that still arrives keeps
// only the allowed characters, and nothing is composed in the field, so the program never rewrites a field under
// a composition.
void SetNumericFields(CDialog& dlg, const QList<int>& fieldIds, const QString& allowed);

// Called from the dialog's key hook: FilterNumericKey(*this, event). When the focus is in a numeric field (or inside
// one, as in a combo box's edit) and the key types a character the field does not allow, returns true so the key is
// dropped. Keys that type nothing, and Enter, Tab and Esc, always pass.
bool FilterNumericKey(CDialog& dlg, QKeyEvent* event);
