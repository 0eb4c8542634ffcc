/*
 * Holds the installed font system in one atomic pointer, null until set.
 */
#include "ui/fontsystem.h"

#include <atomic>

namespace {

std::atomic<FontSystem*> installedFonts{nullptr};

}  // namespace

void setFontSystem(FontSystem* fonts) { installedFonts.store(fonts); }
FontSystem* fontSystem() { return installedFonts.load(); }
