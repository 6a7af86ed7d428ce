/*
 * Draws the figures of a set of sales as charts, one tab per ChartKind, and can save the shown one
 * as a PNG. Work is split in two: ReadChartFigures queries without touching any chart, and ChartOf
 * builds the QChart from the result. A chart is made when its page is first opened, through
 * EnsureChart. When the source is read in pieces, StartReading queries on a worker thread and
 * Finished brings the result back to the window's thread; otherwise MakeChart does both halves at
 * once. The lists of views, made flags and running readings share one index, the ChartKind value.
 */
#include "records/SalesCharts.h"
#include "ui_SalesChartDialog.h"

#include "app/Powers.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/gdi/Fonts.h"
#include "platform/text/Text.h"
#include "platform/window/FileDialog.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QSet>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <thread>

namespace records {
namespace {

// Up to this many days or months are bars; more are a line over a time axis.
constexpr int kMostBars = 31;
// Names longer than this are cut on an axis; the full name is in the figures.
constexpr int kAxisNameLength = 12;

// Takes the first substitute family that is installed. If none is, no family is set and the
// application's default font is used at the given size.
QFont ChartFont(qreal points)
{
    QFont font;
    const QStringList families = gdi::SubstituteFamilies(QStringLiteral("黑体"));
    const QStringList installed = QFontDatabase::families();
    for (const QString& f : families) {
        if (installed.contains(f)) {
            font.setFamily(f);
            break;
        }
    }
    font.setPointSizeF(points);
    return font;
}

void Style(QChart* chart, const QString& title)
{
    chart->setTitle(title);
    chart->setTitleFont(ChartFont(13));
    chart->legend()->setFont(ChartFont(9));
    chart->setAnimationOptions(QChart::NoAnimation);
    // Numbers are written the same way whatever locale the system has.
    chart->setLocalizeNumbers(false);
}

void StyleAxis(QAbstractAxis* axis, const QString& title)
{
    axis->setTitleText(title);
    axis->setTitleFont(ChartFont(9));
    axis->setLabelsFont(ChartFont(8));
}

// Converts whole hundredths to a plotting value: 12345 gives 123.45. The double serves for
// drawing, while the texts in the legend and the scope line come from AmountText.
double Yuan(qint64 fen)
{
    return static_cast<double>(fen) / 100.0;
}

// An amount out of range stands at 0; its text says what it is.
double Yuan(const SalesGroup& g)
{
    return g.inRange ? Yuan(g.fen) : 0.0;
}

// A value axis from 0 to a little above the largest value, in round steps.
QValueAxis* ValueAxis(double largest, const QString& title)
{
    auto* axis = new QValueAxis;
    // With no positive value the range is 0 to 1, because an axis from 0 to 0 has no extent. A
    // largest value of 200 gives 0 to 220 before rounding to nice steps.
    axis->setRange(0, largest > 0 ? largest * 1.1 : 1);
    axis->applyNiceNumbers();
    axis->setLabelFormat(QStringLiteral("%.0f"));
    StyleAxis(axis, title);
    return axis;
}

// A name of 12 characters stays whole; one of 13 becomes its first 11 plus the ellipsis, so the
// result is never longer than 12. Long names with the same beginning can become equal here, which
// Distinct then resolves.
QString Cut(const QString& name)
{
    return name.size() > kAxisNameLength ? name.left(kAxisNameLength - 1) + QStringLiteral("…") : name;
}

// Category texts must be distinct: a repeated one gets a counter.
QStringList Distinct(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& n : names) {
        QString text = n;
        // The counter goes on until the text is free, so it also steps over a name that already
        // looks numbered: "A", "A (2)", "A" gives "A", "A (2)", "A (3)".
        for (int i = 2; seen.contains(text); ++i)
            text = n + QStringLiteral(" (%1)").arg(i);
        seen.insert(text);
        out << text;
    }
    return out;
}

// Amount bars with the count as a line on its own axis, one category per group.
QChart* BarsAndCount(const QList<SalesGroup>& groups, const QStringList& categories, const QString& title,
                     const QString& categoryTitle)
{
    auto* chart = new QChart;
    Style(chart, title);
    auto* amounts = new QBarSet(QStringLiteral("销售额（元）"));
    auto* counts = new QLineSeries;
    counts->setName(QStringLiteral("笔数"));
    double most = 0;
    qint64 mostCount = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        amounts->append(Yuan(groups[i]));
        // On a category axis the n-th category is centred at x = n, so using the group's index
        // places each count over its own bar.
        counts->append(static_cast<qreal>(i), static_cast<qreal>(groups[i].count));
        most = std::max(most, Yuan(groups[i]));
        mostCount = std::max(mostCount, groups[i].count);
    }
    auto* bars = new QBarSeries;
    bars->append(amounts);
    chart->addSeries(bars);
    chart->addSeries(counts);
    auto* x = new QBarCategoryAxis;
    // QBarCategoryAxis drops a repeated category. Without Distinct the axis would have fewer
    // categories than there are bars, and later bars would stand over the wrong names.
    x->append(Distinct(categories));
    StyleAxis(x, categoryTitle);
    chart->addAxis(x, Qt::AlignBottom);
    // A series can be attached to an axis only once both belong to the chart, hence addSeries and
    // addAxis come before attachAxis. Both series share the category axis, but each has its own
    // value axis, since amounts and counts differ widely in scale.
    bars->attachAxis(x);
    counts->attachAxis(x);
    QValueAxis* money = ValueAxis(most, QStringLiteral("销售额（元）"));
    chart->addAxis(money, Qt::AlignLeft);
    bars->attachAxis(money);
    QValueAxis* count = ValueAxis(static_cast<double>(mostCount), QStringLiteral("笔数"));
    chart->addAxis(count, Qt::AlignRight);
    counts->attachAxis(count);
    return chart;
}

