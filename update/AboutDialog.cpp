/*
 * Fills the About window and runs its online update check. The constructor sets the fixed look,
 * and OnInitDialog adds the link and contact lines and hides the status line. OnCommand passes the
 * buttons on to the custom-software page, the help file or OnUpdate. OnUpdate starts the check and
 * a timer; OnTimer then changes the dots until the check has finished, hides the line and stops
 * the timer.
 */
#include "update/AboutDialog.h"
#include "ui_AboutDialog.h"

#include "BuildConfig.h"
#include "app/Help.h"
#include "app/Icons.h"
#include "platform/shell/Shell.h"
#include "update/UpdateCheck.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

const QString kStatusBase = QStringLiteral("正在连接网络，检测新版本");

QPixmap Banner()
{
    QPixmap pm(380, 56);
    QPainter p(&pm);
    QLinearGradient g(0, 0, pm.width(), 0);
    g.setColorAt(0, QColor(0, 128, 128));
    g.setColorAt(1, QColor(0, 64, 96));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Tillwright 小票打印"));
    return pm;
}

} // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::AboutDialog>();
    m_ui->setupUi(this);
    // White window and statics, black text: one palette for the whole window.
    QPalette white = palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        white.setColor(role, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);
    setWindowIcon(ProgramIcon());
    m_ui->icon->setPixmap(ProgramIcon().pixmap(48, 48));
    m_ui->version->setText(QStringLiteral("Tillwright %1 版").arg(QString::fromLatin1(TILLWRIGHT_VERSION)));
    QFont big = m_ui->version->font();
    big.setBold(true);
    m_ui->version->setFont(big);
    m_ui->banner->setPixmap(Banner());
    m_ui->link->setText(update::SiteAddress());
    // The hidden status line keeps its room, so the window does not jump when it shows.
    QSizePolicy keep = m_ui->status->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_ui->status->setSizePolicy(keep);
    m_ui->status->setMinimumWidth(0);
}

CAboutDialog::~CAboutDialog() = default;

// The counter modulo 3 picks the dots: 0 gives three, 1 gives one, 2 gives two, and 3 starts
// again. The counter must not be negative, or the index would fall before the array.
QString CAboutDialog::StatusText(int counter)
{
    static const QString dots[] = {QStringLiteral(" · · ·"), QStringLiteral(" ·"), QStringLiteral(" · ·")};
    return kStatusBase + dots[counter % 3];
}

bool CAboutDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_ui->link->SetHint(QStringLiteral("欢迎访问 Tillwright 网站"));
    m_ui->link->SetTarget(update::SiteAddress());
    m_ui->link->SetUnderlineMode(CLinkStatic::ulAlways);

    m_ui->contact1->setText(QStringLiteral("小票打印与销售记录管理软件"));
    m_ui->contact2->setText(QStringLiteral("可按贵店需要定制功能与票据格式"));
    m_ui->contact3->setText(QStringLiteral("联系我们：请访问下面的网站"));

    m_ui->status->hide();
    return true;
}

bool CAboutDialog::OnCommand(int id)
{
    switch (id) {
    case IDOK:
        shell::OpenWithDefaultHandler(update::CustomSoftwarePage());
        return true;
    case IDC_HELP:
        OpenHelpFile();
        return true;
    case IDC_UPDATE:
        OnUpdate();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

void CAboutDialog::OnUpdate()
{
    // A check still running keeps the version file to itself; the press is ignored.
    if (update::CheckRunning())
        return;
    m_ui->status->setText(StatusText(0));
    m_ui->status->show();
    // repaint() draws at once, so the status line is visible before the check is started.
    repaint();
    m_counter = 0;
    update::StartCheck();
    // The timer asks for the result twice a second, which is also the pace of the dots.
    SetTimer(kCheckTimer, 500);
}

void CAboutDialog::OnTimer(int id)
{
    if (id != kCheckTimer)
        return;
    ++m_counter;
    // Before "::" only namespaces and types are looked up, so update:: means the namespace
    // although QWidget has an update() method, which is the one called below.
    if (update::CheckFinished()) {
        m_ui->status->hide();
        // Without this the timer would go on firing after the check is over.
        KillTimer(kCheckTimer);
        update();
        return;
    }
    m_ui->status->setText(StatusText(m_counter));
    update();
}
