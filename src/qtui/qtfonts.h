// The suite's logical fonts as Qt fonts. The faces the suite's Windows
// programs name for their dialogs ("MS Sans Serif" and its kin) map to the
// system's UI font.
#pragma once

#include <QFont>

#include "ui/fontsystem.h"

namespace qtui {

QFont toQFont(const LogFont& font);
LogFont fromQFont(const QFont& font);
// The family a suite face name stands for here.
QString mapFaceName(const std::string& face);

class QtFontSystem : public FontSystem {
public:
    std::unique_ptr<FontObject> createFont(const LogFont& font) override;
    int displayPixelsPerInchY() override;
};

}  // namespace qtui
