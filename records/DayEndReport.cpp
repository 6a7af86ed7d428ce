/*
 * Builds one day's sales report and shows it as a list and a receipt preview, with printing and
 * export. Refresh is the centre: it reads the figures for the chosen day and cashier, turns them
 * into one ReportDocument, and derives both list rows and preview from that document. OnPrint
 * sends the same stored document, while OnExport hands over the list widget. A date change must
 * refill the cashiers before refreshing, because the chosen cashier feeds the query. m_filling
 * mutes the widget signals while the cashier box is rebuilt.
 */
#include "records/DayEndReport.h"
#include "ui_DayEndDialog.h"

#include "admin/MasterList.h"
#include "app/Powers.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/ReceiptWindow.h"
#include "records/SalesCharts.h"
#include "spreadsheet/ListExport.h"

#include <QPixmap>

namespace records {
namespace {

ReportLine Item(const QString& label, const QString& count, const QString& amount)
{
    return ReportLine{ReportLine::Text, label, count, amount};
}

ReportLine Heading(const QString& label)
{
    return ReportLine{ReportLine::Heading, label, QString(), QString()};
}

ReportLine Rule()
{
    return ReportLine{ReportLine::Rule, QString(), QString(), QString()};
}

QString CashierText(const CashierChoice& cashier)
{
    return cashier.all ? QStringLiteral("全部收银员") : ShownName(ChartKind::ByCashier, cashier.name);
}

// An empty group still gets a "（无）" line, so a heading is never left with nothing under it.
void Groups(QList<ReportLine>& lines, const QString& heading, const QList<SalesGroup>& groups, ChartKind kind)
{
    lines << Heading(heading);
    if (groups.isEmpty())
        lines << Item(QStringLiteral("（无）"), QString(), QString());
    for (const SalesGroup& g : groups)
        lines << Item(ShownName(kind, g.key), QStringLiteral("%1笔").arg(g.count), AmountText(g));
}

} // namespace

// printedAt is passed in and becomes part of the document, so list, preview and print of one
// report carry the same time.
ReportDocument DayEndDocument(const DayEndFigures& f, const QDateTime& printedAt)
{
    ReportDocument report;
    report.title = kDayEndTitle;
    QList<ReportLine>& lines = report.lines;
    const QString none = QStringLiteral("无");
    // When the figures are flagged as out of range, all five money totals show the out-of-range
    // text instead of a number.
    const auto amount = [&f](qint64 fen) { return f.amountsInRange ? FenText(fen) : text::OutOfRangeText(); };
    // The count column stays blank in this block. Without sales the first and last receipt numbers
    // read "无". An unset drawerOpenings reads "未记录", which differs from a recorded zero, "0次".
    lines << Item(QStringLiteral("日期"), QString(), f.day.toString(QStringLiteral("yyyy-MM-dd")))
          << Item(QStringLiteral("收银员"), QString(), CashierText(f.cashier))
          << Item(QStringLiteral("打印时间"), QString(), printedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
          << Rule() << Item(QStringLiteral("销售笔数"), QString(), QString::number(f.sales))
          << Item(QStringLiteral("首张票号"), QString(), f.sales > 0 ? f.firstNo : none)
          << Item(QStringLiteral("末张票号"), QString(), f.sales > 0 ? f.lastNo : none)
          << Item(QStringLiteral("销售数量"), QString(), text::FormatG(f.quantity))
          << Item(QStringLiteral("总额"), QString(), amount(f.totalFen))
          << Item(QStringLiteral("折扣"), QString(), amount(f.discountFen))
          << Item(QStringLiteral("应收金额"), QString(), amount(f.chargedFen))
          << Item(QStringLiteral("实收金额"), QString(), amount(f.receivedFen))
          << Item(QStringLiteral("找零"), QString(), amount(f.changeFen))
          << Item(QStringLiteral("无销售开钱箱"), QString(),
                  f.drawerOpenings ? QStringLiteral("%1次").arg(*f.drawerOpenings) : QStringLiteral("未记录"));
    Groups(lines, QStringLiteral("付款方式"), f.byPayment, ChartKind::ByPayment);
    Groups(lines, QStringLiteral("收银员"), f.byCashier, ChartKind::ByCashier);
    // Products are written out here instead of through Groups because their middle column is a
    // quantity, not a number of sales.
    lines << Heading(QStringLiteral("畅销商品"));
    if (f.products.isEmpty())
        lines << Item(QStringLiteral("（无）"), QString(), QString());
    for (const ProductGroup& p : f.products)
        lines << Item(ShownName(ChartKind::ProductsByAmount, p.name), text::FormatG(p.quantity), AmountText(p));
    lines << Rule();
    return report;
}

// Rules are skipped, so a row's index can differ from its line's index in the report. A heading
// such as 付款方式 becomes "【付款方式】" with two empty cells, keeping three cells per row.
QList<QStringList> ReportRows(const ReportDocument& report)
{
    QList<QStringList> rows;
    for (const ReportLine& line : report.lines) {
        if (line.kind == ReportLine::Rule)
            continue;
        if (line.kind == ReportLine::Heading)
            rows.append({QStringLiteral("【") + line.label + QStringLiteral("】"), QString(), QString()});
        else
            rows.append({line.label, line.count, line.amount});
    }
    return rows;
}

} // namespace records

namespace {

// The sale window's stand-in when the report is opened without one: the dialog's own screen.
class DialogReceiptWindow : public ReceiptWindow
{
public:
    explicit DialogReceiptWindow(QWidget* window) : m_window(window) {}
    QWidget* Window() override { return m_window; }
    QString ShopName() override { return QString(); }
    ReceiptSwitches Switches() override { return {}; }

private:
    // Not owned: it points to the dialog that owns this object.
    QWidget* m_window;
};

// Rows of the report list, one concept: the item, how many, how much.
struct Column
{
    const char* heading;
    int width;
    int format;
};
// The order must match the cells ReportRows produces, and OnInitDialog counts on exactly three
// entries.
constexpr Column kColumns[] = {
    {"项目", 170, LVCFMT_LEFT}, {"笔数/数量", 80, LVCFMT_RIGHT}, {"金额", 150, LVCFMT_RIGHT}};

} // namespace

CDayEndDialog::CDayEndDialog(CDatabase& records, ReceiptWindow* window, QWidget* parent)
    : CDialog(parent), m_records(records), m_window(window)
{
    m_ui = std::make_unique<Ui::DayEndDialog>();
    m_ui->setupUi(this);
    // m_window is non-null from here on, so Refresh and OnPrint can dereference it without a
    // check.
    if (!m_window) {
        m_ownWindow = std::make_unique<DialogReceiptWindow>(this);
        m_window = m_ownWindow.get();
    }
    // The date is set before the signals are connected, so constructing the dialog runs no query.
    m_ui->day->setDate(QDate::currentDate());
    m_ui->previewArea->setMinimumWidth(300);
    m_ui->lines->setMinimumSize(320, 300);
    m_ui->cashier->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumSize(700, 480);
    resize(960, 660);
    connect(m_ui->day, &QDateEdit::dateChanged, this, [this](const QDate&) {
        if (!m_filling)
            RunCommand(this, [this] {
                FillCashiers();
                Refresh();
            });
    });
    connect(m_ui->cashier, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_filling)
            RunCommand(this, [this] { Refresh(); });
    });
}

