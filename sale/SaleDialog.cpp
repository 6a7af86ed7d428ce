/*
 * Runs the sale window: it fills the controls at start, routes buttons, keys, wheel and timer to
 * their handlers, and resets the entry once a sale is completed. Field values live twice, in the
 * controls and in the bound members; UpdateData(true) copies controls to members and
 * UpdateData(false) copies back, so a handler reads first, changes members, then writes. Edits
 * reach the field rules through the signals joined in ConnectFieldRules, while keys for the
 * product box pass through eventFilter, where the scanner sees them first. The sale itself is held
 * in the line list, which is why leaving the window asks first when that list has rows.
 */
#include "sale/SaleDialog.h"
#include "ui_SaleDialog.h"

#include "admin/SettingsDialog.h"
#include "app/Help.h"
#include "app/Icons.h"
#include "app/Powers.h"
#include "app/ReceiptApp.h"
#include "controls/NumericKeyFilter.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/shell/Shell.h"
#include "platform/text/Text.h"
#include "receipt/Preview.h"
#include "receipt/ReceiptLook.h"
#include "records/QueryStatDialog.h"
#include "update/AboutDialog.h"

#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QWheelEvent>

namespace {

// The discount factors in tenths, as the box lists them: 10, 9.9 down to 3.5, then by halves.
QStringList DiscountItems()
{
    // Counting in whole tenths keeps binary fractions out of the texts: 99 gives "9.9", 90 gives
    // "9.0" and 35 ends the loop with "3.5". With the leading 10 and the five halves the list has
    // 71 entries.
    QStringList items{QStringLiteral("10")};
    for (int tenths = 99; tenths >= 35; --tenths)
        items << QString::asprintf("%d.%d", tenths / 10, tenths % 10);
    items << QStringLiteral("3.0") << QStringLiteral("2.5") << QStringLiteral("2.0") << QStringLiteral("1.5")
          << QStringLiteral("1.0");
    return items;
}

// Paints the icon in code, so no image file is needed. The keys start at x = 6, 12, 18 and y = 12,
// 17, 22 and measure 4 by 3, so the last one ends at (22, 25), inside the body that reaches (25,
// 27).
QPixmap CalculatorIcon()
{
    QPixmap pm(28, 28);
    // A new pixmap holds undefined pixels; without this fill the corners around the rounded body
    // could show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(70, 70, 90));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(3, 1, 22, 26), 3, 3);
    p.setBrush(QColor(190, 230, 190));
    p.drawRect(QRectF(6, 4, 16, 6));
    p.setBrush(Qt::white);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(QRectF(6 + c * 6, 12 + r * 5, 4, 3));
    return pm;
}

} // namespace

// Sets up what can exist before the window is shown: remembered switches, list contents and event
// filters. Nothing here needs the databases, which OnInitDialog opens.
CSaleDialog::CSaleDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::SaleDialog>();
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    const AppSettings& s = Settings();
    m_payment = s.lastPaymentMethod;
    // The switches are kept as int because DDX_Check binds them to the check boxes in that form.
    m_paymentOn = s.paymentFieldOn ? 1 : 0;
    m_phoneOn = s.phoneFieldOn ? 1 : 0;
    m_saleTime = QDateTime::currentDateTime();
    m_ui->discount->addItems(DiscountItems());
    // "9" is the factor 9, the same as the item 9.0, and not the first item beginning with 9.
    m_ui->discount->SetNumericItems(true);
    for (QComboBox* box : {static_cast<QComboBox*>(m_ui->product), static_cast<QComboBox*>(m_ui->discount),
                           static_cast<QComboBox*>(m_ui->customer), static_cast<QComboBox*>(m_ui->phone),
                           static_cast<QComboBox*>(m_ui->payment), static_cast<QComboBox*>(m_ui->cashier)}) {
        // An editable combo box otherwise adds the typed text to its list when Enter is pressed.
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    SetNumericFields(*this, {IDC_QUANTITY, IDC_PRICE, IDC_DISCOUNT, IDC_DISCOUNTED}, kDecimalKeys);
    m_ui->calculator->setPixmap(CalculatorIcon());
    // The calculator picture has no command of its own; its mouse release is caught in
    // eventFilter.
    m_ui->calculator->installEventFilter(this);
    // Enter makes a new line in the remark; Tab moves on, as everywhere in the window.
    m_ui->remark->setTabChangesFocus(true);
    // Input-method commits reach the box's own filters only; the scanner watches them there.
    m_ui->product->installEventFilter(this);
    m_ui->product->lineEdit()->installEventFilter(this);
}

