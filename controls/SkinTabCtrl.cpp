/*
 * Shows one of several page widgets under a row of tabs. Pages are first collected with AddPage;
 * CreatePages then runs once to adopt them, add their tabs and show the first. After that a left
 * press on the bar reaches OnLeftButtonDown through a signal and swaps the pages, and each resize
 * lays them out again. A tab and its page share one index, and m_shown holds the index of the
 * visible page.
 */
#include "controls/SkinTabCtrl.h"

#include "platform/window/Dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QWheelEvent>

namespace {

// Where the first tab starts inside the control.
constexpr int TabMargin = 2;

} // namespace

void CSkinTabBar::mousePressEvent(QMouseEvent* event)
{
    // The base call comes first, so a tab it selects is already the current one when the signal is
    // handled.
    QTabBar::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit LeftButtonPressed();
}

void CSkinTabBar::wheelEvent(QWheelEvent* event)
{
    // QTabBar would change the current tab on a wheel turn, but pages are swapped only on a left
    // press, so the two would part. Ignored, the event goes on to the parent.
    event->ignore();
}

CSkinTabCtrl::CSkinTabCtrl(QWidget* parent) : QWidget(parent)
{
    m_tabBar = new CSkinTabBar(this);
    m_tabBar->setExpanding(false);
    m_tabBar->setDrawBase(false);
    m_tabBar->move(TabMargin, TabMargin);
    connect(m_tabBar, &CSkinTabBar::LeftButtonPressed, this, &CSkinTabCtrl::OnLeftButtonDown);
}

// Returns false once MaxPages entries are held. The page may be null, which gives a tab with an
// empty area. Entries must be added before CreatePages, the only place where they get a parent and
// a tab.
bool CSkinTabCtrl::AddPage(const QString& title, QWidget* page, int templateId)
{
    if (m_pages.size() >= MaxPages)
        return false;
    m_pages.push_back(Page{title, page, templateId});
    return true;
}

QWidget* CSkinTabCtrl::GetPage(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].page : nullptr;
}

int CSkinTabCtrl::GetCurSel() const
{
    return m_tabBar->currentIndex();
}

void CSkinTabCtrl::CreatePages()
{
    if (m_created)
        return;
    // Set ahead of the work because LayoutPages, called at the end, does nothing without it.
    m_created = true;
    for (const Page& p : std::as_const(m_pages)) {
        if (p.page) {
            // Qt::Widget makes even a dialog an embedded child instead of a window of its own;
            // this is done before Create().
            p.page->setParent(this, Qt::Widget);
            if (auto* dialog = qobject_cast<CDialog*>(p.page))
                dialog->Create();
        }
        m_tabBar->addTab(p.title);
    }
    m_tabBar->resize(m_tabBar->sizeHint());
    m_shown = 0;
    updateGeometry();
    for (int i = 0; i < m_pages.size(); ++i) {
        if (QWidget* page = m_pages[i].page)
            page->setVisible(i == 0);
    }
    LayoutPages();
}

QRect CSkinTabCtrl::PageRect() const
{
    const QRect client = rect();
    // With no tabs, an empty rectangle of the bar's usual height stands in, so the area still
    // starts below the bar.
    QRect tab = m_tabBar->count() > 0 ? m_tabBar->tabRect(0) : QRect(0, 0, 0, m_tabBar->sizeHint().height());
    tab.translate(m_tabBar->pos());
    // Client and tab rectangles counted with exclusive right and bottom edges.
    const int cRight = client.x() + client.width();
    const int cBottom = client.y() + client.height();
    const int tBottom = tab.y() + tab.height();
    // In a 300 x 200 control whose first tab starts at x = 2 and ends at y = 24, the page gets (2,
    // 25) and 296 x 173.
    return QRect(tab.x(), tBottom + 1, cRight - tab.x() - 2, cBottom - tBottom - 3);
}

// Takes the size method as a parameter so both hints share the sum. The largest page decides, and
// none counts as less than its own minimum size. With the bar at x = 2 ending at y = 24, a 200 x
// 100 page asks for 204 x 128, or more if the tabs are wider.
QSize CSkinTabCtrl::AroundPages(QSize (QWidget::*pageSize)() const) const
{
    // The page rectangle leaves the first tab's left edge, two pixels on the right, the tab row
    // and one pixel above and three below.
    const int tabsBottom = m_tabBar->y() + m_tabBar->sizeHint().height();
    int width = m_tabBar->x() + m_tabBar->sizeHint().width() + TabMargin;
    int height = tabsBottom + 4;
    for (const Page& p : m_pages) {
        if (!p.page)
            continue;
        const QSize size = (p.page->*pageSize)().expandedTo(p.page->minimumSize());
        width = std::max(width, m_tabBar->x() + size.width() + 2);
        height = std::max(height, tabsBottom + size.height() + 4);
    }
    return QSize(width, height);
}

QSize CSkinTabCtrl::sizeHint() const
{
    return AroundPages(&QWidget::sizeHint);
}

QSize CSkinTabCtrl::minimumSizeHint() const
{
    return AroundPages(&QWidget::minimumSizeHint);
}

void CSkinTabCtrl::LayoutPages()
{
    if (!m_created)
        return;
    // Keeps the bar inside the control: with 100 pixels it gets at most 96. This comes before
    // PageRect, which measures from the first tab.
    m_tabBar->resize(std::min(m_tabBar->sizeHint().width(), std::max(0, width() - 2 * TabMargin)),
                     m_tabBar->sizeHint().height());
    const QRect area = PageRect();
    for (const Page& p : std::as_const(m_pages)) {
        if (p.page)
            p.page->setGeometry(area);
    }
}

void CSkinTabCtrl::OnLeftButtonDown()
{
    const int focused = m_tabBar->currentIndex();
    // Leaves the pages alone when there is no current tab, when its page is already showing, or
    // when no entry belongs to it.
    if (focused < 0 || focused == m_shown || focused >= m_pages.size())
        return;
    if (QWidget* page = m_pages[m_shown].page)
        page->hide();
    if (QWidget* page = m_pages[focused].page)
        page->show();
    m_shown = focused;
}

void CSkinTabCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutPages();
}

void CSkinTabCtrl::paintEvent(QPaintEvent*)
{
    // The panel under the tabs.
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    const int tabBottom = m_tabBar->y() + m_tabBar->height();
    // Starts one pixel above the bar's lower edge so the frame meets the tabs: with tabBottom 24
    // and height 200 it covers rows 23 to 199.
    option.rect = QRect(0, tabBottom - 1, width(), height() - tabBottom + 1);
    option.tabBarSize = m_tabBar->size();
    option.leftCornerWidgetSize = QSize(0, 0);
    option.rightCornerWidgetSize = QSize(0, 0);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarRect = QRect(m_tabBar->pos(), m_tabBar->size());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}
