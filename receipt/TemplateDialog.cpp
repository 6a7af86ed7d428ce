/*
 * Shows a sample of the receipt layout picked in the combo box and stores the pick on OK. Both
 * pictures are rendered once when the dialog opens, so a new choice only swaps the pixmap.
 */
#include "receipt/TemplateDialog.h"
#include "ui_TemplateDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "platform/db/Database.h"
#include "receipt/TemplateSamples.h"

#include <QPixmap>

CTemplateDialog::CTemplateDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::TemplateDialog>();
    m_ui->setupUi(this);
    m_ui->sample->setFixedSize(m_ui->sample->maximumSize());
    connect(m_ui->templates, &QComboBox::currentIndexChanged, this,
            [this](int index) { RunCommand(this, [&] { ShowSample(index); }); });
}

// Defined here because the header only declares Ui::TemplateDialog, and unique_ptr needs the
// complete type to delete it.
CTemplateDialog::~CTemplateDialog() = default;

QSize CTemplateDialog::SampleBox() const
{
    return m_ui->sample->contentsRect().size();
}

bool CTemplateDialog::OnInitDialog()
{
    const int current = Settings().receiptTemplate == 1 ? 1 : 0;
    for (int i = 0; i < 2; ++i)
        m_samples[i] = TemplatePicture(i, SampleBox());
    // Called directly because setCurrentIndex emits no signal when the index is already the
    // current one.
    ShowSample(current);
    m_ui->templates->setCurrentIndex(current);
    return CDialog::OnInitDialog();
}

void CTemplateDialog::ShowSample(int receiptTemplate)
{
    if (receiptTemplate < 0 || receiptTemplate > 1)
        return;
    m_ui->sample->setPixmap(QPixmap::fromImage(m_samples[receiptTemplate]));
}

void CTemplateDialog::OnOK()
{
    // Without a selection the index is -1, which is stored as layout 0.
    const int chosen = std::max(0, m_ui->templates->currentIndex());
    if (!settings::Store(this, {{settings::kReceiptTemplate, chosen}}))
        return;
    ShowMessageBox(this, QStringLiteral("保存成功！"), QStringLiteral("提示"), MB_ICONINFORMATION);
}
