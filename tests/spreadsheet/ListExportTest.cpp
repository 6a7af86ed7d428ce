// The list export as a window's button runs it: the file dialog answered as a user would, the
// workbook read back by xlrd (and once by LibreOffice), the text fallback with the driver
// hidden, and the export dialog's file-type rule.
#include "XlsReader.h"

#include "../support/TestSupport.h"
#include "controls/SortListCtrl.h"
#include "platform/db/SpreadsheetDriver.h"
#include "platform/db/XlsWorkbook.h"
#include "platform/text/Text.h"
#include "platform/window/FileDialog.h"
#include "spreadsheet/ExcelSheet.h"
#include "spreadsheet/FileExportDialog.h"
#include "spreadsheet/ListExport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::ReadFile;
using namespace xls_test;

namespace {

// The header view of the query window: eleven columns, "实收金额" hidden.
void FillHeaderView(CSortListCtrl& list, int rows)
{
    // Headings, widths and cells share one column index, so a new column needs an entry at the
    // same place in all three lists.
    const QStringList headings{"序",     "销售票号", "销售时间", "数量", "金额",    "实收金额",
                               "收银员", "备注",     "客户",     "电话", "付款方式"};
    // A width of 0 is what hides column 5; its text is still set below, so an export that skipped
    // hidden columns would lose real data.
    const QList<int> widths{29, 93, 133, 57, 78, 0, 67, 100, 67, 90, 70};
    for (int c = 0; c < headings.size(); ++c)
        list.InsertColumn(c, headings[c], c == 3 || c == 4 || c == 5 ? LVCFMT_RIGHT : LVCFMT_LEFT, widths[c]);
    for (int r = 0; r < rows; ++r) {
        list.InsertItem(r, QString::number(r + 1));
        // The ticket number pads r + 1 to four digits: row 0 gives 202612210001 and row 2999 gives
        // 202612213000. The minute is r % 60, so row 60 repeats 10:00. Row 0 alone has a remark,
        // and it holds a line break, which the tests follow through the workbook, the CSV and the
        // text file.
        const QStringList cells{QString::number(r + 1),
                                QStringLiteral("20261221%1").arg(r + 1, 4, 10, QLatin1Char('0')),
                                QStringLiteral("2026-12-21 10:%1:00").arg(r % 60, 2, 10, QLatin1Char('0')),
                                "2",
                                "12.5",
                                "12.5",
                                "张三",
                                r == 0 ? "第一行\r\n第二行" : "",
                                "李四",
                                "13800000000",
                                "现金"};
        // Starts at 1 because InsertItem has already filled column 0.
        for (int c = 1; c < cells.size(); ++c)
            list.SetItemText(r, c, cells[c]);
        list.SetItemData(r, static_cast<quintptr>(r));
    }
}

// Runs each test with a temporary folder as the current directory, so a bare name typed into the
// file dialog, such as "old.xls", lands there and Path() finds the same file.
struct ListExportTest : ::testing::Test
{
    QTemporaryDir dir;
    MessageBoxes boxes;
    // Initialised when the fixture is built, before SetUp changes the directory; reading it any
    // later would save the temporary folder instead.
    QString previous = QDir::currentPath();
    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    void SetUp() override { QDir::setCurrent(dir.path()); }
    // The driver flag outlives a test, and the text fallback test turns it off without turning it
    // back on, so it is restored here. The directory is left before the fixture's QTemporaryDir is
    // destroyed, as some platforms refuse to remove a folder that is still current.
    void TearDown() override
    {
        db::SetSpreadsheetDriverInstalled(true);
        QDir::setCurrent(previous);
    }
};

// Answers the file dialog with a name typed into its name field; records what it showed.
struct DialogSeen
{
    QString title;
    // Appended to at every showing and not cleared, so a DialogSeen used for two exports holds
    // both lists of types; title and name hold the last showing.
    QStringList types;
    QString name;
    // Tells an export that stopped before its dialog (0) from one that was cancelled in it (1).
    int shown = 0;
};

// The returned driver keeps a reference to seen, which must therefore outlive it; typed and button
// are copied. The driver has to be alive while ExportList runs, since the dialog opens and is
// answered inside that call.
ModalDriver Answer(const QString& typed, DialogSeen& seen, int button = IDOK)
{
    return ModalDriver([&seen, typed, button](CDialog& d) {
        ++seen.shown;
        seen.title = d.windowTitle();
        // Read before anything is typed, so this is the name the export suggested.
        seen.name = d.GetDlgItemText(CFileDialog::IDC_NAME);
        auto* type = d.Item<QComboBox>(CFileDialog::IDC_TYPE);
        for (int i = 0; type && i < type->count(); ++i)
            seen.types << type->itemText(i);
        // A cancelled dialog keeps its suggested name, so typed has no effect with IDCANCEL.
        if (button == IDOK)
            d.SetDlgItemText(CFileDialog::IDC_NAME, typed);
        d.Dispatch(button);
        // Dispatch has already ended an accepted dialog with its own result, so this value does
        // not cancel the export. It matters for a dialog that is still open when the callback
        // returns.
        return IDCANCEL;
    });
}

TEST_F(ListExportTest, TheHeaderViewExportsElevenTextColumnsWithTheHiddenOne)
{
    if (!XlrdAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    CSortListCtrl list;
    FillHeaderView(list, 3);
    DialogSeen seen;
    {
        auto driver = Answer(QStringLiteral("销售"), seen);
        ExportList(&list, QStringLiteral("销售总列表"));
    }
    EXPECT_EQ(seen.title, QStringLiteral("保存Excel表"));
    EXPECT_EQ(seen.name, spreadsheet::WorkbookExportName());
    EXPECT_TRUE(seen.name.endsWith(QStringLiteral("查询结果.xls")));
    EXPECT_EQ(seen.types.value(0), QStringLiteral("Excel文件(*.xls)"));
    EXPECT_EQ(seen.types.size(), 2);
    // The typed name had no extension; the message and the file on disk both show that .xls was
    // added.
    ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("导出文件保存于销售.xls!")});
    EXPECT_EQ(boxes.Calls().first().type & MB_ICONMASK, unsigned(MB_ICONINFORMATION));

