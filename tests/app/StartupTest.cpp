/*
 * Runs the program's start-up in a test folder and checks what it leaves in the settings, the
 * message boxes and the files. RecordingApp replaces the sale window and the login dialog by notes
 * in a list, and its callback lets a test act while start-up is still inside that window. Some
 * tests call single steps directly, namely the reading of the logo's size and the check of the
 * records database. Those about the records database first forget the registered data sources, so
 * that what they find was registered by the step under test.
 */
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// Start-up with the two windows replaced by recorders.
class RecordingApp : public CReceiptApp
{
public:
    // The windows in the order they were opened; a login entry carries the user name it was
    // offered, which may be empty.
    QStringList runs;
    // Called from inside the replaced window, while InitInstance has not yet returned, so whatever
    // start-up holds or installs is still in force. May be left unset.
    std::function<void()> whileRunning;

protected:
    void RunSaleWindow() override
    {
        runs << QStringLiteral("sale");
        if (whileRunning)
            whileRunning();
    }
    void RunLoginDialog(const QString& userName) override
    {
        runs << QStringLiteral("login:") + userName;
        if (whileRunning)
            whileRunning();
    }
};

} // namespace

TEST(Startup, FreshFolderShowsTheLoginForTheLastUser)
{
    TestFolder folder;
    // One version.txt lies in the start folder and one in the program folder. Both are created
    // empty and closed here, and start-up must remove both.
    QFile version(QDir(folder.StartFolder()).filePath(QStringLiteral("version.txt")));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.close();
    QFile checked(QDir(folder.Path()).filePath(QStringLiteral("version.txt")));
    ASSERT_TRUE(checked.open(QIODevice::WriteOnly));
    checked.close();
    MessageBoxes boxes;
    RecordingApp app;
    // False is the normal result even here: the login has already run and closed inside the call.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.runs, QStringList{QStringLiteral("login:admin")});
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_FALSE(version.exists());
    EXPECT_FALSE(checked.exists());
    EXPECT_EQ(Settings().startFolder, folder.StartFolder());
    // With no usable logo the size is 300 x 120.
    EXPECT_EQ(Settings().logoWidth, 300);
    EXPECT_EQ(Settings().logoHeight, 120);
    // The settings data source points into the program folder, not the start folder.
    EXPECT_EQ(db::DataSourceFile(data::kSettingsSource), folder.SettingsFile());
}

TEST(Startup, DirectLoginSkipsTheLoginDialog)
{
    TestFolder folder;
    // The flag is set in the table before start-up reads it; the login dialog must then not appear
    // at all.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update USER_SET set directLogin=1 where id=1"));
    RecordingApp app;
    app.InitInstance();
    EXPECT_EQ(app.runs, QStringList{QStringLiteral("sale")});
    EXPECT_EQ(app.m_directLogin, 1);
}

