// Giving back the fonts Qt has opened.
#pragma once

namespace platform {

// Qt keeps every font it has drawn with open for the life of the program:
// the font files mapped, their shaping tables and glyphs cached, several MiB
// with a Chinese font. A program that then stays hidden for hours calls this
// to let them go; the next text drawn opens what it needs again.
void ReleaseFontEngines();

} // namespace platform
