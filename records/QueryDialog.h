#pragma once

#include "platform/window/Dialog.h"
#include "records/QueryCriteria.h"

#include <memory>

namespace Ui {
class QueryDialog;
}

class CQueryStatDialog;

// The criteria of the sales records. Each "查询(&Q)" builds one statement and has the query
// window behind it list the sales; the dialog stays open for the next query.
class CQueryDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 134,
        IDC_RECEIPT_NO = 1001,
        IDC_LOWER = 1002,
        IDC_UPPER = 1003,
        IDC_START = 1028,
        IDC_END = 1029,
        IDC_TIME_ON = 1030,
        IDC_CASHIER = 1031,
        IDC_EXACT = 1032,
        IDC_FUZZY = 1033,
        IDC_PRODUCT = 1034,
        IDC_REMARK = 1035,
        IDC_CUSTOMER = 1036,
        IDC_PAYMENT = 1059,
        IDC_PHONE = 1066
    };

    explicit CQueryDialog(CQueryStatDialog* parent);
    ~CQueryDialog() override;

    // Set by the opener: the result goes to the detail view.
    bool m_detailView = false;

    // The criteria as last read from the controls.
    records::QueryCriteria m_criteria;

    // The statement of the criteria on screen.
    records::Statement BuildStatement();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    bool OnMouseWheel(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTimeCheck();
    void StepBound(QLineEdit* field, bool up, int floor);

    CQueryStatDialog* m_owner;
    std::unique_ptr<Ui::QueryDialog> m_ui;
    int m_timeOn = 0;
    int m_exact = 0;
};
