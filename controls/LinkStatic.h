#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>

class QTimer;

// A static text that acts as a web link: link colours, underline by mode, hand cursor, tooltip,
// and a click opens the target with the desktop's handler (the default web browser as fallback).
class CLinkStatic : public QLabel
{
    Q_OBJECT
    // The centre-image style: fitting keeps the text centred vertically instead of keeping the top.
    Q_PROPERTY(bool centerImage READ IsCenterImage WRITE SetCenterImage)

public:
    enum UnderlineMode
    {
        ulHover = -1,
        ulNone = 0,
        ulAlways = 1
    };

    static constexpr int TimerId = 100;
    static constexpr int SW_SHOWNORMAL = 1;

    explicit CLinkStatic(QWidget* parent = nullptr);
    ~CLinkStatic() override;

    // Prepares fonts, size, cursor and tooltip from the text set on the control. Runs by itself
    // before the control is first shown; a window may call it earlier.
    void Attach();
    bool IsAttached() const { return m_attached; }

    void SetHint(const QString& hint);
    void SetTarget(const QString& target);
    QString GetTarget() const { return m_target; }
    void SetUnderlineMode(UnderlineMode mode);
    UnderlineMode GetUnderlineMode() const { return m_underline; }
    void SetFitToText(bool fit) { m_fitToText = fit; }
    void SetCenterImage(bool on) { m_centerImage = on; }
    bool IsCenterImage() const { return m_centerImage; }

    void SetLinkColor(const QColor& c)
    {
        m_linkColor = c;
        update();
    }
    void SetFollowedColor(const QColor& c)
    {
        m_followedColor = c;
        update();
    }
    void SetHoverColor(const QColor& c)
    {
        m_hoverColor = c;
        update();
    }
    QColor GetLinkColor() const { return m_linkColor; }
    QColor GetFollowedColor() const { return m_followedColor; }
    QColor GetHoverColor() const { return m_hoverColor; }
    // The colour the text is drawn in now.
    QColor CurrentTextColor() const;

    bool IsHovering() const { return m_hovering; }
    bool IsFollowed() const { return m_followed; }
    bool HasHandCursor() const { return m_hasHandCursor; }
    bool IsUnderlined() const { return font().underline(); }

    // Opens a target: a value above 32 on success, else one of the error codes of ShowLaunchError.
    static int Launch(const QString& target, int showCommand = SW_SHOWNORMAL);
    void ShowLaunchError(int code);
    // "Unable to open hyperlink:..." for a code.
    static QString LaunchErrorText(int code);

    // The desktop's default web browser as a command line ("firefox %u"); empty when none.
    static QString DefaultBrowserCommand();
    // The command line with everything from its first argument placeholder cut off.
    static QString CutArgumentPlaceholder(const QString& commandLine);
    // Tests give their own browser lookup.
    using BrowserLookup = std::function<QString()>;
    static void SetBrowserLookupForTests(BrowserLookup lookup);

    void FitToText();
    void LoadHandCursor();

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnTimer();
    void ApplyTooltip();

    QString m_target;
    QString m_hint;
    QColor m_linkColor{0, 0, 238};
    QColor m_followedColor{85, 26, 139};
    QColor m_hoverColor{255, 0, 0};
    bool m_hovering = false;
    bool m_followed = false;
    UnderlineMode m_underline = ulHover;
    bool m_fitToText = true;
    bool m_centerImage = false;
    bool m_hasHandCursor = false;
    bool m_handCursorLoaded = false;
    QFont m_standardFont;
    QFont m_underlinedFont;
    QTimer* m_timer = nullptr;
    bool m_attached = false;
    bool m_targetSetEarly = false;
};
