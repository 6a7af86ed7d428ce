/*
 * Opens each print settings dialog modally, works its controls as a user would, and compares the
 * outcome in the message boxes shown, the rows stored, the settings in memory and what is then
 * drawn or sent to a printer. RunDialog carries the control flow: DoModal blocks, the driver calls
 * the test's lambda inside that loop, and the dialog is closed when the lambda returns. The tests
 * share the settings, the current receipt and the fakes for boxes, files and spooler, so answers
 * and file choices must be set before the command that uses them. Many tests call Start at the end
 * and check again, to tell stored values from remembered ones.
 */
#include "platform/gdi/Fonts.h"
#include "platform/gdi/PainterDC.h"
#include "platform/text/Text.h"
#include "receipt/LogoDialog.h"
#include "receipt/NumberFormatDialog.h"
#include "receipt/PrintFontDialog.h"
#include "receipt/PrintInfoPage.h"
#include "receipt/PrintReceipt.h"
#include "receipt/PrinterDialog.h"
#include "receipt/ReceiptLook.h"
#include "receipt/TemplateDialog.h"
#include "receipt/TemplateSamples.h"
#include "tests/receipt/PrintSettingsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using receipt_testing::Commit;
using receipt_testing::FileChoices;
using receipt_testing::PrintSettingsTest;
using testing_support::ModalDriver;
using testing_support::ReadFile;
using testing_support::TestFolder;
using testing_support::TypeKeys;

namespace {

// Runs a dialog and hands it, initialised, shown and active, to the test.
template <typename Dialog> void RunDialog(const std::function<void(Dialog&)>& drive)
{
    // The driver must exist before DoModal, which does not return until the dialog ends. Returning
    // IDCANCEL closes a dialog that the test left open, so a test can check that saving did not
    // end it and still get control back.
    ModalDriver driver([&](CDialog& d) {
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        // A cast to a reference throws std::bad_cast when the modal dialog is of another type, so
        // a test never works the controls of the wrong window.
        drive(dynamic_cast<Dialog&>(d));
        return static_cast<int>(IDCANCEL);
    });
    Dialog dialog;
    dialog.DoModal();
}

// ---- fonts

using PrintFontTest = PrintSettingsTest;

// Compares the family list with Qt's own font database first, then checks that both face boxes
// offer the whole list.
TEST_F(PrintFontTest, BoxesListEveryInstalledFamilyOnceInByteOrder)
{
    const QStringList families = ReceiptFontFamilies();
    // One entry per family, whatever foundries ship it ("C059 [urw]", "C059 [UKWN]" are C059).
    QStringList installed;
    for (QString f : QFontDatabase::families())
        installed << f.remove(QRegularExpression(QStringLiteral("\\s*\\[[^\\]]*\\]$")));
    // Stripping the foundry can make two entries equal, as with the two C059 names. With
    // duplicates gone here, equal sizes plus every name found also prove that the list under test
    // holds no name twice.
    installed.removeDuplicates();
    EXPECT_EQ(families.size(), installed.size());
    for (const QString& f : installed)
        EXPECT_TRUE(families.contains(f)) << f.toStdString();
    for (const QString& f : families) {
        EXPECT_FALSE(f.contains(QLatin1Char('['))) << f.toStdString();
        EXPECT_FALSE(QFontDatabase::styles(f).isEmpty()) << "the plain name finds the family: " << f.toStdString();
    }
    // The order is that of text::GbkCompare, not of QString's operator<, which would place Chinese
    // names by their UTF-16 values.
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end(),
                               [](const QString& a, const QString& b) { return text::GbkCompare(a, b) < 0; }));

    RunDialog<CPrintFontDialog>([&](CPrintFontDialog& d) {
        EXPECT_EQ(d.windowTitle(), "设置打印字体");
        for (int id : {CPrintFontDialog::IDC_SHOP_FACE, CPrintFontDialog::IDC_BODY_FACE}) {
            auto* box = d.Item<QComboBox>(id);
            QStringList entries;
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
            // The entries are compared with their own deduplicated copy and not with the family
            // list, because a box may also hold a stored name that is not an installed family.
            QStringList unique = entries;
            unique.removeDuplicates();
            EXPECT_EQ(unique, entries) << "one entry per family";
            for (const QString& f : families)
                EXPECT_TRUE(entries.contains(f)) << f.toStdString();
        }
        // The stored Windows names stay choices of their own.
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_SHOP_FACE), "黑体");
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_BODY_FACE), "华文中宋");
        EXPECT_GE(d.Item<QComboBox>(CPrintFontDialog::IDC_SHOP_FACE)->findText(QStringLiteral("黑体")), 0);
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_SHOP_SIZE), "23");
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_BODY_SIZE), "21");
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_LINE_SPACING), "17");
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_LANGUAGE), "中文");
    });
}