// Defined here because the header only forward-declares Ui::DayEndDialog, and unique_ptr needs the
// complete type to delete it.
CDayEndDialog::~CDayEndDialog() = default;

CSortListCtrl* CDayEndDialog::Lines() const
{
    return m_ui->lines;
}

bool CDayEndDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetUpMasterList(m_ui->lines);
    // Columns are added only when the list has none, so existing ones are not doubled.
    if (m_ui->lines->GetColumnCount() == 0) {
        for (int i = 0; i < 3; ++i)
            m_ui->lines->InsertColumn(i, QString::fromUtf8(kColumns[i].heading), kColumns[i].format, kColumns[i].width);
    }
    // The buttons are only the visible half of the rule: OnPrint and OnExport test the user again,
    // since OnCommand can reach them by id.
    if (IsOrdinaryUser()) {
        m_ui->print->setEnabled(false);
        m_ui->exportList->setEnabled(false);
    }
    // The printer's page is asked for once: a spooler that is slow to answer costs it once.
    m_page = CurrentReportPage();
    RunCommand(this, [this] {
        FillCashiers();
        Refresh();
    });
    return true;
}

// Works through dateChanged, which refills the cashiers and refreshes. Setting the date already
// shown emits nothing, so no new query runs.
void CDayEndDialog::ShowDay(const QDate& day)
{
    m_ui->day->setDate(day);
}

