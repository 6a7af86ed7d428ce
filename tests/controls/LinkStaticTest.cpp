/*
 * Runs CLinkStatic in a real Qt window and checks its text, size, colours, underline and launch
 * results without starting a program. The fixture swaps the open, start and browser-lookup hooks
 * for lambdas that log what they receive and answer from fixture fields, so a test sets those
 * fields, then clicks or calls Launch, then reads the logs. The hooks are set through free and
 * static functions and outlast one fixture, so TearDown has to clear them. Hovering is driven by
 * moving the real cursor, which makes its parking place part of each link's setup. The error-text
 * and command-line tests at the end need neither window nor hooks.
 */
#include "controls/LinkStatic.h"
#include "platform/shell/Shell.h"
#include "tests/support/TestSupport.h"

#include <QCursor>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;

namespace {

// Each test decides what opening and starting programs do, and which browser the desktop has.
class LinkStaticTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The target is logged before the answer is given, so refused openings show up in opened
        // as well.
        shell::SetOpenHookForTests([this](const QString& target) {
            opened << target;
            return openSucceeds;
        });
        // Program and arguments go into one list, program first, so a test can compare a whole
        // command in a single check.
        shell::SetStartHookForTests([this](const QString& program, const QStringList& args) {
            started << (QStringList{program} + args);
            return startSucceeds;
        });
        // The field is read at each lookup, so a test may fill it in after SetUp. Left alone it is
        // empty, which stands for a desktop with no browser.
        CLinkStatic::SetBrowserLookupForTests([this] { return browser; });
    }
    void TearDown() override
    {
        // The lambdas hold this fixture's address. Without the reset, a launch in a later test
        // would call into a destroyed object.
        shell::SetOpenHookForTests({});
        shell::SetStartHookForTests({});
        CLinkStatic::SetBrowserLookupForTests({});
    }

    // A link in a shown window, with the mouse parked far away.
    CLinkStatic* ShowLink(const QString& text, const QString& target = QString())
    {
        // The link covers x 10 to 259 and y 10 to 49, and fitting can shrink it further. The
        // parking point (290, 90) is therefore inside the window but off the link.
        window.resize(300, 100);
        auto* link = new CLinkStatic(&window);
        link->setText(text);
        link->setGeometry(10, 10, 250, 40);
        // Without a target the setter is not called at all, so a test can look at a link that has
        // text alone.
        if (!target.isEmpty())
            link->SetTarget(target);
        window.show();
        link->show();
        // ASSERT macros need a function returning void. Here a failed wait is reported and the
        // test carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCursor::setPos(window.mapToGlobal(QPoint(290, 90)));
        return link;
    }

    void Hover(CLinkStatic* link)
    {
        // Cursor position and move event name the same point, so a check of either one agrees. (3,
        // 3) is near the corner and still hits a link that has shrunk to its text.
        QCursor::setPos(link->mapToGlobal(QPoint(3, 3)));
        QTest::mouseMove(link, QPoint(3, 3));
    }

    // Declared first and so destroyed last. Links that a test does not delete are its children and
    // go with it.
    QWidget window;
    // Both flags are read when a hook runs, so changing one halfway through a test affects the
    // next launch.
    bool openSucceeds = true;
    bool startSucceeds = true;
    QString browser;
    QStringList opened;
    QList<QStringList> started;
    MessageBoxes boxes;
};

} // namespace