// Resolves each stored Windows face through a painter DC and expects the family Qt really picked
// to be among the listed substitutes. Without a substitute for a face there is nothing to compare,
// so the test is skipped.
TEST_F(PrintFontTest, StoredWindowsNamesPrintInTheCjkFonts)
{
    // As the first page drawn sets them up.
    gdi::InstallPrintFonts();
    for (const QString& face : {QStringLiteral("黑体"), QStringLiteral("华文中宋")}) {
        const QStringList substitutes = gdi::SubstituteFamilies(face);
        if (substitutes.isEmpty())
            GTEST_SKIP() << "no CJK font installed";
        QImage page(576, 400, QImage::Format_RGB32);
        // Qt keeps resolution in dots per metre and an inch is 0.0254 m, so 203 dpi becomes 7992.
        page.setDotsPerMeterX(qRound(203 / 0.0254));
        page.setDotsPerMeterY(qRound(203 / 0.0254));
        CPainterDC dc(nullptr, &page);
        LOGFONT lf;
        // Points to pixels at 96 dpi: 23 * 96 / 72 is 30.67, which MulDiv rounds to 31.
        lf.lfHeight = MulDiv(23, 96, 72);
        lf.lfFaceName = face;
        EXPECT_TRUE(substitutes.contains(QFontInfo(dc.ResolveFont(lf)).family()))
            << face.toStdString() << " prints in " << QFontInfo(dc.ResolveFont(lf)).family().toStdString();
    }
}

// Follows one set of font choices from the controls to the stored rows, the settings in memory,
// the next printed receipt, and a dialog opened after a new start.
TEST_F(PrintFontTest, SavedAsTypedAndPrintedOnTheNextReceipt)
{
    // value(0) gives an empty string for an empty list, which the next line turns into a clear
    // failure. The box's entry 0, chosen below, has to be this same name.
    const QString face = ReceiptFontFamilies().value(0);
    ASSERT_FALSE(face.isEmpty());
    // Starts as true so that the check after the dialog also fails if the lambda never ran or left
    // early.
    bool ended = true;
    RunDialog<CPrintFontDialog>([&](CPrintFontDialog& d) {
        d.Item<QComboBox>(CPrintFontDialog::IDC_SHOP_FACE)->setCurrentIndex(0);
        auto* size = d.Item<QLineEdit>(CPrintFontDialog::IDC_SHOP_SIZE);
        size->clear();
        size->setFocus();
        // Real key presses, unlike setText, pass through whatever filtering the field does. This
        // field lets the letter in: the row keeps "23a" while the setting becomes 23.
        TypeKeys(size, QStringLiteral("23a"));
        d.Item<QLineEdit>(CPrintFontDialog::IDC_BODY_SIZE)->setText(QStringLiteral("18"));
        d.Item<QLineEdit>(CPrintFontDialog::IDC_LINE_SPACING)->setText(QStringLiteral("20"));
        d.Item<QComboBox>(CPrintFontDialog::IDC_LANGUAGE)->setCurrentIndex(1);
        d.Dispatch(IDOK);
        ended = d.IsEnded();
    });
    EXPECT_FALSE(ended) << "saving keeps the dialog open";
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls().first().text, "保存成功！");
    EXPECT_EQ(boxes.Calls().first().caption, "恭喜");
    EXPECT_EQ(boxes.Calls().first().type, unsigned(MB_ICONINFORMATION));
    EXPECT_EQ(LoginRow("set6"), face);
    EXPECT_EQ(LoginRow("set7"), "23a");
    EXPECT_EQ(LoginRow("set8"), "华文中宋");
    EXPECT_EQ(LoginRow("set9"), "18");
    EXPECT_EQ(LoginRow("set10"), "20");
    EXPECT_EQ(SettingsRow("set1"), "1");
    const AppSettings& s = Settings();
    EXPECT_EQ(s.shopFontFace, face);
    EXPECT_EQ(s.shopFontSize, 23);
    EXPECT_EQ(s.bodyFontSize, 18);
    EXPECT_EQ(s.lineSpacing, 20);
    EXPECT_EQ(s.receiptLanguage, 1);

    // Heights from the screen's 96 dpi, the line pitch from the printer's scale, English labels.
    const RecordingDC& dc = Print();
    // The shop name is looked up by its text in the recorded output, so the checks concern what
    // was drawn and not only what was stored.
    const RecordingDC::Text* shop = dc.Find(QStringLiteral("我的小店"));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->face, face);
    EXPECT_EQ(shop->fontHeight, MulDiv(23, 96, 72));
    const RecordingDC::Text* number = dc.Find(QStringLiteral("Receipt No.0000012"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->face, "华文中宋");
    EXPECT_EQ(number->fontHeight, MulDiv(18, 96, 72));
    const int b0 = Ty(33);
    // Ty(33) is the bottom of the shop name, and the receipt number starts one line pitch below
    // it, here the 20 just saved.
    EXPECT_EQ(number->rect.top, b0 + Ty(20));

    // From here on the values have to come from storage. The size field now shows the number 23,
    // no longer the "23a" that was typed.
    Start();
    EXPECT_EQ(Settings().shopFontFace, face);
    EXPECT_EQ(Settings().shopFontSize, 23);
    EXPECT_EQ(Settings().lineSpacing, 20);
    EXPECT_EQ(Settings().receiptLanguage, 1);
    RunDialog<CPrintFontDialog>([&](CPrintFontDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_SHOP_FACE), face);
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_SHOP_SIZE), "23");
        EXPECT_EQ(d.GetDlgItemText(CPrintFontDialog::IDC_LANGUAGE), "英文");
    });
}

