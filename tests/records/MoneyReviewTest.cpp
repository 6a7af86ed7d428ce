// The owner's money in the records windows: the day's totals, the detail editor and the export.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Money.h"
#include "platform/window/FileDialog.h"
#include "records/QueryStatDialog.h"
#include "records/RecordDetailDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/records/RecordsFixtures.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QLayout>
#include <QProcess>
#include <gtest/gtest.h>

using records_testing::StoredSale;
using records_testing::Today;
using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

struct LedgerMoney : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    receipt_testing::FakeWindow sale;
    std::unique_ptr<CQueryStatDialog> query;
    std::unique_ptr<CRecordDetailDialog> detail;

    LedgerMoney()
    {
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().showProductCode = false;
    }
    void Store(const QString& no, double money, const QList<StoredSale::Line>& lines)
    {
        StoredSale s;
        s.no = no;
        s.date = Today(QStringLiteral("09:00:00"));
        s.money = money;
        s.number = lines.size();
        s.lines = lines;
        records_testing::Store(folder.RecordsFile(), s);
    }
    void OpenQuery()
    {
        query = std::make_unique<CQueryStatDialog>(&sale);
        query->Create();
    }
    void OpenDetail(const QString& no, const QString& total)
    {
        detail = std::make_unique<CRecordDetailDialog>();
        detail->m_receiptNo = no;
        detail->m_timeText = Today(QStringLiteral("09:00:00"));
        detail->m_total = total;
        detail->Create();
    }
    void Entry(const QString& name, const QString& quantity, const QString& price, const QString& discount)
    {
        detail->SetDlgItemText(CRecordDetailDialog::IDC_PRODUCT, name);
        detail->SetDlgItemText(CRecordDetailDialog::IDC_QUANTITY, quantity);
        detail->SetDlgItemText(CRecordDetailDialog::IDC_PRICE, price);
        detail->SetDlgItemText(CRecordDetailDialog::IDC_DISCOUNT, discount);
    }
    QString Stats() const { return query->GetDlgItemText(CQueryStatDialog::IDC_STATS); }
    QStringList Row(int row) const
    {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << detail->Lines()->GetItemText(row, c);
        return cells;
    }
};

} // namespace

// Every figure is one sale's, within what a sale takes; a year of them adds up beyond ten
// trillion, and the day's total still shows every fen.
TEST_F(LedgerMoney, TotalsBeyondTenTrillionKeepEveryFen)
{
    TestFolder::Exec(folder.RecordsFile(),
                     QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1001) "
                                    "insert into POS_RECORD (NO, date, money, saler, number) "
                                    "select printf('%07d', i), '%1', 9999999999.99, 'admin', 1 from n")
                         .arg(Today(QStringLiteral("09:00:00"))));
    OpenQuery();
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：1001   销售金额：10009999999989.99"));
}

// Reads the cells of a workbook's first sheet with an independent reader, one row a line.
QStringList ReadWorkbook(const QString& path)
{
    static const char* script = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(sheet.nrows):
    print('|'.join(repr(v) if isinstance(v, float) else v for v in sheet.row_values(r)))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {QStringLiteral("xlrd failed: ") + QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What the list shows is what the workbook holds: no binary leftovers, no exponent, no 0 for a
// figure that is none.
TEST_F(LedgerMoney, TheExportHoldsTheFiguresAsTheListShowsThem)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-xlrd is not installed";
    Store(QStringLiteral("0000001"), 0.1 + 0.2, {{QStringLiteral("可乐"), 1, 0.1 + 0.2}});
    Store(QStringLiteral("0000002"), 9999999999.99, {{QStringLiteral("金"), 0.001, 9999999999990}});
    Store(QStringLiteral("0000003"), 2.675, {{QStringLiteral("糖"), 1, 2.675}});
    TestFolder::Exec(folder.RecordsFile(), QStringLiteral("update POS_RECORD set money = 1e999 where NO = '0000003'"));
    OpenQuery();
    const QString file = QDir(folder.StartFolder()).filePath(QStringLiteral("day.xls"));
    ModalDriver driver([&](CDialog& d) {
        d.SetDlgItemText(CFileDialog::IDC_NAME, file);
        d.Dispatch(IDOK);
        return IDCANCEL;
    });
    query->Dispatch(CQueryStatDialog::IDC_EXPORT);
    ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("导出文件保存于day.xls!")});
    const QStringList rows = ReadWorkbook(file);
    ASSERT_EQ(rows.size(), 4) << rows.join('\n').toStdString();
    QStringList money;
    for (int r = 1; r < rows.size(); ++r)
        money << rows[r].section('|', 4, 5);
    EXPECT_EQ(money, (QStringList{"0.3|0.3", "9999999999.99|9999999999.99", "超出范围|超出范围"}));
    EXPECT_EQ(Stats(), QStringLiteral("查询结果统计：销售数量：3   销售金额：超出范围"));
}

