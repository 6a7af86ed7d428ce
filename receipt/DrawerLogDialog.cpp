/*
 * Fills a read-only list with the latest drawer openings when the dialog starts. One pass over the
 * log counts every opening but holds at most kShown of them, and the rows and the hint are then
 * written from that.
 */
#include "receipt/DrawerLogDialog.h"
#include "ui_DrawerLogDialog.h"

#include "controls/SortListCtrl.h"
#include "receipt/EscPosPrinters.h"

#include <deque>

CDrawerLogDialog::CDrawerLogDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::DrawerLogDialog>();
    m_ui->setupUi(this);
}

CDrawerLogDialog::~CDrawerLogDialog() = default;

bool CDrawerLogDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CSortListCtrl* list = m_ui->list;
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    // Columns outlast DeleteAllItems, so they are inserted only while the list has none.
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 50);
        list->InsertColumn(1, QStringLiteral("开箱时间"), LVCFMT_LEFT, 160);
        list->InsertColumn(2, QStringLiteral("操作员"), LVCFMT_LEFT, 120);
    }
    // Only the newest are held while the file is read.
    std::deque<DrawerOpening> newest;
    int total = 0;
    ForEachDrawerOpening(QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
                         [&](const DrawerOpening& o) {
                             ++total;
                             // Each opening read goes to the front, so the last one read gets row
                             // 0. With 1001 openings, the last push makes the deque one too long
                             // and the first one read drops off the back; total is still 1001, so
                             // the hint gives both numbers.
                             newest.push_front(o);
                             if (newest.size() > static_cast<size_t>(kShown))
                                 newest.pop_back();
                         });
    list->DeleteAllItems();
    int row = 0;
    for (const DrawerOpening& o : newest) {
        list->InsertItem(row, QString::number(row + 1));
        list->SetItemText(row, 1, o.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        list->SetItemText(row, 2, o.user);
        list->SetItemData(row, static_cast<quintptr>(row));
        ++row;
    }
    m_ui->hint->setText(total > kShown
                            ? QStringLiteral("共 %1 次无销售开箱，下面是最近的 %2 次。").arg(total).arg(kShown)
                            : QStringLiteral("共 %1 次无销售开箱。").arg(total));
    return true;
}
