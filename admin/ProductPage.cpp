/*
 * Keeps the list of remembered products and the PRODUCT_NAME table in step. Commands arrive in
 * OnCommand, which asks for administrator power before adding, modifying, deleting or switching
 * the remembering, and then runs the handler. A handler changes the table first, directly or
 * through the product dialog, and only then the list, by refilling it, appending to it or
 * rewriting one row. Column 1 must hold the product text exactly as stored, since the update and
 * delete statements find their row by it.
 */
#include "admin/ProductPage.h"
#include "ui_ProductPage.h"

#include "admin/MasterList.h"
#include "admin/ProductDialog.h"
#include "admin/ProductSheet.h"
#include "app/AppSettings.h"
#include "app/Powers.h"
#include "app/SettingsStore.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include "platform/window/OpenFileDialog.h"

#include <QCheckBox>

namespace {

const QString kNotice = QStringLiteral("注意");

// Nothing of the old list is lost when an import fails; the message says so.
void ReportFailedImport(QWidget* owner, const QString& why)
{
    ShowMessageBox(owner, why + QStringLiteral("\n商品名列表没有改变。"), QStringLiteral("导入失败"),
                   MB_OK | MB_ICONWARNING);
}

} // namespace

CProductPage::CProductPage(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::ProductPage>();
    m_ui->setupUi(this);
}

CProductPage::~CProductPage() = default;

CSortListCtrl* CProductPage::List() const
{
    return m_ui->list;
}

bool CProductPage::OnInitDialog()
{
    CSortListCtrl* list = m_ui->list;
    SetUpMasterList(list);
    // The columns and the connection are made once. Were this to run again on a filled list, the
    // headings would double and one double click would open the dialog twice.
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 37);
        list->InsertColumn(1, QStringLiteral("名称"), LVCFMT_LEFT, 123);
        list->InsertColumn(2, QStringLiteral("单价"), LVCFMT_LEFT, 77);
        // A double click stands for the modify button, so it does nothing while that button is
        // disabled or when it hits no row.
        connect(list, &CSortListCtrl::ItemDoubleClicked, this, [this](int item, int) {
            if (item >= 0 && m_ui->modify->isEnabled())
                Dispatch(IDC_MODIFY);
        });
    }
    CheckDlgButton(IDC_REMEMBER, Settings().rememberProducts);
    FillList();
    if (!IsAdministrator()) {
        m_ui->add->setEnabled(false);
        m_ui->modify->setEnabled(false);
        m_ui->remove->setEnabled(false);
        m_ui->remember->setEnabled(false);
        // Shown clear; the switch itself stays as it is.
        m_ui->remember->setChecked(false);
    }
    return true;
}

void CProductPage::FillList()
{
    FillMasterList(*this, m_ui->list, QStringLiteral("select * from PRODUCT_NAME order by items"), {},
                   {QStringLiteral("items"), QStringLiteral("price")});
}