// The detail editor takes the factors the till takes: 0 to 10, and a number. A factor of 20
// charged twice the price, -5 paid the customer, and a factor that is no number ("nan", a word)
// gave the goods away, each stored without a word. A full-width "９" read as 0 gave them away
// too; it is the 9 it shows, as at the till.
TEST_F(LedgerMoney, TheDetailEditorRefusesTheDiscountsTheTillRefuses)
{
    Store(QStringLiteral("A1"), 3, {{QStringLiteral("可乐"), 1, 3}});
    OpenDetail(QStringLiteral("A1"), QStringLiteral("3"));
    boxes.Clear();
    Entry(QStringLiteral("面包"), QStringLiteral("1"), QStringLiteral("2.675"), QStringLiteral("９"));
    detail->Dispatch(CRecordDetailDialog::IDC_ADD);
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_EQ(Row(1).mid(3), (QStringList{"2.675", "2.68", "2.41"}));
    while (detail->Lines()->GetItemCount() > 1)
        detail->Lines()->DeleteItem(1);
    for (const char* factor : {"20", "-5", "nan", "abc"}) {
        SCOPED_TRACE(factor);
        boxes.Clear();
        Entry(QStringLiteral("面包"), QStringLiteral("1"), QStringLiteral("2.675"), QString::fromUtf8(factor));
        detail->Dispatch(CRecordDetailDialog::IDC_ADD);
        EXPECT_EQ(detail->Lines()->GetItemCount(), 1) << "added as " << Row(1).join('|').toStdString();
        EXPECT_EQ(boxes.Texts().size(), 1);
        while (detail->Lines()->GetItemCount() > 1)
            detail->Lines()->DeleteItem(1);
    }
}

// A price or a total that is no plain number ("1,234.5", full-width digits, "nan") is taken as
// the number shown or refused; it is never stored as 1 or 0 under "保存成功！".
TEST_F(LedgerMoney, TheDetailEditorNeverStoresAnotherNumberThanTheOneShown)
{
    Store(QStringLiteral("A1"), 3, {{QStringLiteral("可乐"), 1, 3}});
    OpenDetail(QStringLiteral("A1"), QStringLiteral("3"));
    const struct
    {
        QString typed;
        QString meant; // empty: no number
    } cases[] = {
        {QStringLiteral("1,234.5"), QStringLiteral("1234.5")},
        {QStringLiteral("１２"), QStringLiteral("12")},
        {QStringLiteral("nan"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        boxes.Clear();
        Entry(QStringLiteral("面包"), QStringLiteral("1"), c.typed, QStringLiteral("10"));
        detail->Dispatch(CRecordDetailDialog::IDC_ADD);
        if (detail->Lines()->GetItemCount() == 1) {
            EXPECT_EQ(boxes.Texts().size(), 1);
        } else if (c.meant.isEmpty()) {
            ADD_FAILURE() << "a price that is no number became a line " << Row(1).join('|').toStdString();
        } else {
            EXPECT_EQ(Row(1).mid(3), (QStringList{c.meant, c.meant, c.meant}));
        }
        while (detail->Lines()->GetItemCount() > 1)
            detail->Lines()->DeleteItem(1);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("total " + c.typed.toStdString());
        boxes.Clear();
        const auto storedTotal = [&] {
            return TestFolder::Query(folder.RecordsFile(),
                                     QStringLiteral("select money from POS_RECORD where NO = 'A1'"));
        };
        const QStringList before = storedTotal();
        detail->SetDlgItemText(CRecordDetailDialog::IDC_TOTAL, c.typed);
        detail->Dispatch(CRecordDetailDialog::IDC_SAVE);
        const QStringList stored = storedTotal();
        if (boxes.Texts() == QStringList{text::NumberRefusedText()})
            EXPECT_EQ(stored, before);
        else if (c.meant.isEmpty())
            ADD_FAILURE() << "a total that is no number was stored as " << stored.join(',').toStdString();
        else
            EXPECT_EQ(text::TextToFen(stored.value(0)), text::TextToFen(c.meant));
    }
}
