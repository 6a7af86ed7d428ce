#pragma once

#include <QColor>
#include <QPen>
#include <QPushButton>

class QPainter;

// The program's push button: a rounded outline over a vertical gradient, an orange frame while
// the mouse is over it and a blue frame with a focus rectangle while it has the keyboard focus.
class CSkinButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CSkinButton(QWidget* parent = nullptr);
    explicit CSkinButton(const QString& text, QWidget* parent = nullptr);

    bool IsHovering() const { return m_hover != 0; }
    bool IsPressed() const { return m_pressed != 0; }

    // Gradient colour i of 0..63, as the background uses it.
    static QColor GradientColor(int index, bool hover);

    // The face: 64 colours from white down, one per row band; upside down while pressed.
    virtual void DrawBackground(QPainter& painter, const QRect& rect);
    // The hover or focus frame on the face rectangle.
    virtual void DrawFrame(QPainter& painter, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Init();
    void StartTracking();
    void OnHover();
    void OnLeave();

    QPen m_outlinePen;
    QPen m_hoverPens[4];
    QPen m_focusPens[4];
    int m_hover = 0;
    int m_tracking = 0;
    int m_focus = 0;
    int m_pressed = 0;
};
