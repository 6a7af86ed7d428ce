#include "platform/text/Text.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#ifdef TW_HELP_FILE
namespace {

// The help file as F1 opens it: a CHM whose language is Chinese (PRC). Its viewer (xchm)
// decodes the contents tree in that language's code page, GBK, and shows a page as HTML only
// when the page's file type is text/html: on Debian the desktop's type table gives ".htm" to
// XHTML, and such a page is shown as its source text.
QString HelpFile()
{
    return QString::fromUtf8(TW_HELP_FILE);
}

bool RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr, int ms = 20000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool IsUtf8(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(bytes));
    return !utf8.hasError();
}

// Text in the code page of the file's language: not UTF-8 (a Chinese GBK text never is), and
// decoded back to the very same bytes.
bool IsGbkText(const QByteArray& bytes, QString* text)
{
    *text = text::FromGbk(bytes);
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return !text->contains(QChar::ReplacementCharacter) && text::ToGbk(*text) == bytes && (ascii || !IsUtf8(bytes));
}

// The compiled file taken apart with chmlib's own extractor, once for every case.
class CompiledHelp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("extract_chmLib"));
        s_extracted = !tool.isEmpty() && RunTool(tool, {HelpFile(), s_dir->path()});
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("extract_chmLib")).isEmpty())
            GTEST_SKIP() << "extract_chmLib is not installed (libchm-bin)";
        ASSERT_TRUE(s_extracted) << "extract_chmLib could not read " << HelpFile().toStdString();
    }

    static QByteArray Read(const QString& name)
    {
        QFile f(QDir(s_dir->path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool Holds(const QString& name) { return QFile::exists(QDir(s_dir->path()).filePath(name)); }
    static QStringList Pages()
    {
        QStringList pages;
        QDirIterator it(s_dir->path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(s_dir->path()).relativeFilePath(it.next());
            if (path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive) ||
                path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
                pages << path;
        }
        pages.sort();
        return pages;
    }
    struct Entry
    {
        QString name;
        QString local;
    };
    // The entries of the contents tree, read the way the viewer reads them.
    static QList<Entry> Contents()
    {
        QString toc;
        IsGbkText(Read(QStringLiteral("toc.hhc")), &toc);
        QList<Entry> entries;
        static const QRegularExpression object(QStringLiteral("<OBJECT[^>]*>(.*?)</OBJECT>"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression param(QStringLiteral("<param\\s+name=\"([^\"]*)\"\\s+value=\"([^\"]*)\""),
                                              QRegularExpression::CaseInsensitiveOption);
        for (auto o = object.globalMatch(toc); o.hasNext();) {
            Entry e;
            const QString body = o.next().captured(1);
            for (auto p = param.globalMatch(body); p.hasNext();) {
                const auto m = p.next();
                if (m.captured(1).compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                    e.name = m.captured(2);
                else if (m.captured(1).compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0)
                    e.local = m.captured(2);
            }
            entries << e;
        }
        return entries;
    }
    // The #SYSTEM record of a code: the header's settings (default topic 2, title 3, language 4).
    static QByteArray SystemRecord(quint16 code)
    {
        const QByteArray system = Read(QStringLiteral("#SYSTEM"));
        for (qsizetype at = 4; at + 4 <= system.size();) {
            const quint16 c = quint8(system[at]) | quint8(system[at + 1]) << 8;
            const quint16 length = quint8(system[at + 2]) | quint8(system[at + 3]) << 8;
            if (c == code)
                return system.mid(at + 4, length);
            at += 4 + length;
        }
        return {};
    }

    static QTemporaryDir* s_dir;
    static bool s_extracted;
};

QTemporaryDir* CompiledHelp::s_dir = nullptr;
bool CompiledHelp::s_extracted = false;

// The first page and every page of the tree are HTML to the viewer, not text.
TEST_F(CompiledHelp, EveryPageIsServedAsHtml)
{
    const QByteArray topic = SystemRecord(2);
    const QString defaultTopic = QString::fromLatin1(topic.left(topic.indexOf('\0')));
    EXPECT_TRUE(defaultTopic.endsWith(QLatin1String(".html"))) << defaultTopic.toStdString();
    EXPECT_TRUE(Holds(defaultTopic)) << defaultTopic.toStdString();
    const QStringList pages = Pages();
    EXPECT_GE(pages.size(), 8);
    for (const QString& page : pages)
        EXPECT_TRUE(page.endsWith(QLatin1String(".html"))) << page.toStdString() << " would show as source text";
}

// Language, title, tree and pages all in GBK, so the tree and the pages decode as they were written.
TEST_F(CompiledHelp, WrittenInTheCodePageOfItsLanguage)
{
    const QByteArray language = SystemRecord(4);
    ASSERT_GE(language.size(), 4);
    EXPECT_EQ(quint8(language[0]) | quint8(language[1]) << 8, 0x0804);
    QString title;
    const QByteArray titleBytes = SystemRecord(3);
    EXPECT_TRUE(IsGbkText(titleBytes.left(titleBytes.indexOf('\0')), &title));
    EXPECT_EQ(title, QStringLiteral("Tillwright 帮助"));

    QString toc;
    EXPECT_TRUE(IsGbkText(Read(QStringLiteral("toc.hhc")), &toc)) << "toc.hhc is not GBK";
    for (const QString& page : Pages()) {
        QString text;
        EXPECT_TRUE(IsGbkText(Read(page), &text)) << page.toStdString() << " is not GBK";
        EXPECT_TRUE(text.contains(QLatin1String("charset=gbk"), Qt::CaseInsensitive)) << page.toStdString();
    }
}

// Every page in the tree, once, under the title the page itself carries.
TEST_F(CompiledHelp, ContentsTreeNamesEveryPageByItsTitle)
{
    const QList<Entry> entries = Contents();
    ASSERT_GE(entries.size(), 8);
    EXPECT_EQ(entries.first().name, QStringLiteral("Tillwright 帮助"));
    QSet<QString> listed;
    static const QRegularExpression titleTag(QStringLiteral("<title>(.*?)</title>"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const Entry& e : entries) {
        EXPECT_FALSE(listed.contains(e.local)) << e.local.toStdString();
        listed << e.local;
        QString page;
        ASSERT_TRUE(IsGbkText(Read(e.local), &page)) << e.local.toStdString();
        EXPECT_EQ(titleTag.match(page).captured(1), e.name) << e.local.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("<h1>") + e.name + QStringLiteral("</h1>"))) << e.local.toStdString();
    }
    for (const QString& page : Pages())
        EXPECT_TRUE(listed.contains(page)) << page.toStdString() << " is not in the contents tree";
}

// Links go to pages of the file and pictures are PNG files in it.
TEST_F(CompiledHelp, LinksAndPicturesAreInTheFile)
{
    static const QRegularExpression href(QStringLiteral("<a\\s+href=\"([^\"]+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression img(QStringLiteral("<img\\s+src=\"([^\"]+)\""),
                                        QRegularExpression::CaseInsensitiveOption);
    int pictures = 0;
    for (const QString& page : Pages()) {
        QString text;
        IsGbkText(Read(page), &text);
        for (auto m = href.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1).section(QLatin1Char('#'), 0, 0);
            if (target.isEmpty() || target.contains(QLatin1Char(':')))
                continue;
            EXPECT_TRUE(Holds(target)) << page.toStdString() << " links to missing " << target.toStdString();
        }
        for (auto m = img.globalMatch(text); m.hasNext();) {
            const QString picture = m.next().captured(1);
            ++pictures;
            EXPECT_TRUE(Read(picture).startsWith("\x89PNG\r\n\x1a\n"))
                << page.toStdString() << " shows missing picture " << picture.toStdString();
        }
    }
    EXPECT_GE(pictures, 10);
}

// The viewer breaks lines only at blanks: a longer run of text without one runs off the page.
TEST_F(CompiledHelp, RunningTextBreaksWithinTheWindow)
{
    constexpr int kLongestRun = 40; // characters, about 600 pixels at the viewer's font
    static const QRegularExpression pre(QStringLiteral("<pre>.*?</pre>"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blank(QStringLiteral("\\s+"));
    for (const QString& page : Pages()) {
        QString text;
        IsGbkText(Read(page), &text);
        text.remove(pre).replace(tag, QStringLiteral(" "));
        for (const QString& run : text.split(blank, Qt::SkipEmptyParts))
            EXPECT_LE(run.size(), kLongestRun) << page.toStdString() << ": " << run.toStdString();
    }
}

// The help as a person sees it: the viewer F1 starts, on a virtual screen, read back by OCR.
// Pages shown as source text show their tags; a tree decoded in the wrong code page shows no
// title of the contents.
TEST(HelpViewer, ShowsTheFirstPageAndTheContentsTree)
{
    QStringList missing;
    for (const char* tool : {"xchm", "Xvfb", "xdotool", "import", "convert", "tesseract"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.join(QLatin1Char(' ')).toStdString();
    QByteArray languages;
    if (!RunTool(QStringLiteral("tesseract"), {QStringLiteral("--list-langs")}, &languages) ||
        !languages.contains("chi_sim"))
        GTEST_SKIP() << "tesseract has no Simplified Chinese (tesseract-ocr-chi-sim)";

    QTemporaryDir home;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QByteArray number;
    for (QDeadlineTimer d(10000); !number.contains('\n') && !d.hasExpired() && xvfb.state() == QProcess::Running;) {
        xvfb.waitForReadyRead(200);
        number += xvfb.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));

    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral("xchm"), {HelpFile()});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    auto run = [&](const QString& program, const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        QProcessEnvironment own = env;
        // The recogniser's own threads only fight each other on a busy machine.
        own.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        p.setProcessEnvironment(own);
        p.start(program, args);
        const bool ok = p.waitForFinished(program == QLatin1String("tesseract") ? 90000 : 20000) && p.exitCode() == 0;
        if (out)
            *out = p.readAllStandardOutput();
        return ok;
    };
    QByteArray window;
    for (QDeadlineTimer d(15000); window.trimmed().isEmpty() && !d.hasExpired();) {
        QThread::msleep(300);
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
             QString::number(viewer.processId())},
            &window);
    }
    const QString id = QString::fromLatin1(window.trimmed().split('\n').value(0));
    const QString shot = home.filePath(QStringLiteral("shot.png"));
    bool shotTaken = false;
    if (!id.isEmpty()) {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), id, QStringLiteral("1000"), QStringLiteral("740"),
                                        QStringLiteral("windowmove"), id, QStringLiteral("0"), QStringLiteral("0")});
        QThread::msleep(2000);
        shotTaken = run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                   QStringLiteral("-resize"), QStringLiteral("200%"), shot});
    }
    // The tree alone as well: the first page lists the same titles.
    const QString tree = home.filePath(QStringLiteral("tree.png"));
    QByteArray ocr;
    QByteArray treeOcr;
    const QStringList language = {QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("chi_sim+eng")};
    if (shotTaken) {
        run(QStringLiteral("tesseract"), QStringList{shot} + language, &ocr);
        if (run(QStringLiteral("convert"),
                {shot, QStringLiteral("-crop"), QStringLiteral("360x1240+0+200"), QStringLiteral("+repage"), tree}))
            run(QStringLiteral("tesseract"), QStringList{tree} + language, &treeOcr);
    }
    viewer.kill();
    viewer.waitForFinished(3000);
    xvfb.terminate();
    if (!xvfb.waitForFinished(3000))
        xvfb.kill();
    ASSERT_FALSE(id.isEmpty()) << "the viewer showed no window";
    ASSERT_TRUE(shotTaken) << "no screenshot";

    QString seen = QString::fromUtf8(ocr);
    seen.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const char* source : {"<!DOCTYPE", "<html", "<head", "<meta", "<title"})
        EXPECT_FALSE(seen.contains(QString::fromLatin1(source), Qt::CaseInsensitive))
            << "the page shows as source text: " << source;
    const QStringList titles = {
        QStringLiteral("第一次使用与登录"), QStringLiteral("开单收款"),       QStringLiteral("选择和设置打印机"),
        QStringLiteral("商品名称与价格"),   QStringLiteral("用户与权限"),     QStringLiteral("查询统计与销售记录"),
        QStringLiteral("备份与恢复"),       QStringLiteral("关于与在线升级"), QStringLiteral("提示信息的含义")};
    QString seenTree = QString::fromUtf8(treeOcr);
    seenTree.remove(QRegularExpression(QStringLiteral("\\s")));
    int found = 0;
    for (const QString& t : titles)
        found += seenTree.contains(t) ? 1 : 0;
    // OCR misreads a word now and then; a garbled tree yields none.
    EXPECT_GE(found, 5) << "contents titles read from the tree: " << found << "\n" << treeOcr.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Tillwright帮助"))) << ocr.toStdString();
}

} // namespace
#else
TEST(HelpFile, NotBuilt)
{
    GTEST_SKIP() << "the help file was not built on this machine (chmcmd from fp-utils)";
}
#endif
