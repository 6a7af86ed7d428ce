/*
 * Lists the rows of SALER and lets the user add, change, delete and search them. A click copies a
 * row into the edits; a change goes to the database first and reaches the screen through FillList,
 * which runs the current statement again. m_query and m_queryParams carry that statement from one
 * refill to the next, so a search outlives the changes made under it. m_changed remembers that a
 * writing statement was run and decides the code OnClose ends with.
 */
#include "admin/CustomerDialog.h"
#include "ui_CustomerDialog.h"

#include "admin/MasterList.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

const QString kNotice = QStringLiteral("注意");
const QString kAllCustomers = QStringLiteral("select * from SALER");

} // namespace

CCustomerDialog::CCustomerDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::CustomerDialog>();
    m_ui->setupUi(this);
    connect(m_ui->list, &CSortListCtrl::ItemClicked, this,
            [this](int item, int) { RunCommand(this, [this, item] { OnListClick(item); }); });
    // Long names wrap inside a box three lines high.
    QPlainTextEdit* name = m_ui->name;
    const QMargins margins = name->contentsMargins();
    // Three text lines plus what surrounds them: the document margin above and below, the widget's
    // own margins and the frame on both sides. With a line spacing of 16, a document margin of 4,
    // no widget margins and a frame of 1 this gives 48 + 8 + 0 + 2 = 58 pixels.
    name->setFixedHeight(name->fontMetrics().lineSpacing() * 3 +
                         static_cast<int>(name->document()->documentMargin()) * 2 + margins.top() + margins.bottom() +
                         name->frameWidth() * 2);
}

CCustomerDialog::~CCustomerDialog() = default;

CSortListCtrl* CCustomerDialog::List() const
{
    return m_ui->list;
}

bool CCustomerDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Set here and not only in the constructor, so an object initialised a second time starts with
    // the full list and no change on record.
    m_changed = false;
    m_query = kAllCustomers;
    m_queryParams.clear();
    CSortListCtrl* list = m_ui->list;
    SetUpMasterList(list);
    // A second initialisation finds the columns in place and must not add them twice.
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 39);
        list->InsertColumn(1, QStringLiteral("客户(点击排序)"), LVCFMT_LEFT, 150);
        list->InsertColumn(2, QStringLiteral("电话"), LVCFMT_LEFT, 100);
    }
    FillList();
    return true;
}

void CCustomerDialog::DoDataExchange(CDataExchange* pDX)
{
    // The same four lines serve both directions: UpdateData(true) reads the edits into the
    // members, an exchange made with false writes the members out.
    DDX_Text(pDX, IDC_NAME, m_customerName);
    DDX_Text(pDX, IDC_PHONE, m_phone);
    DDX_Text(pDX, IDC_NAME_FILTER, m_nameFilter);
    DDX_Text(pDX, IDC_PHONE_FILTER, m_phoneFilter);
}

void CCustomerDialog::FillList()
{
    // The order matters: items lands in column 1 and standby in column 2, and the other methods
    // read name and phone back by those numbers.
    FillMasterList(*this, m_ui->list, m_query, m_queryParams, {QStringLiteral("items"), QStringLiteral("standby")});
}