// Chooses the form by the number of groups: 31 still gives bars, 32 gives two lines over a time
// axis, where one label per group would no longer fit.
QChart* OverTimeChart(const SalesOverTime& figures)
{
    const bool months = figures.period == Period::Month;
    const QString title = months ? QStringLiteral("每月销售额与笔数") : QStringLiteral("每日销售额与笔数");
    if (figures.groups.size() <= kMostBars) {
        QStringList categories;
        // A day key loses its year, so "2024-03-15" is shown as "03-15"; a month key stays whole.
        for (const SalesGroup& g : figures.groups)
            categories << (months ? g.key : g.key.mid(5));
        return BarsAndCount(figures.groups, categories, title,
                            months ? QStringLiteral("月份") : QStringLiteral("日期"));
    }
    auto* chart = new QChart;
    Style(chart, title);
    auto* amounts = new QLineSeries;
    amounts->setName(QStringLiteral("销售额（元）"));
    auto* counts = new QLineSeries;
    counts->setName(QStringLiteral("笔数"));
    double most = 0;
    qint64 mostCount = 0;
    for (const SalesGroup& g : figures.groups) {
        // A month key has no day, so "-01" is added to make a full date: "2024-03" is plotted at
        // 2024-03-01.
        const QDate d = months ? QDate::fromString(g.key + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"))
                               : QDate::fromString(g.key, QStringLiteral("yyyy-MM-dd"));
        // QDateTimeAxis measures in milliseconds since the epoch, so the points must be given in
        // the same unit. Points stand at their true distance in time, unlike the evenly spaced
        // bars.
        const qreal x = static_cast<qreal>(d.startOfDay().toMSecsSinceEpoch());
        amounts->append(x, Yuan(g));
        counts->append(x, static_cast<qreal>(g.count));
        most = std::max(most, Yuan(g));
        mostCount = std::max(mostCount, g.count);
    }
    chart->addSeries(amounts);
    chart->addSeries(counts);
    auto* x = new QDateTimeAxis;
    x->setFormat(months ? QStringLiteral("yyyy-MM") : QStringLiteral("MM-dd"));
    x->setTickCount(10);
    StyleAxis(x, months ? QStringLiteral("月份") : QStringLiteral("日期"));
    chart->addAxis(x, Qt::AlignBottom);
    amounts->attachAxis(x);
    counts->attachAxis(x);
    QValueAxis* money = ValueAxis(most, QStringLiteral("销售额（元）"));
    chart->addAxis(money, Qt::AlignLeft);
    amounts->attachAxis(money);
    QValueAxis* count = ValueAxis(static_cast<double>(mostCount), QStringLiteral("笔数"));
    chart->addAxis(count, Qt::AlignRight);
    counts->attachAxis(count);
    return chart;
}

// Passing the key through toInt removes a leading zero, so "08" is labelled "8".
QChart* HourChart(const QList<SalesGroup>& hours)
{
    QStringList categories;
    for (const SalesGroup& g : hours)
        categories << QString::number(g.key.toInt());
    return BarsAndCount(hours, categories, QStringLiteral("各时段销售额与笔数"), QStringLiteral("时（点）"));
}

QChart* ProductChart(const QList<ProductGroup>& products, bool byAmount)
{
    auto* chart = new QChart;
    Style(chart, byAmount ? QStringLiteral("畅销商品前十（按金额）") : QStringLiteral("畅销商品前十（按数量）"));
    auto* set = new QBarSet(byAmount ? QStringLiteral("金额（元）") : QStringLiteral("数量"));
    QStringList names;
    double most = 0;
    // The best on top: a horizontal chart draws its first category at the bottom.
    for (qsizetype i = products.size() - 1; i >= 0; --i) {
        const ProductGroup& p = products[i];
        // An amount out of range or a quantity that is infinite or not a number is drawn as 0. Let
        // through, such a value would spoil the maximum and with it the axis range.
        const double v = byAmount ? (p.inRange ? Yuan(p.fen) : 0.0) : (std::isfinite(p.quantity) ? p.quantity : 0.0);
        set->append(v);
        most = std::max(most, v);
        // The amount kind is passed for both orders, because ShownName gives both product kinds
        // the same text for an empty name.
        names << Cut(ShownName(ChartKind::ProductsByAmount, p.name));
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    auto* y = new QBarCategoryAxis;
    y->append(Distinct(names));
    StyleAxis(y, QString());
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    QValueAxis* x = ValueAxis(most, byAmount ? QStringLiteral("金额（元）") : QStringLiteral("数量"));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    chart->legend()->hide();
    return chart;
}

// Serves both cashiers and payment methods; the kind decides the title and the text shown for an
// empty key. The percentages are computed here instead of being taken from the pie, so that slice
// label and legend show the same figure.
QChart* ShareChart(const QList<SalesGroup>& groups, ChartKind kind)
{
    auto* chart = new QChart;
    Style(chart, kind == ChartKind::ByCashier ? QStringLiteral("各收银员销售额") : QStringLiteral("各付款方式销售额"));
    auto* pie = new QPieSeries;
    qint64 total = 0;
    // Negative and out-of-range amounts count as 0 in the total, just as in the shares below, so
    // the shares add up to 100 apart from rounding. Amounts of 7500, 2500 and -1000 give 75.0%,
    // 25.0% and 0.0%.
    for (const SalesGroup& g : groups)
        total += g.inRange ? std::max<qint64>(0, g.fen) : 0;
    QStringList legend;
    for (const SalesGroup& g : groups) {
        // When nothing positive was sold the total is 0; the test avoids dividing by it and gives
        // every group 0.0%.
        const double share =
            total > 0 && g.inRange ? 100.0 * std::max<qint64>(0, g.fen) / static_cast<double>(total) : 0;
        const QString name = Cut(ShownName(kind, g.key));
        const QString percent = QString::number(share, 'f', 1) + QLatin1Char('%');
        // The slice says who and how much of the whole; the legend beside it gives the figures.
        QPieSlice* slice = pie->append(name + QLatin1Char(' ') + percent, std::max(0.0, Yuan(g)));
        slice->setLabelFont(ChartFont(8));
        slice->setLabelVisible(true);
        legend << QStringLiteral("%1：%2元，%3笔（%4）").arg(name, AmountText(g), QString::number(g.count), percent);
    }
    chart->addSeries(pie);
    chart->legend()->setAlignment(Qt::AlignRight);
    // The legend has markers for the pie only after addSeries, so their texts are replaced last.
    // Markers follow the order of the slices, which is the order in which the legend texts were
    // collected.
    const QList<QLegendMarker*> markers = chart->legend()->markers(pie);
    for (qsizetype i = 0; i < markers.size() && i < legend.size(); ++i)
        markers[i]->setLabel(legend[i]);
    return chart;
}

} // namespace

// The title serves as tab text, as the name in the progress notice and as the suggested file name
// of a saved picture. It must therefore stay free of characters that a file name cannot hold.
QString ChartTitle(ChartKind kind)
{
    switch (kind) {
    case ChartKind::OverTime:
        return QStringLiteral("销售趋势");
    case ChartKind::ByHour:
        return QStringLiteral("时段分布");
    case ChartKind::ProductsByAmount:
        return QStringLiteral("畅销商品（金额）");
    case ChartKind::ProductsByQuantity:
        return QStringLiteral("畅销商品（数量）");
    case ChartKind::ByCashier:
        return QStringLiteral("收银员");
    case ChartKind::ByPayment:
        return QStringLiteral("付款方式");
    }
    return QString();
}

QString ShownName(ChartKind kind, const QString& name)
{
    if (!name.isEmpty())
        return name;
    switch (kind) {
    case ChartKind::ByCashier:
        return QStringLiteral("（无收银员）");
    case ChartKind::ByPayment:
        return QStringLiteral("（未填付款方式）");
    default:
        return QStringLiteral("（无名称）");
    }
}

// Fills just the member that belongs to the kind: overTime, groups or products. ChartOf switches
// on the stored kind to read the same member, so a new kind needs a matching case in both. Runs on
// a worker thread for a source read in pieces, so it must not touch widgets.
ChartFigures ReadChartFigures(const FigureSource& records, const SaleSet& sales, ChartKind kind)
{
    ChartFigures f;
    f.kind = kind;
    switch (kind) {
    case ChartKind::OverTime:
        f.overTime = SalesByTime(records, sales);
        break;
    case ChartKind::ByHour:
        f.groups = SalesPerHour(records, sales);
        break;
    case ChartKind::ProductsByAmount:
        f.products = BestProducts(records, sales, ProductOrder::Amount);
        break;
    case ChartKind::ProductsByQuantity:
        f.products = BestProducts(records, sales, ProductOrder::Quantity);
        break;
    case ChartKind::ByCashier:
        f.groups = SalesPerCashier(records, sales);
        break;
    case ChartKind::ByPayment:
        f.groups = SalesPerPayment(records, sales);
        break;
    }
    return f;
}

// Must run on the window's thread, since it creates graphics objects. The chart comes back without
// an owner; SetChart hands it to a view.
QChart* ChartOf(const ChartFigures& f)
{
    switch (f.kind) {
    case ChartKind::OverTime:
        return OverTimeChart(f.overTime);
    case ChartKind::ByHour:
        return HourChart(f.groups);
    case ChartKind::ProductsByAmount:
        return ProductChart(f.products, true);
    case ChartKind::ProductsByQuantity:
        return ProductChart(f.products, false);
    case ChartKind::ByCashier:
    case ChartKind::ByPayment:
        return ShareChart(f.groups, f.kind);
    }
    return new QChart;
}

QChart* MakeChart(CDatabase& records, const SaleSet& sales, ChartKind kind)
{
    return ChartOf(ReadChartFigures(records, sales, kind));
}

} // namespace records

