/*
 * Lists stored sales in one of two stacked list views, totals their quantities and amounts, and
 * lets the user open, delete, print or export them. A query ends in HeaderFill or DetailFill,
 * which first try StreamFill; that hands the list a SalesList that reads on while the window
 * answers, and where the connection cannot stream, the fill reads every row itself. Both ways
 * leave their sums in m_quantitySum and m_amountSum, which ShowStatistics writes out. The
 * statement last run is kept in m_current, so that switching views can run it again. The commands
 * on chosen sales read their data back from the header view's cells, so the column positions below
 * bind the fills and the commands together.
 */
#include "records/QueryStatDialog.h"
#include "ui_QueryStatDialog.h"

#include "admin/MasterList.h"
#include "app/Powers.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "platform/window/Menu.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptContent.h"
#include "receipt/ReceiptLook.h"
#include "records/DayEndReport.h"
#include "records/QueryDialog.h"
#include "records/RecordDetailDialog.h"
#include "records/SalesCharts.h"
#include "records/SalesList.h"
#include "spreadsheet/ListExport.h"

#include <QKeyEvent>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QTimer>
#include <malloc.h>

namespace {

const QColor kListColour(135, 215, 215);

// One list column. The heading is UTF-8 text, decoded when the column is inserted, and a width of
// 0 keeps a column out of sight while its cells can still be read.
struct Column
{
    const char* heading;
    int width;
    int format;
};

// The order has to match the rows HeaderFill builds and the Head positions below. The sixth column
// has width 0: it repeats the amount unseen, and OnDetails takes the sale's total from it.
constexpr Column kHeaderColumns[] = {
    {"序", 29, LVCFMT_LEFT},     {"销售票号", 93, LVCFMT_LEFT}, {"销售时间", 133, LVCFMT_LEFT},
    {"数量", 57, LVCFMT_RIGHT},  {"金额", 78, LVCFMT_RIGHT},    {"实收金额", 0, LVCFMT_RIGHT},
    {"收银员", 67, LVCFMT_LEFT}, {"备注", 100, LVCFMT_LEFT},    {"客户", 67, LVCFMT_LEFT},
    {"电话", 90, LVCFMT_LEFT},   {"付款方式", 70, LVCFMT_LEFT}};

// There is no second amount here, so from the cashier on each column stands one place further left
// than in the header view, and the Head positions do not fit this list.
constexpr Column kDetailColumns[] = {
    {"序", 29, LVCFMT_LEFT},      {"销售票号", 93, LVCFMT_LEFT}, {"销售时间（商品名）", 133, LVCFMT_LEFT},
    {"数量", 57, LVCFMT_RIGHT},   {"金额", 78, LVCFMT_RIGHT},    {"收银员", 67, LVCFMT_LEFT},
    {"备注", 100, LVCFMT_LEFT},   {"客户", 67, LVCFMT_LEFT},     {"电话", 90, LVCFMT_LEFT},
    {"付款方式", 70, LVCFMT_LEFT}};

// Columns of a POS_RECORD row by position, and of a POS_RECORD_DETAIL row.
enum
{
    RecNo = 1,
    RecDate = 2,
    RecMoney = 3,
    RecSaler = 4,
    RecNumber = 5,
    RecRemark = 6,
    RecCustomer = 7,
    RecPhone = 8,
    // The last column DetailFill copies of a sale; a further column to be shown there has to move
    // the end of its loop as well.
    RecPayment = 9
};
enum
{
    LineName = 1,
    LineNum = 2,
    // The detail view shows this figure of a line in its amount column.
    LineDiscounted = 5
};

// Header view columns the details and the deletions read.
enum
{
    HeadNo = 1,
    HeadDate = 2,
    HeadQuantity = 3,
    HeadAmount = 4,
    HeadMoney = 5,
    HeadRemark = 7,
    HeadCustomer = 8,
    HeadPhone = 9,
    HeadPayment = 10,
    HeadColumns = 11
};

// N is taken from the table itself, so a table and its column count cannot drift apart. Columns
// are inserted just when the list has none, which keeps a second call from doubling them.
template <std::size_t N> void SetUpList(CSortListCtrl* list, const Column (&columns)[N])
{
    SetUpMasterList(list);
    list->SetRowHeight(18);
    if (list->GetColumnCount() == 0) {
        for (std::size_t i = 0; i < N; ++i)
            list->InsertColumn(static_cast<int>(i), QString::fromUtf8(columns[i].heading), columns[i].format,
                               columns[i].width);
    }
}

} // namespace

