/*
 * Collects the criteria of a sales query and turns them into one select that the owning window
 * runs. The fields and m_criteria are kept in step by DoDataExchange; OnOK pulls the fields in
 * through BuildStatement, lets records::CriteriaStatement write the SQL, and hands the result to
 * the owner's detail or header fill. The two amount bounds get extra handling through the key
 * filter, the focus filter and the wheel, which all work on the field text before it is read.
 */
#include "records/QueryDialog.h"
#include "ui_QueryDialog.h"

#include "admin/MasterList.h"
#include "app/AppSettings.h"
#include "controls/NumericKeyFilter.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "records/QueryStatDialog.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWheelEvent>

CQueryDialog::CQueryDialog(CQueryStatDialog* parent) : CDialog(parent), m_owner(parent)
{
    m_ui = std::make_unique<Ui::QueryDialog>();
    m_ui->setupUi(this);
    const QDateTime now = QDateTime::currentDateTime();
    m_criteria.start = now;
    m_criteria.end = now;
    for (QComboBox* box : {static_cast<QComboBox*>(m_ui->cashier), static_cast<QComboBox*>(m_ui->payment)}) {
        // Text typed into the box serves as a criterion only; Enter does not add it to the list.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    SetNumericFields(*this, {IDC_LOWER, IDC_UPPER}, kWholeNumberKeys);
    for (QLineEdit* bound : {m_ui->lower, m_ui->upper})
        bound->installEventFilter(this);
}

CQueryDialog::~CQueryDialog() = default;

// Runs in both directions: saving copies the fields into m_criteria, loading does the reverse. The
// check box exchanges through the int m_timeOn, so the bool in m_criteria is set from it only when
// saving.
void CQueryDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_RECEIPT_NO, m_criteria.receiptNo);
    DDX_Check(pDX, IDC_TIME_ON, m_timeOn);
    DDX_DateTime(pDX, IDC_START, m_criteria.start);
    DDX_DateTime(pDX, IDC_END, m_criteria.end);
    DDX_Text(pDX, IDC_CUSTOMER, m_criteria.customer);
    DDX_Text(pDX, IDC_PHONE, m_criteria.phone);
    DDX_Text(pDX, IDC_LOWER, m_criteria.lowerBound);
    DDX_Text(pDX, IDC_UPPER, m_criteria.upperBound);
    DDX_Text(pDX, IDC_CASHIER, m_criteria.cashier);
    DDX_Text(pDX, IDC_PAYMENT, m_criteria.payment);
    DDX_Text(pDX, IDC_REMARK, m_criteria.remark);
    DDX_Text(pDX, IDC_PRODUCT, m_criteria.product);
    if (pDX->m_bSaveAndValidate) {
        m_exact = m_ui->exact->isChecked() ? 1 : 0;
        m_criteria.timeOn = m_timeOn != 0;
        m_criteria.exact = m_exact != 0;
    } else {
        m_ui->exact->setChecked(m_criteria.exact);
        m_ui->fuzzy->setChecked(!m_criteria.exact);
    }
}

bool CQueryDialog::OnInitDialog()
{
    // Must precede the base call, which loads the fields: the check box is filled from m_timeOn,
    // not from m_criteria.timeOn.
    m_timeOn = m_criteria.timeOn ? 1 : 0;
    CDialog::OnInitDialog();
    // Minutes are enough, since TimeBound puts its own seconds in: 1 for the start, 59 for the
    // end.
    m_ui->start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_ui->end->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    OnTimeCheck();
    RefillFromSettings(*this, m_ui->cashier, QStringLiteral("select * from [USER]"), QStringLiteral("name"));
    RefillFromSettings(*this, m_ui->payment, QStringLiteral("select * from AUTO_NUM"), QStringLiteral("standby1"));
    return true;
}

bool CQueryDialog::OnCommand(int id)
{
    if (id == IDC_TIME_ON) {
        OnTimeCheck();
        return true;
    }
    return CDialog::OnCommand(id);
}

void CQueryDialog::OnTimeCheck()
{
    const bool on = m_ui->timeOn->isChecked();
    m_ui->start->setEnabled(on);
    m_ui->end->setEnabled(on);
}

records::Statement CQueryDialog::BuildStatement()
{
    // Without this the statement would be built from the criteria of the previous exchange.
    UpdateData(true);
    return records::CriteriaStatement(m_criteria, Settings().showProductCode);
}

// The base OnOK is not called, so running a query does not by itself close the dialog.
void CQueryDialog::OnOK()
{
    const records::Statement statement = BuildStatement();
    if (m_detailView)
        m_owner->DetailFill(statement);
    else
        m_owner->HeaderFill(statement);
    m_owner->SetCurrentStatement(statement);
}

bool CQueryDialog::PreTranslateMessage(QKeyEvent* event)
{
    if (FilterNumericKey(*this, event))
        return true;
    return CDialog::PreTranslateMessage(event);
}

bool CQueryDialog::eventFilter(QObject* watched, QEvent* event)
{
    // "无限" makes way for a number while a bound has the focus, and comes back when it is left empty.
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && (field == m_ui->lower || field == m_ui->upper)) {
        if (event->type() == QEvent::FocusIn && field->text() == records::kUnbounded) {
            field->selectAll();
            field->clear();
        } else if (event->type() == QEvent::FocusOut && field->text().isEmpty()) {
            field->setText(records::kUnbounded);
        }
    }
    // The base still gets the event, so the field does its own focus work. A query run while a
    // bound is still empty is unbounded too, as BoundValue treats blank like "无限".
    return CDialog::eventFilter(watched, event);
}

// Rewrites the field from its leading number: "1-2" reads as 1 and steps up to "2". Stepping down
// stops at floor, so with floor 1 a 2 becomes 1 and then stays.
void CQueryDialog::StepBound(QLineEdit* field, bool up, int floor)
{
    const int value = text::LeadingInt(field->text());
    if (up) {
        // No step past the highest amount a bound means (a longer number reads as the largest int).
        if (value < records::kHighestAmount)
            field->setText(QString::number(value + 1));
    } else if (value > floor) {
        field->setText(QString::number(value - 1));
    }
}

bool CQueryDialog::OnMouseWheel(QWheelEvent* event)
{
    // A purely horizontal turn has no y part and would otherwise count as a step down.
    if (event->angleDelta().y() == 0)
        return false;
    const bool up = event->angleDelta().y() > 0;
    // Both pickers get the key wherever the focus is, each stepping its own current section.
    for (QWidget* picker : {static_cast<QWidget*>(m_ui->start), static_cast<QWidget*>(m_ui->end)}) {
        QKeyEvent arrow(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(picker, &arrow);
    }
    QWidget* focus = focusWidget();
    if (focus == m_ui->lower)
        StepBound(m_ui->lower, up, 0);
    else if (focus == m_ui->upper)
        StepBound(m_ui->upper, up, 1);
    return false;
}
