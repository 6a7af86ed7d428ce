#pragma once

#include "admin/ProductText.h"
#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class ProductDialog;
}

// Adds a remembered product, or changes one, with its code, name and default price.
class CProductDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 132,
        IDC_PRICE = 1006,
        IDC_NAME = 1022,
        IDC_CODE = 1023,
        IDC_SHOW_CODE = 1086
    };

    explicit CProductDialog(QWidget* parent = nullptr);
    ~CProductDialog() override;

    // Set before the dialog runs: modify mode, with the product text and price of the row.
    // After IDOK they hold what was stored.
    bool m_modify = false;
    QString m_items;
    QString m_priceText;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;

private:
    void OnShowCode();

    QString m_code;
    QString m_name;
    QString m_price;
    QString m_openCode;
    QString m_openName;
    QString m_openPrice;
    int m_showCode = 1;

    std::unique_ptr<Ui::ProductDialog> m_ui;
};
