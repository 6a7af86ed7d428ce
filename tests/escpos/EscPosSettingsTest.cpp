// The protocol's small rules, and where the thermal printers and the drawer are set.
#include "admin/PaymentDialog.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "platform/print/EscPos.h"
#include "platform/print/EscPosLink.h"
#include "receipt/EscPosDialog.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/PrintReceipt.h"
#include "receipt/PrinterDialog.h"
#include "tests/receipt/ReceiptFixtures.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <iterator>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

// Feeds DecodeStatus three-byte answers. Each comes out as one status, so when several bits are
// set the order of precedence shows: paper and cover win over the plain offline bit.
TEST(EscPosProtocol, StatusAnswers)
{
    struct Case
    {
        QByteArray answer;
        escpos::Status status;
    };
    // The usable bytes are all 0x12 with further bits set: 0x1A adds 0x08, 0x16 adds 0x04, 0x72
    // adds 0x60. {1A 16 12} has both the 0x08 bit and the cover bit and must read as CoverOpen,
    // not Offline. 0x92 differs from 0x12 only in its top bit and spoils the whole answer. The
    // lengths are given because a zero byte would otherwise end the literal.
    const Case cases[] = {
        {QByteArray("\x12\x12\x12", 3), escpos::Status::Ready},
        {QByteArray("\x1A\x32\x72", 3), escpos::Status::PaperOut},
        {QByteArray("\x12\x12\x7E", 3), escpos::Status::PaperOut}, // the roll sensor alone
        {QByteArray("\x1A\x16\x12", 3), escpos::Status::CoverOpen},
        {QByteArray("\x1A\x12\x12", 3), escpos::Status::Offline},
        {QByteArray("\x12\x52\x12", 3), escpos::Status::Offline}, // an error stops it
        {QByteArray("\x12\x12", 2), escpos::Status::NoAnswer},
        {QByteArray("\x00\x00\x00", 3), escpos::Status::NoAnswer}, // not status bytes at all
        {QByteArray("\x92\x12\x12", 3), escpos::Status::NoAnswer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escpos::DecodeStatus(c.answer), c.status) << c.answer.toHex().toStdString();
}

// Walks the encoded bytes band by band and compares them with the picture they came from. Each row
// has one black dot in a column that depends on the row number, so a row that is lost, doubled or
// out of order puts a dot in the wrong place.
TEST(EscPosProtocol, RasterBandsCarryEveryRowOnce)
{
    // 13 dots wide (two bytes a row), 600 rows: three bands of 256, 256 and 88 rows.
    QImage image(13, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    // 7 and 13 share no factor, so 13 rows in succession use 13 different columns: 0, 7, 1, 8 and
    // so on.
    for (int y = 0; y < 600; ++y)
        image.setPixel((y * 7) % 13, y, qRgb(0, 0, 0));
    const escpos::Raster raster = escpos::FromImage(image);
    ASSERT_EQ(raster.BytesPerRow(), 2);
    const QByteArray bytes = escpos::RasterBands(raster);
    // Each band has an eight-byte header, and each row takes two bytes: 24 + 1200 = 1224 bytes.
    // The fixed offsets read below depend on this size, hence the ASSERT.
    ASSERT_EQ(bytes.size(), 3 * 8 + 600 * 2);
    QImage back(16, 0, QImage::Format_RGB32);
    int at = 0;
    int rows = 0;
    for (int band = 0; band < 3; ++band) {
        // Four command bytes come first, then the row width in bytes and the row count, both low
        // byte first. 256 rows are sent as 00 01, so a count cut to one byte would read as 0.
        ASSERT_EQ(bytes.mid(at, 4), QByteArray("\x1D\x76\x30\x00", 4));
        EXPECT_EQ(static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8, 2);
        const int y = static_cast<unsigned char>(bytes[at + 6]) | static_cast<unsigned char>(bytes[at + 7]) << 8;
        EXPECT_EQ(y, band < 2 ? 256 : 88);
        // r starts again in each band while rows runs on through the picture. The first row of the
        // second band is row 256, with its dot in column 1792 % 13 = 11; a band that began again
        // at the top would have it in column 0.
        for (int r = 0; r < y; ++r, ++rows) {
            const int bit = (rows * 7) % 13;
            const auto byte = static_cast<unsigned char>(bytes[at + 8 + r * 2 + bit / 8]);
            // The leftmost dot is the highest bit. Column 11 is in the second byte, at bit 7 - 3 =
            // 4. Only the black dot is looked at here; the comparison after the loop covers the
            // white ones.
            EXPECT_TRUE((byte >> (7 - bit % 8)) & 1) << "row " << rows;
        }
        at += 8 + y * 2;
    }
    // The picture must come back 13 dots wide, not 16: the three padding bits that fill the second
    // byte are no part of it.
    EXPECT_TRUE(escpos::ToImage(raster) == image.convertToFormat(QImage::Format_RGB32));
}

// A dot is black exactly where a pixel is at least half dark, whatever its neighbours: grey levels on
// either side of the middle, colours whose grey is, and rows whose width is no whole number of
// bytes, in a band cut out of the middle of the page as in one raster command.
TEST(EscPosProtocol, DotsAreBlackWhereAtLeastHalfDark)
{
    // qGray weighs the colours as (11r + 16g + 5b) / 32 and drops the fraction. Pure green gives
    // 4080 / 32 = 127 and is black, (129, 127, 126) also gives 127, while yellow gives 215 and
    // stays white. The last shade is one step of blue away from white and must not print.
    const QRgb shades[] = {qRgb(255, 255, 255), qRgb(0, 0, 0),     qRgb(127, 127, 127), qRgb(128, 128, 128),
                           qRgb(254, 254, 254), qRgb(255, 0, 0),   qRgb(0, 255, 0),     qRgb(0, 0, 255),
                           qRgb(200, 60, 90),   qRgb(255, 255, 0), qRgb(129, 127, 126), 0xFFFFFFFEu};
    const int n = static_cast<int>(std::size(shades));
    // 8 and 64 fill their bytes exactly. 13 leaves three padding bits in two bytes, and 577 leaves
    // seven in 73.
    for (const int width : {8, 13, 64, 577}) {
        SCOPED_TRACE(testing::Message() << width << " dots");
        QImage image(width, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Mostly white, as a receipt is, with runs of every shade at every offset in a byte.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < width; ++x) {
                // Every fifth pixel on a row stays white. The index moves by 3 of 12 along a row,
                // so one row meets four of the shades and three rows together meet all twelve.
                if ((x + y) % 5 != 0)
                    image.setPixel(x, y, shades[(x * 3 + y) % n]);
            }
        }
        // Takes rows 10 to 29 of the 40, so a band that counted from the top of the picture would
        // fail the comparison below.
        const QByteArray band = escpos::RasterBand(image, 10, 20);
        const int bytes = (width + 7) / 8;
        ASSERT_EQ(band.size(), 8 + bytes * 20);
        EXPECT_EQ(static_cast<unsigned char>(band[6]), 20);
        const escpos::Raster dots = escpos::DotsOf(image, 10, 20);
        // DotsOf must give the same dots as the raster command without its eight-byte header, so
        // the two ways of turning pixels into dots cannot drift apart.
        EXPECT_EQ(dots.bits, band.mid(8));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < bytes * 8; ++x) {
                // The loop runs on through the padding bits, which must be white. Testing x <
                // width first also keeps pixel() from being asked for a column outside the image.
                const bool dark = x < width && qGray(image.pixel(x, y + 10)) < 128;
                const bool sent = (static_cast<unsigned char>(band[8 + y * bytes + x / 8]) >> (7 - x % 8)) & 1;
                ASSERT_EQ(sent, dark) << "x " << x << ", y " << y;
            }
        }
    }
}

