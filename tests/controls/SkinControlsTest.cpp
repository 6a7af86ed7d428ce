/*
 * Checks the skinned button, list header and tab control, mostly by painting them into images and
 * comparing single pixels with exact colours. The images start out filled with a marker colour, so
 * a pixel that was not painted can be told from one painted in the background colour. Button hover
 * comes from enter and leave events sent by hand, while focus needs a window that is really
 * active. The header is tested through a CSortListCtrl, because sorting is what sets its arrow.
 * For the tab control, pages are added first and CreatePages then sets them up, after which clicks
 * and keys are tried on its tab bar.
 */
#include "controls/SkinButton.h"
#include "controls/SkinHeaderCtrl.h"
#include "controls/SkinTabCtrl.h"
#include "controls/SortListCtrl.h"
#include "platform/window/Dialog.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Differs from the colours the tests expect to be painted, so finding it means that nothing was
// drawn there.
const QRgb Marker = qRgb(1, 2, 3);

QImage Render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Marker);
    // The window background flag is left out. With it Qt would fill the whole widget first and
    // cover the marker in the corners.
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage Gradient(CSkinButton& button, const QRect& face)
{
    // QRect::right() and bottom() are the last pixels inside. For the face (2, 2, 76, 20) they are
    // 77 and 21, giving an 80 by 24 image with two spare columns and rows that reveal painting
    // beyond the face.
    QImage image(face.right() + 3, face.bottom() + 3, QImage::Format_RGB32);
    image.fill(Marker);
    QPainter painter(&image);
    button.DrawBackground(painter, face);
    return image;
}

// Sending the event directly sets the hover state without moving the real mouse.
void Enter(QWidget& w)
{
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&w, &e);
}

void Leave(QWidget& w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&w, &e);
}

} // namespace

TEST(SkinButton, GradientRowsOfATwentyPixelFace)
{
    const struct
    {
        const char* name;
        bool hover;
        bool pressed;
        // The ends are colours 0 and 63. Colour 63 has 255 - 31 = 224 in red and green, and in
        // blue 255 - 12 = 243 at rest or 255 - 63 = 192 on hover. Pressing swaps top and bottom.
        QRgb top;
        QRgb bottom;
        // Rows are counted from the image's top. The face starts at 2, so row 7 is five rows into
        // it and row 12 is ten.
        QRgb row7;
        QRgb row12;
    } cases[] = {
        // Row 7 is colour 5 * 63 / 20 = 15, upside down 15 * 63 / 20 = 47; row 12 is colour
        // 10 * 63 / 20 = 31 either way up. Colour i: red and green 255 - i / 2, blue 255 - i / 5 (hover 255 - i).
        {"rest", false, false, qRgb(255, 255, 255), qRgb(224, 224, 243), qRgb(248, 248, 252), qRgb(240, 240, 249)},
        {"hover", true, false, qRgb(255, 255, 255), qRgb(224, 224, 192), qRgb(248, 248, 240), qRgb(240, 240, 224)},
        {"pressed", false, true, qRgb(224, 224, 243), qRgb(255, 255, 255), qRgb(232, 232, 246), qRgb(240, 240, 249)},
        {"hover pressed", true, true, qRgb(224, 224, 192), qRgb(255, 255, 255), qRgb(232, 232, 208),
         qRgb(240, 240, 224)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A real cursor resting where the button appears would make it hover in the cases that
        // must not.
        QCursor::setPos(2000, 2000);
        CSkinButton button(QStringLiteral("确定"));
        button.resize(80, 24);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        if (c.hover)
            Enter(button);
        if (c.pressed)
            QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 12));
        // The state is settled before any pixel is read. In the pressed case this also shows that
        // a press alone does not count as hovering.
        ASSERT_EQ(button.IsHovering(), c.hover);
        ASSERT_EQ(button.IsPressed(), c.pressed);

        const QRect face(2, 2, 76, 20);
        const QImage image = Gradient(button, face);
        EXPECT_EQ(image.pixel(40, 2), c.top);
        // Rows run from the face's top to one past its last row, which gets colour 63 (or 0).
        EXPECT_EQ(image.pixel(40, 22), c.bottom);
        // Columns 2 and 77 are the first and last of the face and must be filled. Column 78 and
        // row 23 must still hold the marker.
        EXPECT_EQ(image.pixel(2, 22), c.bottom);
        EXPECT_EQ(image.pixel(77, 22), c.bottom);
        EXPECT_EQ(image.pixel(78, 12), Marker);
        EXPECT_EQ(image.pixel(40, 23), Marker);
        EXPECT_EQ(image.pixel(40, 7), c.row7);
        EXPECT_EQ(image.pixel(40, 12), c.row12);
        // Balances the press, so the button is not destroyed while it is held down.
        if (c.pressed)
            QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(40, 12));
    }
}

