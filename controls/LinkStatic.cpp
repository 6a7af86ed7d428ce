/*
 * A label that opens its target on a left click and shows its state by colour and underline. The
 * first Polish event runs Attach, which settles the target, the two fonts and the size; until then
 * the setters only store their values. A mouse move starts the hover state, and a timer ends it
 * once the pointer has left. A press goes to Launch, which tries the default handler and then the
 * default browser's own command. Its result follows one rule: above 32 is success, anything else
 * is an error code that becomes a message.
 */
#include "controls/LinkStatic.h"

#include "platform/shell/Shell.h"
#include "platform/window/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

// Shell error codes the launch reports, as ShowLaunchError names them.
constexpr int ErrorFileNotFound = 2;
constexpr int ErrorPathNotFound = 3;
constexpr int ErrorNoAssociation = 31;
// mousePressEvent tests only for a result above 32, so this value must stay above that limit.
constexpr int LaunchSucceeded = 42;

// Empty until a test sets it, and then DefaultBrowserCommand asks the system. The local static is
// built on first use.
CLinkStatic::BrowserLookup& TheBrowserLookup()
{
    static CLinkStatic::BrowserLookup lookup;
    return lookup;
}

// What a failed open means: a local file or folder that is not there, or no handler for it.
int OpenFailureCode(const QString& target)
{
    // A target without a scheme is taken as a path below the current directory, while one with a
    // web scheme is not local and ends as code 31.
    const QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (url.isLocalFile()) {
        // A missing file in an existing folder gives 2, and with the folder missing as well it
        // gives 3. A file that exists falls through to 31: it is there, but nothing opened it.
        const QFileInfo info(url.toLocalFile());
        if (!info.exists())
            return info.dir().exists() ? ErrorFileNotFound : ErrorPathNotFound;
    }
    return ErrorNoAssociation;
}

// Splits a desktop-entry command line into words, honouring double quotes and backslashes.
QStringList SplitCommandLine(const QString& line)
{
    // The line "/opt/my app/run" --new "" gives three words: /opt/my app/run, --new and an empty
    // one. inWord is kept apart from the text of word so that an empty quoted argument still
    // counts.
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // A backslash takes the next character literally only inside quotes; outside them it
            // is an ordinary character.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == QLatin1Char('"')) {
                // A closing quote does not end the word: a"b c"d is the single word ab cd.
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            // A run of several spaces adds no empty words.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it; an unclosed quote also ends here.
    if (inWord)
        words << word;
    return words;
}

// Returns an empty string when the entry is not found, cannot be read or has no Exec line in its
// main group.
QString ExecOfDesktopFile(const QString& desktopId)
{
    const QString path =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId, QStandardPaths::LocateFile);
    if (path.isEmpty())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Other groups, such as those for desktop actions, can have Exec lines of their own, so
        // only the one under [Desktop Entry] is taken.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
            return line.mid(5);
        }
    }
    return QString();
}

} // namespace

CLinkStatic::CLinkStatic(QWidget* parent) : QLabel(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &CLinkStatic::OnTimer);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

CLinkStatic::~CLinkStatic()
{
    m_timer->stop();
}

void CLinkStatic::Attach()
{
    if (m_attached)
        return;
    m_attached = true;
    // Text and target stand in for each other: an empty target takes the text, then an empty text
    // takes the target.
    if (m_target.isEmpty())
        m_target = text();
    if (text().isEmpty())
        setText(m_target);

    QFont base = font();
    if (base.family().isEmpty())
        base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Both fonts are made from the same base, so they differ in the underline alone. They must
    // exist before FitToText, which measures with the underlined one.
    m_standardFont = base;
    m_standardFont.setUnderline(false);
    m_underlinedFont = base;
    m_underlinedFont.setUnderline(true);
    setFont(m_underline == ulAlways ? m_underlinedFont : m_standardFont);

    FitToText();
    LoadHandCursor();
    setToolTip(m_target);
    // A target given before the control was ready takes effect now, as it would have then.
    if (m_targetSetEarly)
        SetTarget(m_target);
}

// A hint that is not empty takes the place of the target in the tooltip.
void CLinkStatic::ApplyTooltip()
{
    setToolTip(m_hint.isEmpty() ? m_target : m_hint);
}

void CLinkStatic::SetHint(const QString& hint)
{
    m_hint = hint;
}

