/*
 * Shows and replaces the receipt logo, kept as logo.bmp in the start folder, and edits its offset
 * and print switch. An import goes from the file choice and a warning through checks on the bytes
 * in memory to the replacement of logo.bmp, then loads the new file, which also updates the logo
 * size in the shared settings. The import takes effect at once, whereas the offset and the switch
 * are stored only by the save command.
 */
#include "receipt/LogoDialog.h"
#include "ui_LogoDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "controls/NumericKeyFilter.h"
#include "platform/db/Database.h"
#include "platform/window/OpenFileDialog.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QSaveFile>
#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Reads a bitmap and nothing else, whatever the file's name says.
QImage ReadBitmap(QIODevice* device)
{
    QImageReader reader(device, "bmp");
    // With detection left on, Qt would go by the content as well, and a PNG renamed to .bmp could
    // load.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Reads an unsigned little-endian number of up to four bytes, highest byte first: 36 04 00 00
// gives 0x436, or 1078. It checks no bounds, so the caller must know that the bytes are there.
quint32 Le(const QByteArray& b, int at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(b[at + i]);
    return v;
}

// A bitmap file holds all the pixels its header promises. The reader fills a cut-off file's
// missing rows with black, so a half-copied logo would otherwise be taken in.
bool HoldsAllItsPixels(const QByteArray& b)
{
    constexpr int kFileHeader = 14;
    // The file header and the smallest info header make 26 bytes, enough for each field read in
    // the 12-byte branch below.
    if (b.size() < kFileHeader + 12 || !b.startsWith("BM"))
        return false;
    const qint64 pixelsAt = Le(b, 10, 4);
    const quint32 infoSize = Le(b, 14, 4);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    quint32 imageSize = 0;
    // This short header has unsigned 16-bit dimensions and no compression field, so its rows count
    // as unpacked.
    if (infoSize == 12) {
        width = Le(b, 18, 2);
        height = Le(b, 20, 2);
        bits = Le(b, 24, 2);
    } else {
        if (b.size() < kFileHeader + 40)
            return false;
        // The cast to a signed number matters for the height, which is negative in a bitmap stored
        // top row first. Left unsigned, -100 would read as 4294967196 and be refused as too large.
        width = static_cast<qint32>(Le(b, 18, 4));
        height = static_cast<qint32>(Le(b, 22, 4));
        bits = Le(b, 28, 2);
        compression = Le(b, 30, 4);
        imageSize = Le(b, 34, 4);
    }
    // Dimensions no logo has, and depths no bitmap has, are not taken on trust.
    constexpr qint64 kMaxEdge = 100000;
    static constexpr int kDepths[] = {1, 2, 4, 8, 16, 24, 32};
    // These limits also keep the size computed below far inside 64 bits: at most 400000 bytes a
    // row times 100000 rows.
    if (width <= 0 || width > kMaxEdge || height == 0 || std::abs(height) > kMaxEdge ||
        std::find(std::begin(kDepths), std::end(kDepths), bits) == std::end(kDepths))
        return false;
    const bool packed = compression == 1 || compression == 2; // run-length encoded rows
    // Unpacked rows are padded to four bytes: 101 pixels of 24 bits are 2424 bits, (2424 + 31) /
    // 32 is 76, and 76 * 4 makes 304 bytes. Packed rows have no fixed length, so the header's own
    // image size is used.
    const qint64 needed = packed ? qint64(imageSize) : (width * bits + 31) / 32 * 4 * std::abs(height);
    return pixelsAt + needed <= b.size();
}

QImage ReadBitmap(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return ReadBitmap(&file);
}

} // namespace

CLogoDialog::CLogoDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::LogoDialog>();
    m_ui->setupUi(this);
    // With no logo the frame keeps the size of the default logo at half size.
    const int edge = 2 * m_ui->frame->frameWidth();
    // The border lies inside the fixed size, so twice its width is added to leave the whole
    // picture area free.
    m_ui->frame->setFixedSize(Settings().logoWidth / 2 + edge, Settings().logoHeight / 2 + edge);
    SetNumericFields(*this, {IDC_OFFSET}, kWholeNumberKeys);
}

CLogoDialog::~CLogoDialog() = default;

QSize CLogoDialog::PictureSize() const
{
    return m_ui->frame->contentsRect().size();
}