TEST(SkinButton, WholeButtonAtRestShowsOutlineAndGradientOnly)
{
    CSkinButton button(QStringLiteral("删除(&D)"));
    button.resize(80, 24);
    // The button is not shown, so neither hover nor focus can add a frame to what is drawn.
    const QImage image = Render(button);
    EXPECT_EQ(image.pixel(40, 0), qRgb(50, 100, 160)); // outline
    EXPECT_EQ(image.pixel(0, 12), qRgb(50, 100, 160));
    EXPECT_EQ(image.pixel(40, 23), qRgb(50, 100, 160));
    EXPECT_EQ(image.pixel(40, 1), qRgb(255, 255, 255)); // inside the outline, before the face
    EXPECT_EQ(image.pixel(3, 2), qRgb(255, 255, 255));  // top row of the face
    EXPECT_EQ(image.pixel(3, 22), qRgb(224, 224, 243)); // colour 63
    EXPECT_EQ(image.pixel(0, 0), Marker);               // rounded corner left alone
}

TEST(SkinButton, HoverFrameComesBackAfterLeavingAndFocusShowsBlue)
{
    QWidget window;
    auto* button = new CSkinButton(QStringLiteral("确定"), &window);
    button->setGeometry(10, 10, 80, 24);
    // Gives the focus somewhere else to rest. If the first button held it, its rest colour would
    // be the focus blue.
    auto* other = new CSkinButton(QStringLiteral("取消"), &window);
    other->setGeometry(10, 40, 80, 24);
    window.show();
    window.activateWindow();
    // A widget in an inactive window does not report having the focus, so the later checks depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();

    const QRgb orange = qRgb(250, 196, 88); // hover pen A on the face's left edge
    const QRgb blue = qRgb(153, 198, 252);  // focus pen A
    auto leftEdge = [&] { return Render(*button).pixel(3, 12); };
    const QRgb rest = leftEdge();
    EXPECT_NE(rest, orange);

    // The second pass shows that leaving resets the hover state fully enough for the frame to
    // return.
    for (int pass = 0; pass < 2; ++pass) {
        Enter(*button);
        EXPECT_EQ(leftEdge(), orange) << pass;
        Leave(*button);
        EXPECT_EQ(leftEdge(), rest) << pass;
    }

    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(leftEdge(), blue);
    // The mouse wins over the focus: orange frame, hover gradient, no focus rectangle.
    Enter(*button);
    EXPECT_EQ(leftEdge(), orange);
}

TEST(SkinButton, DisabledButtonDrawsGreyTextOnTheGradient)
{
    // The margins keep the outline out of the search. Its grey value is 92, which would satisfy
    // the "below 200" check even with no text drawn. The gradient itself goes no lower than 226 at
    // rest.
    auto darkest = [](const QImage& image) {
        int best = 255;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 10; x < image.width() - 10; ++x)
                best = std::min(best, qGray(image.pixel(x, y)));
        return best;
    };
    CSkinButton button(QStringLiteral("确定(&O)"));
    button.resize(100, 30);
    const QImage enabled = Render(button);
    button.setEnabled(false);
    const QImage disabled = Render(button);

    EXPECT_LT(darkest(enabled), 60);
    // Disabled text may be no darker than the palette's Dark colour, with 8 levels of tolerance.
    EXPECT_GE(darkest(disabled), qGray(button.palette().color(QPalette::Active, QPalette::Dark).rgb()) - 8);
    EXPECT_LT(darkest(disabled), 200); // the text is still there
    EXPECT_EQ(disabled.pixel(4, 2), qRgb(255, 255, 255));
    // Close to the lower edge and left of the text, both states must show the same gradient.
    EXPECT_EQ(disabled.pixel(4, 27), enabled.pixel(4, 27));
}

