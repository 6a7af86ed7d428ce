#pragma once

#include "platform/window/Dialog.h"
#include "records/SalesFigures.h"

#include <QList>
#include <QTimer>
#include <memory>

namespace Ui {
class SalesChartDialog;
}

class CDatabase;
class QChart;
class QChartView;

// The charts of the sales the query window's criteria select: sales over time, by hour, the best
// products by amount and by quantity, by cashier and by payment method. Each chart is drawn
// from one aggregate query when its page is first shown, and can be saved as a PNG picture.
namespace records {

enum class ChartKind
{
    OverTime,
    ByHour,
    ProductsByAmount,
    ProductsByQuantity,
    ByCashier,
    ByPayment
};
inline constexpr int kChartCount = 6;

// The page title of a chart, and the suggested picture name.
QString ChartTitle(ChartKind kind);

// What a cashier, payment method or product without a name is shown as.
QString ShownName(ChartKind kind, const QString& name);

// What a chart shows: the figures of its kind.
struct ChartFigures
{
    ChartKind kind = ChartKind::OverTime;
    SalesOverTime overTime;
    QList<SalesGroup> groups;
    QList<ProductGroup> products;
};

// The figures of a chart; on a ledger file this may run on any thread.
ChartFigures ReadChartFigures(const FigureSource& records, const SaleSet& sales, ChartKind kind);
// The chart of the figures, in Chinese texts and a CJK font; on the window's thread. The caller
// owns it.
QChart* ChartOf(const ChartFigures& figures);
// Both at once.
QChart* MakeChart(CDatabase& records, const SaleSet& sales, ChartKind kind);

// How long a chart reads before the window says it is still at it and offers "取消".
inline constexpr int kChartNoticeMs = 1000;

} // namespace records

// The records window's button that opens the charts of the sales it lists.
inline constexpr int kSalesChartsButton = 1090;

// Runs the charts of the sales a statement of the records window lists, on its connection.
void OpenSalesCharts(CDialog& owner, CDatabase& records, const records::Statement& statement);

class CSalesChartDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 160,
        IDC_PAGES = 1111,
        IDC_SAVE_PICTURE = 1112,
        IDC_SCOPE = 1113,
        IDC_WORKING = 1114,
        IDC_CANCEL_READING = 1115
    };

    // records is the query window's connection; sales are the sales its list shows.
    CSalesChartDialog(CDatabase& records, const records::SaleSet& sales, QWidget* parent = nullptr);
    ~CSalesChartDialog() override;

    // The view of a chart's page. Its chart is read when the page is first shown, beside the
    // window on a ledger file; asking for the view waits for it (the window answering meanwhile).
    QChartView* ChartView(records::ChartKind kind);
    void ShowChart(records::ChartKind kind);
    records::ChartKind CurrentChart() const;
    bool ChartReady(records::ChartKind kind) const;
    // Whether figures are still being read (a chart or the total of the sales).
    bool Reading() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;

private:
    struct FigureReading;

    void OnSavePicture();
    void EnsureChart(int page);
    void SetChart(int page, QChart* chart);
    // Runs read beside the window; done gets its outcome on the window's thread.
    std::shared_ptr<FigureReading> StartReading(std::function<void(const records::FigureSource&, FigureReading&)> read,
                                                std::function<void(FigureReading&)> done);
    void Finished(const std::shared_ptr<FigureReading>& reading);
    void CancelReading();
    void ShowNotice();

    std::unique_ptr<Ui::SalesChartDialog> m_ui;
    CDatabase& m_records;
    records::SaleSet m_sales;
    QList<QChartView*> m_views;
    QList<bool> m_made;
    QList<std::shared_ptr<FigureReading>> m_pageReading;
    std::shared_ptr<FigureReading> m_totalReading;
    QList<std::shared_ptr<FigureReading>> m_running;
    QTimer m_notice;
    QString m_cancelledText;
};