using records::ChartKind;

// Figures read beside the window, on a ledger file's own connections.
struct CSalesChartDialog::FigureReading
{
    // Set by the window's thread while the worker reads it, hence atomic. The plain result fields
    // below need no lock: the worker writes them before it posts Finished, and the window reads
    // them after joining the thread.
    std::atomic<bool> cancel{false};
    std::thread thread;
    QElapsedTimer started;
    QString what;
    records::ChartFigures figures;
    records::SalesGroup total;
    bool cancelled = false;
    QString error;
    std::function<void(FigureReading&)> done;
};

CSalesChartDialog::CSalesChartDialog(CDatabase& records, const records::SaleSet& sales, QWidget* parent)
    : CDialog(parent), m_records(records), m_sales(sales)
{
    m_ui = std::make_unique<Ui::SalesChartDialog>();
    m_ui->setupUi(this);
    // Pages are added in the order of the enum values, and the three lists grow together, so a
    // tab's index can be cast to ChartKind and back.
    for (int i = 0; i < records::kChartCount; ++i) {
        auto* view = new QChartView;
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(560, 360);
        m_ui->pages->addTab(view, records::ChartTitle(static_cast<ChartKind>(i)));
        m_views << view;
        m_made << false;
        m_pageReading << nullptr;
    }
    m_ui->working->hide();
    m_ui->cancelReading->hide();
    setMinimumSize(640, 480);
    resize(960, 660);
    // Connected after the tabs are added: the first added tab becomes current and emits this
    // signal, which would start a chart before the dialog is initialised.
    connect(m_ui->pages, &QTabWidget::currentChanged, this,
            [this](int page) { RunCommand(this, [this, page] { EnsureChart(page); }); });
    m_notice.setInterval(200);
    connect(&m_notice, &QTimer::timeout, this, [this] { ShowNotice(); });
}

