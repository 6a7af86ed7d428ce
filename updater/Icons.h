#pragma once

#include <QIcon>

namespace renovex {

// Renovex's icons, drawn once: the program (128), downloading (129), finishing (130).
QIcon ProgramIcon();
QPixmap DownloadIcon();
QPixmap FinishIcon();

} // namespace renovex
