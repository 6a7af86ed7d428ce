#pragma once

#include "platform/window/Dialog.h"
#include "receipt/ReportPrint.h"
#include "records/SalesFigures.h"

#include <QDateTime>
#include <QLabel>
#include <memory>

namespace Ui {
class DayEndDialog;
}

class CDatabase;
class CSortListCtrl;
class ReceiptWindow;

namespace records {

inline const QString kDayEndTitle = QStringLiteral("日结报表");

// The report of a day's figures as it prints and as its list shows it.
ReportDocument DayEndDocument(const DayEndFigures& figures, const QDateTime& printedAt);

// The list rows of a report: item, count or quantity, amount; headings in the first column,
// rules left out.
QList<QStringList> ReportRows(const ReportDocument& report);

} // namespace records

// The records window's button that opens the day-end report.
inline constexpr int kDayEndButton = 1091;

class CDayEndDialog;
// Runs the day-end report of today on the records window's connection.
void OpenDayEnd(CDialog& owner, CDatabase& records, ReceiptWindow* saleWindow);

// The day-end report ("日结"): the figures of one day, of all cashiers or one, listed, previewed as
// they print on the receipt printer, printed and exported. Printing and export are withheld from
// ordinary users, as the records window withholds reprints and exports.
class CDayEndDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 161,
        IDC_DAY = 1101,
        IDC_CASHIER = 1102,
        IDC_PRINT = 1104,
        IDC_EXPORT = 1105,
        IDC_LINES = 1106,
        IDC_PREVIEW = 1107
    };

    // records is the query window's connection; window is the sale window the receipt printer's
    // scales and shop name come from (null: the report is shown but not printed).
    CDayEndDialog(CDatabase& records, ReceiptWindow* window, QWidget* parent = nullptr);
    ~CDayEndDialog() override;

    // Shows another day or cashier (an empty name: sales without a cashier).
    void ShowDay(const QDate& day);
    void ShowCashier(const records::CashierChoice& cashier);

    const records::DayEndFigures& Figures() const { return m_figures; }
    const ReportDocument& Report() const { return m_report; }
    const QImage& PreviewImage() const { return m_preview; }
    CSortListCtrl* Lines() const;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;

private:
    void FillCashiers();
    void Refresh();
    void OnPrint();
    void OnExport();
    records::CashierChoice ChosenCashier() const;

    std::unique_ptr<Ui::DayEndDialog> m_ui;
    CDatabase& m_records;
    ReceiptWindow* m_window;
    std::unique_ptr<ReceiptWindow> m_ownWindow;
    records::DayEndFigures m_figures;
    ReportDocument m_report;
    ReportPage m_page;
    QImage m_preview;
    bool m_filling = false;
};
