#pragma once

#include "platform/window/Dialog.h"

#include <memory>

namespace Ui {
class PrintInfoPage;
}

// The print-information page of the settings window (dialog 129): the shop texts, the print
// switches, the paper margin and print offset, and the buttons to the receipt-number, font,
// template, logo and printer dialogs. Its own fields take effect when "保存设置(&S)" is pressed.
//
// The settings window makes it with its tab area as the parent and calls Create(), which fills
// the page from the settings and the hand-over fields and shows it.
class CPrintInfoPage : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 129,
        IDC_SHOP_NAME = 1000,
        IDC_REMARK = 1001,
        IDC_MARGIN = 1002,
        IDC_OFFSET = 1003,
        IDC_LENGTH_ADJUST = 1004,
        IDC_SAVE_ON_PRINT = 1014,
        IDC_REMARK_HINT = 1016,
        IDC_SHOP_HINT = 1017,
        IDC_SAVE = 1018,
        IDC_MARGIN_HINT = 1019,
        IDC_OFFSET_HINT = 1020,
        IDC_LENGTH_HINT = 1021,
        IDC_NUMBER_FORMAT = 1043,
        IDC_LOGO = 1044,
        IDC_ASK_PRINT_AGAIN = 1045,
        IDC_SHOW_PRINT_DONE = 1046,
        IDC_PRINT_UNIT_PRICE = 1047,
        IDC_FONTS = 1048,
        IDC_TEMPLATE = 1049,
        IDC_PRINTERS = 1050,
        IDC_RECEIPT_NO = 1051
    };

    // The longest shop name in GBK bytes: 16 Chinese characters.
    static constexpr int kShopNameBytes = 32;

    explicit CPrintInfoPage(QWidget* parent = nullptr);
    ~CPrintInfoPage() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QKeyEvent* event) override;
    // A page has no OK or Cancel of its own: Enter and Esc belong to the window that hosts it.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnSave();
    void OnNumberFormat();

    std::unique_ptr<Ui::PrintInfoPage> m_ui;
    QString m_shopName;
    QString m_remark;
    QString m_margin;
    QString m_offset;
    QString m_lengthAdjust;
    QString m_receiptNo;
    int m_saveOnPrint = 0;
    int m_showPrintDone = 0;
    int m_askPrintAgain = 0;
    int m_printUnitPrice = 0;
};