TEST(SkinHeaderCtrl, ArrowPointsUpThenDownAndLeavesTheOldColumn)
{
    CSortListCtrl list;
    list.InsertColumn(0, QStringLiteral("单号"), LVCFMT_LEFT, 100);
    list.InsertColumn(1, QStringLiteral("数量"), LVCFMT_LEFT, 100);
    list.resize(240, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    CSkinHeaderCtrl* header = list.GetHeaderCtrl();
    const int h = header->height();
    const int offset = h / 4;
    const QRgb light = header->palette().color(QPalette::Light).rgb();
    const QRgb dark = header->palette().color(QPalette::Dark).rgb();
    const QRgb face = header->palette().color(QPalette::Button).rgb();
    // If the two colours were equal, a missing arrow would look the same as an up arrow.
    ASSERT_NE(light, face);

    // The apex of the up arrow is light at (R - 2·offset, offset); the down arrow's top edge is dark there.
    auto apex = [&](int column) {
        const QImage image = Render(*header);
        // This is one past the section's last pixel. Column 1 ends at 200, so a header 24 high has
        // offset 6 and is sampled at (188, 6).
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        return image.pixel(right - 2 * offset, offset);
    };
    // The first sort of a column points up and the second down. Moving to another column starts
    // with up again and must wipe the old arrow.
    list.SortColumn(1);
    EXPECT_EQ(apex(1), light);
    EXPECT_EQ(apex(0), face);
    list.SortColumn(1);
    EXPECT_EQ(apex(1), dark);
    list.SortColumn(0);
    EXPECT_EQ(apex(0), light);
    EXPECT_EQ(apex(1), face);
}

namespace {

// Counts how often the page is initialised and still lets the base class do its work.
class CountingPage : public CDialog
{
public:
    int initialised = 0;

protected:
    bool OnInitDialog() override
    {
        ++initialised;
        return CDialog::OnInitDialog();
    }
};

} // namespace

TEST(SkinTabCtrl, SixteenPagesAtMost)
{
    CSkinTabCtrl tabs;
    QWidget pages[17];
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(tabs.AddPage(QStringLiteral("页%1").arg(i), &pages[i]));
    // The refused page must leave no trace: the count stays at 16, no tab is made and the widget
    // gets no parent.
    EXPECT_FALSE(tabs.AddPage(QStringLiteral("多余"), &pages[16]));
    EXPECT_EQ(tabs.GetPageCount(), 16);
    tabs.CreatePages();
    EXPECT_EQ(tabs.TabBar()->count(), 16);
    EXPECT_EQ(pages[16].parentWidget(), nullptr);
    // A Qt parent deletes its children, but these are elements of a local array, so they are
    // detached while both sides are still alive.
    for (int i = 0; i < 16; ++i)
        pages[i].setParent(nullptr);
}

TEST(SkinTabCtrl, MouseClickSwitchesPagesKeyboardMovesOnlyTheHighlight)
{
    QWidget window;
    auto* tabs = new CSkinTabCtrl(&window);
    tabs->setGeometry(5, 5, 400, 300);
    auto* first = new CountingPage;
    auto* second = new QLabel(QStringLiteral("第二页"));
    auto* third = new QLabel(QStringLiteral("第三页"));
    tabs->AddPage(QStringLiteral("打印信息"), first, 1001);
    tabs->AddPage(QStringLiteral("商品"), second);
    tabs->AddPage(QStringLiteral("用户"), third);
    tabs->CreatePages();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // CreatePages initialises the page, and showing the window afterwards must not do it again.
    EXPECT_EQ(first->initialised, 1);
    EXPECT_EQ(first->parentWidget(), tabs);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(third->isVisible());

    // Every page sits under the tabs: x = T.left, y = T.bottom + 1, to 2 and 3 pixels short of C.
    QRect t = tabs->TabBar()->tabRect(0).translated(tabs->TabBar()->pos());
    // QRect::bottom() is one less than T.bottom. For a tab at (0, 0) that is 24 high, bottom() is
    // 23, so the page starts at y 25 and is 398 wide and 273 high.
    const QRect expected(t.left(), t.bottom() + 2, 400 - t.left() - 2, 300 - (t.bottom() + 1) - 3);
    EXPECT_EQ(first->geometry(), expected);
    // Hidden pages are placed as well, so switching only has to show them.
    EXPECT_EQ(third->geometry(), expected);

    QTest::mouseClick(tabs->TabBar(), Qt::LeftButton, Qt::NoModifier, tabs->TabBar()->tabRect(2).center());
    EXPECT_EQ(tabs->GetShownPage(), 2);
    EXPECT_TRUE(third->isVisible());
    EXPECT_FALSE(first->isVisible());

    tabs->TabBar()->setFocus();
    QTest::keyClick(tabs->TabBar(), Qt::Key_Left);
    // The two getters part here: GetCurSel follows the highlight, GetShownPage the visible page.
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(tabs->GetShownPage(), 2);
    EXPECT_TRUE(third->isVisible());
    EXPECT_FALSE(second->isVisible());

    // Clicking the highlighted tab then shows its page.
    QTest::mouseClick(tabs->TabBar(), Qt::LeftButton, Qt::NoModifier, tabs->TabBar()->tabRect(1).center());
    // The tab was already current, so QTabBar reports no change of tab. The click itself has to
    // switch the page.
    EXPECT_EQ(tabs->GetShownPage(), 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(third->isVisible());
}
