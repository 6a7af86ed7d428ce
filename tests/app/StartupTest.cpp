#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/shell/Shell.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// Start-up with the two windows replaced by recorders.
class RecordingApp : public CReceiptApp
{
public:
    QStringList runs;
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
    QFile version(QDir(folder.StartFolder()).filePath(QStringLiteral("version.txt")));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.close();
    MessageBoxes boxes;
    RecordingApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.runs, QStringList{QStringLiteral("login:admin")});
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_FALSE(version.exists());
    EXPECT_EQ(Settings().startFolder, folder.StartFolder());
    EXPECT_EQ(Settings().logoWidth, 300);
    EXPECT_EQ(Settings().logoHeight, 120);
    // The settings data source points into the program folder, not the start folder.
    EXPECT_EQ(db::DataSourceFile(data::kSettingsSource), folder.SettingsFile());
}

TEST(Startup, DirectLoginSkipsTheLoginDialog)
{
    TestFolder folder;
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
        TestFolder folder;
        const QString logo = QDir(folder.StartFolder()).filePath(QStringLiteral("logo.bmp"));
        if (c.content) {
            QFile f(logo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        } else {
            QImage image(200, 80, QImage::Format_RGB32);
            image.fill(Qt::white);
            ASSERT_TRUE(image.save(logo, "BMP"));
        }
        RecordingApp app;
        app.InitInstance();
        EXPECT_EQ(Settings().logoWidth, c.width) << (c.content ? c.content : "bitmap");
        EXPECT_EQ(Settings().logoHeight, c.height);
    }
}

TEST(Startup, SecondStartIsRefusedAndLeavesTheFirstAlone)
{
    TestFolder folder;
    MessageBoxes boxes;
    RecordingApp first;
    RecordingApp second;
    first.whileRunning = [&] { EXPECT_FALSE(second.InitInstance()); };
    first.InitInstance();
    EXPECT_EQ(first.runs.size(), 1);
    EXPECT_TRUE(second.runs.isEmpty());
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
    EXPECT_EQ(app.runs, QStringList{QStringLiteral("login:")});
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
    EXPECT_TRUE(boxes.Calls()[0].text.contains(QStringLiteral("USER_SET")));
    EXPECT_EQ(app.runs.size(), 1);
}

TEST(Startup, MissingRecordsDatabaseEndsTheProgram)
{
    TestFolder folder;
    db::ForgetDataSources();
    ASSERT_TRUE(QFile::remove(folder.RecordsFile()));
    MessageBoxes boxes;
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
    EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_TRUE(db::DataSourceFile(data::kRecordsSource).isEmpty());
}

TEST(Startup, PresentRecordsDatabaseIsRegistered)
{
    TestFolder folder;
    db::ForgetDataSources();
    CheckAndRegisterRecordsDatabase(nullptr);
    CDatabase records;
    EXPECT_TRUE(data::OpenRecords(records));
}