QString CLogoDialog::LogoPath() const
{
    return QDir(Settings().startFolder).filePath(QStringLiteral("logo.bmp"));
}

// Runs at the start and after an import. A missing or unreadable file changes nothing: the
// picture, the frame and the settings stay as they were.
void CLogoDialog::LoadLogo()
{
    if (!QFileInfo::exists(LogoPath()))
        return;
    const QImage logo = ReadBitmap(LogoPath());
    if (logo.isNull())
        return;
    m_logo = logo;
    AppSettings& s = Settings();
    // The settings take the logo's full size in pixels, not the size it is shown at.
    s.logoWidth = logo.width();
    s.logoHeight = logo.height();
    QSize picture(logo.width() / 2, logo.height() / 2);
    // A 1200 x 400 logo halves to 600 x 200, which is too wide, and is scaled to 480 x 160.
    if (picture.width() > kMaxFrameWidth || picture.height() > kMaxFrameHeight)
        picture.scale(kMaxFrameWidth, kMaxFrameHeight, Qt::KeepAspectRatio);
    const int edge = 2 * m_ui->frame->frameWidth();
    m_ui->frame->setFixedSize(picture.width() + edge, picture.height() + edge);
    m_ui->frame->setPixmap(QPixmap::fromImage(m_logo));
}

bool CLogoDialog::OnInitDialog()
{
    LoadLogo();
    m_offset = Settings().logoOffset;
    m_printLogo = Settings().printLogo ? 1 : 0;
    return CDialog::OnInitDialog();
}

void CLogoDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_OFFSET, m_offset);
    DDX_Check(pDX, IDC_PRINT_LOGO, m_printLogo);
}

bool CLogoDialog::PreTranslateMessage(QKeyEvent* event)
{
    if (FilterNumericKey(*this, event))
        return true;
    return CDialog::PreTranslateMessage(event);
}

bool CLogoDialog::OnCommand(int id)
{
    if (id == IDC_SAVE) {
        OnSave();
        return true;
    }
    return CDialog::OnCommand(id);
}

// The OK command imports. The base is not called, so OK does not close the dialog.
void CLogoDialog::OnOK()
{
    OnImport();
}

void CLogoDialog::OnImport()
{
    const QString chosen =
        GetOpenFilePath(this, QStringLiteral("导入logo图片"), QStringLiteral("位图文件(.bmp) (*.bmp)"));
    // The warning comes only once a file is chosen, and any answer but yes leaves the logo alone.
    if (chosen.isEmpty() || ShowMessageBox(this, QStringLiteral("导入后，原Logo无法恢复，确定要执行些操作？"),
                                           QStringLiteral("注意"), MB_YESNO | MB_ICONWARNING) != IDYES) {
        update();
        return;
    }
    QFile source(chosen);
    // The file is read once, so the bytes checked are the bytes written, even if the source
    // changes meanwhile or is logo.bmp itself. A file that cannot be opened gives no bytes and
    // fails the check below.
    QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    QBuffer checked(&bytes);
    checked.open(QIODevice::ReadOnly);
    // Both tests are needed: the first finds missing rows, which the decoder would fill in, and
    // the second finds content that cannot be decoded.
    if (!HoldsAllItsPixels(bytes) || ReadBitmap(&checked).isNull()) {
        ShowMessageBox(this, QStringLiteral("此图片不具备bmp位图属性，操作失败！"), QStringLiteral("错误"),
                       MB_ICONERROR);
        return;
    }
    // Written beside the old logo and renamed over it, so a failed write leaves the old one whole.
    QSaveFile target(LogoPath());
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
        ShowMessageBox(this, QStringLiteral("logo.bmp无法写入，原Logo未改变：%1").arg(target.errorString()),
                       QStringLiteral("错误"), MB_ICONERROR);
        return;
    }
    LoadLogo();
    m_ui->frame->update();
    update();
}

void CLogoDialog::OnSave()
{
    // Brings the controls' values into the members; without it the old values would be stored.
    UpdateData(true);
    using namespace settings;
    // Both values go in one call. When it fails, no success message follows.
    if (!Store(this, {{kPrintLogo, m_printLogo != 0}, {kLogoOffset, m_offset}}))
        return;
    ShowMessageBox(this, QStringLiteral("保存成功！"));
}