// Changes what is opened, not the text shown. Before Attach the target is only stored and flagged,
// and Attach calls this again to apply it.
void CLinkStatic::SetTarget(const QString& target)
{
    m_target = target;
    if (!m_attached) {
        m_targetSetEarly = true;
        return;
    }
    m_targetSetEarly = false;
    FitToText();
    ApplyTooltip();
}

void CLinkStatic::SetUnderlineMode(UnderlineMode mode)
{
    // Before Attach the two fonts are not set up, so only the mode is stored and Attach picks the
    // font from it.
    if (mode != m_underline && m_attached) {
        setFont(mode == ulAlways ? m_underlinedFont : m_standardFont);
        update();
    }
    m_underline = mode;
}

// Hovering comes before the followed state, so a visited link still lights up under the pointer.
QColor CLinkStatic::CurrentTextColor() const
{
    if (m_hovering)
        return m_hoverColor;
    return m_followed ? m_followedColor : m_linkColor;
}

void CLinkStatic::FitToText()
{
    if (!m_fitToText || !m_attached)
        return;
    QRect w = geometry();
    const QRect c = contentsRect();
    // Measured with the underlined font whatever the current one is, so the size does not depend
    // on hovering.
    const QSize textSize = QFontMetrics(m_underlinedFont).size(0, text());
    // The difference between widget and contents is the frame. With a widget 120 x 40, contents
    // 116 x 36 and text 60 x 16, tw is 64 and th is 20.
    const int tw = textSize.width() + (w.width() - c.width());
    const int th = textSize.height() + (w.height() - c.height());

    // A label centres vertically by default; only the centre-image style keeps the text centred.
    const Qt::Alignment align = alignment();
    if (m_centerImage) {
        // With height 40 and th 20, d is 10 and is taken off both top and bottom, so the middle
        // stays in place. A text larger than the control makes d negative, and the rectangle
        // grows.
        const int d = (w.height() - th) / 2;
        w.adjust(0, d, 0, -d);
    } else {
        w.setHeight(th);
    }
    if (align & Qt::AlignHCenter) {
        const int d = (w.width() - tw) / 2;
        w.adjust(d, 0, -d, 0);
    } else if (align & Qt::AlignRight) {
        // QRect::right() is left + width - 1, hence the + 1: with left 10, width 120 and tw 64,
        // the new left is 66 and the right edge stays at 129.
        w.setLeft(w.right() + 1 - tw);
    } else {
        w.setWidth(tw);
    }
    // Inside a layout the layout places the control; the size still follows the text.
    QWidget* parent = parentWidget();
    if (parent && parent->layout() && parent->layout()->indexOf(this) >= 0)
        setFixedSize(w.size());
    else
        setGeometry(w);
}

void CLinkStatic::LoadHandCursor()
{
    if (m_handCursorLoaded)
        return;
    m_handCursorLoaded = true;
    setCursor(Qt::PointingHandCursor);
    m_hasHandCursor = true;
}

// Launch itself returns only 2, 3 and 31 as failures. A code without a case is shown by its
// number, as in "Unknown Error (7) occurred."
QString CLinkStatic::LaunchErrorText(int code)
{
    QString reason;
    switch (code) {
    case 0:
        reason = QStringLiteral("The operating system is out\nof memory or resources.");
        break;
    case 2:
        reason = QStringLiteral("The specified file was not found.");
        break;
    case 3:
        reason = QStringLiteral("The specified path was not found.");
        break;
    case 5:
        reason = QStringLiteral("The operating system denied\naccess to the specified file.");
        break;
    case 8:
        reason = QStringLiteral("There was not enough memory to complete the operation.");
        break;
    case 11:
        reason = QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
        break;
    case 26:
        reason = QStringLiteral("A sharing violation occurred. ");
        break;
    case 27:
        reason = QStringLiteral("The filename association is\nincomplete or invalid.");
        break;
    case 28:
        reason = QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
        break;
    case 29:
        reason = QStringLiteral("The DDE transaction failed.");
        break;
    case 30:
        reason = QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\n"
                                "were being processed.");
        break;
    case 31:
        reason = QStringLiteral("There is no application associated\nwith the given filename extension.");
        break;
    case 32:
        reason = QStringLiteral("The specified dynamic-link library was not found.");
        break;
    default:
        reason = QStringLiteral("Unknown Error (%1) occurred.").arg(code);
        break;
    }
    return QStringLiteral("Unable to open hyperlink:\n\n") + reason;
}

void CLinkStatic::ShowLaunchError(int code)
{
    ShowMessageBox(this, LaunchErrorText(code), QString(), MB_OK | MB_ICONEXCLAMATION);
}

