#pragma once

#include "platform/window/Dialog.h"

#include <QDate>
#include <memory>

namespace Ui {
class NumberFormatDialog;
}

// The receipt number a hand-over number becomes under a new prefix: the new prefix followed by the
// number's sequence part. The sequence part is what follows the old prefix; a number that does not
// start with it (typed by an administrator) keeps its last seven characters.
QString RebuildReceiptNumber(const QString& number, const QString& oldPrefix, const QString& newPrefix);

// The receipt-number format (dialog 156): a prefix of the shop's own and the date, stored in the
// login row and made the receipt prefix at once.
class CNumberFormatDialog : public CDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 156,
        IDC_PREFIX = 1052,
        IDC_PREFIX_ON = 1053,
        IDC_DATE_ON = 1054,
        IDC_DATE = 1055
    };

    explicit CNumberFormatDialog(QWidget* parent = nullptr);
    ~CNumberFormatDialog() override;

    // The day whose date the prefix takes; an invalid date puts the clock back (tests).
    static void SetTodayForTests(const QDate& day);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void OnPrefixOn();

    std::unique_ptr<Ui::NumberFormatDialog> m_ui;
    int m_prefixOn = 0;
    int m_dateOn = 0;
    QString m_prefix;
    QString m_date;
};