// Defined here and not in the header, because unique_ptr needs the complete Ui::SaleDialog to
// delete it and the header only declares that class.
CSaleDialog::~CSaleDialog() = default;

CSortListCtrl* CSaleDialog::Lines() const
{
    return m_ui->lines;
}

// The one table that ties each control to its member, used in both directions. A transfer moves
// the whole set, so UpdateData(false) also overwrites fields the handler did not mean to touch;
// text typed since the last UpdateData(true) is then replaced by the older member value.
void CSaleDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PRODUCT, m_productName);
    DDX_Text(pDX, IDC_QUANTITY, m_quantity);
    DDX_Text(pDX, IDC_PRICE, m_price);
    DDX_Text(pDX, IDC_RECEIPT_NO, m_receiptNo);
    DDX_Text(pDX, IDC_SHOP_NAME, m_shopName);
    DDX_Text(pDX, IDC_REMARK, m_remark);
    DDX_Text(pDX, IDC_CASHIER, m_cashier);
    DDX_Text(pDX, IDC_CHANGE, m_change);
    DDX_Text(pDX, IDC_RECEIVED, m_received);
    DDX_Text(pDX, IDC_PAYMENT, m_payment);
    DDX_Text(pDX, IDC_DISCOUNT, m_discount);
    DDX_Text(pDX, IDC_CUSTOMER, m_customer);
    DDX_Text(pDX, IDC_PHONE, m_phone);
    DDX_Text(pDX, IDC_DISCOUNTED, m_discounted);
    DDX_Text(pDX, IDC_AMOUNT, m_amount);
    DDX_Check(pDX, IDC_PAYMENT_ON, m_paymentOn);
    DDX_Check(pDX, IDC_DISCOUNT_ON, m_discountOn);
    DDX_Check(pDX, IDC_CUSTOMER_ON, m_customerOn);
    DDX_Check(pDX, IDC_RECEIVED_ON, m_receivedOn);
    DDX_Check(pDX, IDC_PHONE_ON, m_phoneOn);
    DDX_Check(pDX, IDC_EDIT_TIME, m_editTime);
    DDX_DateTime(pDX, IDC_SALE_TIME, m_saleTime);
}

// Brings the window up in a fixed order: base initialisation, field rules, databases, then the
// lists and texts read from them. When a database does not open, it reports this and returns early
// with m_initialised still false, so the window stays up but is not marked ready.
bool CSaleDialog::OnInitDialog()
{
    // Creation: the records database must be there before anything else.
    CheckAndRegisterRecordsDatabase(this);
    // Timer 1 ticks twice a second and drives the sale time in OnTimer.
    SetTimer(1, 500);

    CDialog::OnInitDialog();
    ConnectFieldRules();
    ApplyColours();

    // The records database is tried only after the settings database has opened.
    if (!data::OpenSettings(m_settings) || !data::OpenRecords(m_records)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return true;
    }
    const AppSettings& s = Settings();
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("TillwrightV3.5.5 —— 收银员：") + s.currentUserName + QStringLiteral("（") +
                   s.currentUserPower + QStringLiteral("）"));
    SetUpLineList();
    ShowReceiptNumber();
    FillCashierList();
    LoadShopInfo(*this, m_settings);
    RecomputeTotals();
    FillCustomerLists();
    FillPaymentList();
    // Cashiers without administrator rights cannot alter the receipt number or cashier, save
    // without printing, or open the drawer.
    if (!IsAdministrator()) {
        SetEditReadOnly(m_ui->receiptNo, true);
        m_ui->cashier->setEnabled(false);
        m_ui->saveOnly->setEnabled(false);
        m_ui->openDrawer->setEnabled(false);
    }
    // Set before the UpdateData(false) below, which is what puts the name into the box.
    m_cashier = s.currentUserName;
    m_ui->payment->setEnabled(s.paymentFieldOn);
    m_ui->phone->setEnabled(s.phoneFieldOn);
    UpdateData(false);
    FillProductList();
    m_ui->product->setFocus();
    m_ui->saleTime->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Set last, so an early return above leaves it false.
    m_initialised = true;
    // False tells the dialog that the focus was already placed, here on the product box, and must
    // not move to the first control.
    return false;
}