CQueryStatDialog::CQueryStatDialog(ReceiptWindow* saleWindow, QWidget* parent)
    : CDialog(parent), m_saleWindow(saleWindow)
{
    m_ui = std::make_unique<Ui::QueryStatDialog>();
    m_ui->setupUi(this);
    QSizePolicy keep = m_ui->headerView->sizePolicy();
    // ShowView hides the header view while the details are shown. Its place in the layout is kept,
    // because the detail view is laid over the window by hand and the other controls would
    // otherwise move into the gap.
    keep.setRetainSizeWhenHidden(true);
    m_ui->headerView->setSizePolicy(keep);
    m_ui->headerView->setMinimumSize(600, 300);
    // Tall enough that the detail view, placed by proportion, stays above the statistics line.
    setMinimumSize(700, 480);
    resize(900, 620);
    m_ui->detailView->hide();
    m_ui->headerView->setContextMenuPolicy(Qt::CustomContextMenu);

    QFont statsFont(QStringLiteral("宋体"));
    statsFont.setPointSizeF(11.6);
    m_ui->stats->setFont(statsFont);
    QPalette stats = m_ui->stats->palette();
    stats.setColor(QPalette::WindowText, QColor(205, 0, 0));
    stats.setColor(QPalette::Window, kListColour);
    m_ui->stats->setPalette(stats);
    // Long totals never widen the window.
    m_ui->stats->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette hint = m_ui->hint->palette();
    hint.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_ui->hint->setPalette(hint);
    m_ui->hint->setWordWrap(true);

    connect(m_ui->headerView, &CSortListCtrl::ItemClicked, this,
            [this](int, int) { RunCommand(this, [this] { OnHeaderClick(); }); });
    // A double click on empty space can arrive with no marked row; the mark is tested so that no
    // command is sent for it.
    connect(m_ui->headerView, &CSortListCtrl::ItemDoubleClicked, this, [this](int, int) {
        if (m_ui->headerView->GetSelectionMark() >= 0)
            Dispatch(ID_VIEW_DETAILS);
    });
    connect(m_ui->headerView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { RunCommand(this, [this, pos] { OnHeaderContextMenu(pos); }); });
}

CQueryStatDialog::~CQueryStatDialog()
{
    // The lists let their sales go while the connection they read through is still here.
    m_ui->headerView->SetRowSource(nullptr);
    m_ui->detailView->SetRowSource(nullptr);
    m_sales.reset();
}

CSortListCtrl* CQueryStatDialog::HeaderView() const
{
    return m_ui->headerView;
}

CSortListCtrl* CQueryStatDialog::DetailView() const
{
    return m_ui->detailView;
}

bool CQueryStatDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_ui->detailView->hide();
    SetUpLists();
    if (!data::OpenRecords(m_records)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
    } else {
        // Shows the zero sums at once, before the fill of the day's sales has anything to report.
        ShowStatistics();
        const records::Statement day = records::DayStatement(QDate::currentDate());
        HeaderFill(day);
        // Makes the day's sales the current statement, so that ticking the details box before any
        // query lists the same sales with their lines.
        SetCurrentStatement(day);
    }
    if (IsOrdinaryUser()) {
        m_ui->manage->setEnabled(false);
        m_ui->exportList->setEnabled(false);
    }
    m_ui->quickText->setFocus();
    return true;
}

void CQueryStatDialog::SetUpLists()
{
    SetUpList(m_ui->headerView, kHeaderColumns);
    SetUpList(m_ui->detailView, kDetailColumns);
}

// For callers that simply give up on false: the user has been told by then. The message comes
// again with each command tried while the connection is closed.
bool CQueryStatDialog::RecordsReady()
{
    if (m_records.IsOpen())
        return true;
    ShowMessageBox(this, data::kCannotOpenDatabase);
    return false;
}

// Exactly one of the two lists is visible after this. m_detailShown records which, and OnExport
// goes by it.
void CQueryStatDialog::ShowView(bool detail)
{
    m_detailShown = detail;
    m_ui->headerView->setVisible(!detail);
    m_ui->detailView->setVisible(detail);
    if (detail)
        PlaceDetailView();
}