// A port is optional and falls back to 9100, spaces around the text are dropped, and brackets keep
// the colons of an IPv6 host apart from the port. A port of 0 or above 65535, or an empty host,
// refuses the whole text.
TEST(EscPosProtocol, NetworkAddresses)
{
    struct Case
    {
        QString text;
        bool ok;
        QString host;
        int port;
    };
    const Case cases[] = {{"192.168.1.100:9100", true, "192.168.1.100", 9100},
                          {"printer.local", true, "printer.local", 9100},
                          {" 10.0.0.5:6001 ", true, "10.0.0.5", 6001},
                          {"[fe80::1]:9100", true, "fe80::1", 9100},
                          {"10.0.0.5:0", false, "", 0},
                          {"10.0.0.5:70000", false, "", 0},
                          {"10.0.0.5:abc", false, "", 0},
                          {":9100", false, "", 0},
                          {"", false, "", 0}};
    for (const Case& c : cases) {
        QString host;
        int port = 0;
        EXPECT_EQ(escpos::ParseNetworkAddress(c.text, &host, &port), c.ok) << c.text.toStdString();
        // Host and port are compared only for accepted texts; the values in the refused rows are
        // fillers.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

// A program folder from before thermal printers has no file: nothing changes for it, and cash
// opens the drawer. A damaged file is no worse than none.
TEST(EscPosSettingsFile, AnOlderFolderKeepsWorking)
{
    TestFolder folder;
    EXPECT_FALSE(QFile::exists(EscPosSettingsFile()));
    EscPosSettings s = LoadEscPosSettings();
    EXPECT_TRUE(s.printers.isEmpty());
    EXPECT_TRUE(s.OpensDrawer(QStringLiteral("现金")));
    EXPECT_FALSE(s.OpensDrawer(QStringLiteral("微信")));
    // The count must also work in a folder where no opening was ever recorded, and give 0 over the
    // widest span.
    EXPECT_EQ(CountDrawerOpenings(QDateTime(QDate(2000, 1, 1), QTime()), QDateTime::currentDateTime()), 0);

    QFile file(EscPosSettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text stops inside the outer object, so it is not valid JSON. Nothing is rescued from it,
    // not even the printer that is complete in itself, and the defaults apply, cash included.
    file.write("{\"printers\": [{\"name\": \"a\", \"dots\": 99999999, \"dpi\": -3, \"drawerPin\": 7}, 5], ");
    file.close();
    s = LoadEscPosSettings();
    EXPECT_TRUE(s.printers.isEmpty());
    EXPECT_TRUE(s.OpensDrawer(QStringLiteral("现金")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same printer, now in a well-formed file. The entry is kept for its name, and each number
    // out of range gives way to its own default.
    file.write("{\"printers\": [{\"name\": \"a\", \"dots\": 99999999, \"dpi\": -3, \"drawerPin\": 7}], "
               "\"drawerMethods\": []}");
    file.close();
    s = LoadEscPosSettings();
    ASSERT_EQ(s.printers.size(), 1);
    EXPECT_EQ(s.printers[0].dots, kDots80mm);
    EXPECT_EQ(s.printers[0].dpi, 203);
    EXPECT_EQ(s.printers[0].drawerPin, 2);
    // A list of methods that is there but empty means that none opens the drawer. Only a missing
    // list brings back the default of cash.
    EXPECT_FALSE(s.OpensDrawer(QStringLiteral("现金")));
}

namespace {

// Members are built in this order, so the temporary folder exists before the rest and is removed
// last. The constructor adds one spooler queue before it loads the settings; the tests use its
// name for a clash and look for it in the printer list.
struct ThermalDialogs : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    receipt_testing::FakeSpooler spooler;

    ThermalDialogs()
    {
        spooler.Add(QStringLiteral("收银台"), true);
        LoadSettings();
    }
};

} // namespace

TEST_F(ThermalDialogs, TypedSettingsAreCheckedThenStored)
{
    CEscPosDialog d;
    d.Create();
    // Fills in the whole form, presses OK and returns the first message shown. The boxes are
    // cleared just before the press, so an earlier message cannot be taken for this one; if none
    // appears the result is an empty string.
    auto fill = [&](const QString& name, int connection, const QString& address, int width, const QString& dots,
                    const QString& dpi) {
        d.Item<QComboBox>(CEscPosDialog::IDC_NAME)->setEditText(name);
        d.Item<QComboBox>(CEscPosDialog::IDC_CONNECTION)->setCurrentIndex(connection);
        d.Item<QLineEdit>(CEscPosDialog::IDC_ADDRESS)->setText(address);
        d.Item<QComboBox>(CEscPosDialog::IDC_WIDTH)->setCurrentIndex(width);
        d.Item<QLineEdit>(CEscPosDialog::IDC_DOTS)->setText(dots);
        d.Item<QLineEdit>(CEscPosDialog::IDC_DPI)->setText(dpi);
        boxes.Clear();
        d.Dispatch(IDOK);
        return boxes.Texts().value(0);
    };
    struct Case
    {
        QString name;
        int connection;
        QString address;
        int width;
        QString dots;
        QString dpi;
        QString says;
    };
    const Case refused[] = {
        {"", 0, "10.0.0.5:9100", 1, "576", "203", "打印机名称不能为空！"},
        {"收银台", 0, "10.0.0.5:9100", 1, "576", "203", "已有同名的打印队列，请给热敏打印机另起一个名称！"},
        {"热敏", 0, "10.0.0.5:port", 1, "576", "203", "网络地址应写成“主机:端口”，例如 192.168.1.100:9100。"},
        {"热敏", 1, "lp0", 1, "576", "203", "USB打印设备应为 /dev/usb/lp0 这样的设备文件。"},
        {"热敏", 2, "没有的队列", 1, "576", "203", "没有名为“没有的队列”的打印队列。"},
        {"热敏", 0, "10.0.0.5", 2, "5e3", "203", "点数应为 96 到 2400 之间的整数！"},
        {"热敏", 0, "10.0.0.5", 2, "3000", "203", "点数应为 96 到 2400 之间的整数！"},
        {"热敏", 0, "10.0.0.5", 0, "", "inf", "分辨率应为 100 到 600 之间的整数！"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(fill(c.name, c.connection, c.address, c.width, c.dots, c.dpi), c.says);
        // Checked after each refusal: the file must not even be created, let alone hold half a
        // printer.
        EXPECT_FALSE(QFile::exists(EscPosSettingsFile()));
    }
    // fill does not touch the cut or the pin, so what is chosen here is stored with the first
    // printer saved below: index 2 is a full cut, index 1 is pin 5.
    d.Item<QComboBox>(CEscPosDialog::IDC_CUT)->setCurrentIndex(2);
    d.Item<QComboBox>(CEscPosDialog::IDC_PIN)->setCurrentIndex(1);
    // Width 0 takes its dots from the 58 mm paper and accepts an empty field; width 2 uses the
    // number typed. The second name is new, so it adds a printer and does not replace the first.
    EXPECT_EQ(fill("热敏", 0, "10.0.0.5:9100", 0, "", "180"), QStringLiteral("热敏打印机保存成功！"));
    EXPECT_EQ(fill("自定义", 1, "/dev/usb/lp1", 2, "432", "203"), QStringLiteral("热敏打印机保存成功！"));
    const EscPosSettings s = LoadEscPosSettings();
    ASSERT_EQ(s.printers.size(), 2);
    EXPECT_EQ(s.printers[0].name, QStringLiteral("热敏"));
    EXPECT_EQ(s.printers[0].dots, kDots58mm);
    EXPECT_EQ(s.printers[0].dpi, 180);
    EXPECT_EQ(s.printers[0].cut, escpos::Cut::Full);
    EXPECT_EQ(s.printers[0].drawerPin, 5);
    EXPECT_EQ(s.printers[1].connection, escpos::Connection::Device);
    EXPECT_EQ(s.printers[1].address, QStringLiteral("/dev/usb/lp1"));
    EXPECT_EQ(s.printers[1].dots, 432);

    // The printer dialog offers them beside the spooler's printers, and one can be chosen.
    CPrinterDialog printers;
    printers.Create();
    QComboBox* first = printers.Item<QComboBox>(CPrinterDialog::IDC_PRINTER_1);
    QStringList listed;
    for (int i = 0; i < first->count(); ++i)
        listed << first->itemText(i);
    EXPECT_TRUE(listed.contains(QStringLiteral("收银台")));
    EXPECT_TRUE(listed.contains(QStringLiteral("热敏")));
    EXPECT_TRUE(listed.contains(QStringLiteral("自定义")));
    first->setCurrentIndex(first->findText(QStringLiteral("热敏")));
    printers.Dispatch(IDOK);
    EXPECT_EQ(Settings().printerName, QStringLiteral("热敏"));
    // Reads the database itself, so the choice is known to be stored and not only held in memory.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select set4 from INFO where id='1'")),
              QStringList{QStringLiteral("热敏")});

    // The preview measures the thermal printer's own paper, and the till keeps printing on it: the
    // spooler's default printer does not take its place.
    print::DevNames names;
    print::DevMode mode;
    ASSERT_TRUE(GetCurrentPrinterDevice(&names, &mode));
    EXPECT_EQ(Settings().printerName, QStringLiteral("热敏"));
    EXPECT_EQ(names.device, QStringLiteral("热敏"));
    EXPECT_EQ(mode.printQuality, 180);
    // The width is in tenths of a millimetre, 254 to the inch: 180 dots at 180 dpi would make 254,
    // or 25.4 mm. It must use the printer's own 180 dpi, as the usual 203 would give a narrower
    // paper.
    EXPECT_EQ(mode.paperWidth, qRound(kDots58mm * 254.0 / 180));
}

// A payment method is marked as opening the drawer in the payment dialog; the mark follows a rename
// and goes with a delete.
TEST_F(ThermalDialogs, PaymentMethodsThatOpenTheDrawer)
{
    CPaymentDialog d;
    d.Create();
    auto* box = d.Item<QAbstractButton>(CPaymentDialog::IDC_OPENS_DRAWER);
    ASSERT_NE(box, nullptr);
    d.SetDlgItemText(CPaymentDialog::IDC_NAME, QStringLiteral("储值卡"));
    box->setChecked(true);
    d.Dispatch(IDOK);
    EXPECT_TRUE(LoadEscPosSettings().OpensDrawer(QStringLiteral("储值卡")));
    // Marking a second method must not drop cash, which until now was marked only by default.
    EXPECT_TRUE(LoadEscPosSettings().OpensDrawer(QStringLiteral("现金")));

    CSortListCtrl* list = d.List();
    int row = -1;
    // Finds the new method by the name in column 1, since its place in the list is not assumed.
    for (int i = 0; i < list->GetItemCount(); ++i) {
        if (list->GetItemText(i, 1) == QStringLiteral("储值卡"))
            row = i;
    }
    ASSERT_GE(row, 0);
    list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    d.SetDlgItemText(CPaymentDialog::IDC_NAME, QStringLiteral("会员卡"));
    d.Dispatch(CPaymentDialog::IDC_MODIFY);
    // Both names are asked, because the mark has to move: left on the old name, it would come back
    // with any later method of that name.
    EXPECT_FALSE(LoadEscPosSettings().OpensDrawer(QStringLiteral("储值卡")));
    EXPECT_TRUE(LoadEscPosSettings().OpensDrawer(QStringLiteral("会员卡")));

    // Unticking on the selected method takes the mark away at once.
    list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    // click() acts as the user does and emits clicked, which setChecked() would not. It also flips
    // the box, so this step relies on the selection having ticked it. Neither OK nor modify
    // follows before the check.
    box->click();
    EXPECT_FALSE(LoadEscPosSettings().OpensDrawer(QStringLiteral("会员卡")));
    EXPECT_TRUE(LoadEscPosSettings().OpensDrawer(QStringLiteral("现金")));
}

// Long names and addresses, stored or typed through an input method, never widen the dialogs past
// the till's screen; numbers that are no width or resolution are refused and nothing is stored.
TEST_F(ThermalDialogs, LongTextsFitAndBadNumbersAreRefused)
{
    const QString longName = QStringLiteral("前台热敏打印机").repeated(60);
    const QString longAddress = QStringLiteral("/dev/usb/") + QString(400, QLatin1Char('l'));
    spooler.Add(QStringLiteral("队列").repeated(150), true);
    EscPosPrinter stored;
    stored.name = longName;
    stored.connection = escpos::Connection::Device;
    stored.address = longAddress;
    EscPosSettings settings;
    settings.printers = {stored};
    // Stored directly, past the dialog's checks, so that the dialogs meet a name of 420 characters
    // and an address of 409 when they open.
    ASSERT_TRUE(StoreEscPosSettings(settings));
    // Shows the window and lets its events run first, because the layout has no final size before
    // that. The minimum is held to 1000 by 700, which leaves room for the frame on a 1024 by 768
    // screen; the frame itself is measured as well.
    const auto fits = [](QWidget& w) {
        w.show();
        QApplication::processEvents();
        const QSize minimum = w.minimumSizeHint().expandedTo(w.minimumSize());
        EXPECT_LE(minimum.width(), 1000) << w.windowTitle().toStdString();
        EXPECT_LE(minimum.height(), 700) << w.windowTitle().toStdString();
        EXPECT_LE(w.frameGeometry().width(), 1024) << w.windowTitle().toStdString();
        EXPECT_LE(w.frameGeometry().height(), 768) << w.windowTitle().toStdString();
    };
    {
        CPrinterDialog printers;
        printers.Create();
        fits(printers);
    }
    CEscPosDialog d;
    d.Create();
    fits(d);
    auto* name = d.Item<QComboBox>(CEscPosDialog::IDC_NAME);
    auto* address = d.Item<QLineEdit>(CEscPosDialog::IDC_ADDRESS);
    auto* dpi = d.Item<QLineEdit>(CEscPosDialog::IDC_DPI);
    name->setEditText(QString());
    name->setFocus();
    testing_support::SendInputMethod(name, QStringLiteral("收银台热敏").repeated(80));
    address->setFocus();
    address->clear();
    d.Item<QComboBox>(CEscPosDialog::IDC_CONNECTION)->setCurrentIndex(0);
    testing_support::SendInputMethod(address, QStringLiteral("很长的打印机主机名").repeated(60) + ":9100");
    // Measured again now that the long texts were typed into an open dialog, which could stretch
    // it in a way that loading them did not.
    fits(d);

    // A good address and the width that takes typed dots, so that the cases below fail on their
    // numbers and nothing else.
    address->setText(QStringLiteral("10.0.0.5:9100"));
    d.Item<QComboBox>(CEscPosDialog::IDC_WIDTH)->setCurrentIndex(2);
    auto* dots = d.Item<QLineEdit>(CEscPosDialog::IDC_DOTS);
    struct Case
    {
        QString dots, dpi, says;
    };
    const QString badDots = QStringLiteral("点数应为 96 到 2400 之间的整数！");
    const QString badDpi = QStringLiteral("分辨率应为 100 到 600 之间的整数！");
    // One value is bad in each row. 99999999999999 does not fit a 32-bit int and must not wrap
    // round into the range, and the full-width digits are refused although they read as 576.
    const Case cases[] = {{"abc", "203", badDots},    {"0", "203", badDots},
                          {"-576", "203", badDots},   {"99999999999999", "203", badDots},
                          {"５７６", "203", badDots}, {"576", "dpi", badDpi},
                          {"576", "0", badDpi},       {"576", "-203", badDpi},
                          {"576", "1e300", badDpi},   {"576", "", badDpi}};
    // The file already holds the long printer, so "nothing stored" means that its bytes stay the
    // same, not that it is missing.
    const QByteArray before = [] {
        QFile f(EscPosSettingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.dots + " " + c.dpi).toStdString());
        // Text from an input method is inserted at the cursor, so each field is emptied first or
        // the values of two cases would run together.
        dots->clear();
        dots->setFocus();
        testing_support::SendInputMethod(dots, c.dots);
        dpi->clear();
        dpi->setFocus();
        testing_support::SendInputMethod(dpi, c.dpi);
        boxes.Clear();
        d.Dispatch(IDOK);
        // Compares the whole list: exactly one message, with no second complaint and no success
        // after it.
        EXPECT_EQ(boxes.Texts(), QStringList{c.says});
        QFile f(EscPosSettingsFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}

// A settings file that was broken or written by hand loads without harm: wrong types, absurd
// numbers and keys the program does not know give the defaults where they stand, and what is
// sound in it keeps working.
TEST(EscPosSettingsFile, AHostileFileLoadsAndKeepsWorking)
{
    TestFolder folder;
    // In turn: containers of the wrong type, an array at the top, wrong types and absurd numbers
    // inside entries, numbers with a fraction or far too large, bytes that are no JSON, and 50000
    // open brackets, which must not exhaust the stack. -2147483649 is one below the smallest
    // 32-bit int.
    const QByteArray files[] = {
        "{\"printers\": {\"name\": \"a\"}, \"drawerMethods\": \"现金\"}",
        "[1, 2, 3]",
        "{\"printers\": [{\"name\": 5, \"address\": [1]}, {\"name\": \"好\", \"connection\": 7, \"address\": {\"x\": "
        "1},"
        " \"dots\": 1e308, \"dpi\": \"203\", \"cut\": [], \"drawerPin\": -2147483649, \"extra\": {\"deep\": [[[]]]}}],"
        " \"drawerMethods\": [1, null, \"刷卡\", {}], \"unknown\": true}",
        "{\"printers\": [{\"name\": \"好\", \"dots\": 576.5, \"dpi\": 1.0e10}]}",
        "\xff\xfe{",
        "{\"printers\": [" + QByteArray(50000, '['),
    };
    for (const QByteArray& text : files) {
        SCOPED_TRACE(text.left(60).toStdString());
        QFile file(EscPosSettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        const EscPosSettings s = LoadEscPosSettings();
        // A file may give no printers at all, and then nothing is checked here. Where some are
        // given, only the entry with a real text name may remain, with its numbers brought into
        // range.
        for (const EscPosPrinter& p : s.printers) {
            EXPECT_EQ(p.name, QStringLiteral("好"));
            EXPECT_GE(p.dots, kMinDots);
            EXPECT_LE(p.dots, kMaxDots);
            EXPECT_GE(p.dpi, kMinDpi);
            EXPECT_LE(p.dpi, kMaxDpi);
            EXPECT_TRUE(p.drawerPin == 2 || p.drawerPin == 5);
        }
        // The entry whose name is the number 5 must be dropped, not turned into a printer called
        // "5".
        EXPECT_FALSE(FindEscPosPrinter(QStringLiteral("5"), nullptr));
        // The dialogs open on it, and storing writes a sound file again.
        CEscPosDialog d;
        d.Create();
        EXPECT_TRUE(StoreEscPosSettings(s));
        // Storing and loading again must neither lose nor add a printer. The hostile text is
        // overwritten by this, and the next round writes its own.
        EXPECT_EQ(LoadEscPosSettings().printers.size(), s.printers.size());
    }
}
