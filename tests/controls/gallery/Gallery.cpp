// Puts every control of the program into a window in each of its looks and saves PNG files, so
// the drawing can be checked by eye:  controls_gallery <output folder>

#include "controls/AutoComboBox.h"
#include "controls/LinkStatic.h"
#include "controls/SkinButton.h"
#include "controls/SkinHeaderCtrl.h"
#include "controls/SkinTabCtrl.h"
#include "controls/SortListCtrl.h"
#include "platform/shell/Shell.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Builds one window for each family of controls, forces its widgets into their looks with made-up
// events, and writes what they paint as PNG files. main creates the QApplication and the output
// folder, then runs the five scene functions one after another. Each scene puts its window on the
// stack, shows it, changes states and hands it to Save, which settles pending events before
// grabbing. The scenes share only this folder, so it must be set before the first Save.
QString g_folder;

// Handling a show, layout or activation can post further events, so the queue is run several
// times. It does not wait: a timer that is not yet due stays unfired.
void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// grab() renders the widget itself instead of reading the screen, so it works without a display. A
// scale above 1 enlarges whole pixels with no smoothing: an 84 by 24 button at 4 becomes 336 by 96
// with hard edges.
void Save(QWidget& w, const QString& name, int scale = 1)
{
    Settle();
    QPixmap shot = w.grab();
    if (scale > 1)
        shot = shot.scaled(shot.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The suffix in the name also chooses the file format.
    const QString path = QDir(g_folder).filePath(name);
    if (!shot.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

void Enter(QWidget* w)
{
    QEnterEvent e(QPointF(4, 4), QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(w, &e);
}

// No release follows, so a button is still held down when the picture is taken.
void PressLeft(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The key code is 0 because a Chinese character has no Qt key; the event's text carries it. Each
// QChar gets its own press and release.
void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void Buttons()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("按钮"));
    auto* grid = new QGridLayout(&window);
    const QStringList looks = {QStringLiteral("静止"), QStringLiteral("悬停"), QStringLiteral("焦点"),
                               QStringLiteral("按下"), QStringLiteral("禁用")};
    QList<CSkinButton*> buttons;
    for (int i = 0; i < looks.size(); ++i) {
        grid->addWidget(new QLabel(looks[i]), 0, i, Qt::AlignHCenter);
        auto* b = new CSkinButton(i == 4 ? QStringLiteral("删除(&D)") : QStringLiteral("确定(&O)"));
        b->setFixedSize(84, 24);
        // Only the third button can take focus. Otherwise activating the window could focus the
        // first one, and the press on the fourth could take focus from the third.
        b->setFocusPolicy(i == 2 ? Qt::StrongFocus : Qt::NoFocus);
        grid->addWidget(b, 1, i);
        buttons << b;
    }
    window.show();
    // A widget has keyboard focus only in the active window, so activation is settled before
    // setFocus.
    window.activateWindow();
    Settle();
    Enter(buttons[1]);
    buttons[2]->setFocus();
    PressLeft(buttons[3]);
    buttons[4]->setEnabled(false);
    Save(window, QStringLiteral("buttons.png"));
    Save(window, QStringLiteral("buttons_x4.png"), 4);
}

// Returns a filled list owned by its parent. The columns add up to 430 of the 440 pixels, and four
// rows of 22 take 88 of the 140, leaving room for the header and frame.
CSortListCtrl* MakeList(QWidget* parent)
{
    auto* list = new CSortListCtrl(parent);
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP);
    list->InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 50);
    list->InsertColumn(1, QStringLiteral("单号"), LVCFMT_LEFT, 110);
    list->InsertColumn(2, QStringLiteral("品名"), LVCFMT_LEFT, 80);
    list->InsertColumn(3, QStringLiteral("数量"), LVCFMT_RIGHT, 70);
    list->InsertColumn(4, QStringLiteral("日期"), LVCFMT_CENTER, 120);
    // These values tell number and date order from text order: as text, 100 comes before 9.5 and
    // 3月10日 before 3月9日.
    const char* rows[][5] = {
        {"1", "20240309001", "可乐", "12.5", "2024年3月9日"},
        {"2", "20240309002", "雪碧", "9.5", "2024年3月10日"},
        {"3", "20240310001", "矿泉水", "100", "2023年12月1日"},
        {"4", "20240310002", "可口", "3", "2024年1月20日"},
    };
    for (int i = 0; i < 4; ++i) {
        list->InsertItem(i, QString::fromUtf8(rows[i][0]));
        // Keeps the row's original index with it, whatever its place after sorting.
        list->SetItemData(i, static_cast<quintptr>(i));
        for (int c = 1; c < 5; ++c)
            list->SetItemText(i, c, QString::fromUtf8(rows[i][c]));
    }
    list->SetRowHeight(22);
    list->setFixedSize(440, 140);
    return list;
}

void Header()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("按“数量”升序（向上箭头）")));
    CSortListCtrl* up = MakeList(&window);
    layout->addWidget(up);
    layout->addWidget(new QLabel(QStringLiteral("按“日期”降序（向下箭头），已选第二行")));
    CSortListCtrl* down = MakeList(&window);
    layout->addWidget(down);
    window.show();
    Settle();
    up->SortColumn(3);
    // The first call sorts this column upwards and the second, on the same column, turns it round.
    down->SortColumn(4);
    down->SortColumn(4);
    // Selects by position, so it must follow the sorting to mark the row shown second.
    down->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    down->setFocus();
    Save(window, QStringLiteral("header.png"));
    Save(*up->GetHeaderCtrl(), QStringLiteral("header_up_x4.png"), 4);
    Save(*down->GetHeaderCtrl(), QStringLiteral("header_down_x4.png"), 4);
}