void CSaleDialog::ApplyColours()
{
    QFont totalsFont(QStringLiteral("宋体"));
    totalsFont.setPointSizeF(11.6);
    m_ui->totals->setFont(totalsFont);
    QPalette totals = m_ui->totals->palette();
    totals.setColor(QPalette::WindowText, QColor(255, 255, 0));
    totals.setColor(QPalette::Window, QColor(115, 151, 236));
    m_ui->totals->setPalette(totals);
    // A label does not paint its own background unless asked; the blue set above would not show.
    m_ui->totals->setAutoFillBackground(true);
    // However long the totals, the window keeps its width: the line is cut at its edge.
    m_ui->totals->setSizePolicy(QSizePolicy::Ignored, m_ui->totals->sizePolicy().verticalPolicy());
    m_ui->totals->setMinimumWidth(0);

    // Sets both text roles so that one helper serves labels and check boxes, whichever of the two
    // the style draws with.
    const auto textColour = [](QWidget* w, const QColor& c) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::ButtonText, c);
        w->setPalette(p);
    };
    textColour(m_ui->hint, QColor(0, 0, 255));
    textColour(m_ui->receivedOn, QColor(197, 0, 0));
    textColour(m_ui->changeLabel, QColor(0, 199, 0));
}

void CSaleDialog::ConnectFieldRules()
{
    // A second round of connects would run each rule twice per edit.
    if (m_rulesConnected)
        return;
    m_rulesConnected = true;
    // These four fields listen to textChanged, which Qt emits for program writes as well as
    // typing. The setText in OnMouseWheel therefore runs OnQuantityChanged too, and a rule that
    // writes into another of these fields sets off that field's rule in turn.
    connect(m_ui->quantity, &QLineEdit::textChanged, this, [this] { RunCommand(this, [&] { OnQuantityChanged(); }); });
    connect(m_ui->price, &QLineEdit::textChanged, this, [this] { RunCommand(this, [&] { OnPriceChanged(); }); });
    connect(m_ui->amount, &QLineEdit::textChanged, this, [this] { RunCommand(this, [&] { OnAmountChanged(); }); });
    connect(m_ui->received, &QLineEdit::textChanged, this, [this] { RunCommand(this, [&] { OnReceivedChanged(); }); });

    // Combo boxes notify only what the user does, not what the program writes into them; an edit
    // is taken as the box shows it, after it has completed the typed text.
    connect(m_ui->discount->lineEdit(), &QLineEdit::textEdited, this,
            [this] { RunCommand(this, [&] { OnDiscountEdited(m_ui->discount->currentText()); }); });
    connect(m_ui->discount, &QComboBox::textActivated, this,
            [this](const QString& t) { RunCommand(this, [&] { OnDiscountEdited(t); }); });
    // Unlike the other boxes, the product rule gets the edited text from the signal and not the
    // box's currentText.
    connect(m_ui->product->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& t) { RunCommand(this, [&] { OnProductEdited(t); }); });
    connect(m_ui->product, &QComboBox::activated, this,
            [this](int index) { RunCommand(this, [&] { OnProductSelected(index); }); });
    connect(m_ui->customer->lineEdit(), &QLineEdit::textEdited, this,
            [this] { RunCommand(this, [&] { OnCustomerChanged(m_ui->customer->currentText()); }); });
    connect(m_ui->customer, &QComboBox::textActivated, this,
            [this](const QString& t) { RunCommand(this, [&] { OnCustomerChanged(t); }); });
    connect(m_ui->phone->lineEdit(), &QLineEdit::textEdited, this,
            [this] { RunCommand(this, [&] { OnPhoneChanged(m_ui->phone->currentText()); }); });
    connect(m_ui->phone, &QComboBox::textActivated, this,
            [this](const QString& t) { RunCommand(this, [&] { OnPhoneChanged(t); }); });
    connect(m_ui->lines, &CSortListCtrl::ItemClicked, this,
            [this](int, int) { RunCommand(this, [&] { OnListClick(); }); });
}

// Maps a control's id to its handler and returns true when the command was dealt with; ids not
// listed go to the base class.
bool CSaleDialog::OnCommand(int id)
{
    switch (id) {
    case IDC_MODIFY:
        OnModify();
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_DISCOUNT_ON:
        OnDiscountCheck();
        return true;
    case IDC_ROUND:
        OnRound();
        return true;
    // Four check boxes share one handler, which tells them apart by the id passed on.
    case IDC_CUSTOMER_ON:
    case IDC_PHONE_ON:
    case IDC_PAYMENT_ON:
    case IDC_RECEIVED_ON:
        OnSwitch(id);
        return true;
    case IDC_EDIT_TIME:
        OnEditTime();
        return true;
    case IDC_SET_CUSTOMER:
        OnSetCustomer();
        return true;
    case IDC_SET_PAYMENT:
        OnSetPayment();
        return true;
    case IDC_SETTINGS:
        OnSettings();
        return true;
    case IDC_QUERY:
        OnQuery();
        return true;
    case IDC_PRINT:
        OnPrint();
        return true;
    case IDC_SAVE_ONLY:
        // Asked here as well as by the button: a command can arrive without it.
        if (IsAdministrator())
            OnSaveOnly();
        return true;
    case IDC_OPEN_DRAWER:
        OnOpenDrawer();
        return true;
    case IDC_PREVIEW:
        // The members may lag behind what was just typed, so they are refreshed before the receipt
        // is built.
        UpdateData(true);
        BuildFromSale(ReceiptInput(), LookFrom(Settings()));
        OpenPreview(*this);
        return true;
    // The braces give the dialog object its own scope; without them the jump to default would
    // cross its initialisation and not compile.
    case IDC_ABOUT: {
        CAboutDialog about(this);
        about.DoModal();
        return true;
    }
    default:
        return CDialog::OnCommand(id);
    }
}

