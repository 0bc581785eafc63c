#pragma once
// The pictures of the launcher's skin.
#include <QImage>
#include <QString>

namespace skin {

// The 800 x 600 window picture; everything outside the window's outline is the key colour.
QImage Background();

enum class Look { Normal, Over, Down };

// A 113 x 29 button reading `caption`.
QImage WideButton(const QString& caption, Look look);
// The 110 x 105 round play button reading `caption`.
QImage PlayButton(const QString& caption, Look look);
// The 20 x 20 close cross of the title bar.
QImage CloseCross(Look look);
// The 16 x 16 open-folder glyph of the folder button.
QImage FolderGlyph();
// The program icon, `size` x `size`.
QImage Icon(int size);

}  // namespace skin