bool CProductPage::OnCommand(int id)
{
    // Asked here as well as by the buttons: a command can arrive without its button.
    const bool changesProducts = id == IDC_ADD || id == IDC_MODIFY || id == IDC_DELETE || id == IDC_REMEMBER;
    if (changesProducts && !IsAdministrator()) {
        // The click may already have set the check mark, so it is cleared again to match what
        // OnInitDialog shows to others. Returning true ends the command here.
        CheckDlgButton(IDC_REMEMBER, false);
        return true;
    }
    switch (id) {
    case IDC_ADD:
        OnAdd();
        return true;
    case IDC_MODIFY:
        OnModify();
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_REMEMBER:
        OnRemember();
        return true;
    case IDC_EXPORT:
        ExportProductList(this, m_ui->list);
        return true;
    case IDC_IMPORT:
        OnImport();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

// Gives the row the same shape as FillMasterList does: with three rows listed, the new one gets
// index 3, number "4" and item data 3.
void CProductPage::AppendRow(const QString& items, const QString& price)
{
    CSortListCtrl* list = m_ui->list;
    const int row = list->GetItemCount();
    list->InsertItem(row, QString::number(row + 1));
    list->SetItemText(row, 1, items);
    list->SetItemText(row, 2, price);
    list->SetItemData(row, static_cast<quintptr>(row));
}

void CProductPage::OnAdd()
{
    CProductDialog add(this);
    // The dialog has already inserted the product when it returns IDOK; only the list is left to
    // follow.
    if (add.DoModal() == IDOK) {
        // At the end, where the owner sees it; the list is sorted again at its next filling.
        AppendRow(add.m_items, add.m_priceText);
        CSortListCtrl* list = m_ui->list;
        // Index -1 addresses every row. The old selection is cleared first because SelectListRow
        // only adds to it, and a following delete would otherwise take several rows.
        list->SetItemState(-1, 0, LVIS_SELECTED);
        SelectListRow(list, list->GetItemCount() - 1);
    }
    m_ui->list->setFocus();
}

void CProductPage::OnModify()
{
    CSortListCtrl* list = m_ui->list;
    // The row comes from the selection mark, not from the selected state, so with several rows
    // selected one of them is modified. The mark may be -1 or lie past the end, hence the range
    // check.
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount()) {
        ShowMessageBox(this, QStringLiteral("请选择要修改的行!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    CProductDialog modify(this);
    modify.m_modify = true;
    // The full text with its code is handed over, as the dialog uses it to find the table row.
    modify.m_items = list->GetItemText(row, 1);
    modify.m_priceText = list->GetItemText(row, 2);
    if (modify.DoModal() == IDOK) {
        // The row keeps its place even if the new text sorts elsewhere; the next FillList puts it
        // in order.
        list->SetItemText(row, 1, modify.m_items);
        list->SetItemText(row, 2, modify.m_priceText);
    }
    list->setFocus();
    SelectListRow(list, row);
}

// One selected row is named in the question and its neighbour selected afterwards; several rows
// get one common question and one transaction. Each way out before the statements leaves table and
// list as they were.
void CProductPage::OnDelete()
{
    CSortListCtrl* list = m_ui->list;
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    QList<int> selected;
    for (int row = list->GetNextItem(-1, LVNI_SELECTED); row >= 0; row = list->GetNextItem(row, LVNI_SELECTED))
        selected << row;
    if (selected.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("请选择您要删除的行!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    const QString deleteOne = QStringLiteral("delete from PRODUCT_NAME where [items] = ?");
    if (selected.size() == 1) {
        const int row = selected.first();
        const QString items = list->GetItemText(row, 1);
        // The question shows the name without its code, while the statement takes the full text:
        // for "01-Tea" it asks about "Tea" and deletes "01-Tea".
        if (ShowMessageBox(this, QStringLiteral("真的要删除商品名“ %1 ”吗？").arg(SplitProductText(items).name),
                           kNotice, MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
        database.ExecuteSQL(deleteOne, {items});
        database.Close();
        FillList();
        // The list is one row shorter now. Deleting index 4 of five rows leaves four, so index 3
        // is selected; deleting index 1 selects the row that moved up to 1. When the only row
        // went, this gives -1, which SelectListRow ignores.
        SelectListRow(list, row == list->GetItemCount() ? row - 1 : row);
        list->setFocus();
        return;
    }
    if (ShowMessageBox(this, QStringLiteral("真的要删除所选中的多条记录吗？"), kNotice, MB_YESNO | MB_ICONWARNING) !=
        IDYES)
        return;
    // One deletion of several rows: all of them or none.
    database.BeginTrans();
    try {
        // The list is not touched until after the commit, so the collected indices still point at
        // the right texts. The counter is signed because the loop ends by going below 0.
        for (qsizetype i = selected.size() - 1; i >= 0; --i)
            database.ExecuteSQL(deleteOne, {list->GetItemText(selected[i], 1)});
        database.CommitTrans();
    } catch (...) {
        // The exception goes on after the rollback, so FillList is not reached and the list still
        // shows what the table holds.
        database.Rollback();
        throw;
    }
    database.Close();
    FillList();
}

// The check box has already changed when the command arrives; its new state is what gets stored.
void CProductPage::OnRemember()
{
    const bool on = IsDlgButtonChecked(IDC_REMEMBER);
    settings::Store(this, {{settings::kRememberProducts, on, settings::Cache::BeforeSave}});
}

// Works in stages: choose the file, read it, check the prices, replace the table, then rebuild the
// list. The stages before the replacement only read, so they can simply return.
void CProductPage::OnImport()
{
    const QString path = GetOpenFilePath(this, QStringLiteral("导入文件"), QStringLiteral("表格文件(.xls) (*.xls)"));
    if (path.isEmpty())
        return;
    // The whole sheet is read before anything is removed, so a file that cannot be read leaves
    // the list as it was.
    QVector<ImportedProduct> products;
    switch (ReadProductSheet(path, &products)) {
    case SheetRead::Read:
        break;
    case SheetRead::CannotOpen:
        ReportFailedImport(this, QStringLiteral("不能打开文件“%1”，它不是可以读取的表格文件。").arg(path));
        return;
    case SheetRead::NoSheet:
        ReportFailedImport(this, QStringLiteral("文件“%1”中没有表“%2”，或这个表是空的。").arg(path, kProductSheet));
        return;
    case SheetRead::NoProducts:
        ReportFailedImport(this, QStringLiteral("文件“%1”的表“%2”中没有商品。").arg(path, kProductSheet));
        return;
    }
    // A price the till would refuse is not stored in place of the one the sheet meant.
    if (const QString refused = RefusedPricesNote(products); !refused.isEmpty()) {
        ReportFailedImport(this, refused);
        return;
    }
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    try {
        ReplaceProducts(database, products);
    } catch (const CDBException& e) {
        ReportFailedImport(this, db::ExplainEngineError(e.m_strError));
        return;
    }
    database.Close();
    CSortListCtrl* list = m_ui->list;
    // The rows are rebuilt from the products just stored, without asking the database again. They
    // stand in the order of the sheet until the next FillList sorts them.
    list->DeleteAllItems();
    // Painting is held back while the rows are appended, as a sheet can be long. It must be
    // switched on again before the note below opens.
    list->setUpdatesEnabled(false);
    for (const ImportedProduct& p : std::as_const(products))
        AppendRow(p.items, p.price);
    list->setUpdatesEnabled(true);
    // Cut names do not stop the import. They are already stored in their short form when the note
    // names their rows.
    const QString note = CutNamesNote(products);
    if (!note.isEmpty())
        ShowMessageBox(this, note, QStringLiteral("导入"), MB_OK | MB_ICONINFORMATION);
}
