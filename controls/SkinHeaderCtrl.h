#pragma once

#include <QHeaderView>
#include <QMouseEvent>

// The heading row of the program's lists: flat sections in the button-face colour, with a
// small triangle beside the sorted column's heading showing the direction.
class CSkinHeaderCtrl : public QHeaderView
{
    Q_OBJECT

public:
    explicit CSkinHeaderCtrl(QWidget* parent = nullptr);

    // Marks the sorted column and its direction; -1 shows no arrow.
    void SetSortImage(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_pressed = -1;
    int m_sortColumn = -1;
    bool m_ascending = true;
};