void CQueryStatDialog::HeaderFill(const records::Statement& statement)
{
    ShowView(false);
    CSortListCtrl* list = m_ui->headerView;
    list->DeleteAllItems();
    // The emptied list has no chosen row; OnHeaderClick enables the button again once there is
    // one.
    m_ui->details->setEnabled(false);
    // The sums start from zero, so that a fill ending early does not keep the figures of the
    // previous list in these members.
    m_quantitySum = QStringLiteral("0");
    m_amountSum = QStringLiteral("0");
    // StreamFill is reached with an open connection only, since the test before it ends the
    // condition. When it returns true the list is already being served, and reading on here would
    // fetch the same sales twice.
    if (!RecordsReady() || StreamFill(list, statement, false))
        return;
    CRecordset rs(&m_records);
    rs.Open(CRecordset::forwardOnly, statement.sql, statement.params);
    QList<QStringList> rows;
    // Exact: quantities on their written digits, amounts in whole fen.
    text::ExactSum quantitySum(8, text::kStoredLimit);
    text::ExactSum amountSum(2, text::kStoredLimit);
    for (int n = 1; !rs.IsEOF(); rs.MoveNext(), ++n) {
        const QString money = rs.Field(RecMoney);
        const QString number = rs.Field(RecNumber);
        // Eleven cells in the order of kHeaderColumns. The amount goes in twice, once for the
        // visible column and once for the hidden one.
        rows.append({QString::number(n), rs.Field(RecNo), rs.Field(RecDate), number, money, money, rs.Field(RecSaler),
                     rs.Field(RecRemark), rs.Field(RecCustomer), rs.Field(RecPhone), rs.Field(RecPayment)});
        quantitySum.Add(number);
        amountSum.Add(money);
    }
    m_quantitySum = quantitySum.Text();
    m_amountSum = amountSum.Text();
    // The rows go in together after the reading, and the sums are set by then.
    list->AppendRows(rows);
    ShowStatistics();
}

// Takes the same statement as HeaderFill, one that yields POS_RECORD rows; the lines are looked up
// afterwards by receipt number.
void CQueryStatDialog::DetailFill(const records::Statement& statement)
{
    ShowView(true);
    CSortListCtrl* list = m_ui->detailView;
    list->DeleteAllItems();
    m_quantitySum = QStringLiteral("0");
    m_amountSum = QStringLiteral("0");
    if (!RecordsReady() || StreamFill(list, statement, true))
        return;
    CRecordset rs(&m_records);
    rs.Open(CRecordset::forwardOnly, statement.sql, statement.params);
    QList<QStringList> sales;
    QStringList numbers;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QStringList sale;
        // Copies columns 0 to 9 without gaps, so the Rec positions index the copy just as they
        // index the recordset.
        for (int c = 0; c <= RecPayment; ++c)
            sale << rs.Field(c);
        numbers << sale[RecNo];
        sales << sale;
    }
    // The first reading is closed before ReadLines uses the same connection.
    rs.Close();
    // The lines of every listed sale at once, not a statement per sale.
    const QHash<QString, QList<QStringList>> lines = records::ReadLines(m_records, numbers);
    QList<QStringList> rows;
    text::ExactSum quantitySum(8, text::kStoredLimit);
    text::ExactSum amountSum(2, text::kStoredLimit);
    // One running number covers sales and lines alike: a sale with two lines takes 1, 2 and 3, and
    // the next sale starts at 4.
    int n = 1;
    for (const QStringList& sale : std::as_const(sales)) {
        rows.append({QString::number(n++), sale[RecNo], sale[RecDate], sale[RecNumber], sale[RecMoney], sale[RecSaler],
                     sale[RecRemark], sale[RecCustomer], sale[RecPhone], sale[RecPayment]});
        // The sums take the sale's own figures and leave its lines out, which would otherwise
        // count the same goods a second time.
        quantitySum.Add(sale[RecNumber]);
        amountSum.Add(sale[RecMoney]);
        // A sale without stored lines gives an empty list here and shows as a single row. The
        // receipt number of a line row stays empty, which sets it apart from a sale.
        for (const QStringList& line : lines.value(sale[RecNo]))
            rows.append({QString::number(n++), QString(), line.value(LineName), line.value(LineNum),
                         line.value(LineDiscounted)});
    }
    m_quantitySum = quantitySum.Text();
    m_amountSum = amountSum.Text();
    list->AppendRows(rows);
    ShowStatistics();
}

