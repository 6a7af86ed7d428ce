#pragma once

#include "platform/window/Dialog.h"
#include "records/SalesFigures.h"

#include <QList>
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

// The chart of the sales, in Chinese texts and a CJK font; the caller owns it.
QChart* MakeChart(CDatabase& records, const SaleSet& sales, ChartKind kind);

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
        IDC_SCOPE = 1113
    };

    // records is the query window's connection; sales are the sales its list shows.
    CSalesChartDialog(CDatabase& records, const records::SaleSet& sales, QWidget* parent = nullptr);
    ~CSalesChartDialog() override;

    // The view of a chart's page; its chart is made when the page is first shown (or asked for).
    QChartView* ChartView(records::ChartKind kind);
    void ShowChart(records::ChartKind kind);
    records::ChartKind CurrentChart() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;

private:
    void OnSavePicture();
    void EnsureChart(int page);

    std::unique_ptr<Ui::SalesChartDialog> m_ui;
    CDatabase& m_records;
    records::SaleSet m_sales;
    QList<QChartView*> m_views;
    QList<bool> m_made;
};