void CSaleDialog::OnTimer(int id)
{
    if (id != 1)
        return;
    // Asks the check box itself, since m_editTime is only as fresh as the last UpdateData(true).
    // While it is unticked the picker follows the clock; once ticked, the time entered is left
    // alone.
    if (!m_ui->editTime->isChecked())
        m_ui->saleTime->setDateTime(QDateTime::currentDateTime());
}

// Sees keys before the focused control does; returning true consumes the key. The shortcuts are
// tested before FilterNumericKey, so keypad plus and asterisk work as commands even while a number
// field has the focus.
bool CSaleDialog::PreTranslateMessage(QKeyEvent* event)
{
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    // Only the keypad's plus prints; the one on the main keys can still be typed, for example in a
    // product name.
    if (event->key() == Qt::Key_F5 || (keypad && event->key() == Qt::Key_Plus)) {
        OnPrint();
        return true;
    }
    if (keypad && event->key() == Qt::Key_Asterisk) {
        focusNextChild();
        return true;
    }
    // Tab leaves the time picker at once, as it leaves every other control; its parts are
    // reached with the arrow keys.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && focusWidget() == m_ui->saleTime &&
        !(event->modifiers() & Qt::ControlModifier)) {
        // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier, so both are taken as
        // backwards.
        if (event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier))
            focusPreviousChild();
        else
            focusNextChild();
        return true;
    }
    if (event->key() == Qt::Key_F1) {
        OpenHelpFile();
        return true;
    }
    if (FilterNumericKey(*this, event))
        return true;
    return CDialog::PreTranslateMessage(event);
}

bool CSaleDialog::OnMouseWheel(QWheelEvent* event)
{
    const bool forward = event->angleDelta().y() > 0;
    QKeyEvent arrow(QEvent::KeyPress, forward ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack;
    // postEvent would need one from the heap.
    QCoreApplication::sendEvent(m_ui->saleTime, &arrow);

    if (m_ui->quantity->text().isEmpty())
        m_ui->quantity->setText(QStringLiteral("0"));
    // One wheel step changes the quantity by 1, and steps down only from above 1: 3 goes to 2, 1
    // stays at 1, and 1.5 goes to 0.5. The current text is read first so that the write-back keeps
    // what was typed in the other fields.
    if (focusWidget() == m_ui->quantity) {
        UpdateData(true);
        double q = text::LeadingNumber(m_quantity);
        if (forward)
            q += 1;
        else if (q > 1)
            q -= 1;
        m_quantity = text::FormatG(q);
        UpdateData(false);
    }
    if (m_ui->price->text().isEmpty())
        m_ui->price->setText(QStringLiteral("0.00"));
    // The price steps the same way but may reach zero: 1 goes to 0, while 0.5 stays, so the wheel
    // never takes it below zero.
    if (focusWidget() == m_ui->price) {
        UpdateData(true);
        double p = text::LeadingNumber(m_price);
        if (forward)
            p += 1;
        else if (p >= 1)
            p -= 1;
        m_price = text::FormatG(p);
        UpdateData(false);
    }
    return false;
}

// Handles keys and input-method text for the product box, and the click on the calculator picture.
// The sendEvent below comes back through this same filter; m_feedingProductBox lets that second
// pass fall through to the base class, without which the call would recurse endlessly.
bool CSaleDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) && !m_feedingProductBox &&
        isVisible() && (watched == m_ui->product->lineEdit() || watched == m_ui->product)) {
        // True means the scanner took the key, which then never reaches the box.
        if (FeedScanner(watched, event))
            return true;
        // The key is handled here and now, so the scanner's clock can leave out the time the box
        // takes to complete and look up each key (keys that waited meanwhile came at once).
        m_feedingProductBox = true;
        QCoreApplication::sendEvent(watched, event);
        m_feedingProductBox = false;
        // Noted after the box has finished with the key, so its processing time is not counted as
        // a pause between keys. The true returned next keeps Qt from delivering the same event a
        // second time.
        m_scanHandledAt = m_keyClock.elapsed();
        return true;
    }
    if (watched == m_ui->calculator && event->type() == QEvent::MouseButtonRelease) {
        StartCalculator();
        return true;
    }
    return CDialog::eventFilter(watched, event);
}