    QString why;
    const auto read = ReadWithXlrd(Path(QStringLiteral("销售.xls")), &why);
    ASSERT_TRUE(read) << why.toStdString();
    ASSERT_EQ(read->size(), 1);
    const ReadSheet& sheet = read->first();
    EXPECT_EQ(sheet.name, QStringLiteral("销售总列表"));
    ASSERT_EQ(sheet.rows.size(), 4);
    EXPECT_EQ(sheet.rows[0].size(), 11);
    EXPECT_EQ(sheet.rows[0][5], QStringLiteral("实收金额"));
    for (int r = 1; r <= 3; ++r) {
        // Sheet row 0 holds the headings, so sheet row r is compared with list row r - 1. Row 1,
        // column 7 is the remark with the line break, which must come back as the list gives it.
        for (int c = 0; c < 11; ++c)
            EXPECT_EQ(sheet.rows[r][c], list.GetItemText(r - 1, c)) << r << "," << c;
    }
    // Running numbers and amounts arrive as text.
    EXPECT_EQ(sheet.types[1][0], 1);
    // Type 1 is xlrd's code for a text cell; a number would be 2.
    EXPECT_EQ(sheet.types[1][4], 1);
}

// The one look through LibreOffice: it opens our export and shows the same cells.
TEST_F(ListExportTest, LibreOfficeOpensTheExport)
{
    CSortListCtrl list;
    FillHeaderView(list, 3000);
    // Distinct texts, so the shared-string table runs over many records.
    for (int r = 0; r < 3000; ++r)
        list.SetItemText(r, 8, QStringLiteral("第%1位客户，住在很远的地方").arg(r + 1));
    const QString file = Path(QStringLiteral("lo.xls"));
    // Writes directly, without the dialog or its messages, as this test is about the file alone.
    spreadsheet::WriteListWorkbook(&list, QStringLiteral("销售总列表"), file);
    QString why;
    const auto csv = LibreOfficeCsv(file, &why);
    if (!csv)
        GTEST_SKIP() << why.toStdString();
    // The remark's line break stays inside its quoted cell.
    EXPECT_TRUE(
        csv->startsWith(QStringLiteral("序,销售票号,销售时间,数量,金额,实收金额,收银员,备注,客户,电话,付款方式\n"
                                       "1,202612210001,2026-12-21 10:00:00,2,12.5,12.5,张三,\"第一行")))
        << csv->toStdString();
    EXPECT_TRUE(csv->contains(QStringLiteral(
        "\n2,202612210002,2026-12-21 10:01:00,2,12.5,12.5,张三,,第2位客户，住在很远的地方,13800000000,现金\n")))
        << csv->left(2000).toStdString();
    EXPECT_TRUE(csv->contains(QStringLiteral("\n3000,202612213000,")));
    EXPECT_TRUE(csv->contains(QStringLiteral(",第3000位客户，住在很远的地方,")));
    // 3002 in all. The CRLF in the first remark adds one line feed, not two.
    EXPECT_EQ(csv->count(QLatin1Char('\n')), 3000 + 1 + 1); // the header, the rows, one remark's break

    // And a workbook of LibreOffice's own after a sheet was added to it.
    const QString own = CopyFixture(QStringLiteral("several-sheets-libreoffice.xls"), dir.path());
    {
        // Opening with the backup argument true is what adds the sheet. The block ends the
        // object's life before LibreOffice reads the file.
        CExcelSheet products(own, QStringLiteral("商品名列表"), true);
        ASSERT_TRUE(products.HasBackup());
    }
    const auto first = LibreOfficeCsv(own, &why);
    // An assertion and not a skip: the conversion above has already shown that LibreOffice works
    // here, so a failure now points at the workbook.
    ASSERT_TRUE(first) << why.toStdString();
    // The CSV holds the workbook's first sheet, which is not the product sheet, so this checks
    // that adding a sheet left its neighbour readable and first.
    EXPECT_EQ(*first, QStringLiteral("这一页不是商品表\nNotes\n"));
}

