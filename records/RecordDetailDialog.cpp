/*
 * Shows one stored sale with its lines and lets the user correct it. The opener sets the receipt
 * number, the time text and the other sale fields before DoModal; OnInitDialog then loads the
 * lines and the choice lists. Adding, modifying and deleting change the rows on screen and the
 * total, while the database stays as it was until OnSave checks everything and rewrites the sale
 * in one transaction. The saved members tell the opener what to show in its own row. Fields and
 * members are exchanged all together by UpdateData, so a method reads the fields before it changes
 * a member and writes them back.
 */
#include "records/RecordDetailDialog.h"
#include "ui_RecordDetailDialog.h"

#include "admin/MasterList.h"
#include "admin/ProductText.h"
#include "app/AppSettings.h"
#include "app/Powers.h"
#include "controls/NumericKeyFilter.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "records/QueryCriteria.h"
#include "spreadsheet/ListExport.h"

#include <QLineEdit>
#include <cmath>

using text::FormatG;
using text::LeadingNumber;

namespace {

// The four number columns stand next to each other in the order LineNumbers returns its texts;
// OnAdd and OnModify write them at ColQuantity + i.
enum
{
    ColNumber = 0,
    ColName = 1,
    ColQuantity = 2,
    ColPrice = 3,
    ColAmount = 4,
    ColDiscounted = 5
};

// The discount factors in tenths: 10, 9.9 down to 3.5, then by halves.
QStringList DiscountItems()
{
    // The full price has to stay first: the dialog goes back to it by selecting index 0.
    QStringList items{QStringLiteral("10")};
    // Counting in whole tenths avoids the rounding of a repeated 0.1: 99 gives "9.9" and 35 gives
    // "3.5", the last of this run.
    for (int tenths = 99; tenths >= 35; --tenths)
        items << QString::asprintf("%d.%d", tenths / 10, tenths % 10);
    items << QStringLiteral("3.0") << QStringLiteral("2.5") << QStringLiteral("2.0") << QStringLiteral("1.5")
          << QStringLiteral("1.0");
    return items;
}

// The whole number that starts at a position of the time text.
int NumberAt(const QString& s, int position)
{
    return text::LeadingInt(s.mid(position));
}

} // namespace

CRecordDetailDialog::CRecordDetailDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::RecordDetailDialog>();
    m_ui->setupUi(this);
    m_ui->discount->addItems(DiscountItems());
    for (QComboBox* box : {static_cast<QComboBox*>(m_ui->product), static_cast<QComboBox*>(m_ui->discount),
                           static_cast<QComboBox*>(m_ui->customer), static_cast<QComboBox*>(m_ui->phone),
                           static_cast<QComboBox*>(m_ui->payment)}) {
        // Text typed into a box is used for this sale and does not join its choices.
        box->setInsertPolicy(QComboBox::NoInsert);
        // Sizes the boxes by a few characters, so that a long product or customer name does not
        // stretch the dialog.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
    }
    m_ui->remark->setTabChangesFocus(true);
    // Registers the fields whose keys PreTranslateMessage filters. The total is not among them and
    // can hold other text, which OnSave checks.
    SetNumericFields(*this, {IDC_QUANTITY, IDC_PRICE}, kDecimalKeys);
    m_ui->total->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_ui->lines, &CSortListCtrl::ItemClicked, this,
            [this](int, int) { RunCommand(this, [this] { OnListClick(); }); });
    // A product chosen or typed brings its remembered price.
    connect(m_ui->product, &QComboBox::activated, this,
            [this](int index) { RunCommand(this, [this, index] { LookUpPrice(m_ui->product->itemText(index)); }); });
    // Both signals come from the user's own choice or typing. Text set by the program, as when
    // OnListClick shows a line, does not raise them, so the line's stored price is not replaced by
    // the remembered one.
    connect(m_ui->product->lineEdit(), &QLineEdit::textEdited, this,
            [this] { RunCommand(this, [this] { LookUpPrice(m_ui->product->currentText()); }); });
}

CRecordDetailDialog::~CRecordDetailDialog() = default;

CSortListCtrl* CRecordDetailDialog::Lines() const
{
    return m_ui->lines;
}

// All fields travel in one go. UpdateData(false) without a preceding UpdateData(true) would put
// older member values over whatever the user has typed elsewhere, such as the remark.
void CRecordDetailDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PRODUCT, m_productName);
    DDX_Text(pDX, IDC_QUANTITY, m_quantity);
    DDX_Text(pDX, IDC_PRICE, m_price);
    DDX_Text(pDX, IDC_DISCOUNT, m_discount);
    DDX_Text(pDX, IDC_TOTAL, m_total);
    DDX_Text(pDX, IDC_REMARK, m_remark);
    DDX_Text(pDX, IDC_CUSTOMER, m_customer);
    DDX_Text(pDX, IDC_PHONE, m_phone);
    DDX_Text(pDX, IDC_PAYMENT, m_payment);
    DDX_DateTime(pDX, IDC_SALE_TIME, m_saleTime);
}