// All readings are told to stop before the first join, so they wind down at the same time and not
// one after another. The joins are required: destroying a joinable std::thread ends the program,
// and the workers still use this object to post Finished. Calls already posted are discarded with
// the dialog, so their done functions do not run.
CSalesChartDialog::~CSalesChartDialog()
{
    for (const std::shared_ptr<FigureReading>& r : m_running)
        r->cancel = true;
    for (const std::shared_ptr<FigureReading>& r : m_running) {
        if (r->thread.joinable())
            r->thread.join();
    }
}

bool CSalesChartDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Saving a picture takes the sales out of the program, as an export does.
    m_ui->savePicture->setEnabled(!IsOrdinaryUser());
    RunCommand(this, [this] {
        if (m_records.IsOpen()) {
            auto say = [this](const records::SalesGroup& total) {
                SetDlgItemText(IDC_SCOPE, QStringLiteral("当前查询结果：%1笔销售，销售额%2元")
                                              .arg(total.count)
                                              .arg(records::AmountText(total)));
            };
            if (records::FigureSource(m_records).InPieces()) {
                SetDlgItemText(IDC_SCOPE, QStringLiteral("当前查询结果：正在统计……"));
                // The worker gets its own copy of the sales and does not reach into the dialog for
                // them.
                const records::SaleSet sales = m_sales;
                m_totalReading =
                    StartReading([sales](const records::FigureSource& source,
                                         FigureReading& r) { r.total = records::SalesTotal(source, sales); },
                                 [this, say](FigureReading& r) {
                                     m_totalReading.reset();
                                     if (r.cancelled)
                                         SetDlgItemText(IDC_SCOPE, QStringLiteral("当前查询结果：已取消统计"));
                                     else if (!r.error.isEmpty())
                                         SetDlgItemText(IDC_SCOPE, QStringLiteral("当前查询结果：不能统计"));
                                     else
                                         say(r.total);
                                 });
                // Set after the thread has started, which is harmless to the worker because it
                // does not use the name. The done function cannot have cleared m_totalReading yet,
                // as it arrives through the event loop.
                m_totalReading->what = QStringLiteral("销售合计");
            } else {
                say(records::SalesTotal(m_records, m_sales));
            }
        }
        EnsureChart(m_ui->pages->currentIndex());
    });
    return true;
}