TEST_F(ListExportTest, AnEmptyListIsRefusedWhenTheDriverIsThere)
{
    CSortListCtrl list;
    FillHeaderView(list, 0);
    DialogSeen seen;
    auto driver = Answer(QStringLiteral("x"), seen);
    ExportList(&list, QStringLiteral("销售总列表"));
    // The refusal comes before the file dialog, so the user is not asked for a name in vain.
    EXPECT_EQ(seen.shown, 0);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("当前窗口没有数据可导出!")});
}

TEST_F(ListExportTest, CancellingWritesNothingAndSaysNothing)
{
    CSortListCtrl list;
    FillHeaderView(list, 1);
    DialogSeen seen;
    auto driver = Answer(QString(), seen, IDCANCEL);
    ExportList(&list, QStringLiteral("销售总列表"));
    // Shows that the dialog was reached, so the missing message and file come from the cancel and
    // not from an earlier refusal.
    EXPECT_EQ(seen.shown, 1);
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// An existing file is replaced after the dialog's question; one that cannot be replaced is
// reported and left alone.
TEST_F(ListExportTest, ReplacingAFile)
{
    CSortListCtrl list;
    FillHeaderView(list, 1);
    const QString file = Path(QStringLiteral("old.xls"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Not a workbook, so the successful Load further down proves that the content was
        // replaced.
        f.write("old");
    }
    DialogSeen seen;
    {
        auto driver = Answer(QStringLiteral("old.xls"), seen);
        // Queued before the export, because the question appears while ExportList is running.
        boxes.Answer(IDYES); // "old.xls 已存在。要替换它吗？"
        ExportList(&list, QStringLiteral("销售总列表"));
    }
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("old.xls 已存在")));
    EXPECT_EQ(boxes.Texts()[1], QStringLiteral("导出文件保存于old.xls!"));
    xls::Workbook book;
    QString error;
    ASSERT_TRUE(xls::Load(file, book, &error)) << error.toStdString();
    EXPECT_EQ(book.sheets.size(), 1);

    // Read-only now: the export does not touch it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser);
    const QByteArray before = ReadFile(file);
    // Drops the first export's two messages, so the count below covers the second export alone.
    boxes.Clear();
    {
        auto driver = Answer(QStringLiteral("old.xls"), seen);
        boxes.Answer(IDYES);
        ExportList(&list, QStringLiteral("销售总列表"));
    }
    // The question is still asked for a read-only file; the failure is reported after the yes.
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_EQ(boxes.Texts()[1], QStringLiteral("覆盖文件时出错！"));
    EXPECT_EQ(ReadFile(file), before);
}

// Saying no to replacing a file keeps the dialog open for another name.
TEST_F(ListExportTest, NotReplacingAFileAsksForAnotherName)
{
    CSortListCtrl list;
    FillHeaderView(list, 1);
    QFile old(Path(QStringLiteral("old.xls")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // One callback plays both attempts, since the dialog stays open between them: the first IDOK
    // meets the queued IDNO, the second a name that is free.
    ModalDriver driver([](CDialog& d) {
        d.SetDlgItemText(CFileDialog::IDC_NAME, QStringLiteral("old.xls"));
        d.Dispatch(IDOK);
        EXPECT_FALSE(d.IsEnded());
        d.SetDlgItemText(CFileDialog::IDC_NAME, QStringLiteral("new")); // the type's extension is added
        d.Dispatch(IDOK);
        EXPECT_TRUE(d.IsEnded());
        return IDCANCEL;
    });
    boxes.Answer(IDNO);
    ExportList(&list, QStringLiteral("销售总列表"));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("old.xls"))), QByteArray("old"));
    EXPECT_EQ(boxes.Texts().last(), QStringLiteral("导出文件保存于new.xls!"));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("new.xls"))));
}