bool CCustomerDialog::OnCommand(int id)
{
    switch (id) {
    case IDC_MODIFY:
        OnModify();
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_QUERY:
        OnQuery();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

void CCustomerDialog::SetEdits(const QString& name, const QString& phone)
{
    // Only the two edits are written, so filter texts typed but not yet searched stay.
    m_customerName = name;
    m_phone = phone;
    SetDlgItemText(IDC_NAME, m_customerName);
    SetDlgItemText(IDC_PHONE, m_phone);
}

void CCustomerDialog::OnListClick(int item)
{
    // A click below the rows selects none, even before the list has dropped its selection
    // (it does so when the button comes up).
    const int row = item < 0 ? -1 : FirstSelectedRow(m_ui->list);
    if (row < 0) {
        SetEdits(QString(), QString());
        return;
    }
    SetEdits(m_ui->list->GetItemText(row, 1), m_ui->list->GetItemText(row, 2));
    m_modifyName = m_customerName;
}

// 添加 is the dialog's default button, so Enter in an edit adds.
void CCustomerDialog::OnOK()
{
    UpdateData(true);
    if (m_customerName.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("客户名不能为空!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    // Only the listed rows count: a customer hidden by the search may be added again.
    CSortListCtrl* list = m_ui->list;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        // The comparison is exact, so names that differ in case or by a space count as two
        // customers.
        if (list->GetItemText(row, 1) == m_customerName) {
            ShowMessageBox(this, QStringLiteral("此项已存在!"), kNotice, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    database.ExecuteSQL(QStringLiteral("insert into SALER ([items], [standby]) values (?, ?)"),
                        {m_customerName, m_phone});
    // Closed before FillList, which opens a connection of its own.
    database.Close();
    m_changed = true;
    FillList();
}

void CCustomerDialog::OnModify()
{
    UpdateData(true);
    CSortListCtrl* list = m_ui->list;
    const int row = FirstSelectedRow(list);
    if (row < 0) {
        ShowMessageBox(this, QStringLiteral("请选择需要修改的项!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    // The row is looked up by the name in the list, because the edit already holds the new one.
    // With "A" selected and "B" typed, the statement sets items to "B" where it was "A".
    m_modifyName = list->GetItemText(row, 1);
    if (m_customerName.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("名目不能为空!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    database.ExecuteSQL(QStringLiteral("update SALER set [items] = ?, [standby] = ? where [items] = ?"),
                        {m_customerName, m_phone, m_modifyName});
    database.Close();
    m_changed = true;
    FillList();
    list->setFocus();
    // The refill emptied the list and the selection with it, so the old index is selected again.
    // SelectListRow ignores an index past the end, as when the new name no longer matches the
    // search.
    SelectListRow(list, row);
}

void CCustomerDialog::OnDelete()
{
    // The callback runs only after the user agreed and the statement was executed.
    const DeleteOutcome outcome =
        DeleteSelectedRow(*this, m_ui->list, QStringLiteral("delete from SALER where [items] = ?"), [this] {
            m_changed = true; // stored already, even if the refill fails
            FillList();
        });
    if (outcome == DeleteOutcome::NothingSelected || outcome == DeleteOutcome::NotOpened)
        return;
    // Reached after a deletion and also after the user said no; in both cases the name edit is
    // emptied.
    m_customerName.clear();
    SetDlgItemText(IDC_NAME, m_customerName);
}

void CCustomerDialog::OnQuery()
{
    UpdateData(true);
    // The search stays in force for every later refill until the dialog closes.
    m_query = QStringLiteral("select * from SALER where [items] like ? and [standby] like ?");
    // The values follow the order of the question marks, name first. A filter of "12" becomes
    // "%12%"; an empty one becomes "%%", which matches any text, so the user can search by one
    // field alone.
    m_queryParams = {QStringLiteral("%") + m_nameFilter + QStringLiteral("%"),
                     QStringLiteral("%") + m_phoneFilter + QStringLiteral("%")};
    FillList();
}

void CCustomerDialog::OnClose()
{
    EndDialog(m_changed ? IDOK : IDCANCEL);
}

bool CCustomerDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The name box is several lines high, but Enter in it still adds, as in the other edits.
    if (watched == m_ui->name && event->type() == QEvent::KeyPress && isVisible()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier. Masking it out lets that key add as
        // well, while Shift+Enter or Ctrl+Enter goes on to the base class.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            // Returning true after this keeps the key from the edit, which would otherwise put a
            // line break into the name.
            Dispatch(IDOK);
            return true;
        }
    }
    return CDialog::eventFilter(watched, event);
}