// False means that nothing was touched and the caller has to fill the list itself. True means the
// list has its source, though the reading may still be going on when this returns.
bool CQueryStatDialog::StreamFill(CSortListCtrl* list, const records::Statement& statement, bool detail)
{
    if (!records::SalesList::Streams(m_records))
        return false;
    // A progress box of the previous query goes first: its label and its cancel button would
    // otherwise act on the new list.
    if (m_working) {
        m_working->deleteLater();
        m_working = nullptr;
    }
    // Giving a long list's memory back to the system is worth its time; a day's is not.
    if (m_sales && m_sales->ListedSales() > kTrimAfterSales)
        m_trimPending = true;
    // The size of the old list has to be asked before this, as it is gone afterwards;
    // m_trimPending carries the answer to OnSalesFinished.
    m_sales.reset();
    auto sales = std::make_shared<records::SalesList>(
        m_records, statement, detail ? records::SalesList::View::Detail : records::SalesList::View::Header);
    m_sales = sales;
    list->SetRowSource(sales);
    // Both signals are connected before Start, so that a reading that ends quickly cannot finish
    // unheard.
    connect(sales.get(), &records::SalesList::Finished, this, [this] { OnSalesFinished(); });
    m_totalsShown = false;
    connect(sales.get(), &records::SalesList::Progress, this, [this, s = sales.get()] {
        // Progress of a list that has since been replaced is dropped; it would put the old query's
        // count and totals on the new one.
        if (m_sales.get() != s)
            return;
        if (m_working)
            m_working->setLabelText(QStringLiteral("正在查询，已找到 %1 条销售……").arg(s->ListedSales()));
        // The totals show as soon as they are known, while the list may still be read.
        if (!m_totalsShown && s->TotalsKnown() && s->Error().isEmpty()) {
            m_totalsShown = true;
            m_quantitySum = s->QuantityText();
            m_amountSum = s->AmountText();
            ShowStatistics();
        }
    });
    sales->Start();
    // A query that is done within this wait needs neither the interim text nor the progress box.
    if (sales->Wait(records::SalesList::FillWaitMilliseconds()))
        return true;
    // A long query goes on reading while the window answers; after a second it says so and
    // offers to stop.
    if (!m_totalsShown)
        SetDlgItemText(IDC_STATS, QStringLiteral("查询结果统计：正在统计……"));
    // The timer holds the list weakly, so waiting for it does not keep a replaced list and its
    // memory alive.
    std::weak_ptr<records::SalesList> weak = sales;
    QTimer::singleShot(1000, this, [this, weak] {
        const auto s = weak.lock();
        // Three cases pass without a box: the list is gone, another query has taken its place, or
        // the reading has ended in the meantime.
        if (s && s == m_sales && !s->Done())
            ShowWorking();
    });
    return true;
}

void CQueryStatDialog::ShowWorking()
{
    // The range 0 to 0 makes Qt show a busy bar without a percentage, as the number of sales is
    // not known beforehand.
    m_working = new QProgressDialog(QStringLiteral("正在查询，已找到 %1 条销售……").arg(m_sales->ListedSales()),
                                    QStringLiteral("取消"), 0, 0, this);
    m_working->setWindowTitle(QStringLiteral("查询"));
    // Keeps the user from starting another command in this window while the query runs; cancelling
    // remains possible.
    m_working->setWindowModality(Qt::WindowModal);
    m_working->setMinimumDuration(0);
    // With closing and resetting switched off, the box is taken down by this class: by
    // OnSalesFinished, or by StreamFill for a newer query.
    m_working->setAutoClose(false);
    m_working->setAutoReset(false);
    // The click asks the list to stop and does no more. The tidying up and the text about the
    // cancelled query follow when Finished arrives.
    connect(m_working, &QProgressDialog::canceled, this, [this] {
        if (m_sales)
            m_sales->Cancel();
    });
    m_working->show();
}