TEST(Startup, LogoSizeComesFromTheBitmap)
{
    const struct
    {
        const char* content; // nullptr: a real 200 × 80 bitmap
        int width;
        int height;
    } cases[] = {{nullptr, 200, 80}, {"BM not really a bitmap", 300, 120}, {"", 300, 120}};
    for (const auto& c : cases) {
        // A new folder for each case, so no logo is carried over from the one before.
        TestFolder folder;
        const QString logo = QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp"));
        if (c.content) {
            QFile f(logo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Writes up to the terminating zero, so the "" case leaves an empty file. The other
            // text begins with BM like a real bitmap and must still fall back to 300 x 120.
            f.write(c.content);
        } else {
            QImage image(200, 80, QImage::Format_RGB32);
            // A new QImage has undefined pixels until it is filled.
            image.fill(Qt::white);
            ASSERT_TRUE(image.save(logo, "BMP"));
        }
        RecordingApp app;
        app.InitInstance();
        EXPECT_EQ(Settings().logoWidth, c.width) << (c.content ? c.content : "bitmap");
        EXPECT_EQ(Settings().logoHeight, c.height);
    }
}

namespace {

// The headers of a bitmap file of that size (BITMAPFILEHEADER and BITMAPINFOHEADER), the rest of the
// file left to the caller.
QByteArray BitmapHeaders(qint32 width, qint32 height, quint16 bits, quint32 fileSize)
{
    QByteArray h;
    QDataStream out(&h, QIODevice::WriteOnly);
    // Bitmap files are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw, because the stream operator for strings would put a length in front of the two letters.
    out.writeRawData("BM", 2);
    // The pixels begin at byte 54, after a file header of 14 bytes and an info header of 40.
    out << fileSize << quint32(0) << quint32(54);
    // The height is written with its sign: a negative one marks rows stored from the top down.
    out << quint32(40) << width << height << quint16(1) << bits << quint32(0) << quint32(0) << qint32(2835)
        << qint32(2835) << quint32(0) << quint32(0);
    return h;
}

} // namespace

TEST(Startup, LogoSizeIsReadFromTheBitmapHeader)
{
    TestFolder folder;
    const QString logo = QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp"));
    const struct
    {
        const char* what;
        qint32 width;
        qint32 height;
        quint16 bits;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {
        // 7000 x 7000 at 32 bits is beyond what the image decoder takes at once.
        {"a large bitmap", 7000, 7000, 32, 7000, 7000},
        {"a bitmap stored top-down", 200, -80, 24, 200, 80},
        {"no width", 0, 80, 24, 300, 120},
        {"an impossible depth", 200, 80, 7, 300, 120},
    };
    for (const auto& c : cases) {
        // Rows are padded to whole groups of four bytes. 200 pixels at 24 bits are 4800 bits;
        // (4800 + 31) / 32 gives 150 groups, or 600 bytes.
        const quint32 rowBytes = ((quint32(c.width) * c.bits + 31) / 32) * 4;
        // The top-down case has height -80, so the absolute value counts: 54 + 600 * 80 = 48054
        // bytes. The large bitmap comes to 196000054 bytes, which still fits the 32-bit size
        // field.
        const qint64 size = 54 + qint64(rowBytes) * qAbs(c.height);
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(BitmapHeaders(c.width, c.height, c.bits, quint32(size)));
        f.resize(size); // the pixels: a sparse run of zeros
        // Closing writes out what QFile has buffered before the function opens the file by its
        // name.
        f.close();
        // Set to the fallback size beforehand, because a failed read must leave both values as
        // they were.
        int width = 300;
        int height = 120;
        const bool read = ReadBitmapSize(logo, width, height);
        // An expected width of 300 doubles as the mark of a failed read, so no readable case may
        // be 300 wide.
        EXPECT_EQ(read, c.expectedWidth != 300) << c.what;
        EXPECT_EQ(width, c.expectedWidth) << c.what;
        EXPECT_EQ(height, c.expectedHeight) << c.what;
    }
}

TEST(Startup, ALogoThatIsNotARegularFileIsNotWaitedFor)
{
    TestFolder folder;
    const QString logo = QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp"));
    const QByteArray path = QFile::encodeName(logo);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    int width = 300;
    int height = 120;
    // Read on another thread so that this one can put a limit on the wait. The thread writes width
    // and height by reference, so they may be looked at only after get().
    auto reading = std::async(std::launch::async, [&] { return ReadBitmapSize(logo, width, height); });
    const bool finished = reading.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!finished) {
        // Let the stuck reader go: a writer that closes at once ends its wait.
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        // Without a reader a non-blocking open for writing fails at once instead of waiting, hence
        // the check. If the reader stayed stuck, get() below would never return.
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(finished) << "start-up waited on a FIFO named logo.bmp";
    EXPECT_FALSE(reading.get());
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 120);
    // Start-up runs on this thread without a time limit, so it is tried only once the reading has
    // been shown not to block.
    if (finished) {
        RecordingApp app;
        app.InitInstance();
        EXPECT_EQ(Settings().logoWidth, 300);
        EXPECT_EQ(Settings().logoHeight, 120);
    }
}

TEST(Startup, SecondStartIsRefusedAndLeavesTheFirstAlone)
{
    TestFolder folder;
    MessageBoxes boxes;
    RecordingApp first;
    RecordingApp second;
    // The second start happens inside the first one's window, when the first is certainly still
    // running.
    first.whileRunning = [&] { EXPECT_FALSE(second.InitInstance()); };
    first.InitInstance();
    EXPECT_EQ(first.runs.size(), 1);
    EXPECT_TRUE(second.runs.isEmpty());
    // Stops the test here if the count differs, since the lines below index the first box.
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("当前系统已运行！"));
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("Tillwright"));
}