TEST_F(LinkStaticTest, TextAndTargetStandInForEachOther)
{
    CLinkStatic* empty = ShowLink(QString(), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(empty->text(), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(empty->toolTip(), QStringLiteral("http://127.0.0.1:8080/"));

    // The other direction: no target was given, so Attach takes the text as the target. The link
    // is not shown, and fitting works all the same.
    auto* named = new CLinkStatic(&window);
    named->setText(QStringLiteral("访问网站"));
    named->Attach();
    EXPECT_EQ(named->GetTarget(), QStringLiteral("访问网站"));

    // The hint takes effect with the next target; fitting shrinks the control to its text.
    named->SetHint(QStringLiteral("打开主页"));
    // Attach has already put the target into the tool tip, and setting a hint alone does not
    // replace it.
    EXPECT_EQ(named->toolTip(), QStringLiteral("访问网站"));
    named->SetTarget(QStringLiteral("http://example.test/"));
    EXPECT_EQ(named->toolTip(), QStringLiteral("打开主页"));
    // The expected width is measured with the control's own font, so the check holds whichever
    // font is installed.
    EXPECT_EQ(named->width(), QFontMetrics(named->font()).size(0, named->text()).width());
}

TEST_F(LinkStaticTest, FittingKeepsTheTopUnlessTheTextIsCentredVertically)
{
    const struct
    {
        const char* what;
        bool centerImage;
        // Qt's own vertical centring does not move the control: the first case has it and still
        // keeps its top. What counts is the centerImage property.
        Qt::Alignment alignment;
    } cases[] = {
        {"a plain label", false, Qt::AlignLeft | Qt::AlignVCenter},
        {"a label aligned to the top", false, Qt::AlignLeft | Qt::AlignTop},
        {"the centre-image style", true, Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* link = new CLinkStatic(&window);
        link->setText(QStringLiteral("官方网站"));
        link->setAlignment(c.alignment);
        // Property, alignment and geometry have to be in place before Attach, since that call does
        // the fitting.
        link->setProperty("centerImage", c.centerImage);
        link->setGeometry(10, 10, 250, 60);
        link->Attach();
        const int h = QFontMetrics(link->font()).size(0, link->text()).height();
        EXPECT_EQ(link->height(), h);
        // With a text height of 16 the centred case lands at 10 + (60 - 16) / 2 = 32, while the
        // other two stay at 10.
        EXPECT_EQ(link->y(), c.centerImage ? 10 + (60 - h) / 2 : 10);
        EXPECT_EQ(link->x(), 10);
        delete link;
    }
}

TEST_F(LinkStaticTest, ColoursFollowHoverAndFollowedState)
{
    CLinkStatic* link = ShowLink(QStringLiteral("官方网站"), QStringLiteral("http://example.test/"));
    EXPECT_EQ(link->CurrentTextColor(), QColor(0, 0, 238));
    EXPECT_FALSE(link->IsUnderlined());
    EXPECT_TRUE(link->HasHandCursor());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    Hover(link);
    EXPECT_TRUE(link->IsHovering());
    EXPECT_EQ(link->CurrentTextColor(), QColor(255, 0, 0));
    EXPECT_TRUE(link->IsUnderlined());
    // The drawn text is in the hover colour.
    const QImage image = link->grab().toImage();
    // Smoothing blends the edges of the letters with the background, so one pixel of pure red is
    // enough, and the scan stops there.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = QColor(image.pixel(x, y)) == QColor(255, 0, 0);
    EXPECT_TRUE(red);

    // The pointer is still over the link after the click, yet the followed colour is expected
    // instead of the hover red.
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(opened, QStringList{"http://example.test/"});
    EXPECT_TRUE(link->IsFollowed());
    EXPECT_EQ(link->CurrentTextColor(), QColor(85, 26, 139));
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(LinkStaticTest, UnderlineLeavesWithTheMouseUnlessAlways)
{
    for (auto mode : {CLinkStatic::ulHover, CLinkStatic::ulAlways, CLinkStatic::ulNone}) {
        SCOPED_TRACE(mode);
        CLinkStatic* link = ShowLink(QStringLiteral("官方网站"), QStringLiteral("http://example.test/"));
        link->SetUnderlineMode(mode);
        // At rest only ulAlways underlines. Under the mouse ulHover joins it, and after leaving
        // ulHover drops out again.
        EXPECT_EQ(link->IsUnderlined(), mode == CLinkStatic::ulAlways);
        Hover(link);
        EXPECT_EQ(link->IsUnderlined(), mode != CLinkStatic::ulNone);

        QCursor::setPos(window.mapToGlobal(QPoint(290, 90)));
        // Running the event loop for a while lets the link notice that the cursor has gone. A
        // check made at once could still find it hovering.
        QTest::qWait(250);
        EXPECT_FALSE(link->IsHovering());
        EXPECT_EQ(link->IsUnderlined(), mode == CLinkStatic::ulAlways);
        EXPECT_EQ(link->CurrentTextColor(), QColor(0, 0, 238));
        // The next mode puts its link at the same place, so this one must not stay there beneath
        // or above it.
        delete link;
    }
}

TEST_F(LinkStaticTest, FailedOpenFallsBackToTheDefaultBrowser)
{
    openSucceeds = false;
    // The command is cut at the quoted placeholder, so --extra goes too and the target follows
    // --new-window.
    browser = QStringLiteral("/usr/bin/web-browser --new-window \"%u\" --extra");
    const QString target = QStringLiteral("http://example.test/a b?x=\"1\"&y=2");
    // Results above 32 mean success, as with ShellExecute.
    EXPECT_GT(CLinkStatic::Launch(target), 32);
    ASSERT_EQ(started.size(), 1);
    // The target is one argument whatever it holds.
    EXPECT_EQ(started[0], (QStringList{"/usr/bin/web-browser", "--new-window", target}));

    // Opening still fails here as well. A browser that was found but would not start gives 2,
    // whereas having no browser gives 31 for a web address.
    startSucceeds = false;
    EXPECT_EQ(CLinkStatic::Launch(target), 2);
}

TEST_F(LinkStaticTest, FailedClickBeepsAndReportsTheShellError)
{
    openSucceeds = false;
    // An existing empty folder separates the two file cases: a missing file in it gives 2, a
    // missing folder below it gives 3.
    QTemporaryDir dir;
    const struct
    {
        QString target;
        int code;
    } cases[] = {
        {QStringLiteral("http://example.test/"), 31},
        {QDir(dir.path()).filePath(QStringLiteral("missing.htm")), 2},
        {QDir(dir.path()).filePath(QStringLiteral("no/such/folder.htm")), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(CLinkStatic::Launch(c.target), c.code);
    }

    CLinkStatic* link = ShowLink(QStringLiteral("官方网站"), QStringLiteral("http://example.test/"));
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("Unable to open hyperlink:\n\nThere is no application "
                                                    "associated\nwith the given filename extension."));
    // The mask leaves the icon bits alone, so the buttons of the box do not matter to this check.
    EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("Tillwright"));
    EXPECT_FALSE(link->IsFollowed());
    EXPECT_EQ(link->CurrentTextColor(), QColor(0, 0, 238));
}

TEST(LinkStatic, ErrorTexts)
{
    const struct
    {
        int code;
        // Texts are compared exactly, including their line breaks and the space that ends the text
        // for 26. Codes without a text of their own, such as 1, -7 and 33, are quoted in the
        // fallback.
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {1, "Unknown Error (1) occurred."},
        {-7, "Unknown Error (-7) occurred."},
        {33, "Unknown Error (33) occurred."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLinkStatic::LaunchErrorText(c.code),
                  QStringLiteral("Unable to open hyperlink:\n\n") + QString::fromLatin1(c.text))
            << c.code;
}

TEST(LinkStatic, BrowserCommandLineLosesItsArgumentPlaceholder)
{
    const struct
    {
        const char* line;
        // A quoted placeholder wins over a bare one even when it comes later: browser %U "%u"
        // keeps its %U. The space before the cut stays, quotes around the program stay, and a line
        // without a placeholder comes back whole.
        const char* cut;
    } cases[] = {
        {"firefox %u", "firefox "},
        {"chromium --new-window \"%U\"", "chromium --new-window "},
        {"browser %U \"%u\"", "browser %U "},
        {"\"C:\\Browser\\iexplore.exe\" -nohome \"%1\" %1", "\"C:\\Browser\\iexplore.exe\" -nohome "},
        {"netscape %1", "netscape "},
        {"lynx", "lynx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLinkStatic::CutArgumentPlaceholder(QString::fromLatin1(c.line)), QString::fromLatin1(c.cut))
            << c.line;
}