// Waits until the page's reading has ended, handling events meanwhile, because Finished is itself
// delivered as an event. After a cancel or an error the returned view has no new chart; for an
// index outside the list the result is null.
QChartView* CSalesChartDialog::ChartView(ChartKind kind)
{
    const int page = static_cast<int>(kind);
    EnsureChart(page);
    while (page >= 0 && page < m_pageReading.size() && m_pageReading[page])
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return m_views.value(page);
}

void CSalesChartDialog::ShowChart(ChartKind kind)
{
    m_ui->pages->setCurrentIndex(static_cast<int>(kind));
    // setCurrentIndex emits no signal if the page is already current, so the chart is asked for
    // directly too. If the signal has already started it, the second call returns at once.
    EnsureChart(static_cast<int>(kind));
}

ChartKind CSalesChartDialog::CurrentChart() const
{
    // With no current tab the index is -1, which is taken as the first chart.
    return static_cast<ChartKind>(std::max(0, m_ui->pages->currentIndex()));
}

bool CSalesChartDialog::ChartReady(ChartKind kind) const
{
    const int page = static_cast<int>(kind);
    return m_made.value(page) && !m_pageReading.value(page);
}

bool CSalesChartDialog::Reading() const
{
    return !m_running.isEmpty();
}

// The view takes ownership of the new chart but releases the previous one to the caller, so the
// old chart is deleted here, after it has been replaced.
void CSalesChartDialog::SetChart(int page, QChart* chart)
{
    QChart* old = m_views[page]->chart();
    m_views[page]->setChart(chart);
    delete old;
}