bool CRecordDetailDialog::OnInitDialog()
{
    CSortListCtrl* list = m_ui->lines;
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(ColNumber, QStringLiteral("序号"), LVCFMT_LEFT, 43);
        list->InsertColumn(ColName, QStringLiteral("名称"), LVCFMT_LEFT, 110);
        list->InsertColumn(ColQuantity, QStringLiteral("数量"), LVCFMT_RIGHT, 76);
        list->InsertColumn(ColPrice, QStringLiteral("单价"), LVCFMT_RIGHT, 76);
        list->InsertColumn(ColAmount, QStringLiteral("金额"), LVCFMT_RIGHT, 87);
        list->InsertColumn(ColDiscounted, QStringLiteral("折后"), LVCFMT_RIGHT, 87);
    }
    const QColor blue(115, 151, 236);
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP);
    list->SetBkColor(blue);
    list->SetTextBkColor(blue);
    list->SetRowHeight(17);
    setWindowTitle(QStringLiteral("销售票号: ") + m_receiptNo + QStringLiteral(" 详情"));

    // The lines and the choices are loaded before the base class's OnInitDialog, and so are the
    // sale time and the discount set, so that the first exchange finds lists and members ready.
    FillLines();
    RefillFromSettings(*this, m_ui->product, QStringLiteral("select * from PRODUCT_NAME"), QStringLiteral("items"));
    // Customers and phones are two columns of the same table but separate choices here: picking a
    // customer does not select a phone.
    RefillFromSettings(*this, m_ui->customer, QStringLiteral("select * from SALER"), QStringLiteral("items"));
    RefillFromSettings(*this, m_ui->phone, QStringLiteral("select * from SALER"), QStringLiteral("standby"));
    RefillFromSettings(*this, m_ui->payment, QStringLiteral("select * from AUTO_NUM"), QStringLiteral("standby1"));

    m_ui->saleTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Reads the parts at fixed places of "yyyy-MM-dd HH:mm:ss": year at 0, month at 5, day at 8,
    // hour at 11, minute at 14, second at 17. OnSave pads to two digits, which keeps these places
    // right.
    const QDateTime stored(QDate(NumberAt(m_timeText, 0), NumberAt(m_timeText, 5), NumberAt(m_timeText, 8)),
                           QTime(NumberAt(m_timeText, 11), NumberAt(m_timeText, 14), NumberAt(m_timeText, 17)));
    // A stored time that is no time at all leaves the picker at the present moment; the cashier sees it.
    m_saleTime = stored.isValid() ? stored : QDateTime::currentDateTime();
    m_discount = QStringLiteral("10");
    CDialog::OnInitDialog();
    if (IsOrdinaryUser()) {
        for (QWidget* w : {static_cast<QWidget*>(m_ui->add), static_cast<QWidget*>(m_ui->modify),
                           static_cast<QWidget*>(m_ui->remove), static_cast<QWidget*>(m_ui->exportLines)})
            w->setEnabled(false);
    }
    m_ui->discount->setCurrentIndex(0);
    return true;
}