// The trim is due when the list let go or the one just read is longer than kTrimAfterSales. For
// example, 25000 sales replaced by a day of 40 set m_trimPending in StreamFill, and the memory is
// given back here, after the 40 are read.
void CQueryStatDialog::OnSalesFinished()
{
    // The last list's memory goes back to the system once the new one is read (trimming sooner
    // would hold up the reading threads' allocations).
    if (m_trimPending || (m_sales && m_sales->ListedSales() > kTrimAfterSales)) {
        m_trimPending = false;
        malloc_trim(0);
    }
    // The box is hidden before any error is shown, so the two do not stand on the screen together.
    if (m_working) {
        m_working->hide();
        m_working->deleteLater();
        m_working = nullptr;
    }
    if (!m_sales)
        return;
    const QString error = m_sales->Error();
    if (!error.isEmpty()) {
        // As a rejected statement of a fill: the totals shown stay those of the last fill.
        ShowMessageBox(this, db::ExplainEngineError(error));
        return;
    }
    // Known totals come before the cancelled state: a query stopped after its totals arrived still
    // shows them, and the text with the count found so far is for a query stopped earlier.
    if (m_sales->TotalsKnown()) {
        m_quantitySum = m_sales->QuantityText();
        m_amountSum = m_sales->AmountText();
        ShowStatistics();
    } else if (m_sales->Cancelled()) {
        SetDlgItemText(IDC_STATS,
                       QStringLiteral("查询结果统计：查询已取消，列出了已找到的 %1 条").arg(m_sales->ListedSales()));
    }
}

QString CQueryStatDialog::StatisticsText() const
{
    return QStringLiteral("查询结果统计：销售数量：") + m_quantitySum + QStringLiteral("   销售金额：") + m_amountSum;
}

void CQueryStatDialog::ShowStatistics()
{
    SetDlgItemText(IDC_STATS, StatisticsText());
}

// Places the view in proportion to the window. The multiplication comes first because the numbers
// are whole: 9 / 70 alone would be 0. At 900 by 620 the view starts at 20, 79 and measures 865 by
// 438, so it ends at 517 and leaves 103 pixels below; at the least height of 480 it ends at 400.
void CQueryStatDialog::PlaceDetailView()
{
    const int w = width();
    const int h = height();
    m_ui->detailView->setGeometry(w / 45, h * 9 / 70, w * 50 / 52, h * 198 / 280);
    m_ui->detailView->raise();
}

void CQueryStatDialog::resizeEvent(QResizeEvent* event)
{
    CDialog::resizeEvent(event);
    // The layout does not move the detail view, so it is placed again with each new size while it
    // shows.
    if (m_ui->detailView->isVisible())
        PlaceDetailView();
}