TEST(Startup, UnopenableSettingsDatabaseStillReachesTheLogin)
{
    TestFolder folder;
    ASSERT_TRUE(QFile::remove(folder.SettingsFile()));
    MessageBoxes boxes;
    RecordingApp app;
    app.InitInstance();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
    // The last user's name is kept in the missing database, so the login opens with an empty one.
    EXPECT_EQ(app.runs, QStringList{QStringLiteral("login:")});
    // The failed opening must not leave a new file in the old one's place.
    EXPECT_FALSE(QFile::exists(folder.SettingsFile()));
}

TEST(Startup, BrokenSettingsTableIsReportedAndStartupGoesOn)
{
    TestFolder folder;
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("drop table USER_SET"));
    MessageBoxes boxes;
    RecordingApp app;
    app.InitInstance();
    ASSERT_EQ(boxes.Calls().size(), 1);
    // Looks for the table's name alone, so the wording around it may change.
    EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("USER_SET")));
    // One window still opens; which of the two is left open here.
    EXPECT_EQ(app.runs.size(), 1);
}

TEST(Startup, MissingRecordsDatabaseEndsTheProgram)
{
    TestFolder folder;
    // Starts with nothing registered, so the empty source at the end shows that the check did not
    // register a file that is gone.
    db::ForgetDataSources();
    ASSERT_TRUE(QFile::remove(folder.RecordsFile()));
    MessageBoxes boxes;
    // The program's end arrives here as a ProcessExit exception, which lets the test see the
    // status and carry on.
    try {
        CheckAndRegisterRecordsDatabase(nullptr);
        FAIL() << "the program went on";
    } catch (const shell::ProcessExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].text,
              QStringLiteral("数据库文件%1丢失，请不要将运行程序和其他文件分离!").arg(folder.RecordsFile()));
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("错误"));
    // The mask leaves the icon bits and drops the rest, such as the choice of buttons.
    EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_TRUE(db::DataSourceFile(data::kRecordsSource).isEmpty());
}

