#include "platform/window/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>

namespace {

MessageBoxResponder& Responder()
{
    static MessageBoxResponder responder;
    return responder;
}

// The box is made at least as wide as its caption in a title bar (bold, and somewhat larger than
// the text, with room for the window's icon and buttons), so the caption is never cut to "T…".
// The text wraps inside the box; neither may make it wider than a till's screen.
void FitCaption(QMessageBox& box, const QString& caption)
{
    constexpr int kTitleBarRoom = 160;
    constexpr int kMaxWidth = 1000;
    QFont title = box.font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.2);
    const int width = std::min(QFontMetrics(title).horizontalAdvance(caption) + kTitleBarRoom, kMaxWidth);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

int RealMessageBox(const MessageBoxCall& call)
{
    QMessageBox box(call.owner);
    box.setWindowTitle(call.caption);
    box.setText(call.text);
    switch (call.type & MB_ICONMASK) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    struct Choice
    {
        QMessageBox::StandardButton button;
        int result;
        const char* label; // the program's own wording, whatever translations are installed
    };
    QList<Choice> choices;
    switch (call.type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK, "确定"}, {QMessageBox::Cancel, IDCANCEL, "取消"}};
        break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES, "是(&Y)"},
                   {QMessageBox::No, IDNO, "否(&N)"},
                   {QMessageBox::Cancel, IDCANCEL, "取消"}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES, "是(&Y)"}, {QMessageBox::No, IDNO, "否(&N)"}};
        break;
    default:
        choices = {{QMessageBox::Ok, IDOK, "确定"}};
        break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices)
        buttons |= c.button;
    box.setStandardButtons(buttons);
    for (const Choice& c : choices)
        box.button(c.button)->setText(QString::fromUtf8(c.label));
    const bool second = (call.type & MB_DEFMASK) == MB_DEFBUTTON2 && choices.size() > 1;
    box.setDefaultButton(choices.at(second ? 1 : 0).button);
    // Last: setting icons and buttons lays the box out anew.
    FitCaption(box, call.caption);
    if (call.type & MB_SYSTEMMODAL)
        box.setWindowModality(Qt::ApplicationModal);
    const int clicked = box.exec();
    for (const Choice& c : choices) {
        if (clicked == c.button)
            return c.result;
    }
    // Closed without a button: the box's cancel answer, or its only button.
    return (call.type & MB_TYPEMASK) == MB_YESNO ? IDNO : (choices.size() > 1 ? IDCANCEL : IDOK);
}

} // namespace

void SetMessageBoxResponder(MessageBoxResponder responder)
{
    Responder() = std::move(responder);
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type)
{
    MessageBoxCall call{owner, text, caption.isEmpty() ? QCoreApplication::applicationName() : caption, type};
    if (Responder())
        return Responder()(call);
    return RealMessageBox(call);
}

int AfxMessageBox(const QString& text, unsigned type)
{
    return ShowMessageBox(nullptr, text, QString(), type);
}