TEST_F(PrintFontTest, WithoutTheDatabaseNothingChanges)
{
    // Must come before the dialog runs, so that its save meets the missing data source. The 40
    // typed below then has to stay out of the settings, which keep 23.
    db::ForgetDataSources();
    RunDialog<CPrintFontDialog>([&](CPrintFontDialog& d) {
        d.Item<QLineEdit>(CPrintFontDialog::IDC_SHOP_SIZE)->setText(QStringLiteral("40"));
        d.Dispatch(IDOK);
    });
    EXPECT_EQ(boxes.Texts(), QStringList{"不能打开数据库"});
    EXPECT_EQ(Settings().shopFontSize, 23);
}

// ---- logo

// A bitmap of one colour.
QString WriteBitmap(const QString& path, int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

class LogoTest : public PrintSettingsTest
{
protected:
    LogoTest()
    {
        // The logo must be in place before Start, so that the tests begin with a known size of 300
        // by 120. Boxes raised during the setup are dropped, since the tests count calls from
        // zero.
        WriteBitmap(LogoFile(), 300, 120, Qt::red);
        Start();
        boxes.Clear();
    }
    QString LogoFile() const { return QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp")); }
    // A path outside the program's start folder, so that an imported picture has to be copied over
    // the logo file to take effect. The folder goes away with the fixture.
    QString Elsewhere(const char* name) const { return QDir(m_elsewhere.path()).filePath(QLatin1String(name)); }

    FileChoices files;

private:
    QTemporaryDir m_elsewhere;
};

// In this dialog IDOK imports a picture and IDC_SAVE stores the print options, so the test sends
// both and expects the dialog to stay open after each.
TEST_F(LogoTest, ImportedLogoShowsAtHalfSizeAndPrintsAtFullSize)
{
    const QString chosen = WriteBitmap(Elsewhere("shop.bmp"), 600, 240, Qt::blue);
    files.chosen = chosen;
    // Queued before the dialog opens, because the question is asked inside Dispatch(IDOK) and
    // needs its answer there.
    boxes.Answer(IDYES);
    bool ended = true;
    RunDialog<CLogoDialog>([&](CLogoDialog& d) {
        EXPECT_EQ(d.windowTitle(), "设置打印图标");
        // Half of the fixture's 300 by 120 logo. After the import it is half of 600 by 240.
        EXPECT_EQ(d.PictureSize(), QSize(150, 60));
        d.Dispatch(IDOK);
        ended = d.IsEnded();
        EXPECT_EQ(d.PictureSize(), QSize(300, 120));
        // The size alone would not show that the picture was replaced, so the middle pixel of the
        // frame is checked for the new colour as well.
        const QImage shown = d.GetDlgItem(CLogoDialog::IDC_FRAME)->grab().toImage();
        EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::blue));

        d.CheckDlgButton(CLogoDialog::IDC_PRINT_LOGO, true);
        auto* offset = d.Item<QLineEdit>(CLogoDialog::IDC_OFFSET);
        offset->clear();
        offset->setFocus();
        // This field drops letters as they are typed, so "1a6x" leaves "16".
        TypeKeys(offset, QStringLiteral("1a6x"));
        EXPECT_EQ(offset->text(), "16");
        d.Dispatch(CLogoDialog::IDC_SAVE);
    });
    EXPECT_FALSE(ended);
    ASSERT_EQ(files.calls.size(), 1);
    EXPECT_EQ(files.calls.first().title, "导入logo图片");
    EXPECT_TRUE(files.calls.first().filter.contains(QStringLiteral("*.bmp")));
    // One box is the question and the other reports the save. A successful import adds no message
    // of its own.
    ASSERT_EQ(boxes.Calls().size(), 2);
    EXPECT_EQ(boxes.Calls()[0].text, "导入后，原Logo无法恢复，确定要执行些操作？");
    EXPECT_EQ(boxes.Calls()[0].caption, "注意");
    EXPECT_EQ(boxes.Calls()[0].type, unsigned(MB_YESNO | MB_ICONWARNING));
    EXPECT_EQ(boxes.Calls()[1].text, "保存成功！");
    EXPECT_EQ(boxes.Calls()[1].caption, "Tillwright") << "the program's title";
    // Compared byte for byte, so the file must be copied as it is and not decoded and written
    // again.
    EXPECT_EQ(ReadFile(LogoFile()), ReadFile(chosen));
    EXPECT_EQ(Settings().logoWidth, 600);
    EXPECT_EQ(Settings().logoHeight, 240);
    EXPECT_EQ(Info("set2"), "1");
    EXPECT_EQ(Info("set7"), "16");
    EXPECT_EQ(Settings().logoOffset, "16");
    EXPECT_TRUE(Settings().printLogo);

    // The logo unscaled above the shop name, which moves down by its height.
    const RecordingDC& dc = Print();
    ASSERT_EQ(dc.Bitmaps().size(), 1);
    // Only the corner goes through the Tx and Ty scale; the width and height are the bitmap's own
    // pixels. The shop name, otherwise between Ty(13) and Ty(33), moves down by the unscaled 240.
    EXPECT_EQ(dc.Bitmaps().first().target, CRect(Tx(16), Ty(13), Tx(16) + 600, Ty(13) + 240));
    const RecordingDC::Text* shop = dc.Find(QStringLiteral("我的小店"));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->rect.top, Ty(13) + 240);
    EXPECT_EQ(shop->rect.bottom, Ty(33) + 240);

    Start();
    EXPECT_EQ(Settings().logoWidth, 600);
    EXPECT_TRUE(Settings().printLogo);
    EXPECT_EQ(Settings().logoOffset, "16");
}