bool CQueryStatDialog::OnCommand(int id)
{
    // Asked here as well as by the buttons and the menu: a command can arrive without either.
    switch (id) {
    case ID_DELETE_RECORDS:
    case ID_PRINT_RECORDS:
    case IDC_EXPORT:
    case IDC_MANAGE:
    case ID_RESTORE_DATABASE:
    case ID_BACKUP_DATABASE:
    case ID_NEW_LEDGER:
        // Returning true marks the command as handled, so it ends here without effect.
        if (IsOrdinaryUser())
            return true;
        break;
    default:
        break;
    }
    switch (id) {
    // IDC_QUERY is 1, the same value as IDOK, so the dialog's OK opens the criteria window and is
    // not passed on to CDialog::OnCommand.
    case IDC_QUERY:
        OnQuery();
        return true;
    case IDC_SEARCH:
        OnQuickSearch();
        return true;
    case IDC_SHOW_DETAILS:
        OnViewCheck();
        return true;
    case IDC_DETAILS:
    case ID_VIEW_DETAILS:
        OnDetails();
        return true;
    case ID_DELETE_RECORDS:
        OnDelete();
        return true;
    case ID_PRINT_RECORDS:
        OnPrint();
        return true;
    case IDC_EXPORT:
        OnExport();
        return true;
    case IDC_MANAGE:
        OnManage();
        return true;
    case ID_RESTORE_DATABASE:
        OnRestoreDatabase();
        return true;
    case ID_BACKUP_DATABASE:
        OnBackupDatabase();
        return true;
    case ID_NEW_LEDGER:
        OnNewLedger();
        return true;
    case kSalesChartsButton:
        OpenSalesCharts(*this, m_records, m_current);
        return true;
    case kDayEndButton:
        OpenDayEnd(*this, m_records, m_saleWindow);
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

bool CQueryStatDialog::PreTranslateMessage(QKeyEvent* event)
{
    // Enter in the quick-search box searches by number; anywhere else it is the dialog's OK,
    // the criteria window.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == m_ui->quickText) {
        Dispatch(IDC_SEARCH);
        return true;
    }
    return CDialog::PreTranslateMessage(event);
}

void CQueryStatDialog::OnCancel()
{
    m_records.Close();
    CDialog::OnCancel();
}

void CQueryStatDialog::OnClose()
{
    m_records.Close();
    EndDialog(IDCANCEL);
}

// The criteria window gets this dialog as its owner and fills the lists through it while it is
// open; the state of the details box is handed over beforehand.
void CQueryStatDialog::OnQuery()
{
    CQueryDialog dialog(this);
    dialog.m_detailView = IsDlgButtonChecked(IDC_SHOW_DETAILS);
    dialog.DoModal();
    m_ui->headerView->setFocus();
}

void CQueryStatDialog::OnQuickSearch()
{
    const records::Statement statement = records::QuickSearchStatement(GetDlgItemText(IDC_QUICK_TEXT));
    if (IsDlgButtonChecked(IDC_SHOW_DETAILS))
        DetailFill(statement);
    else
        HeaderFill(statement);
    // Set after the fill: if the fill throws, the earlier statement stays the current one.
    SetCurrentStatement(statement);
}

// Switching the view runs the current statement again, so the other list shows the sales as stored
// now and not a copy of the rows on screen.
void CQueryStatDialog::OnViewCheck()
{
    if (IsDlgButtonChecked(IDC_SHOW_DETAILS))
        DetailFill(m_current);
    else
        HeaderFill(m_current);
}

void CQueryStatDialog::OnHeaderClick()
{
    CSortListCtrl* list = m_ui->headerView;
    if (list->GetSelectedCount() > 0) {
        m_ui->details->setEnabled(true);
    } else {
        m_ui->details->setEnabled(false);
        // A click can leave nothing selected while the mark still points at a row. Clearing it
        // makes OnDetails and the double click see that no row is meant.
        list->SetSelectionMark(-1);
    }
}

void CQueryStatDialog::OnHeaderContextMenu(const QPoint& pos)
{
    CSortListCtrl* list = m_ui->headerView;
    if (list->GetSelectedCount() == 0)
        return;
    CMenu menu;
    menu.title = QStringLiteral("查询时的右键菜单");
    menu.Add(ID_VIEW_DETAILS, QStringLiteral("查看记录详情(&T)..."))
        .AddSeparator()
        .Add(ID_DELETE_RECORDS, QStringLiteral("删除记录(&D)"))
        .AddSeparator()
        .Add(ID_PRINT_RECORDS, QStringLiteral("打印记录(&P)"));
    if (IsOrdinaryUser()) {
        menu.EnableMenuItem(ID_DELETE_RECORDS, MF_GRAYED);
        menu.EnableMenuItem(ID_PRINT_RECORDS, MF_GRAYED);
    }
    // An id of 0 means the menu was closed without a choice. The chosen id goes through Dispatch
    // like that of a button.
    if (const int id = TrackPopupMenu(menu, list->viewport()->mapToGlobal(pos), this))
        Dispatch(id);
}

void CQueryStatDialog::OnDetails()
{
    CSortListCtrl* list = m_ui->headerView;
    const int row = list->GetSelectionMark();
    // The mark can be -1, or lie past the end once rows have been deleted.
    if (row < 0 || row >= list->GetItemCount())
        return;
    CRecordDetailDialog dialog(this);
    dialog.m_receiptNo = list->GetItemText(row, HeadNo);
    dialog.m_timeText = list->GetItemText(row, HeadDate);
    dialog.m_total = list->GetItemText(row, HeadMoney);
    dialog.m_remark = list->GetItemText(row, HeadRemark);
    dialog.m_customer = list->GetItemText(row, HeadCustomer);
    dialog.m_phone = list->GetItemText(row, HeadPhone);
    dialog.m_payment = list->GetItemText(row, HeadPayment);
    dialog.DoModal();
    // After a save the row is brought up to date in place, without running the query again, which
    // keeps the list's position. Both amount columns take the saved total, as in HeaderFill, so
    // that opening the sale again starts from the new figure.
    if (dialog.m_saved) {
        list->SetItemText(row, HeadDate, dialog.m_savedTime);
        list->SetItemText(row, HeadQuantity, dialog.m_savedQuantity);
        list->SetItemText(row, HeadAmount, dialog.m_savedTotal);
        list->SetItemText(row, HeadMoney, dialog.m_savedTotal);
        list->SetItemText(row, HeadRemark, dialog.m_remark);
        list->SetItemText(row, HeadCustomer, dialog.m_customer);
        list->SetItemText(row, HeadPhone, dialog.m_phone);
        list->SetItemText(row, HeadPayment, dialog.m_payment);
    }
    list->setFocus();
}

void CQueryStatDialog::DeleteSales(const QStringList& numbers)
{
    // A sale goes with its lines, and several chosen sales go together: a failure leaves all as they were.
    m_records.BeginTrans();
    try {
        for (const QString& no : numbers) {
            m_records.ExecuteSQL(QStringLiteral("delete from POS_RECORD where [NO] = ?"), {no});
            m_records.ExecuteSQL(QStringLiteral("delete from POS_RECORD_DETAIL where [NO] = ?"), {no});
        }
        m_records.CommitTrans();
    } catch (...) {
        m_records.Rollback();
        // The exception goes on to the caller, so OnDelete does not reach the removal of the rows
        // and the list still shows the sales that are still stored.
        throw;
    }
}

void CQueryStatDialog::OnDelete()
{
    CSortListCtrl* list = m_ui->headerView;
    const int selected = list->GetSelectedCount();
    if (selected == 0 || !RecordsReady())
        return;
    if (selected == 1) {
        // The row asked about is the row deleted.
        const int row = FirstSelectedRow(list);
        const QString no = list->GetItemText(row, HeadNo);
        if (ShowMessageBox(this, QStringLiteral("真的要删除票号为 %1 的记录吗？").arg(no), QStringLiteral("注意"),
                           MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
        DeleteSales({no});
        list->DeleteItem(row);
        // The row that moved up is selected, or the new last one. Of five rows, deleting row 1
        // selects row 1 again, deleting row 4 selects row 3, and deleting the sole row of a list
        // gives -1.
        SelectListRow(list, row < list->GetItemCount() ? row : row - 1);
        list->setFocus();
        return;
    }
    if (ShowMessageBox(this, QStringLiteral("真的要删除所选中的多条记录吗？"), QStringLiteral("注意"),
                       MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    QList<int> rows;
    QStringList numbers;
    // Collected from the bottom up, because the rows are deleted in this order: with rows 7, 4 and
    // 2, removing 7 leaves the positions of 4 and 2 as they were.
    for (int row = list->GetItemCount() - 1; row >= 0; --row) {
        if (list->GetItemState(row, LVIS_SELECTED)) {
            rows << row;
            numbers << list->GetItemText(row, HeadNo);
        }
    }
    // The database comes first; rows leave the list once their sales are really gone.
    DeleteSales(numbers);
    for (int row : std::as_const(rows))
        list->DeleteItem(row);
}

void CQueryStatDialog::OnPrint()
{
    if (!m_saleWindow || !RecordsReady())
        return;
    CSortListCtrl* list = m_ui->headerView;
    // Bottom row first, each receipt built from its row and its stored lines.
    for (int row = list->GetItemCount() - 1; row >= 0; --row) {
        if (!list->GetItemState(row, LVIS_SELECTED))
            continue;
        QStringList columns;
        // All cells are handed over by position, the hidden amount included, so a changed column
        // order in the header view changes what BuildFromRecord receives.
        for (int c = 0; c < HeadColumns; ++c)
            columns << list->GetItemText(row, c);
        BuildFromRecord(columns, m_records, LookFrom(Settings()));
        PrintReceipt(*m_saleWindow);
    }
}

void CQueryStatDialog::OnExport()
{
    if (m_detailShown)
        ExportList(m_ui->detailView, QStringLiteral("销售详情列表"), this);
    else
        ExportList(m_ui->headerView, QStringLiteral("销售总列表"), this);
}

void CQueryStatDialog::OnManage()
{
    CMenu menu;
    menu.title = QStringLiteral("管理数据库");
    menu.Add(ID_RESTORE_DATABASE, QStringLiteral("导入恢复数据库(&I)..."))
        .AddSeparator()
        .Add(ID_BACKUP_DATABASE, QStringLiteral("导出备份数据库(&O)..."))
        .AddSeparator()
        .Add(ID_NEW_LEDGER, QStringLiteral("重新记账(&R)"));
    QWidget* button = m_ui->manage;
    // The menu opens at the button's lower left corner, and 0 again means that nothing was chosen.
    if (const int id = TrackPopupMenu(menu, button->mapToGlobal(QPoint(0, button->height())), this))
        Dispatch(id);
}