// Uses a connection of its own that closes with the method. If it cannot be opened the list stays
// empty, and OnSave refuses a sale without lines.
void CRecordDetailDialog::FillLines()
{
    CSortListCtrl* list = m_ui->lines;
    list->DeleteAllItems();
    CDatabase database;
    if (!data::OpenRecords(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    CRecordset rs(&database);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from POS_RECORD_DETAIL where [NO] = ?"), {m_receiptNo});
    for (int row = 0; !rs.IsEOF(); rs.MoveNext(), ++row) {
        list->InsertItem(row, QString::number(row + 1));
        list->SetItemText(row, ColName, rs.Field(QStringLiteral("name")));
        list->SetItemText(row, ColQuantity, rs.Field(QStringLiteral("num")));
        list->SetItemText(row, ColPrice, rs.Field(QStringLiteral("price")));
        list->SetItemText(row, ColAmount, rs.Field(QStringLiteral("money")));
        list->SetItemText(row, ColDiscounted, rs.Field(QStringLiteral("standby1")));
        list->SetItemData(row, static_cast<quintptr>(row));
    }
    // Loaded lines carry 0 up to the count less one, and added lines go on from there: after three
    // loaded lines the next gets 3. The counter does not go back on a deletion, so no value is
    // given twice.
    m_nextItemData = static_cast<quintptr>(list->GetItemCount());
}

// Runs with each edit of the product text. An unknown name leaves the price as it is, and of
// several products with the same name the last one read decides.
void CRecordDetailDialog::LookUpPrice(const QString& product)
{
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    CRecordset rs(&database);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from PRODUCT_NAME where [items] = ?"), {product});
    for (; !rs.IsEOF(); rs.MoveNext()) {
        m_price = rs.Field(QStringLiteral("price"));
        // Writes the price field alone, so that the user's typing in the product box is not
        // disturbed by a full exchange.
        SetDlgItemText(IDC_PRICE, m_price);
    }
}

bool CRecordDetailDialog::PreTranslateMessage(QKeyEvent* event)
{
    if (FilterNumericKey(*this, event))
        return true;
    return CDialog::PreTranslateMessage(event);
}

bool CRecordDetailDialog::OnCommand(int id)
{
    // Asked here as well as by the buttons: a command can arrive without its button.
    const bool changesLines = id == IDC_ADD || id == IDC_MODIFY || id == IDC_DELETE || id == IDC_EXPORT;
    // The command counts as handled and ends here without effect.
    if (changesLines && IsOrdinaryUser())
        return true;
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
    case IDC_SAVE:
        OnSave();
        return true;
    case IDC_EXPORT:
        OnExport();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

void CRecordDetailDialog::OnListClick()
{
    CSortListCtrl* list = m_ui->lines;
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount())
        return;
    // Reads the fields first, so the exchange back changes the three entry fields and keeps a
    // remark or total being typed.
    UpdateData(true);
    m_productName = list->GetItemText(row, ColName);
    m_quantity = list->GetItemText(row, ColQuantity);
    m_price = list->GetItemText(row, ColPrice);
    UpdateData(false);
}

// Turns the entry fields into the four cell texts of a line: quantity, price, amount and
// discounted amount. It expects UpdateData(true) to have run. An empty list means the entry was
// refused and the user has been told. Quantity 3 at price 2.5 with discount 9 gives amounts of 750
// and 675 fen.
QStringList CRecordDetailDialog::LineNumbers()
{
    // Each field is read as it shows ("1,234.5" is 1234.5, full-width digits too); one that holds
    // no number is named, with the focus on it, and no line is added or changed.
    const auto read = [this](QString& typed, QWidget* field, const QString& name) {
        // The out-of-range mark is refused by the range checks below, with their own message.
        if (typed.trimmed() == text::OutOfRangeText())
            return true;
        const std::optional<QString> plain = text::FieldNumberText(typed);
        if (!plain) {
            AfxMessageBox(text::NoNumberText(name));
            field->setFocus();
            return false;
        }
        // The member takes the plain form, so the calculation below works on the same number the
        // field shows.
        typed = *plain;
        return true;
    };
    // An empty quantity or a bare sign is none; so is one kept as 0 to eight decimals.
    const bool bare = text::FieldIsBare(m_quantity);
    if (!bare && !read(m_quantity, m_ui->quantity, QStringLiteral("数量")))
        return {};
    // The out-of-range mark becomes a NaN. It does not compare as zero just below, and the range
    // check further down then names the quantity as the field at fault.
    const double q = m_quantity.trimmed() == text::OutOfRangeText() ? std::nan("") : *text::FieldNumber(m_quantity);
    if (bare || FormatG(q) == FormatG(0)) {
        AfxMessageBox(QStringLiteral("数量不能为零！"));
        m_ui->quantity->setFocus();
        return {};
    }
    // An empty price is taken as zero, so goods can be entered free of charge; an empty quantity
    // is refused.
    if (m_price.isEmpty())
        m_price = QStringLiteral("0.00");
    if (!read(m_price, m_ui->price, QStringLiteral("单价")))
        return {};
    const double p = m_price.trimmed() == text::OutOfRangeText() ? std::nan("") : *text::FieldNumber(m_price);
    // The factors the till takes: 0 to 10 in tenths (10 the full price), and a number. More would
    // charge more than the price, less would pay the customer, and no number no discount at all.
    const std::optional<double> d =
        text::FieldNumber(m_discount.trimmed().isEmpty() ? QStringLiteral("10") : m_discount);
    // This message is for a missing number or an ordinary one outside 0 to 10, such as 12. A
    // factor beyond the limit itself is passed on and left to the range check of the amounts.
    if (!d || (text::WithinLimit(*d) && !(*d >= 0 && *d <= 10))) {
        AfxMessageBox(text::DiscountRefusedText());
        m_ui->discount->setFocus();
        return {};
    }
    // Refused where typed: a number that is not finite or beyond what a sale takes, or whose
    // product is, never becomes a line.
    QWidget* fault = nullptr;
    if (!text::WithinLimit(q))
        fault = m_ui->quantity;
    else if (!text::WithinLimit(p))
        fault = m_ui->price;
    const std::optional<qint64> amount = fault ? std::nullopt : text::LineAmountFen(q, p);
    const std::optional<qint64> discounted = fault ? std::nullopt : text::LineAmountFen(q, p, *d);
    // If the plain amount can be held and the discounted one cannot, the discount is to blame;
    // otherwise the quantity gets the focus.
    if (!fault && (!amount || !discounted))
        fault = amount ? static_cast<QWidget*>(m_ui->discount) : m_ui->quantity;
    if (fault) {
        AfxMessageBox(text::NumberRefusedText());
        fault->setFocus();
        return {};
    }
    return {FormatG(q), FormatG(p), text::FormatFen(*amount), text::FormatFen(*discounted)};
}

void CRecordDetailDialog::OnAdd()
{
    UpdateData(true);
    if (m_productName.isEmpty()) {
        AfxMessageBox(QStringLiteral("名称不能为空！"));
        m_ui->product->setFocus();
        return;
    }
    // Asked before the row is inserted, so a refused entry leaves the list untouched.
    const QStringList numbers = LineNumbers();
    if (numbers.isEmpty())
        return;
    CSortListCtrl* list = m_ui->lines;
    const int row = list->InsertItem(list->GetItemCount(), QString::number(list->GetItemCount() + 1));
    list->SetItemText(row, ColName, ShownProductText(m_productName, Settings().showProductCode));
    for (int i = 0; i < numbers.size(); ++i)
        list->SetItemText(row, ColQuantity + i, numbers[i]);
    list->SetItemData(row, m_nextItemData++);
    // Comes after the row is complete, because ResetEntry also adds up the total and has to find
    // the new line's discounted amount.
    ResetEntry();
    // Row -1 stands for all rows: the old selection is cleared so that the new line alone is
    // selected.
    list->SetItemState(-1, 0, LVIS_SELECTED);
    SelectListRow(list, row);
    m_ui->product->setFocus();
}

void CRecordDetailDialog::OnModify()
{
    CSortListCtrl* list = m_ui->lines;
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount())
        return;
    UpdateData(true);
    const QStringList numbers = LineNumbers();
    if (numbers.isEmpty())
        return;
    // Rewrites the four number cells from the quantity on; the line's number, name and item data
    // stay as they are.
    for (int i = 0; i < numbers.size(); ++i)
        list->SetItemText(row, ColQuantity + i, numbers[i]);
    ResetEntry();
    m_ui->product->setFocus();
}

// Both callers have read the fields before, so the exchange here brings the remark, customer and
// the rest back unchanged. Quantity 1 and the full price are the starting point for the next line.
void CRecordDetailDialog::ResetEntry()
{
    m_discount = QStringLiteral("10");
    m_quantity = QStringLiteral("1");
    m_productName.clear();
    m_price.clear();
    UpdateData(false);
    m_ui->discount->setCurrentIndex(0);
    // Last, because it reads all fields into the members again and has to find the reset ones.
    RecomputeTotal();
}

void CRecordDetailDialog::OnDelete()
{
    CSortListCtrl* list = m_ui->lines;
    // The last line cannot be taken out, so a sale is not emptied from here.
    if (list->GetItemCount() <= 1) {
        AfxMessageBox(QStringLiteral("不能再删除了！"));
        return;
    }
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount())
        return;
    list->DeleteItem(row);
    RecomputeTotal();
}