// A cell longer than a sheet cell holds is cut to its 255 characters, as the product import
// cuts, and the message says so.
TEST_F(ListExportTest, ACellOverTheLimitIsCutAndNoted)
{
    CSortListCtrl list;
    FillHeaderView(list, 2);
    // List row 1 becomes sheet row 2, below the headings. Of the 300 characters, 255 stay and 45
    // are dropped; the limit counts characters, not bytes.
    list.SetItemText(1, 7, QString(300, QChar(u'长')));
    DialogSeen seen;
    {
        auto driver = Answer(QStringLiteral("long.xls"), seen);
        ExportList(&list, QStringLiteral("销售总列表"));
    }
    EXPECT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("导出文件保存于long.xls!\n有1个格子的文字超过255个字，只导出了前255个字。")});
    QString why;
    const auto read = ReadWithXlrd(Path(QStringLiteral("long.xls")), &why);
    ASSERT_TRUE(read) << why.toStdString();
    EXPECT_EQ(read->first().rows.value(2).value(7), QString(255, QChar(u'长')));
}

// A list longer than a sheet is refused in Chinese before anything is written; a statement the
// driver refuses ends the export with its message. Neither leaves a file.
TEST_F(ListExportTest, ADriverErrorIsReportedAndLeavesNoFile)
{
    CSortListCtrl list;
    // One row too many: the headings take one of the sheet's 65536 rows, which leaves 65535 for
    // data.
    FillHeaderView(list, xls::kMaxRows);
    DialogSeen seen;
    {
        auto driver = Answer(QStringLiteral("full.xls"), seen);
        ExportList(&list, QStringLiteral("销售总列表"));
    }
    EXPECT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("当前列表有65536行，一张Excel表最多只能放65535行，请缩小查询范围后再导出。")});
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("full.xls"))));

    CSortListCtrl small;
    FillHeaderView(small, 2);
    boxes.Clear();
    {
        auto driver = Answer(QStringLiteral("bad.xls"), seen);
        // The unmatched bracket in the sheet name makes the driver refuse the statement. Two rows
        // keep the row limit out of play.
        ExportList(&small, QStringLiteral("销售(总列表"));
    }
    ASSERT_EQ(boxes.Texts().size(), 1);
    // The driver's wording is left open; the test only requires that the one message is not the
    // success message.
    EXPECT_FALSE(boxes.Texts()[0].startsWith(QStringLiteral("导出文件保存于"))) << boxes.Texts()[0].toStdString();
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("bad.xls"))));
}

// Without the driver: a tab-separated text file, written even for an empty list.
TEST_F(ListExportTest, TheTextFallbackWritesTabSeparatedRows)
{
    db::SetSpreadsheetDriverInstalled(false);
    CSortListCtrl list;
    FillHeaderView(list, 2);
    DialogSeen seen;
    {
        auto driver = Answer(QStringLiteral("备份.xls"), seen);
        ExportList(&list, QStringLiteral("销售总列表"));
    }
    EXPECT_EQ(seen.title, QStringLiteral("导出备份表格"));
    EXPECT_EQ(seen.types, QStringList{QStringLiteral("表格文件(.xls)")});
    EXPECT_EQ(seen.name, spreadsheet::TextExportName());
    const QString file = Path(QStringLiteral("备份.xls"));
    // Here the message gives the full path, while the workbook export names the file as typed.
    ASSERT_EQ(boxes.Texts(), QStringList{file + QStringLiteral("已经成功保存！")});
    // A tab follows every cell, the last one included, and CRLF ends the row. The ticket number
    // gets a leading apostrophe, but its heading and the phone number do not. The line break in
    // the first remark is removed, as it would split the row in two.
    const QString expected = QStringLiteral(
        "序\t销售票号\t销售时间\t数量\t金额\t实收金额\t收银员\t备注\t客户\t电话\t付款方式\t\r\n"
        "1\t'202612210001\t2026-12-21 10:00:00\t2\t12.5\t12.5\t张三\t第一行第二行\t李四\t13800000000\t现金\t\r\n"
        "2\t'202612210002\t2026-12-21 10:01:00\t2\t12.5\t12.5\t张三\t\t李四\t13800000000\t现金\t\r\n");
    EXPECT_EQ(ReadFile(file), text::ToGbk(expected));

    CSortListCtrl empty;
    FillHeaderView(empty, 0);
    boxes.Clear();
    {
        auto driver = Answer(QStringLiteral("空.xls"), seen);
        ExportList(&empty, QStringLiteral("销售总列表"));
    }
    // section() returns the heading line without its CRLF, so that is put back.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("空.xls"))),
              text::ToGbk(expected.section(QStringLiteral("\r\n"), 0, 0) + "\r\n"));
}

