#pragma once

#include "platform/db/Database.h"
#include "platform/window/Dialog.h"
#include "records/LedgerFiles.h"
#include "records/QueryCriteria.h"

#include <memory>

namespace Ui {
class QueryStatDialog;
}

class CSortListCtrl;
class QProgressDialog;
class ReceiptWindow;
namespace records {
class SalesList;
}

// The stored sales: found, listed and totalled, opened for correction, deleted, reprinted and
// exported. It holds its own records connection while it is open.
class CQueryStatDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 133,
        IDC_QUERY = 1,
        IDC_HEADER_VIEW = 1025,
        IDC_EXPORT = 1026,
        IDC_DETAILS = 1027,
        IDC_MANAGE = 1028,
        IDC_STATS = 1034,
        IDC_HINT = 1016,
        IDC_SEARCH = 1043,
        IDC_DETAIL_VIEW = 1065,
        IDC_SHOW_DETAILS = 1066,
        IDC_QUICK_TEXT = 1073,
        // Menu 155, the rows' context menu, and menu 157, database maintenance.
        ID_VIEW_DETAILS = 32771,
        ID_DELETE_RECORDS = 32772,
        ID_RESTORE_DATABASE = 32773,
        ID_BACKUP_DATABASE = 32774,
        ID_PRINT_RECORDS = 32775,
        ID_NEW_LEDGER = 32776
    };

    // saleWindow is the sale-entry window the reprints go through; it may be the parent.
    CQueryStatDialog(ReceiptWindow* saleWindow, QWidget* parent = nullptr);
    ~CQueryStatDialog() override;

    CSortListCtrl* HeaderView() const;
    CSortListCtrl* DetailView() const;

    // The two fills: one row per sale, or each sale followed by its lines. Both total the sales.
    void HeaderFill(const records::Statement& statement);
    void DetailFill(const records::Statement& statement);
    void SetCurrentStatement(const records::Statement& statement) { m_current = statement; }
    const records::Statement& CurrentStatement() const { return m_current; }

    // "查询结果统计：销售数量：…   销售金额：…" of the sums.
    QString StatisticsText() const;
    // The sales the shown list reads as it shows them.
    records::SalesList* Sales() const { return m_sales.get(); }

    CDatabase m_records;
    // The sums as shown: exact texts, never through a double's fifteen digits.
    QString m_quantitySum = QStringLiteral("0");
    QString m_amountSum = QStringLiteral("0");
    bool m_detailShown = false;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    void OnCancel() override;
    void OnClose() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpLists();
    void ShowStatistics();
    void PlaceDetailView();
    bool RecordsReady();
    void ShowView(bool detail);
    // Lists the statement's sales through a SalesList; false when the connection cannot.
    bool StreamFill(CSortListCtrl* list, const records::Statement& statement, bool detail);
    void OnSalesFinished();
    void ShowWorking();

    void OnQuery();
    void OnQuickSearch();
    void OnViewCheck();
    void OnHeaderClick();
    void OnHeaderContextMenu(const QPoint& pos);
    void OnDetails();
    void OnDelete();
    void OnPrint();
    void OnExport();
    void OnManage();
    // Database maintenance; the three commands come with the maintenance part of the program.
    void OnRestoreDatabase();
    void OnBackupDatabase();
    void OnNewLedger();
    // On a ledger kept on a server nothing on disk is replaced: the list shows the ledger anew.
    void RestoreOnServer(const QString& chosen);
    void ReportServerResult(const ledger::ServerResult& result);

    // Deletes the sales and their lines, all of them or none.
    void DeleteSales(const QStringList& numbers);

    std::unique_ptr<Ui::QueryStatDialog> m_ui;
    ReceiptWindow* m_saleWindow;
    records::Statement m_current;
    std::shared_ptr<records::SalesList> m_sales;
    QProgressDialog* m_working = nullptr;
    bool m_totalsShown = false; // the statistics line shows the current list's totals
    bool m_trimPending = false; // a long list was let go
    static constexpr int kTrimAfterSales = 20000;
};