// The logo on paper: 600 by 240 dots at 203 and at 300 dpi, where the layout put it.
TEST_F(LogoTest, ImportedLogoReachesThePaperAtItsOwnSize)
{
    files.chosen = WriteBitmap(Elsewhere("shop.bmp"), 600, 240, Qt::blue);
    boxes.Answer(IDYES);
    RunDialog<CLogoDialog>([&](CLogoDialog& d) {
        d.Dispatch(IDOK);
        d.CheckDlgButton(CLogoDialog::IDC_PRINT_LOGO, true);
        // A negative offset, which the paper margin of 8 set below turns into a left edge at 4.
        d.Item<QLineEdit>(CLogoDialog::IDC_OFFSET)->setText(QStringLiteral("-4"));
        d.Dispatch(CLogoDialog::IDC_SAVE);
    });
    Settings().paperMargin = QStringLiteral("8");
    // The receipt is built after the settings are final, because LookFrom reads them at the time
    // of the call.
    BuildFromSale(receipt_testing::SampleSale(1), LookFrom(Settings()));
    for (int dpi : {203, 300}) {
        SCOPED_TRACE(dpi);
        // The scale has to be set before drawing, and the expected corner below is worked out with
        // the same one. The logo's size must be equal in both rounds while its corner moves with
        // the dpi.
        window.UseScale(dpi, 96);
        QImage paper(800, 1600, QImage::Format_RGB32);
        paper.setDotsPerMeterX(qRound(dpi / 0.0254));
        paper.setDotsPerMeterY(qRound(dpi / 0.0254));
        paper.fill(Qt::white);
        {
            // The inner scope ends the DC first and then the painter, so all drawing is finished
            // before the pixels are read.
            QPainter painter(&paper);
            CPainterDC dc(&painter, &paper);
            DrawReceipt(dc, window, LookFrom(Settings()));
        }
        // Grows into the smallest rectangle around all the blue pixels, since uniting with a null
        // QRect gives the other one. A scaled logo changes its size, and a stray blue pixel would
        // stretch it.
        QRect blue;
        for (int y = 0; y < paper.height(); ++y)
            for (int x = 0; x < paper.width(); ++x)
                if (QColor(paper.pixel(x, y)) == QColor(Qt::blue))
                    blue |= QRect(x, y, 1, 1);
        EXPECT_EQ(blue, QRect(Tx(-4 + 8), Ty(13), 600, 240));
    }
}

