#pragma once

#include <QString>
#include <QTabBar>
#include <QVector>
#include <QWidget>

// The tab bar inside CSkinTabCtrl: reports each left-button press after handling it, and
// leaves the mouse wheel alone so that only a click changes the tab.
class CSkinTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit CSkinTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}

signals:
    void LeftButtonPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A tab control that owns up to 16 pages (child dialogs made by the caller) and shows the page
// whose tab is clicked. The keyboard moves the tab highlight only; pages change by mouse.
class CSkinTabCtrl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxPages = 16;

    explicit CSkinTabCtrl(QWidget* parent = nullptr);

    // Adds a page to be created by CreatePages; false when 16 pages are already added.
    bool AddPage(const QString& title, QWidget* page, int templateId = 0);
    // Makes every page a child of the control with its tab, shows the first and lays them out.
    void CreatePages();

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    QWidget* GetPage(int index) const;
    // The index of the page shown.
    int GetShownPage() const { return m_shown; }
    // The highlighted tab, which the keyboard can move away from the page shown.
    int GetCurSel() const;
    CSkinTabBar* TabBar() const { return m_tabBar; }
    // Where the pages sit, from the client rectangle and the first tab's rectangle.
    QRect PageRect() const;

    // Big enough for the tabs and for every page at its own size, so a window made of this
    // control sizes itself from its pages.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Page
    {
        QString title;
        QWidget* page = nullptr;
        int templateId = 0;
    };

    void OnLeftButtonDown();
    void LayoutPages();
    QSize AroundPages(QSize (QWidget::*pageSize)() const) const;

    CSkinTabBar* m_tabBar = nullptr;
    QVector<Page> m_pages;
    int m_shown = 0;
    bool m_created = false;
};