// A program killed while a new ledger took the old one's place, or while it copied a ledger: the
// next start has the old ledger back if the new one never got its name, and no copy cut short is
// left to fill the disk.
TEST(Startup, WhatAKilledLedgerCommandLeftIsPutRight)
{
    struct Case
    {
        const char* what;
        bool ledgerThere; // the kill came after the new ledger took the name
    };
    for (const Case& c : {Case{"between the trash and the new ledger", false}, Case{"after the new ledger", true}}) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        db::ForgetDataSources();
        const QString ledger = folder.RecordsFile();
        const QDir dir = QFileInfo(ledger).absoluteDir();
        // The old ledger set aside: same folder, same file name, with a prefix.
        const QString kept = dir.filePath(data::kKeptLedgerPrefix + QFileInfo(ledger).fileName());
        // The prefix is followed by a made-up ending, so the clean-up has to find such copies by
        // their prefix.
        const QString copy = dir.filePath(data::kLedgerCopyPrefix + QStringLiteral("a1B2c3"));
        // A file of the shop's own in the same folder, which the clean-up must not take.
        const QString shopFile = dir.filePath(QStringLiteral(".tillwright-copy-notes.txt"));
        // The marker row goes in before the copies are made, so the kept ledger has it too.
        // Whether the ledger has it at the end tells which of the two survived.
        TestFolder::Exec(ledger, QStringLiteral("insert into AUTO_NUM(num) values('old ledger')"));
        ASSERT_TRUE(QFile::copy(ledger, kept));
        ASSERT_TRUE(QFile::copy(ledger, copy));
        {
            QFile other(shopFile);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        }
        // Taking the marker out makes the ledger stand for the new one; removing the file stands
        // for a kill before the new one had its name.
        if (c.ledgerThere)
            TestFolder::Exec(ledger, QStringLiteral("delete from AUTO_NUM where num = 'old ledger'"));
        else
            ASSERT_TRUE(QFile::remove(ledger));
        MessageBoxes boxes;
        CheckAndRegisterRecordsDatabase(nullptr);
        EXPECT_TRUE(boxes.Calls().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(ledger));
        EXPECT_FALSE(QFileInfo::exists(kept));
        EXPECT_FALSE(QFileInfo::exists(copy));
        // Only what the program names so.
        EXPECT_TRUE(QFileInfo::exists(shopFile));
        CDatabase records;
        ASSERT_TRUE(data::OpenRecords(records));
        CRecordset marks(&records);
        // Without a ledger the kept one comes back and the count is 1. With the new ledger in
        // place the count is 0 and the kept file is gone.
        marks.Open(CRecordset::forwardOnly, QStringLiteral("select count(*) from AUTO_NUM where num = 'old ledger'"));
        // The old ledger when the new one never took its name; the new one when it did.
        EXPECT_EQ(marks.Field(0), c.ledgerThere ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

TEST(Startup, PresentRecordsDatabaseIsRegistered)
{
    TestFolder folder;
    db::ForgetDataSources();
    CheckAndRegisterRecordsDatabase(nullptr);
    CDatabase records;
    EXPECT_TRUE(data::OpenRecords(records));
}

namespace {

// Words of English in a text the cashier reads: three letters or more in a row (a mnemonic
// letter, "Ctrl" and the like are not words the cashier must read).
QStringList EnglishWords(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QStringList words;
    // The key names go first: "Ctrl+Z" shrinks to "+Z" and gives no word, whereas "Undo" would be
    // reported.
    auto it = word.globalMatch(QString(text).remove(QStringLiteral("Ctrl")).remove(QStringLiteral("Shift")));
    while (it.hasNext())
        words << it.next().captured();
    return words;
}

} // namespace

TEST(Startup, QtsOwnDialogsAndMenusSpeakChinese)
{
    // The empty path is tested first, because QDir takes an empty path for the current folder.
    if (QLibraryInfo::path(QLibraryInfo::TranslationsPath).isEmpty() ||
        !QFile::exists(
            QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm"))))
        GTEST_SKIP() << "Qt's Chinese translations (qt6-translations-l10n) are not installed";
    TestFolder folder;
    MessageBoxes boxes;
    RecordingApp app;
    // The checks run inside the window because the translations start-up installs must be in force
    // for them.
    app.whileRunning = [&] {
        // Every edit box's context menu.
        QLineEdit edit;
        edit.setText(QStringLiteral("可乐"));
        // Qt hands this menu over to the caller, so the unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList items;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                items << a->text();
        }
        // Without this an empty menu would pass as free of English. ASSERT leaves just the lambda,
        // not the whole test.
        ASSERT_GE(items.size(), 5);
        EXPECT_EQ(EnglishWords(items.join(QLatin1Char(' '))), QStringList())
            << items.join(QLatin1Char('|')).toStdString();

        // The open-file dialog of the import, the logo and the restore, as Qt draws it.
        QTemporaryDir dir;
        QFileDialog dialog(nullptr, QStringLiteral("导入文件"), dir.path(), QStringLiteral("Excel文件 (*.xls)"));
        // A native dialog has no Qt labels and buttons to read.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.show();
        QStringList texts;
        // Labels and buttons are collected, but not the window title or the filter box, so the
        // "Excel" in the filter does not count as an English word.
        for (QLabel* l : dialog.findChildren<QLabel*>())
            texts << l->text();
        // Tool buttons may show an icon alone, so their tool tips are read as well.
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
            texts << b->text() << b->toolTip();
        const QString shown = texts.join(QLatin1Char(' '));
        EXPECT_EQ(EnglishWords(shown), QStringList()) << shown.toStdString();
        // Shows that real texts were collected; an empty list would pass the check above.
        EXPECT_TRUE(shown.contains(QStringLiteral("取消"))) << shown.toStdString();
        dialog.hide();
        // What the dialog says of a name that is not there.
        const QString notFound = QCoreApplication::translate(
            "QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.");
        // translate() returns its source text when it finds no translation, so a missing entry
        // shows up here as English words.
        EXPECT_EQ(EnglishWords(notFound), QStringList()) << notFound.toStdString();
    };
    app.InitInstance();
    // Also shows that a window was reached and the checks above were run.
    EXPECT_EQ(app.runs.size(), 1);
}
