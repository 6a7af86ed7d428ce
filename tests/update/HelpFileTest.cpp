#include <QFile>
#include <gtest/gtest.h>

#ifdef TW_HELP_FILE
// The staged help file is a compiled help file holding every page of the help.
TEST(HelpFile, CompiledWithEveryPage)
{
    QFile file(QString::fromUtf8(TW_HELP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray chm = file.readAll();
    EXPECT_TRUE(chm.startsWith("ITSF"));
    for (const char* page : {"/index.htm", "/login.htm", "/sale.htm", "/print.htm", "/query.htm", "/backup.htm",
                             "/setup.htm", "/update.htm", "/images/sale.png", "/toc.hhc"})
        EXPECT_TRUE(chm.contains(page)) << page;
}
#endif