// Starts a page's chart at most once at a time: a page that is made or being read is left alone.
// After a cancelled or failed reading m_made is still false and the reading slot is empty, so
// opening the page again starts afresh.
void CSalesChartDialog::EnsureChart(int page)
{
    if (page < 0 || page >= m_views.size() || m_made[page] || m_pageReading[page])
        return;
    if (!m_records.IsOpen()) {
        m_made[page] = true;
        return;
    }
    const auto kind = static_cast<ChartKind>(page);
    if (!records::FigureSource(m_records).InPieces()) {
        // On the server: one statement on the window's connection, whose waits keep the window
        // answering and say so.
        m_made[page] = true;
        // The page is marked made before the query, because the window answers during the wait and
        // a tab change could otherwise enter here again for the same page. The cursor is restored
        // on both ways out, since override cursors are stacked.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QChart* chart = nullptr;
        try {
            chart = records::MakeChart(m_records, m_sales, kind);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        SetChart(page, chart);
        return;
    }
    const records::SaleSet sales = m_sales;
    m_cancelledText.clear();
    m_pageReading[page] = StartReading(
        [sales, kind](const records::FigureSource& source, FigureReading& r) {
            r.figures = records::ReadChartFigures(source, sales, kind);
        },
        [this, page, kind](FigureReading& r) {
            // The slot is emptied first, before the message box below can run its own event loop,
            // so that the page no longer counts as being read.
            m_pageReading[page].reset();
            if (r.cancelled) {
                m_cancelledText =
                    QStringLiteral("已取消统计“%1”，再次打开该页即重新统计。").arg(records::ChartTitle(kind));
                return;
            }
            if (!r.error.isEmpty()) {
                ShowMessageBox(this, db::ExplainEngineError(r.error), QString(), MB_OK | MB_ICONEXCLAMATION);
                return;
            }
            m_made[page] = true;
            // The worker delivered only figures; the chart itself is built here, on the window's
            // thread.
            SetChart(page, records::ChartOf(r.figures));
        });
    m_pageReading[page]->what = records::ChartTitle(kind);
    ShowNotice();
}

// Runs read on a new thread and later done on the window's thread. The worker's lambda holds the
// shared pointer, so the cancel flag that the source points to lives as long as the thread. Every
// std::exception is turned into a flag or text, because an exception leaving a thread function
// ends the program.
std::shared_ptr<CSalesChartDialog::FigureReading>
CSalesChartDialog::StartReading(std::function<void(const records::FigureSource&, FigureReading&)> read,
                                std::function<void(FigureReading&)> done)
{
    auto r = std::make_shared<FigureReading>();
    r->done = std::move(done);
    r->started.start();
    const records::FigureSource source(m_records, &r->cancel);
    r->thread = std::thread([this, r, source, read = std::move(read)] {
        try {
            read(source, *r);
        } catch (const records::FiguresCancelled&) {
            r->cancelled = true;
        } catch (const CDBException& e) {
            // A statement broken off by a cancel can surface as a database error. With the flag
            // set it counts as cancelled, so the user gets no error message for their own request.
            if (r->cancel)
                r->cancelled = true;
            else
                r->error = e.m_strError;
        } catch (const std::exception& e) {
            r->error = QString::fromUtf8(e.what());
        }
        // Queued, so Finished runs in the window's event loop and not on this thread, where
        // touching widgets or joining itself would be wrong.
        QMetaObject::invokeMethod(
            this, [this, r] { Finished(r); }, Qt::QueuedConnection);
    });
    m_running << r;
    if (!m_notice.isActive())
        m_notice.start();
    return r;
}

void CSalesChartDialog::Finished(const std::shared_ptr<FigureReading>& reading)
{
    // Posting was the worker's last step, so this join hardly waits. The reading leaves m_running
    // before done is called, so Reading() no longer counts it while done shows a message or builds
    // a chart.
    if (reading->thread.joinable())
        reading->thread.join();
    m_running.removeOne(reading);
    if (m_running.isEmpty())
        m_notice.stop();
    reading->done(*reading);
    ShowNotice();
}

// Only raises the flags, for every running reading including those of pages not shown. Each one
// ends later through Finished, which clears its slot.
void CSalesChartDialog::CancelReading()
{
    for (const std::shared_ptr<FigureReading>& r : m_running)
        r->cancel = true;
}

void CSalesChartDialog::ShowNotice()
{
    // What the owner waits for: the page shown, and the total of the sales.
    QList<std::shared_ptr<FigureReading>> waited{m_pageReading.value(m_ui->pages->currentIndex()), m_totalReading};
    // The page's chart is named first: it is what the owner looks at.
    std::shared_ptr<FigureReading> longest;
    // The page's reading is taken first and gives way to the total only while it is younger than
    // kChartNoticeMs and the total is older. Once the page's own wait is long enough it keeps the
    // notice. Readings already cancelled are passed over, so the notice goes away as soon as
    // cancel is pressed.
    for (const std::shared_ptr<FigureReading>& r : waited) {
        if (r && !r->cancel &&
            (!longest || (longest->started.elapsed() < records::kChartNoticeMs &&
                          r->started.elapsed() > longest->started.elapsed())))
            longest = r;
    }
    if (longest && longest->started.elapsed() >= records::kChartNoticeMs) {
        m_ui->working->setText(
            QStringLiteral("正在统计“%1”，已用%2秒……").arg(longest->what).arg(longest->started.elapsed() / 1000));
        m_ui->working->show();
        m_ui->cancelReading->show();
        return;
    }
    // Nothing has lasted long enough to be announced. A young reading leaves the line hidden,
    // which avoids a flicker for quick queries; with none waiting, the text about the last
    // cancelled chart is shown if there is one.
    m_ui->cancelReading->setVisible(false);
    m_ui->working->setText(longest ? QString() : m_cancelledText);
    m_ui->working->setVisible(!longest && !m_cancelledText.isEmpty());
}

bool CSalesChartDialog::OnCommand(int id)
{
    if (id == IDC_SAVE_PICTURE) {
        // Asked here as well as by the button: a command can arrive without it.
        if (!IsOrdinaryUser())
            OnSavePicture();
        return true;
    }
    if (id == IDC_CANCEL_READING) {
        CancelReading();
        return true;
    }
    return CDialog::OnCommand(id);
}

void CSalesChartDialog::OnSavePicture()
{
    const ChartKind kind = CurrentChart();
    // May just have started a reading, for instance after a cancel; the check below then asks the
    // user to wait instead of saving an empty view.
    EnsureChart(static_cast<int>(kind));
    if (!ChartReady(kind)) {
        ShowMessageBox(this, QStringLiteral("图表还在统计中，请稍候再保存。"), QString(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    QChartView* view = m_views[static_cast<int>(kind)];
    CFileDialog dlg(false, QStringLiteral(".png"), records::ChartTitle(kind) + QStringLiteral(".png"),
                    OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    QStringLiteral("PNG图片(*.png)|*.png|") + CFileDialog::AllFilesFilter() + QLatin1Char('|'), this);
    dlg.m_ofn.lpstrTitle = QStringLiteral("保存图片");
    if (dlg.DoModal() != IDOK)
        return;
    const QString path = dlg.GetPathName();
    // The picture has the view's present size, so a larger window gives a larger image. A new
    // QImage holds undefined pixels, so it is filled with white before drawing.
    QImage picture(view->size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&picture);
        view->render(&painter);
    }
    // The format is given explicitly, so the content is PNG even if the user typed another
    // extension.
    if (!picture.save(path, "PNG")) {
        ShowMessageBox(this, QStringLiteral("图片不能保存于%1！").arg(path), QString(), MB_OK | MB_ICONWARNING);
        return;
    }
    ShowMessageBox(this, QStringLiteral("图片保存于%1!").arg(QFileInfo(path).fileName()), QString(),
                   MB_OK | MB_ICONINFORMATION);
}

// Needs an open database and a statement that is not empty; otherwise it shows a message and opens
// nothing. The dialog is modal, and leaving this function destroys it, which waits for any reading
// still running.
void OpenSalesCharts(CDialog& owner, CDatabase& records, const records::Statement& statement)
{
    if (!records.IsOpen() || statement.IsEmpty()) {
        ShowMessageBox(&owner, data::kCannotOpenDatabase);
        return;
    }
    CSalesChartDialog dialog(records, records::SalesOf(statement), &owner);
    dialog.DoModal();
}