void CLinkStatic::SetBrowserLookupForTests(BrowserLookup lookup)
{
    TheBrowserLookup() = std::move(lookup);
}

QString CLinkStatic::DefaultBrowserCommand()
{
    // A lookup that has been set replaces the whole system query, even when it returns an empty
    // command.
    if (TheBrowserLookup())
        return TheBrowserLookup()();
    QProcess query;
    query.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    // This blocks the caller for up to 3 seconds; a missing xdg-settings or a failed query gives
    // an empty command.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return QString();
    }
    const QString desktopId = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')))
        return QString();
    return ExecOfDesktopFile(desktopId);
}

QString CLinkStatic::CutArgumentPlaceholder(const QString& commandLine)
{
    // Desktop entries name the argument %u, %U, %f or %F; the quoted form goes with its quotes.
    static const QStringList codes = {QStringLiteral("%u"), QStringLiteral("%U"), QStringLiteral("%f"),
                                      QStringLiteral("%F"), QStringLiteral("%1")};
    // The earliest placeholder decides, and everything from it to the end of the line is dropped.
    qsizetype cut = -1;
    for (const QString& code : codes) {
        const qsizetype quoted = commandLine.indexOf(QLatin1Char('"') + code + QLatin1Char('"'));
        if (quoted >= 0 && (cut < 0 || quoted < cut))
            cut = quoted;
    }
    // Bare codes count only when no quoted one was found; cutting at the bare code inside "%u"
    // would leave its opening quote behind.
    if (cut < 0) {
        for (const QString& code : codes) {
            const qsizetype bare = commandLine.indexOf(code);
            if (bare >= 0 && (cut < 0 || bare < cut))
                cut = bare;
        }
    }
    return cut < 0 ? commandLine : commandLine.left(cut);
}

int CLinkStatic::Launch(const QString& target, int)
{
    if (shell::OpenWithDefaultHandler(target))
        return LaunchSucceeded;
    // Worked out before the browser is tried, so this code is what the user sees if no browser
    // command can be had.
    const int shellResult = OpenFailureCode(target);

    const QString command = DefaultBrowserCommand();
    if (command.isEmpty())
        return shellResult;
    // For example, browser --name %c %u is cut before %u, loses %c below, and runs as browser with
    // --name and the target.
    QStringList words = SplitCommandLine(CutArgumentPlaceholder(command));
    // Other field codes of the entry (%i, %c, %k) stand for nothing here.
    words.removeIf([](const QString& w) { return w.size() == 2 && w.startsWith(QLatin1Char('%')); });
    if (words.isEmpty())
        return shellResult;
    const QString program = words.takeFirst();
    // The target is one argument of its own: nothing in it can add options or commands.
    words << target;
    return shell::StartProgram(program, words) ? LaunchSucceeded : ErrorFileNotFound;
}

// Draws everything itself instead of calling QLabel, so the colour comes from CurrentTextColor and
// the text stays on one line.
void CLinkStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(CurrentTextColor());
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}

void CLinkStatic::mouseMoveEvent(QMouseEvent* event)
{
    // Only the first move after entering changes anything; later moves find m_hovering set.
    if (!m_hovering) {
        m_hovering = true;
        if (m_underline == ulHover)
            setFont(m_underlinedFont);
        update();
        m_timer->start();
    }
    QLabel::mouseMoveEvent(event);
}

void CLinkStatic::OnTimer()
{
    // Move events stop once the pointer is outside, so its position is polled every 100 ms while
    // hovering.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    if (rect().contains(pos))
        return;
    m_hovering = false;
    m_timer->stop();
    if (m_underline != ulAlways)
        setFont(m_standardFont);
    update();
}

void CLinkStatic::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared before the launch, so that the repaint after a success shows the followed colour and
    // not the hover colour.
    m_hovering = false;
    // Sent before the launch: a directly connected slot may still call SetTarget, and the new
    // target is the one opened.
    emit Clicked();
    const int result = Launch(m_target, SW_SHOWNORMAL);
    if (result > 32) {
        m_followed = true;
        update();
    } else {
        QApplication::beep();
        ShowLaunchError(result);
    }
}

bool CLinkStatic::event(QEvent* event)
{
    // Qt sends Polish before the widget is first shown, by which time its owner has usually set
    // the text and target.
    if (event->type() == QEvent::Polish && !m_attached)
        Attach();
    return QLabel::event(event);
}
