/*
 * Types into the completing combo box and into number fields, by key presses and by input-method
 * events, and compares the resulting text, selection, cursor and list position. The completion
 * cases are tables run through one parameterized test, once for each way of typing. The number
 * field tests use a small dialog that registers its fields while it is being initialised and hands
 * its key events to the filter. In both groups the window has to be shown, and active where focus
 * matters, before anything is typed.
 */
#include "controls/AutoComboBox.h"
#include "controls/NumericKeyFilter.h"
#include "platform/window/Dialog.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Types a sequence into the box; "\b" stands for Backspace.
void Type(QWidget* target, const QString& keys)
{
    // ASCII characters go out as ordinary key clicks. Others have no key code of their own, so
    // they are sent as an unknown key that carries the character as its text.
    for (QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (c.unicode() < 0x80)
            QTest::keyClick(target, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// One typing sequence and the state of the edit after its last key.
struct CompletionCase
{
    // Becomes part of the test's name, so it must be unique within its suite and hold only letters
    // and digits.
    const char* name;
    // Order matters: where several entries begin with the typed text, the cases expect the first
    // of them.
    QStringList entries;
    QString keys;
    QString text;
    // The part that completion added. It stays selected so that the next key replaces it; empty
    // when nothing was completed.
    QString selected;
    // Counted in the whole text, completed part included: "co" completed to "Cola" leaves the
    // cursor at 4, not 2.
    int cursor;
};

// Holds no state; it gives the test a name to which both tables of cases are attached.
class Completion : public ::testing::TestWithParam<CompletionCase>
{
};

} // namespace

// Each sequence typed on the keyboard, and through an input method as Chinese is typed.
TEST_P(Completion, KeySequence)
{
    const CompletionCase& c = GetParam();
    // A new box for each way of typing, so that a Backspace in the first pass can't affect
    // completion in the second.
    for (bool inputMethod : {false, true}) {
        SCOPED_TRACE(inputMethod ? "input method" : "keys");
        CAutoComboBox box;
        box.addItems(c.entries);
        // A combo box selects its first entry when items are added to an empty list. This clears
        // it, so typing starts from an empty edit.
        box.setCurrentIndex(-1);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        box.setFocus();
        if (inputMethod)
            testing_support::TypeThroughInputMethod(&box, c.keys);
        else
            Type(&box, c.keys);
        EXPECT_EQ(box.currentText(), c.text);
        EXPECT_EQ(box.lineEdit()->selectedText(), c.selected);
        EXPECT_EQ(box.lineEdit()->cursorPosition(), c.cursor);
    }
}

// In the longer-entry case, 可 completes to 可口可乐 and Backspace removes only the selected 口可乐. Then
// 口 makes 可口, which only the first entry begins with, so 可乐 is added and selected with the cursor
// at 4. A second Backspace instead, as in BackspaceTwiceEmpties, deletes the typed character
// itself.
INSTANTIATE_TEST_SUITE_P(
    Typing, Completion,
    ::testing::Values(
        CompletionCase{"FirstEntryCompletes", {"可乐", "可口"}, "可", "可乐", "乐", 2},
        CompletionCase{"NextKeyReplacesTheCompletion", {"可乐", "可口"}, "可口", "可口", "", 2},
        CompletionCase{"BackspaceDoesNotComplete", {"可乐", "可口"}, "可\b", "可", "", 1},
        CompletionCase{"NextKeyAfterBackspaceCompletes", {"可乐", "可口"}, "可\b口", "可口", "", 2},
        CompletionCase{
            "NextKeyAfterBackspaceCompletesTheLongerEntry", {"可口可乐", "可乐"}, "可\b口", "可口可乐", "可乐", 4},
        CompletionCase{"BackspaceTwiceEmpties", {"可乐", "可口"}, "可\b\b", "", "", 0},
        CompletionCase{"NoMatchKeepsTheTypedText", {"可乐", "可口"}, "雪碧", "雪碧", "", 2},
        CompletionCase{"NotCaseSensitive", {"Cola", "Coffee"}, "co", "Cola", "la", 4},
        CompletionCase{"LongerTextThanAnyEntry", {"可乐", "可口"}, "可乐冰", "可乐冰", "", 3}),
    [](const ::testing::TestParamInfo<CompletionCase>& tested) { return std::string(tested.param.name); });

// While the input method composes, the edit is left alone: rewriting it would reset the composition.
TEST(AutoComboBox, NothingIsCompletedWhileTheInputMethodComposes)
{
    using testing_support::SendInputMethod;
    CAutoComboBox box;
    box.addItems({QStringLiteral("可口可乐"), QStringLiteral("可乐")});
    box.setCurrentIndex(-1);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    // The second argument is committed text, the third the text still being composed. This commits
    // one character, as a finished composition does.
    SendInputMethod(&box, QStringLiteral("可"));
    ASSERT_EQ(box.currentText(), QStringLiteral("可口可乐"));
    EXPECT_EQ(box.lineEdit()->selectedText(), QStringLiteral("口可乐"));

    // The composition replaces the completed part, and nothing completes under it.
    SendInputMethod(&box, QString(), QStringLiteral("k"));
    // Text being composed is not part of the edit's text, so only the committed character remains
    // once the selected completion is gone.
    EXPECT_EQ(box.currentText(), QStringLiteral("可"));
    SendInputMethod(&box, QString(), QStringLiteral("kou"));
    EXPECT_EQ(box.currentText(), QStringLiteral("可"));
    SendInputMethod(&box, QStringLiteral("口"));
    EXPECT_EQ(box.currentText(), QStringLiteral("可口可乐"));
    EXPECT_EQ(box.lineEdit()->selectedText(), QStringLiteral("可乐"));

    // After Backspace a commit completes again, as a typed character does.
    QTest::keyClick(&box, Qt::Key_Backspace);
    // Backspace took away the selected 可乐 and switched completion off; otherwise 可口 would at once
    // be completed again.
    EXPECT_FALSE(box.IsCompletionOn());
    EXPECT_EQ(box.currentText(), QStringLiteral("可口"));
    // Nothing is selected any more, so this one deletes 口 and leaves 可 for the next commit to
    // extend.
    QTest::keyClick(&box, Qt::Key_Backspace);
    SendInputMethod(&box, QString(), QStringLiteral("k"));
    SendInputMethod(&box, QStringLiteral("口"));
    // The commit, not the composing before it, is expected to have switched completion back on.
    EXPECT_TRUE(box.IsCompletionOn());
    EXPECT_EQ(box.currentText(), QStringLiteral("可口可乐"));
}

TEST(AutoComboBox, CompletionSelectsTheEntryAndLeavesTheListAlone)
{
    CAutoComboBox box;
    box.addItems({QStringLiteral("现金"), QStringLiteral("微信"), QStringLiteral("支付宝")});
    box.setCurrentIndex(0);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    // With everything selected, the typed character replaces the old text instead of being added
    // to it.
    box.lineEdit()->selectAll();
    Type(&box, QStringLiteral("支"));
    // Completion moves the current index as well as the text, here from 0 to 2.
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(box.currentText(), QStringLiteral("支付宝"));

    // Enter takes the text but never adds it to the owner's list.
    box.lineEdit()->selectAll();
    Type(&box, QStringLiteral("刷卡"));
    QTest::keyClick(&box, Qt::Key_Return);
    // An editable QComboBox by default appends unknown text to its list on Enter, which would make
    // this 4.
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentText(), QStringLiteral("刷卡"));

    // Text the program writes is not completed.
    box.setEditText(QStringLiteral("微"));
    // 微 is the beginning of 微信, so a typed character would have been completed here.
    EXPECT_EQ(box.currentText(), QStringLiteral("微"));
}

// An entry equal to the typed text wins over a longer one that begins with it.
INSTANTIATE_TEST_SUITE_P(
    EqualEntries, Completion,
    ::testing::Values(CompletionCase{"EqualEntryWinsOverALongerOne", {"9.9", "9", "90"}, "9", "9", "", 1},
                      CompletionCase{"EqualEntryAfterACompletion", {"可口可乐", "可口"}, "可口", "可口", "", 2},
                      CompletionCase{"EqualEntryLaterInTheList", {"Cola", "c"}, "c", "c", "", 1}),
    [](const ::testing::TestParamInfo<CompletionCase>& tested) { return std::string(tested.param.name); });

// With numeric items, an entry of equal value beats one that merely begins with the typed text,
// and the text stays as typed. "9" picks index 3 (9.0) and not 9.9, and isn't rewritten to "9.0".
// "8" equals no entry, so it is completed to 8.5 in the usual way.
TEST(AutoComboBox, NumericEntriesEqualInValueKeepTheTypedNumber)
{
    CAutoComboBox box;
    box.SetNumericItems(true);
    box.addItems({QStringLiteral("10"), QStringLiteral("9.9"), QStringLiteral("9.5"), QStringLiteral("9.0"),
                  QStringLiteral("8.5")});
    box.setCurrentIndex(-1);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const struct
    {
        const char* keys;
        const char* text;
        int index;
    } cases[] = {{"9", "9", 3}, {"9.", "9.", 3}, {"9.5", "9.5", 2}, {"8", "8.5", 4}, {"1", "10", 0}, {"7", "7", -1}};
    for (const auto& c : cases) {
        // The same box serves all the cases. Selecting everything and pressing Backspace empties
        // it; the next typed character turns completion on again.
        box.lineEdit()->selectAll();
        QTest::keyClick(&box, Qt::Key_Backspace);
        Type(&box, QString::fromLatin1(c.keys));
        EXPECT_EQ(box.currentText(), QString::fromLatin1(c.text)) << c.keys;
        // For a number without a match only the text is checked; -1 in the table means the index
        // is not compared.
        if (c.index >= 0) {
            EXPECT_EQ(box.currentIndex(), c.index) << c.keys;
        }
    }
}

namespace {

// A window with the numeric fields a sale window has, filtering keys in its hook.
class NumericDialog : public CDialog
{
public:
    NumericDialog()
    {
        auto* layout = new QVBoxLayout(this);
        // 1003 is left out of the default fields, which makes it the unfiltered field to compare
        // with. The order of creation is also the Tab order that a test below relies on.
        for (int id : {1005, 1003}) {
            auto* edit = new QLineEdit(this);
            edit->setProperty("id", id);
            layout->addWidget(edit);
        }
        auto* discount = new CAutoComboBox(this);
        discount->setProperty("id", 1064);
        layout->addWidget(discount);
    }
    // Set this and the allowed characters before Create(): they are read once, while the dialog
    // initialises.
    QList<int> fields = {1005, 1064};
    QString allowed = kDecimalKeys;

protected:
    bool OnInitDialog() override
    {
        // Registers the fields before the base class goes on with its own initialisation.
        SetNumericFields(*this, fields, allowed);
        return CDialog::OnInitDialog();
    }
    // The filter's answer is returned as it is, and it applies to whichever field the dialog has
    // registered.
    bool PreTranslateMessage(QKeyEvent* event) override { return FilterNumericKey(*this, event); }
};

} // namespace

TEST(NumericKeyFilter, FieldsTakeOnlyTheirCharacters)
{
    const QList<int> saleFields = {1005, 1064};
    const QList<int> amountFields = {1005};
    // Characters are judged one by one, not as a number. "1a.5" loses only the a, while "1.5" in a
    // whole-number field loses its point and becomes 15.
    const struct
    {
        const char* name;
        QList<int> fields;
        QString allowed;
        int target;
        QString keys;
        QString result;
    } cases[] = {
        {"quantity takes decimals", saleFields, kDecimalKeys, 1005, "1a.5", "1.5"},
        {"quantity takes a minus", saleFields, kDecimalKeys, 1005, "-2", "-2"},
        {"letters and Chinese dropped", saleFields, kDecimalKeys, 1005, "ab数量 +", ""},
        {"backspace passes", saleFields, kDecimalKeys, 1005, "12\b3", "13"},
        {"discount combo edit", saleFields, kDecimalKeys, 1064, "9x.5", "9.5"},
        {"amount has no decimal point", amountFields, kWholeNumberKeys, 1005, "1.5", "15"},
        {"unlisted field is free", saleFields, kDecimalKeys, 1003, "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumericDialog dlg;
        dlg.fields = c.fields;
        dlg.allowed = c.allowed;
        dlg.Create();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        QWidget* field = dlg.GetDlgItem(c.target);
        field->setFocus();
        Type(field, c.keys);
        EXPECT_EQ(dlg.GetDlgItemText(c.target), c.result);
    }
}

TEST(NumericKeyFilter, EnterTabAndCursorKeysStillWork)
{
    NumericDialog dlg;
    dlg.Create();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* quantity = qobject_cast<QLineEdit*>(dlg.GetDlgItem(1005));
    quantity->setFocus();
    QSignalSpy enter(quantity, &QLineEdit::returnPressed);
    Type(quantity, QStringLiteral("25"));
    QTest::keyClick(quantity, Qt::Key_Home);
    EXPECT_EQ(quantity->cursorPosition(), 0);
    // The cursor is at the start after Home, so Delete removes the 2 of 25.
    QTest::keyClick(quantity, Qt::Key_Delete);
    EXPECT_EQ(quantity->text(), QStringLiteral("5"));
    QTest::keyClick(quantity, Qt::Key_Tab);
    // 1003 was created right after 1005, so it is next in the Tab order.
    EXPECT_EQ(QApplication::focusWidget(), dlg.GetDlgItem(1003));
    quantity->setFocus();
    QTest::keyClick(quantity, Qt::Key_Return);
    EXPECT_EQ(enter.count(), 1);
}

// Chinese input methods send text as commits, not key presses: a numeric field must not take it.
TEST(NumericKeyFilter, InputMethodTextKeepsOnlyTheFieldsCharacters)
{
    using testing_support::SendInputMethod;
    // A commit is filtered by character and not refused as a whole: "3.5。5" loses only the
    // full-width stop and becomes 3.55, and "-1.5" becomes -15 where whole numbers are wanted.
    const struct
    {
        const char* name;
        QString allowed;
        int target;
        QString preedit;
        QString commit;
        QString result;
    } cases[] = {
        {"quantity takes no Chinese", kDecimalKeys, 1005, "shuliang", "数量ab", ""},
        {"discount box takes no Chinese", kDecimalKeys, 1064, "jiuzhe", "九折", ""},
        {"a full-width stop is no decimal point", kDecimalKeys, 1005, "", "3.5。5", "3.55"},
        {"a Chinese numeral is no digit", kDecimalKeys, 1005, "yi", "一", ""},
        {"digits pass", kDecimalKeys, 1064, "", "9.5", "9.5"},
        {"whole numbers only", kWholeNumberKeys, 1005, "", "-1.5", "-15"},
        {"unlisted field takes Chinese", kDecimalKeys, 1003, "shuliang", "数量", "数量"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NumericDialog dlg;
        dlg.allowed = c.allowed;
        dlg.Create();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        QWidget* field = dlg.GetDlgItem(c.target);
        field->setFocus();
        dlg.SetDlgItemText(c.target, QString());
        // Where a case has composing text it is shown first, as an input method does before it
        // commits. The others commit directly.
        if (!c.preedit.isEmpty())
            SendInputMethod(field, QString(), c.preedit);
        SendInputMethod(field, c.commit);
        EXPECT_EQ(dlg.GetDlgItemText(c.target), c.result);
    }
}

TEST(NumericKeyFilter, TheInputMethodIsToldTheFieldTakesDigitsOnly)
{
    NumericDialog dlg;
    dlg.Create();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    for (int id : {1005, 1064, 1003}) {
        SCOPED_TRACE(id);
        dlg.GetDlgItem(id)->setFocus();
        // As an input method asks: of the object that has the focus.
        QObject* focus = QGuiApplication::focusObject();
        ASSERT_NE(focus, nullptr);
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
        QCoreApplication::sendEvent(focus, &query);
        // 1003 is the one field of the three that is not registered as numeric, so it must keep
        // its input method and have no number hint.
        const bool numeric = id != 1003;
        EXPECT_EQ(query.value(Qt::ImEnabled).toBool(), !numeric);
        const auto hints = static_cast<Qt::InputMethodHints>(query.value(Qt::ImHints).toInt());
        EXPECT_EQ(bool(hints & Qt::ImhFormattedNumbersOnly), numeric);
    }
    // A field made read-only and editable again keeps its input method off.
    auto* quantity = qobject_cast<QLineEdit*>(dlg.GetDlgItem(1005));
    // QLineEdit decides anew in setReadOnly whether it accepts an input method, so switching it
    // off just once at initialisation would be undone here.
    quantity->setReadOnly(true);
    quantity->setReadOnly(false);
    // Focus goes away and comes back, so the query below sees the field as it is after being
    // entered afresh.
    dlg.GetDlgItem(1003)->setFocus();
    quantity->setFocus();
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(QGuiApplication::focusObject(), &query);
    EXPECT_FALSE(query.value(Qt::ImEnabled).toBool());
}