void Tabs()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tabs = new CSkinTabCtrl(&window);
    tabs->setFixedSize(420, 200);
    layout->addWidget(tabs);

    auto* info = new QWidget;
    auto* form = new QFormLayout(info);
    form->addRow(QStringLiteral("店名："), new QLineEdit(QStringLiteral("便利店")));
    form->addRow(QStringLiteral("地址："), new QLineEdit(QStringLiteral("人民路 8 号")));
    // The empty label keeps the button in the field column, under the edits.
    form->addRow(QString(), new CSkinButton(QStringLiteral("保存(&S)")));
    auto* products = new QLabel(QStringLiteral("商品页"));
    auto* users = new QLabel(QStringLiteral("用户页"));
    tabs->AddPage(QStringLiteral("打印信息"), info);
    tabs->AddPage(QStringLiteral("商品"), products);
    tabs->AddPage(QStringLiteral("用户"), users);
    tabs->CreatePages();
    window.show();
    Save(window, QStringLiteral("tabs.png"));
}

void Combo()
{
    QWidget window;
    auto* form = new QFormLayout(&window);
    auto* product = new CAutoComboBox(&window);
    product->addItems({QStringLiteral("可乐"), QStringLiteral("可口"), QStringLiteral("雪碧")});
    // Leaves the edit field empty, so the typed character is not added to a first item's text.
    product->setCurrentIndex(-1);
    product->setMinimumWidth(160);
    form->addRow(QStringLiteral("品名（键入“可”）："), product);
    window.show();
    window.activateWindow();
    product->setFocus();
    Settle();
    // Two of the three items start with this character, so there are both matches and an item that
    // does not match.
    TypeText(product, QStringLiteral("可"));
    Save(window, QStringLiteral("combo.png"));
    Save(window, QStringLiteral("combo_x2.png"), 2);
}

void Links()
{
    // Stands in for opening a target, so pressing the link starts no browser. It holds for the
    // whole program and is therefore taken out at the end.
    shell::SetOpenHookForTests([](const QString&) { return true; });
    QWidget window;
    window.resize(320, 110);
    const QStringList looks = {QStringLiteral("未访问："), QStringLiteral("悬停："), QStringLiteral("已访问：")};
    QList<CLinkStatic*> links;
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(looks[i], &window);
        // Rows are 32 pixels apart, with tops at 10, 42 and 74; the last ends at 98, inside the
        // window's 110.
        label->setGeometry(10, 10 + 32 * i, 70, 24);
        auto* link = new CLinkStatic(&window);
        link->setText(QStringLiteral("访问我们的网站"));
        link->setGeometry(90, 10 + 32 * i, 200, 24);
        link->SetTarget(QStringLiteral("http://127.0.0.1:8080/"));
        links << link;
    }
    window.show();
    Settle();
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), links[1]->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(links[1], &move);
    PressLeft(links[2]);
    Save(window, QStringLiteral("link.png"));
    Save(window, QStringLiteral("link_x2.png"), 2);
    shell::SetOpenHookForTests({});
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. A
    // value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication, which removes Qt's own options from argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also makes missing parents and succeeds when the folder already exists.
    if (!QDir().mkpath(g_folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    Buttons();
    Header();
    Tabs();
    Combo();
    Links();
    return 0;
}