// Tries files that cannot serve as a logo and requires the same error each time, with the old
// file, its size and the shown picture untouched.
TEST_F(LogoTest, WhatIsNotABitmapLeavesTheOldLogo)
{
    const QString bmp = WriteBitmap(Elsewhere("whole.bmp"), 600, 240, Qt::blue);
    const QByteArray whole = ReadFile(bmp);
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(Elsewhere(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QImage png(600, 240, QImage::Format_RGB32);
    png.fill(Qt::green);
    png.save(Elsewhere("picture.png"), "PNG");
    // These fail at different depths: plain text, a valid picture of another format under a .bmp
    // name, the 54 bytes of headers without pixels, pixels cut off halfway, no bytes, a width
    // field at offset 18 raised to 2147483647, and no file at all. A check of the extension or the
    // headers alone would let some of them through.
    const QString cases[] = {
        write("text.bmp", "not a picture at all"),
        write("png.bmp", ReadFile(Elsewhere("picture.png"))),
        write("header.bmp", whole.left(54)),
        write("half.bmp", whole.left(whole.size() / 2)),
        write("empty.bmp", QByteArray()),
        write("huge header.bmp", QByteArray(whole).replace(18, 4, QByteArray("\xff\xff\xff\x7f", 4))),
        Elsewhere("missing.bmp"),
    };
    const QByteArray before = ReadFile(LogoFile());
    for (const QString& file : cases) {
        SCOPED_TRACE(file.toStdString());
        boxes.Clear();
        files.chosen = file;
        // Each round queues its own answer, because the question comes before the file is
        // examined, even for the missing one.
        boxes.Answer(IDYES);
        RunDialog<CLogoDialog>([&](CLogoDialog& d) {
            d.Dispatch(IDOK);
            EXPECT_EQ(d.PictureSize(), QSize(150, 60));
        });
        ASSERT_EQ(boxes.Calls().size(), 2);
        EXPECT_EQ(boxes.Calls()[1].text, "此图片不具备bmp位图属性，操作失败！");
        EXPECT_EQ(boxes.Calls()[1].caption, "错误");
        EXPECT_EQ(boxes.Calls()[1].type, unsigned(MB_ICONERROR));
        EXPECT_EQ(ReadFile(LogoFile()), before);
        EXPECT_EQ(Settings().logoWidth, 300);
    }

    // Answering No, or cancelling the file dialog, leaves it too.
    boxes.Clear();
    files.chosen = bmp;
    boxes.Answer(IDNO);
    RunDialog<CLogoDialog>([&](CLogoDialog& d) { d.Dispatch(IDOK); });
    files.chosen.clear();
    RunDialog<CLogoDialog>([&](CLogoDialog& d) { d.Dispatch(IDOK); });
    // The single call is the question answered with No. Cancelling the file choice ends the import
    // before anything is asked.
    EXPECT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(ReadFile(LogoFile()), before);
    EXPECT_EQ(Settings().logoWidth, 300);
}

TEST_F(LogoTest, BitmapsOfEveryDepthAreTakenIn)
{
    // An odd width makes the padding matter: at 8 bits a row of 301 bytes takes 304, and at 1 bit
    // its 38 bytes take 40.
    QImage colour(301, 37, QImage::Format_RGB32); // rows padded to whole words
    colour.fill(Qt::blue);
    const QImage cases[] = {colour, colour.convertToFormat(QImage::Format_ARGB32),
                            colour.convertToFormat(QImage::Format_Indexed8),
                            colour.convertToFormat(QImage::Format_Mono)};
    int n = 0;
    for (const QImage& image : cases) {
        SCOPED_TRACE(image.depth());
        files.chosen = Elsewhere("depth") + QString::number(n++) + QStringLiteral(".bmp");
        ASSERT_TRUE(image.save(files.chosen, "BMP"));
        boxes.Clear();
        boxes.Answer(IDYES);
        RunDialog<CLogoDialog>([&](CLogoDialog& d) { d.Dispatch(IDOK); });
        // Only the question may appear. A second box would be the rejection, and its text is
        // printed with the failure.
        EXPECT_EQ(boxes.Calls().size(), 1) << boxes.Texts().join(' ').toStdString();
        EXPECT_EQ(ReadFile(LogoFile()), ReadFile(files.chosen));
        EXPECT_EQ(Settings().logoWidth, 301);
        EXPECT_EQ(Settings().logoHeight, 37);
    }
}

TEST_F(LogoTest, WithoutALogoFileTheFrameKeepsItsSize)
{
    QFile::remove(LogoFile());
    Start();
    RunDialog<CLogoDialog>([&](CLogoDialog& d) {
        EXPECT_EQ(d.PictureSize(), QSize(150, 60));
        // The frame measures 150 by 60 with the fixture's logo too, so the null pixmap is what
        // shows that no picture was loaded.
        EXPECT_TRUE(d.Item<QLabel>(CLogoDialog::IDC_FRAME)->pixmap().isNull());
    });
}

TEST_F(LogoTest, AHugeLogoStillFitsTheScreen)
{
    files.chosen = WriteBitmap(Elsewhere("huge.bmp"), 2400, 1600, Qt::blue);
    boxes.Answer(IDYES);
    RunDialog<CLogoDialog>([&](CLogoDialog& d) {
        d.Dispatch(IDOK);
        // Half size would be 1200 by 800, too large for the window, so the picture shrinks further
        // to 450 by 300, still three to two.
        EXPECT_EQ(d.PictureSize(), QSize(450, 300)) << "the shape is kept";
        EXPECT_LE(d.minimumSizeHint().width(), 1000);
        EXPECT_LE(d.minimumSizeHint().height(), 700);
    });
    EXPECT_EQ(Settings().logoWidth, 2400) << "printed at its own size";
}

TEST_F(LogoTest, WithoutTheDatabaseNothingIsStored)
{
    db::ForgetDataSources();
    RunDialog<CLogoDialog>([&](CLogoDialog& d) {
        d.CheckDlgButton(CLogoDialog::IDC_PRINT_LOGO, true);
        d.Dispatch(CLogoDialog::IDC_SAVE);
    });
    EXPECT_EQ(boxes.Texts(), QStringList{"不能打开数据库"});
    EXPECT_FALSE(Settings().printLogo);
}

// ---- template

using TemplateTest = PrintSettingsTest;

// Where the receipt number stands: one line under the shop name's base line in "模板01#", on it in
// "模板02#".
int ReceiptNumberTop(const RecordingDC& dc)
{
    // Matches the start of the text, because the number follows the label in the same string. The
    // label is the Chinese one, so this works only while receipts print in Chinese. Without a
    // match the result is -1, which equals neither expected position.
    for (const RecordingDC::Text& t : dc.Texts()) {
        if (t.text.startsWith(QStringLiteral("单号:")))
            return t.rect.top;
    }
    return -1;
}

TEST_F(TemplateTest, PictureFollowsTheChoiceAtOnceAndPrintingOnlyAfterSave)
{
    const int b0 = Ty(33);
    const int dy = Ty(17);
    // True until the dialog reports otherwise: a failed ASSERT inside the lambda leaves only the
    // lambda, and the check after it then fails too.
    bool ended = true;
    RunDialog<CTemplateDialog>([&](CTemplateDialog& d) {
        EXPECT_EQ(d.windowTitle(), "选择打印模板");
        auto* picture = d.Item<QLabel>(CTemplateDialog::IDC_SAMPLE);
        // Both pictures are rendered for the dialog's own sample box, so they can be compared with
        // the label's pixmap pixel by pixel. They must differ, or the later comparisons would
        // prove nothing.
        const QImage sample01 = TemplatePicture(0, d.SampleBox());
        const QImage sample02 = TemplatePicture(1, d.SampleBox());
        ASSERT_NE(sample01, sample02);
        EXPECT_EQ(picture->pixmap().toImage(), sample01);
        EXPECT_EQ(d.GetDlgItemText(CTemplateDialog::IDC_TEMPLATE), "模板01#");

        d.Item<QComboBox>(CTemplateDialog::IDC_TEMPLATE)->setCurrentIndex(1);
        EXPECT_EQ(picture->pixmap().toImage(), sample02);
        EXPECT_EQ(Settings().receiptTemplate, 0);
        // Printed while the dialog is still open, to show that the choice in the box has not
        // reached the receipt before saving.
        EXPECT_EQ(ReceiptNumberTop(Print()), b0 + dy) << "still printed in the first layout";

        d.Dispatch(IDOK);
        ended = d.IsEnded();
        EXPECT_EQ(ReceiptNumberTop(Print()), b0) << "printed in the second layout after saving";
    });
    EXPECT_FALSE(ended);
    EXPECT_EQ(boxes.Texts(), QStringList{"保存成功！"});
    EXPECT_EQ(boxes.Calls().first().caption, "提示");
    EXPECT_EQ(boxes.Calls().first().type, unsigned(MB_ICONINFORMATION));
    EXPECT_EQ(SettingsRow("set4"), "1");
    EXPECT_EQ(Settings().receiptTemplate, 1);

    // A choice that is not saved is not kept.
    RunDialog<CTemplateDialog>([&](CTemplateDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(CTemplateDialog::IDC_TEMPLATE), "模板02#");
        d.Item<QComboBox>(CTemplateDialog::IDC_TEMPLATE)->setCurrentIndex(0);
        // Closing without saving must leave template 1 both in memory and, after Start, in
        // storage.
        d.Dispatch(IDCANCEL);
    });
    EXPECT_EQ(Settings().receiptTemplate, 1);
    Start();
    EXPECT_EQ(Settings().receiptTemplate, 1);
}

TEST_F(TemplateTest, WithoutTheDatabaseTheLayoutStays)
{
    db::ForgetDataSources();
    RunDialog<CTemplateDialog>([&](CTemplateDialog& d) {
        d.Item<QComboBox>(CTemplateDialog::IDC_TEMPLATE)->setCurrentIndex(1);
        d.Dispatch(IDOK);
    });
    EXPECT_EQ(boxes.Texts(), QStringList{"不能打开数据库"});
    EXPECT_EQ(Settings().receiptTemplate, 0);
}

TEST_F(TemplateTest, SamplesAreTheLayoutsOwnDrawingsAndLeaveTheReceiptAlone)
{
    BuildFromSale(receipt_testing::SampleSale(2), LookFrom(Settings()));
    // A copy by value, taken before the samples are drawn, so that any change they leave in the
    // shared receipt shows up below.
    const ReceiptContent kept = Receipt();
    const QImage first = TemplateSample(0);
    const QImage second = TemplateSample(1);
    EXPECT_EQ(Receipt().values, kept.values);
    EXPECT_EQ(Receipt().items, kept.items);
    EXPECT_EQ(first.width(), 576);
    // Three items on one line each against two lines each; the header one line higher.
    const int dy = Ty(17);
    // Three items with one more line each add 3 lines and the shorter header takes 1 away, leaving
    // 2. Half a line of tolerance on both sides allows for rounding but not for a missing or extra
    // line.
    EXPECT_GT(second.height() - first.height(), 2 * dy - dy / 2);
    EXPECT_LT(second.height() - first.height(), 2 * dy + dy / 2);
    const auto inked = [](const QImage& image) {
        int n = 0;
        // Counts the pixels that are not white; the mask drops the unused top byte. The floor of
        // 2000 below catches a sample of the right size with next to nothing drawn on it.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        return n;
    };
    EXPECT_GT(inked(first), 2000);
    EXPECT_GT(inked(second), 2000);
}

// ---- printers

class PrinterTest : public PrintSettingsTest
{
protected:
    PrinterTest()
    {
        // These join the fixture's Roll-A and Roll-B out of order, so the dialog has to sort the
        // list itself.
        spooler.Add(QStringLiteral("小票机"));
        spooler.Add(QStringLiteral("Kitchen"));
    }
    static QStringList Entries(CDialog& d, int id)
    {
        QStringList entries;
        auto* box = d.Item<QComboBox>(id);
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        return entries;
    }
};

TEST_F(PrinterTest, ListsTheSpoolersPrintersSortedWithTheRememberedOnesChosen)
{
    // Set in memory only, which is where the dialog takes its first selection from.
    Settings().printerName = QStringLiteral("Roll-A");
    Settings().secondPrinterName = QStringLiteral("小票机");
    RunDialog<CPrinterDialog>([&](CPrinterDialog& d) {
        EXPECT_EQ(d.windowTitle(), "选择打印机设备");
        const QStringList sorted{"Kitchen", "Roll-A", "Roll-B", "小票机"};
        EXPECT_EQ(Entries(d, CPrinterDialog::IDC_PRINTER_1), sorted);
        EXPECT_EQ(Entries(d, CPrinterDialog::IDC_PRINTER_2), sorted);
        EXPECT_EQ(d.GetDlgItemText(CPrinterDialog::IDC_PRINTER_1), "Roll-A");
        EXPECT_EQ(d.GetDlgItemText(CPrinterDialog::IDC_PRINTER_2), "小票机");
        EXPECT_FALSE(d.IsDlgButtonChecked(CPrinterDialog::IDC_SECOND_ON));
        auto* second = d.GetDlgItem(CPrinterDialog::IDC_PRINTER_2);
        EXPECT_FALSE(second->isEnabled());
        d.Item<QCheckBox>(CPrinterDialog::IDC_SECOND_ON)->click();
        EXPECT_TRUE(second->isEnabled());
        d.Item<QCheckBox>(CPrinterDialog::IDC_SECOND_ON)->click();
        EXPECT_FALSE(second->isEnabled());
    });
}

TEST_F(PrinterTest, ARemovedPrinterGivesWayToTheDefaultOrToNone)
{
    // The order of the cases matters: each setup changes the same spooler and nothing resets it
    // between rounds. The first keeps Roll-B as default, the second clears the default flags, and
    // the third removes the printers.
    const struct
    {
        const char* what;
        std::function<void(receipt_testing::FakeSpooler&)> setup;
        QString shown;
    } cases[] = {
        {"the default printer", [](receipt_testing::FakeSpooler&) {}, QStringLiteral("Roll-B")},
        {"no default set: the first printer stands in",
         [](receipt_testing::FakeSpooler& s) {
             for (auto& p : s.printers)
                 p.isDefault = false;
         },
         QStringLiteral("Roll-A")},
        {"no printer at all", [](receipt_testing::FakeSpooler& s) { s.printers.clear(); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(spooler);
        // Neither name exists in the spooler, so both boxes have to fall back, and to the same
        // printer.
        Settings().printerName = QStringLiteral("Removed");
        Settings().secondPrinterName = QStringLiteral("Removed too");
        RunDialog<CPrinterDialog>([&](CPrinterDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(CPrinterDialog::IDC_PRINTER_1), c.shown);
            EXPECT_EQ(d.GetDlgItemText(CPrinterDialog::IDC_PRINTER_2), c.shown);
        });
    }
}

TEST_F(PrinterTest, SecondPrinterIsStoredEvenWhenSwitchedOffAndReceiptsFollow)
{
    bool ended = true;
    RunDialog<CPrinterDialog>([&](CPrinterDialog& d) {
        d.Item<QComboBox>(CPrinterDialog::IDC_PRINTER_1)->setCurrentText(QStringLiteral("Kitchen"));
        d.Item<QComboBox>(CPrinterDialog::IDC_PRINTER_2)->setCurrentText(QStringLiteral("小票机"));
        d.Dispatch(IDOK);
        ended = d.IsEnded();
    });
    EXPECT_FALSE(ended);
    EXPECT_EQ(boxes.Texts(), QStringList{"打印机保存成功！"});
    EXPECT_EQ(boxes.Calls().first().caption, "提示");
    EXPECT_EQ(boxes.Calls().first().type, unsigned(MB_ICONINFORMATION));
    EXPECT_EQ(Info("set4"), "Kitchen");
    EXPECT_EQ(SettingsRow("set5"), "小票机");
    EXPECT_EQ(SettingsRow("set6"), "0");
    EXPECT_EQ(Settings().printerName, "Kitchen");
    EXPECT_EQ(Settings().secondPrinterName, "小票机");
    EXPECT_FALSE(Settings().secondPrinterOn);
    // With the second printer named but switched off, the sale must produce one job, on the first
    // printer only.
    BuildFromSale(receipt_testing::SampleSale(2), LookFrom(Settings()));
    PrintSaleReceipts(window);
    EXPECT_EQ(spooler.JobPrinters(), QStringList{"Kitchen"});

    boxes.Clear();
    RunDialog<CPrinterDialog>([&](CPrinterDialog& d) {
        // Only the switch is touched this time, so both names have to come back from the earlier
        // save.
        d.Item<QCheckBox>(CPrinterDialog::IDC_SECOND_ON)->click();
        d.Dispatch(IDOK);
    });
    EXPECT_EQ(SettingsRow("set6"), "1");
    // Jobs add up in the fake spooler; without clearing them the first Kitchen job would be
    // counted again.
    spooler.jobs.clear();
    PrintSaleReceipts(window);
    EXPECT_EQ(spooler.JobPrinters(), (QStringList{"Kitchen", "小票机"}));

    Start();
    EXPECT_EQ(Settings().printerName, "Kitchen");
    EXPECT_EQ(Settings().secondPrinterName, "小票机");
    EXPECT_TRUE(Settings().secondPrinterOn);
}

TEST_F(PrinterTest, WithoutTheDatabaseTheNamesChangeForTheRunOnly)
{
    db::ForgetDataSources();
    RunDialog<CPrinterDialog>([&](CPrinterDialog& d) {
        d.Item<QComboBox>(CPrinterDialog::IDC_PRINTER_1)->setCurrentText(QStringLiteral("Kitchen"));
        d.Item<QCheckBox>(CPrinterDialog::IDC_SECOND_ON)->click();
        d.Dispatch(IDOK);
    });
    EXPECT_EQ(boxes.Texts(), QStringList{"不能打开数据库"});
    // Unlike in the other dialogs, the chosen name takes effect although storing fails. The switch
    // for the second printer does not, and the row stays empty.
    EXPECT_EQ(Settings().printerName, "Kitchen");
    EXPECT_FALSE(Settings().secondPrinterOn);
    EXPECT_EQ(Info("set4"), "");
}

// Uses no fixture, so no fake spooler is installed, and the test folder and message boxes are set
// up by hand further down.
TEST(PrinterDialogOnCups, ListsThePrintersCupsKnows)
{
    print::SetSpoolerForTests(nullptr);
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-e")});
    // waitForFinished also returns false when lpstat cannot be started, so a machine without CUPS
    // skips the test after at most ten seconds.
    if (!lpstat.waitForFinished(10000) || lpstat.exitCode() != 0)
        GTEST_SKIP() << "CUPS does not answer";
    QStringList names = QString::fromUtf8(lpstat.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (names.isEmpty())
        GTEST_SKIP() << "no printer in CUPS (./test.sh sets two up)";
    // lpstat's own order does not count; the names are sorted with the comparison expected of the
    // dialog, so the two lists can be compared as they are.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return text::GbkCompare(a, b) < 0; });
    TestFolder folder;
    testing_support::MessageBoxes boxes;
    RunDialog<CPrinterDialog>([&](CPrinterDialog& d) {
        auto* box = d.Item<QComboBox>(CPrinterDialog::IDC_PRINTER_1);
        QStringList entries;
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
        EXPECT_EQ(entries, names);
        EXPECT_EQ(box->currentText(), print::DefaultPrinterName());
    });
}

// ---- every window on a 1024 x 768 screen

TEST_F(PrintSettingsTest, EveryWindowFitsTheScreenWhateverIsStored)
{
    // Long stored texts must not widen a window.
    AppSettings& s = Settings();
    s.handoverShopName = QStringLiteral("店").repeated(200);
    s.handoverRemark = QStringLiteral("备注").repeated(300);
    s.shopFontFace = QStringLiteral("字").repeated(200);
    s.printerName = QStringLiteral("P").repeated(300);
    // The spooler must know the long name, or the dialog would replace it with the default printer
    // and never show it.
    spooler.Add(s.printerName);
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("update USER_SET set set1='1', set3='%1' where id=1").arg(QString(300, 'X')));
    const auto check = [](CDialog& d) {
        // A window cannot become smaller than the larger of its layout's hint and its explicit
        // minimum, so both count. The limits of 1000 by 700 leave room for the frame and a task
        // bar.
        const QSize minimum = d.minimumSizeHint().expandedTo(d.minimumSize());
        EXPECT_LE(minimum.width(), 1000) << d.windowTitle().toStdString();
        EXPECT_LE(minimum.height(), 700) << d.windowTitle().toStdString();
    };
    // The page is created without a modal loop, so it is checked directly. The dialogs after it go
    // through RunDialog, which accepts the same check because each of them is a CDialog.
    CPrintInfoPage page;
    page.Create();
    check(page);
    RunDialog<CNumberFormatDialog>(check);
    RunDialog<CPrintFontDialog>(check);
    RunDialog<CLogoDialog>(check);
    RunDialog<CTemplateDialog>(check);
    RunDialog<CPrinterDialog>(check);
}

} // namespace