// The suggested name picks the type; a type change rewrites the name, cut at its first dot.
TEST_F(ListExportTest, TheExportDialogRenamesTheFileForItsType)
{
    CFileExportDialog text(QStringLiteral("导出"), QStringLiteral("表格文件(*.xls)"), spreadsheet::TextExportName());
    EXPECT_EQ(text.FileTypeIndex(), 1);
    EXPECT_EQ(text.Extensions(), QStringList{".xls"});

    // Types are parted by a bar, and double or single quotes around them are dropped. The
    // suggested .posr matches the second type, and FileTypeIndex counts from 1, hence 2.
    CFileExportDialog dlg(QStringLiteral("导出"), QStringLiteral("\"表格文件(*.xls)\"|'数据库文件(*.posr)'"),
                          QStringLiteral("backup.posr"));
    EXPECT_EQ(dlg.Extensions(), (QStringList{".xls", ".posr"}));
    EXPECT_EQ(dlg.FileTypeIndex(), 2);
    CFileExportDialog rename(QStringLiteral("导出"), QStringLiteral("表格文件(*.xls)|数据库文件(*.posr)"),
                             QStringLiteral("report.xls"));
    QString after;
    int index = 0;
    ModalDriver driver([&](CDialog& d) {
        auto* type = d.Item<QComboBox>(CFileDialog::IDC_TYPE);
        EXPECT_EQ(type->currentIndex(), 0);
        d.SetDlgItemText(CFileDialog::IDC_NAME, QStringLiteral("report.old.xls"));
        // The rename happens during this call, so the name can be read on the next line. Combo
        // index 1 is file type 2. "report.old.xls" is cut to "report" before .posr is added.
        type->setCurrentIndex(1);
        after = d.GetDlgItemText(CFileDialog::IDC_NAME);
        index = rename.FileTypeIndex();
        return IDCANCEL;
    });
    EXPECT_EQ(rename.DoModal(), IDCANCEL);
    EXPECT_EQ(after, QStringLiteral("report.posr"));
    EXPECT_EQ(index, 2);

    struct Case
    {
        const char* name;
        const char* renamed;
    };
    // A name without a dot is kept whole, an empty one becomes a wildcard, and "a.b.c" loses
    // everything after "a".
    for (const Case& c : {Case{"report", "report.posr"}, Case{"", "*.posr"}, Case{"a.b.c", "a.posr"}})
        EXPECT_EQ(CFileExportDialog::RenameForType(QString::fromUtf8(c.name), QStringLiteral(".posr")),
                  QString::fromUtf8(c.renamed));
    EXPECT_EQ(CFileExportDialog::ExtensionOfType(QStringLiteral("表格文件(*.xls)")), QStringLiteral(".xls"));
    // The text fallback writes its type without the star, so both spellings must give the same
    // extension.
    EXPECT_EQ(CFileExportDialog::ExtensionOfType(QStringLiteral("表格文件(.xls)")), QStringLiteral(".xls"));
}

// The dialog fits the smallest screen, whatever name it is given.
TEST_F(ListExportTest, TheFileDialogFitsA1024By768Screen)
{
    CFileExportDialog dlg(QStringLiteral("导出"), QStringLiteral("表格文件(*.xls)"),
                          QString(200, QChar(u'长')) + ".xls");
    ModalDriver driver([&](CDialog& d) {
        // Takes the larger of the two minimums in each direction, as either one can stop the
        // window from shrinking.
        const QSize size = d.minimumSizeHint().expandedTo(d.minimumSize());
        EXPECT_LE(size.width(), 1000);
        EXPECT_LE(size.height(), 700);
        // A long name could widen the preferred size while the minimum stays small, so this is
        // checked as well.
        EXPECT_LE(d.sizeHint().width(), 1000);
        return IDCANCEL;
    });
    dlg.DoModal();
}

} // namespace