void CDayEndDialog::ShowCashier(const records::CashierChoice& cashier)
{
    if (cashier.all) {
        m_ui->cashier->setCurrentIndex(0);
        return;
    }
    // Entry 0 is "all cashiers", so the search starts at 1. It compares the stored name, not the
    // displayed text, which ShownName may have changed.
    for (int i = 1; i < m_ui->cashier->count(); ++i) {
        if (m_ui->cashier->itemData(i).toString() == cashier.name) {
            m_ui->cashier->setCurrentIndex(i);
            return;
        }
    }
    // A name that did not sell that day still gets its (empty) report.
    m_ui->cashier->addItem(records::ShownName(records::ChartKind::ByCashier, cashier.name), cashier.name);
    m_ui->cashier->setCurrentIndex(m_ui->cashier->count() - 1);
}

records::CashierChoice CDayEndDialog::ChosenCashier() const
{
    // The index is -1 while the box is empty, as before the first fill, and that also counts as
    // all cashiers.
    const int i = m_ui->cashier->currentIndex();
    if (i <= 0)
        return records::CashierChoice::All();
    return records::CashierChoice::Named(m_ui->cashier->itemData(i).toString());
}

void CDayEndDialog::FillCashiers()
{
    // The choice must be read before clear() wipes it. If that cashier sold nothing on the new
    // day, ShowCashier adds the name back at the end, so the selection survives a date change.
    const records::CashierChoice kept = ChosenCashier();
    // Clearing, adding and selecting can each change the current index; without the flag each
    // change would start a Refresh on a half-filled box.
    m_filling = true;
    m_ui->cashier->clear();
    m_ui->cashier->addItem(QStringLiteral("全部收银员"));
    if (m_records.IsOpen()) {
        for (const QString& name : records::CashiersOfDay(m_records, m_ui->day->date()))
            m_ui->cashier->addItem(records::ShownName(records::ChartKind::ByCashier, name), name);
    }
    ShowCashier(kept);
    m_filling = false;
}

void CDayEndDialog::Refresh()
{
    m_ui->lines->DeleteAllItems();
    if (!m_records.IsOpen())
        return;
    m_figures = records::DayEnd(m_records, m_ui->day->date(), ChosenCashier());
    m_report = records::DayEndDocument(m_figures, QDateTime::currentDateTime());
    m_ui->lines->AppendRows(records::ReportRows(m_report));
    // The preview is the report as the receipt printer draws it, shown at the screen's size.
    m_preview = RenderReport(*m_window, m_report, m_page);
    const PrintScale& scale = m_window->Scale();
    QImage shown = m_preview;
    // Only shrinks, and tests sx first because it is the divisor. For example, an image 600 wide
    // with sx 2.5 is shown 240 wide; the full-size image stays in m_preview.
    if (scale.sx > 0 && scale.printerX > scale.screenX)
        shown = m_preview.scaledToWidth(static_cast<int>(m_preview.width() / scale.sx), Qt::SmoothTransformation);
    m_ui->preview->setPixmap(QPixmap::fromImage(shown));
    m_ui->preview->resize(shown.size());
}

bool CDayEndDialog::OnCommand(int id)
{
    switch (id) {
    case IDC_PRINT:
        OnPrint();
        return true;
    case IDC_EXPORT:
        OnExport();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

void CDayEndDialog::OnPrint()
{
    // Prints the report last built by Refresh without reading the database again; before the first
    // one there are no lines and nothing is printed.
    if (IsOrdinaryUser() || m_report.lines.isEmpty())
        return;
    PrintReport(*m_window, m_report);
}

void OpenDayEnd(CDialog& owner, CDatabase& records, ReceiptWindow* saleWindow)
{
    if (!records.IsOpen()) {
        ShowMessageBox(&owner, data::kCannotOpenDatabase);
        return;
    }
    // The dialog keeps references to the connection and the window, which is fine because DoModal
    // returns before this function does.
    CDayEndDialog dialog(records, saleWindow, &owner);
    dialog.DoModal();
}

void CDayEndDialog::OnExport()
{
    if (IsOrdinaryUser())
        return;
    ExportList(m_ui->lines, records::kDayEndTitle, this);
}