void CRecordDetailDialog::RecomputeTotal()
{
    CSortListCtrl* list = m_ui->lines;
    // In whole fen; a stored line that is no number shows the sum as out of range, not as 0.
    text::ExactSum sum(2, text::kStoredLimit);
    // Adds what is charged after discount: lines of 6.75 and 3.20 make 9.95.
    for (int row = 0; row < list->GetItemCount(); ++row)
        sum.Add(list->GetItemText(row, ColDiscounted));
    // Has to come before m_total is set: read afterwards, the field's old total would overwrite
    // the new sum. A total typed by hand is replaced whenever the lines change.
    UpdateData(true);
    m_total = sum.Text();
    UpdateData(false);
}

void CRecordDetailDialog::OnSave()
{
    CSortListCtrl* list = m_ui->lines;
    if (list->GetItemCount() == 0) {
        AfxMessageBox(QStringLiteral("当前无记录可保存！请先按“添加（Enter）”按钮添加商品记录！"));
        return;
    }
    // Picks up what was typed since the last exchange. The total is stored as it stands in the
    // field, even where it differs from the sum of the lines.
    UpdateData(true);
    const QDate d = m_saleTime.date();
    const QTime t = m_saleTime.time();
    // Month, day and times are padded to two digits, so month 3 is written as 03 and OnInitDialog
    // finds each part at its place again.
    const QString time = QString::asprintf("%d-%.2d-%.2d %.2d:%.2d:%.2d", d.year(), d.month(), d.day(), t.hour(),
                                           t.minute(), t.second());
    // Nothing is written that is not a number a sale may hold: the total as typed ("1e999"), or a
    // line stored before such numbers were refused.
    // The total as it shows: "1,234.5" is 1234.5, a text that is no number is not stored.
    const std::optional<QString> plainTotal = text::FieldNumberText(m_total);
    const std::optional<qint64> totalFen = plainTotal ? text::TextToFen(*plainTotal) : std::nullopt;
    if (!totalFen) {
        AfxMessageBox(text::NumberRefusedText());
        m_ui->total->setFocus();
        return;
    }
    text::ExactSum quantitySum(8, text::kStoredLimit);
    for (int row = 0; row < list->GetItemCount(); ++row) {
        bool readable = true;
        for (const int column : {ColQuantity, ColPrice, ColAmount, ColDiscounted}) {
            const QString cell = list->GetItemText(row, column);
            // One bad cell spoils the whole row. The row is then selected for the user, and
            // nothing has been written yet.
            readable = readable && cell.trimmed() != text::OutOfRangeText() && text::WithinLimit(LeadingNumber(cell));
        }
        if (!readable) {
            AfxMessageBox(text::NumberRefusedText());
            list->SetItemState(-1, 0, LVIS_SELECTED);
            SelectListRow(list, row);
            return;
        }
        // Adds cells that have just passed the check; the sum becomes the sale's quantity in
        // POS_RECORD.
        quantitySum.Add(list->GetItemText(row, ColQuantity));
    }
    CDatabase database;
    if (!data::OpenRecords(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    const double total = text::FenToNumber(*totalFen);
    const double quantity = quantitySum.Value();
    // The sale is rewritten whole: a failure part-way leaves it exactly as it was.
    database.BeginTrans();
    try {
        // All old lines go and the rows on screen are inserted afresh, so added, changed and
        // deleted lines need no separate handling.
        database.ExecuteSQL(QStringLiteral("delete from POS_RECORD_DETAIL where [NO] = ?"), {m_receiptNo});
        for (int row = 0; row < list->GetItemCount(); ++row) {
            // Each at the precision of its written form; amounts to the fen.
            const auto written = [&](int column) {
                return FormatG(LeadingNumber(list->GetItemText(row, column))).toDouble();
            };
            const auto fen = [&](int column) {
                return text::FenToNumber(text::TextToFen(list->GetItemText(row, column)).value_or(0));
            };
            database.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],"
                                               "[standby1]) values (?, ?, ?, ?, ?, ?)"),
                                {m_receiptNo, list->GetItemText(row, ColName), written(ColQuantity), written(ColPrice),
                                 fen(ColAmount), fen(ColDiscounted)});
        }
        // The sale's own row is updated, not replaced, and keeps its receipt number. The spare
        // columns differ by table: [standby1] holds the remark here, but the discounted amount in
        // POS_RECORD_DETAIL.
        database.ExecuteSQL(
            QStringLiteral("update POS_RECORD set [date] = ?, [money] = ?, [number] = ?, [standby1] = ?, "
                           "[standby2] = ?, [standby3] = ?, [standby4] = ? where [NO] = ?"),
            {time, total, quantity, m_remark, m_customer, m_phone, m_payment, m_receiptNo});
        database.CommitTrans();
    } catch (...) {
        database.Rollback();
        // Passing the exception on skips the success message and the saved values below, so the
        // opener is not told of figures that were not stored.
        throw;
    }
    // The connection is let go before the message waits for the user.
    database.Close();
    ShowMessageBox(this, QStringLiteral("保存成功！"), QStringLiteral("恭喜"), MB_OK | MB_ICONINFORMATION);
    // The dialog stays open after saving. A second save sets these values again, and the opener
    // reads them once DoModal has returned.
    m_saved = true;
    m_savedTime = time;
    m_savedTotal = FormatG(total);
    m_savedQuantity = FormatG(quantity);
}

void CRecordDetailDialog::OnExport()
{
    ExportList(m_ui->lines, QStringLiteral("销售详情"), this);
}
