// A machine without the compound-file library: workbooks fail to open or be written with the
// driver's message, files stay as they were, and nothing crashes. Its own program, because the
// library is loaded once per process.
#include "XlsReader.h"

#include "../support/TestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/SpreadsheetDriver.h"
#include "platform/db/XlsWorkbook.h"
#include "spreadsheet/ExcelSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::ReadFile;
using namespace xls_test;

namespace {

QString Connect(const QString& file)
{
    return CExcelSheet::ConnectionString(db::SpreadsheetDriverName(), file);
}

TEST(MissingLibraryTest, WorkbooksFailWithAMessageNamingTheLibrary)
{
    xls::SetCompoundLibraryForTests("libtw-no-such-library.so.1");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // An existing workbook is refused at the open, and left as it was.
    const QString file = CopyFixture(QStringLiteral("products-xlwt.xls"), dir.path());
    const QByteArray original = ReadFile(file);
    {
        CDatabase database;
        try {
            database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
            ADD_FAILURE() << "opened";
        } catch (const CDBException& e) {
            EXPECT_TRUE(e.m_strError.contains(QLatin1String("libtw-no-such-library.so.1"))) << e.what();
            EXPECT_TRUE(e.m_strError.contains(file)) << e.what();
        }
        EXPECT_FALSE(database.IsOpen());
    }
    EXPECT_EQ(ReadFile(file), original);

    // A new workbook cannot be written either, and no file is left under its name.
    const QString fresh = QDir(dir.path()).filePath(QStringLiteral("new.xls"));
    {
        CDatabase database;
        try {
            database.OpenEx(Connect(fresh), CDatabase::noOdbcDialog);
            database.ExecuteSQL(QStringLiteral("CREATE TABLE [商品名列表] ([序号] char(255), [名称] char(255))"));
            database.Close(); // the workbook is written here
            ADD_FAILURE() << "written";
        } catch (const CDBException& e) {
            EXPECT_TRUE(e.m_strError.contains(QLatin1String("libtw-no-such-library.so.1"))) << e.what();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));

    // The reader itself says the same.
    xls::Workbook book;
    QString why;
    EXPECT_FALSE(xls::ParseFile(original, book, &why));
    EXPECT_TRUE(why.contains(QLatin1String("libgsf-1-114")));
    EXPECT_TRUE(xls::SerializeFile(book, &why).isEmpty());
}

} // namespace