void CSaleDialog::StartCalculator()
{
    shell::StartCalculator();
}

bool CSaleDialog::MayDropTheSale()
{
    // One key must never throw away a sale the cashier has typed in.
    if (Lines()->GetItemCount() == 0)
        return true;
    // "No" is the default button, so a stray Enter keeps the sale.
    return ShowMessageBox(this,
                          QStringLiteral("当前小票还有商品尚未打印或保存，退出后这些商品将丢失。\n确定要退出吗？"),
                          QString(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CSaleDialog::OnCancel()
{
    if (MayDropTheSale())
        CDialog::OnCancel();
}

// Closing ends the whole program, so both connections are closed before the process exits. When
// the cashier declines, nothing has been touched yet.
void CSaleDialog::OnClose()
{
    if (!MayDropTheSale())
        return;
    m_settings.Close();
    m_records.Close();
    hide();
    shell::ExitProcess(0);
}

// Passes the shop name, remark and receipt number to the settings window through the shared
// AppSettings and takes them back from there. The controls are read first, so unsaved typing is
// handed over and not lost when the fields are rewritten.
void CSaleDialog::OnSettings()
{
    UpdateData(true);
    AppSettings& s = Settings();
    s.handoverShopName = m_shopName;
    s.handoverRemark = m_remark;
    s.handoverReceiptNo = m_receiptNo;
    CSettingsDialog settings(this);
    settings.DoModal();
    m_shopName = s.handoverShopName;
    m_remark = s.handoverRemark;
    // The returned remark also becomes the default one, as in SetDefaultRemark.
    m_defaultRemark = s.handoverRemark;
    m_receiptNo = s.handoverReceiptNo;
    FillCashierList();
    // Comes after the cashier list is refilled, so the box again shows m_cashier.
    UpdateData(false);
    FillProductList();
    m_ui->product->setFocus();
    SetColumnHeadings();
}

void CSaleDialog::OnQuery()
{
    // The query window may put another records file in place, so the connection is let go.
    m_records.Close();
    {
        // The inner block destroys the query window before the records are opened again, so
        // nothing it holds outlives it. The settings connection stays open throughout.
        CQueryStatDialog query(this, this);
        query.DoModal();
    }
    if (data::OpenRecords(m_records))
        m_ui->product->setFocus();
    else
        ShowMessageBox(this, data::kCannotOpenDatabase);
}

// Resets the product, quantity and price for the next sale; the other bound members are kept and
// written back as they stand.
void CSaleDialog::ClearAfterSale()
{
    Lines()->DeleteAllItems();
    // No line is left to change or delete.
    m_ui->modify->setEnabled(false);
    m_ui->remove->setEnabled(false);
    // Cleared along with the list, before the totals are worked out again from no lines.
    m_totalDiscounted = 0;
    RecomputeTotals();
    m_productName.clear();
    m_quantity = QStringLiteral("1");
    m_price.clear();
    UpdateData(false);
    m_ui->product->setFocus();
}

// Changes the member only; the text appears with the next UpdateData(false), which PushFields
// provides.
void CSaleDialog::SetShopName(const QString& name)
{
    m_shopName = name;
}

void CSaleDialog::SetDefaultRemark(const QString& remark)
{
    m_defaultRemark = remark;
    m_remark = remark;
}

// Sets the member and the check box together, so that a later transfer in either direction does
// not undo the switch. The factor, the discounted amount and the rounding button can be used only
// while it is on.
void CSaleDialog::SetDiscountOn(bool on)
{
    m_discountOn = on ? 1 : 0;
    m_ui->discountOn->setChecked(on);
    m_ui->discount->setEnabled(on);
    m_ui->discounted->setEnabled(on);
    m_ui->round->setEnabled(on);
}

void CSaleDialog::SetCustomerOn(bool on)
{
    m_customerOn = on ? 1 : 0;
    m_ui->customerOn->setChecked(on);
    m_ui->customer->setEnabled(on);
}

void CSaleDialog::SetReceivedOn(bool on)
{
    m_receivedOn = on ? 1 : 0;
    m_ui->receivedOn->setChecked(on);
}

// To be called after SetShopName or SetDefaultRemark, whose values are not on screen until then.
void CSaleDialog::PushFields()
{
    UpdateData(false);
}
